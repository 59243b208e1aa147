#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero when a test fails.
# Skipped tests are listed with their reasons at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/ctest.sh build --output-on-failure -j"$(nproc)" --timeout 300
