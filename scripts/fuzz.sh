#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build side by side for a bounded time
# and prints one line per target: executions, new inputs and the verdict.
#
#   scripts/fuzz.sh [seconds per target] [fuzz build directory]
#
# Seeds come from fuzz/corpus/<reader>/ (never written); what the fuzzer finds
# goes to <build>/corpus/<reader>/, a crashing input to
# <build>/artifacts/<reader>/ and its log to <build>/logs/<reader>.log.
# Exits non-zero when any target crashed or broke an invariant.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
build=${2:-build/fuzz}
# Absolute paths: the targets that read files work in a folder of their own.
build=$(cd "$build" && pwd)
seeds=$(pwd)/fuzz/corpus

targets=()
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] && targets+=("$exe")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in $build/fuzz (build the fuzz_targets target first)" >&2
  exit 1
fi

mkdir -p "$build/logs"
pids=()
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  reader=${name#fuzz_}
  mkdir -p "$build/corpus/$reader" "$build/artifacts/$reader" "$seeds/$reader"
  # ASan's leak check at exit would take long on a large corpus and the
  # targets keep some state on purpose; memory errors still stop at once.
  ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$reader/" \
    "$build/corpus/$reader" "$seeds/$reader" >"$build/logs/$reader.log" 2>&1 &
  pids+=($!)
done

failed=0
i=0
for exe in "${targets[@]}"; do
  reader=$(basename "$exe"); reader=${reader#fuzz_}
  if wait "${pids[$i]}"; then verdict="ok"; else verdict="FAILED"; failed=1; fi
  log="$build/logs/$reader.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  units=$(find "$build/corpus/$reader" -type f | wc -l)
  printf 'fuzz %-14s %10s executions  %5s inputs in corpus  %s\n' "$reader" "${execs:-?}" \
    "$units" "$verdict"
  if [ "$verdict" != ok ]; then
    grep -E "ERROR|invariant broken|SUMMARY|Test unit written" "$log" | head -n 5 | sed 's/^/    /'
  fi
  i=$((i + 1))
done
exit $failed
