#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# ZERB_FUZZ_SECONDS sets the time per target (default 30); names given as
# arguments (e.g. zzip_unpack_file) run only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DZERB_FUZZ=ON
secs=${ZERB_FUZZ_SECONDS:-30}
list=build-fuzz/fuzz/targets.txt
[ -f "$list" ] || { echo "no fuzz targets"; exit 0; }
root=$(pwd)
# A unit counts as hung after this many seconds. An ABC block that claims
# the largest size decodes its 5 MiB of symbols in about half a second
# uninstrumented but in 30 s under the sanitizers and coverage, so a
# shorter limit fails on bounded work.
unit_limit=60
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
passed=0; failed=0
while read -r target seeds; do
  if [ $# -gt 0 ] && [[ " $* " != *" ${target#fuzz_} "* ]]; then continue; fi
  corpus="$work/$target"; mkdir -p "$corpus"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/ 2>/dev/null || true
  echo "== $target ($secs s)"
  if (cd "$work" && "$root/build-fuzz/fuzz/$target" -max_total_time="$secs" -timeout="$unit_limit" -rss_limit_mb=2048 -print_final_stats=1 "$corpus" >"$work/$target.log" 2>&1); then
    passed=$((passed+1)); tail -n 3 "$work/$target.log"
  else
    failed=$((failed+1)); tail -n 60 "$work/$target.log"
  fi
done < "$list"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
