#!/usr/bin/env bash
# Runs ctest in the build folder $1 with the options that follow, then lists
# every skipped test with its reason and every test that failed at least once
# and passed on a retry (--repeat until-pass). A pass on a retry fails the
# run like any failure: a test that needs a second go is a failing test.
set -uo pipefail
dir="$1"
shift
cd "$dir"
status=0
ctest "$@" || status=$?
log=Testing/Temporary/LastTest.log
[ -f "$log" ] || exit "$status"
# Each test's block in the log: "N/M Test: name", its output, then
# "Test Passed." or "Test Failed."; a skip's reason follows gtest's
# "Skipped" line.
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = substr($0, index($0, " Test: ") + 7); reason = ""; inskip = 0; next }
  / Skipped$/ { inskip = 1; next }
  /^\[  SKIPPED \] / { if (inskip) skipped[name] = reason; inskip = 0; next }
  inskip { reason = reason (reason == "" ? "" : " ") $0; next }
  /^Test Failed\.$/ { failed[name] = 1; next }
  /^Test Passed\.$/ { if (name in failed) retried[name] = 1; next }
  END {
    for (n in skipped) printf "Skipped: %s: %s\n", n, skipped[n] | "sort"
    close("sort")
    for (n in retried) printf "Passed only on a retry: %s\n", n | "sort"
    close("sort")
    for (n in retried) exit 3
  }' "$log" || { [ "$status" -ne 0 ] || status=1; }
exit "$status"
