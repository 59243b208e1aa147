#!/usr/bin/env bash
# Configures and builds into build/ (programs in build/bin/): everything, or
# only the targets named (`build.sh harbeck-eng pkd`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build build -j"$(nproc)" ${1:+--target "$@"}
