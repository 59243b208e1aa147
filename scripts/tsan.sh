#!/usr/bin/env bash
# Builds the socket, engine and file-transfer tests with ThreadSanitizer into
# build-tsan/ and runs them, with the server program they start built the
# same way. Any report fails the run, in a test program or in a program it
# started; the only reports suppressed are Qt's own
# (tests/sanitizers/tsan.supp). The English builds only: the German ones run
# the same code with other texts.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
targets=(platform_winsock_tests server_tests_eng client_tests_eng)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j"${JOBS:-$(nproc)}" --target "${targets[@]}"
supp="$(pwd)/tests/sanitizers/tsan.supp"
reports="$(pwd)/build-tsan/reports"
rm -rf "$reports"
mkdir -p "$reports"
# Reports go to files, one per process, so that one in a server the tests
# started (whose output a test may never show) is seen too. halt_on_error: a
# report ends the program that raced with exitcode, so its test fails.
export TSAN_OPTIONS="suppressions=$supp:halt_on_error=1:exitcode=66:second_deadlock_stack=1:log_path=$reports/tsan"
labels="$(IFS='|'; echo "${targets[*]}")"
status=0
bash scripts/ctest.sh build-tsan --output-on-failure -j"${JOBS:-$(nproc)}" --timeout 600 -L "^($labels)\$" || status=$?
if compgen -G "$reports/tsan.*" >/dev/null; then
  cat "$reports"/tsan.*
  echo "ThreadSanitizer reported in $(ls "$reports" | wc -l) process(es); the reports are in $reports" >&2
  status=1
fi
exit "$status"
