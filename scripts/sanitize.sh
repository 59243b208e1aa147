#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs the whole suite there with leak detection. Leaks are
# suppressed only inside Qt and the system libraries
# (tests/sanitizers/lsan.supp). Exits non-zero when a test fails or a
# sanitizer reports.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Without the vptr check: it tests memory with a pipe, so in the tests that use
# up every descriptor (a server at its limit) it takes sound objects for
# broken ones.
flags="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"${JOBS:-$(nproc)}"
supp="$(pwd)/tests/sanitizers/lsan.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=0"
export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# No retries: a test that fails here once is a failing test.
bash scripts/ctest.sh build-asan --output-on-failure -j"${JOBS:-$(nproc)}" --timeout 600
