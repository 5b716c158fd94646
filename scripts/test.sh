#!/usr/bin/env bash
# The whole test run behind `make test`:
#
#   1. builds four variants side by side, each in its own folder:
#        build/release  the normal build (RelWithDebInfo)
#        build/asan     AddressSanitizer + UndefinedBehaviorSanitizer
#        build/tsan     ThreadSanitizer
#        build/fuzz     clang with libFuzzer (and ASan + UBSan)
#   2. runs every test of the normal build and of the ASan build, the driver
#      and end-to-end tests (the ones that run threads) under ThreadSanitizer,
#      and gives each fuzz target a short bounded run;
#   3. fails when any of these fails.
#
# A sanitizer report in any process, the executables the end-to-end tests
# start included, fails the run even when that process's exit code was not
# looked at: every report is written to <build>/sanitizer-reports/ and read
# back at the end.
#
# Environment: JOBS (parallel jobs per build and test run, default nproc),
# FUZZ_SECONDS (per fuzz target, default 5), BUILD (normal build folder).
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
fuzz_seconds=${FUZZ_SECONDS:-5}
release=${BUILD:-build/release}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
clangxx=$(command -v clang++-14 || command -v clang++ || true)
clangc=$(command -v clang-14 || command -v clang || true)
start=$(date +%s)

configure_and_build() {  # folder, log name, cmake options..., -- targets...
  local dir=$1 log=$2
  shift 2
  local opts=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do opts+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  targets=("$@")
  mkdir -p "$dir"
  {
    cmake -S . -B "$dir" "${generator[@]}" "${opts[@]}" &&
      cmake --build "$dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
  } >"$dir/$log.log" 2>&1
}

echo "test: building release, asan, tsan and fuzz variants (-j $jobs each)"
configure_and_build "$release" build -DCMAKE_BUILD_TYPE=RelWithDebInfo &
pid_release=$!
configure_and_build build/asan build -DCMAKE_BUILD_TYPE=Debug -DZEP_SANITIZE=address \
  -DZEP_BENCH=OFF &
pid_asan=$!
configure_and_build build/tsan build -DCMAKE_BUILD_TYPE=Debug -DZEP_SANITIZE=thread \
  -DZEP_BENCH=OFF &
pid_tsan=$!
pid_fuzz=""
if [ -n "$clangxx" ]; then
  configure_and_build build/fuzz build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_C_COMPILER="$clangc" -DZEP_FUZZ=ON \
    -DZEP_SANITIZE=address -DZEP_TESTS=OFF -DZEP_BENCH=OFF -- fuzz_targets &
  pid_fuzz=$!
fi

failed=()
for v in release asan tsan fuzz; do
  pid_var=pid_$v
  pid=${!pid_var}
  [ -z "$pid" ] && continue
  if ! wait "$pid"; then
    dir=$release
    [ "$v" != release ] && dir=build/$v
    echo "test: the $v build failed; the end of $dir/build.log:"
    tail -n 30 "$dir/build.log"
    failed+=("$v build")
  fi
done
if [ -z "$clangxx" ]; then
  echo "test: no clang++ found, so the fuzz targets were not built (scripts/setup.sh installs clang-14)"
  failed+=("fuzz build")
fi
build_done=$(date +%s)
echo "test: builds took $((build_done - start)) s"

run_suite() {  # name, folder, ctest options...
  local name=$1 dir=$2
  shift 2
  local reports="$PWD/$dir/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  local t0
  t0=$(date +%s)
  (
    cd "$dir" &&
      ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:log_path=$reports/asan" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
        TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan" \
        ctest --output-on-failure -j "$jobs" "$@" >"$PWD/ctest.log" 2>&1
  )
  local status=$?
  local summary
  summary=$(grep -E "tests passed|tests failed" "$dir/ctest.log" | tail -n 1)
  echo "test: $name: ${summary:-no test ran} ($(($(date +%s) - t0)) s)"
  if [ $status -ne 0 ]; then
    sed -n '/The following tests FAILED/,$p' "$dir/ctest.log"
    echo "test: the whole output is in $dir/ctest.log"
    failed+=("$name")
  fi
  if [ -n "$(ls -A "$reports")" ]; then
    echo "test: $name: sanitizer reports:"
    for f in "$reports"/*; do
      echo "--- $f"
      head -n 40 "$f"
    done
    failed+=("$name sanitizer report")
  fi
}

if [[ " ${failed[*]-} " != *" release build "* ]]; then
  run_suite "tests" "$release"
fi
if [[ " ${failed[*]-} " != *" asan build "* ]]; then
  run_suite "tests under ASan+UBSan" build/asan
fi
if [[ " ${failed[*]-} " != *" tsan build "* ]]; then
  # The drivers' threads, in the unit tests and in the real door processes
  # the end-to-end tests start.
  run_suite "driver and end-to-end tests under TSan" build/tsan -L "comm|e2e"
fi
if [ -n "$pid_fuzz" ] && [[ " ${failed[*]-} " != *" fuzz build "* ]]; then
  t0=$(date +%s)
  if scripts/fuzz.sh "$fuzz_seconds" build/fuzz; then
    echo "test: fuzz targets: no crash ($(($(date +%s) - t0)) s)"
  else
    failed+=("fuzz")
  fi
fi

echo "test: whole run $(($(date +%s) - start)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED: ${failed[*]}"
  exit 1
fi
echo "test: all passed"
