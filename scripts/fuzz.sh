#!/usr/bin/env bash
# Builds the RAR layer's libFuzzer harness with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/, runs the regression corpus
# once, then fuzzes for FUZZ_SECONDS (default 60) from the corpus, the RAR
# tool's archives beside the project (when present) and the start of the
# built installer archive (when built). Exits non-zero on a crash, a
# sanitizer report or an input that runs longer than 10 s.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --sanitizers
out=build-fuzz
mkdir -p "$out/work" "$out/seeds" "$out/artifacts"
# The layer turns its 8-bit names into the file system's through Qt's codecs.
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I. $(pkg-config --cflags Qt6Core) \
  tests/fuzz/unrar_fuzzer.cpp platform/unrar.cpp platform/drives.cpp platform/profile.cpp platform/ansi.cpp \
  -larchive $(pkg-config --libs Qt6Core) -o "$out/unrar_fuzzer"
# libarchive asks for absurd sizes on damaged input and copes with a refusal.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The regression inputs, once each.
"$out/unrar_fuzzer" -timeout=10 tests/fuzz/corpus/*
seeds=(tests/fuzz/corpus)
[ -d ../shared/fixtures/rar ] && seeds+=(../shared/fixtures/rar)
[ -d ../shared/fixtures/rar-hangs ] && seeds+=(../shared/fixtures/rar-hangs)
if [ -f build/bin/brambix.pkd ]; then
  head -c 65536 build/bin/brambix.pkd > "$out/seeds/brambix.pkd"
  seeds+=("$out/seeds")
fi
status=0
"$out/unrar_fuzzer" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -max_len=65536 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
  "$out/work" "${seeds[@]}" > "$out/fuzz.log" 2>&1 || status=$?
tail -n 30 "$out/fuzz.log"
exit "$status"
