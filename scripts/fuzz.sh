#!/usr/bin/env bash
# Builds the RAR layer's libFuzzer harness with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/, runs the regression corpus
# once, then fuzzes for FUZZ_SECONDS (default 60). It starts from the
# regression corpus, the archives the tests make byte by byte
# (tests/fuzz/mkseeds.cpp), an installer archive of small stand-ins made by
# the build's packer, and, when they are there, the RAR tool's archives
# beside the project and the start of the built installer archive: a fresh
# clone has neither, and the walk must still start past the first headers.
# Exits non-zero on a crash, a sanitizer report or an input that runs longer
# than 10 s.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --sanitizers
out=build-fuzz
mkdir -p "$out/work" "$out/seeds" "$out/artifacts"
# The layer turns its 8-bit names into the file system's through Qt's codecs.
layer=(platform/unrar.cpp platform/drives.cpp platform/profile.cpp platform/ansi.cpp)
cflags=(-std=c++20 -fPIC -I. $(pkg-config --cflags Qt6Core))
libs=(-larchive $(pkg-config --libs Qt6Core))
clang++ "${cflags[@]}" -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  tests/fuzz/unrar_fuzzer.cpp "${layer[@]}" "${libs[@]}" -o "$out/unrar_fuzzer"
clang++ "${cflags[@]}" -O1 tests/fuzz/mkseeds.cpp tests/common/craftedrar.cpp "${layer[@]}" "${libs[@]}" \
  -o "$out/mkseeds"
clang++ "${cflags[@]}" -O1 tools/packpkd.cpp "${layer[@]}" "${libs[@]}" -o "$out/packpkd"
# libarchive asks for absurd sizes on damaged input and copes with a refusal.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The regression inputs, once each.
"$out/unrar_fuzzer" -timeout=10 tests/fuzz/corpus/*
# The starting points, made afresh each run.
rm -rf "$out/seeds" "$out/stand-ins"
mkdir -p "$out/seeds" "$out/stand-ins"
"$out/mkseeds" "$out/seeds"
pack=()
for name in client.eng client.ger server.eng server.ger pager.wav remove.exe "docs/read me.txt"; do
  file="$out/stand-ins/${name//[\/ ]/_}"
  case $name in
    pager.wav) printf 'RIFF$\0\0\0WAVEfmt ' > "$file" ;;
    docs/*) printf 'read me\r\n' > "$file" ;;
    *) printf '#!/bin/sh\necho %s\n' "$name" > "$file"; chmod 0755 "$file" ;;
  esac
  pack+=("$name" "$file")
done
"$out/packpkd" "$out/seeds/stand-ins.pkd" "${pack[@]}"
[ -f build/bin/brambix.pkd ] && head -c 65536 build/bin/brambix.pkd > "$out/seeds/brambix.pkd"
seeds=(tests/fuzz/corpus "$out/seeds")
[ -d ../shared/fixtures/rar ] && seeds+=(../shared/fixtures/rar)
[ -d ../shared/fixtures/rar-hangs ] && seeds+=(../shared/fixtures/rar-hangs)
status=0
"$out/unrar_fuzzer" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -max_len=65536 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
  "$out/work" "${seeds[@]}" > "$out/fuzz.log" 2>&1 || status=$?
tail -n 30 "$out/fuzz.log"
exit "$status"
