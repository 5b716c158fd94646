#!/usr/bin/env bash
# The whole test run behind `make test`:
#
#   1. builds six variants side by side, each in its own folder:
#        build/release  the normal build (RelWithDebInfo), every target
#        build/asan     AddressSanitizer + UndefinedBehaviorSanitizer, all
#                       but the benchmarks
#        build/tsan     ThreadSanitizer: the programs, the driver tests and
#                       the end-to-end tests
#        build/windows  the 32-bit Windows build at -O1 with assertions (not
#                       the optimised one make windows ships), its tests run
#                       under wine
#        build/fuzz     clang with libFuzzer (and ASan + UBSan): the fuzz
#                       targets and the layers they read with
#        build/arm      64-bit ARM Linux (Debian's aarch64 cross compiler) at
#                       -O1: the programs and the unit tests, which run under
#                       qemu-user
#      Every variant but the release one is a unity build (ZEP_UNITY_BUILD:
#      a target's files compiled a few at a time as one), so the release
#      variant is the one that compiles each file on its own, as the plain
#      build does. In all of them the test framework's header is
#      precompiled once (ZEP_TEST_PCH) and the tests' own code is compiled
#      without optimisation.
#   2. as soon as a variant is built, runs its tests: every test of the
#      normal build and of the ASan build, the driver and end-to-end tests
#      (the ones that run threads) under ThreadSanitizer, and a short bounded
#      run of each fuzz target, and the ARM build's unit tests under
#      qemu-user;
#   3. prints each variant's results in turn and fails when any failed;
#      then makes the release archives from the release, ARM and Windows
#      builds and plays each from an empty folder on its platform
#      (scripts/release-check.sh; the x86-64 one also upgraded over its
#      played and edited game);
#      the release variant also runs scripts/check-layers.sh (the layer
#      table of docs/DESIGN.md, on the includes and the built programs),
#      and scripts/check-format.sh (run beside the builds) checks every C++
#      file against .clang-format.
#
# A sanitizer report in any process, the executables the end-to-end tests
# start included, fails the run even when that process's exit code was not
# looked at: every report is written to <build>/sanitizer-reports/ and read
# back after the run.
#
# Environment: JOBS (parallel jobs per build and test run, default nproc),
# FUZZ_SECONDS (per fuzz target, default 5), BUILD (normal build folder),
# ZEP_VARIANTS (the variants to run, default all: "release asan tsan windows
# fuzz arm").
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# Most tests wait on the programs they start rather than compute, so even a
# machine with few cores runs at least four at a time.
test_jobs=$((jobs < 4 ? 4 : jobs))
fuzz_seconds=${FUZZ_SECONDS:-5}
release=${BUILD:-build/release}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
clangxx=$(command -v clang++-14 || command -v clang++ || true)
clangc=$(command -v clang-14 || command -v clang || true)
start=$(date +%s)
variants=${ZEP_VARIANTS:-release asan tsan windows fuzz arm}
want() { [[ " $variants " == *" $1 "* ]]; }

# The ARM build's tests run under qemu-user, one emulated process per test.
# Left out there (they run in every native variant): the end-to-end tests,
# and the tests that start other processes (fork, a pseudo-terminal, a
# shell, two nodes at once) or wait in driver threads on descriptors, which
# qemu-user does not carry through reliably (it hangs in them).
arm_unit_labels="text|platform|comm|door|data|league|game|editor"
arm_skipped="^(ChildProcess|TerminalBackend|OperatorShell|ShellTest|FileLocks|Folders|StreamLine|Drivers/|Streams/|TelnetPort|SerialPortTest|StdioPort|OpenDoor32Port)"
arm_skipped+="|^(BarFile[.]AReaderNeverSeesAHalfWrittenBar|BarFile[.]TwoNodesTalkingAtOnce|DoorLog[.]NodesAppendingAtOnce|EditorResetLockTest[.]AGameNodeNeverReads|FileJournal[.]AJournalCutShort|FileJournal[.]AWriteThatFails|FileJournal[.]TheNextOpenRollsBack|League[.]TwoNodesCollectingAtOnce|MailFile[.]ConcurrentSenders|MailFile[.]SendersAndTwoReaders|NewsTest[.]EachItemGoesInWhole|NewsTest[.]TwoNodesAppendingAtOnce|PlayerFileTest[.]TwoNodesSavingAtOnce|PlayerStore[.]ReadsNeverSeeAHalfWrittenSlot|RankingTest[.]RankingOnOneNode)"
arm_skipped+="|^(ScoreBulletins[.]RankingsRacingOnSeveralNodes|PlayerFileTest[.]TheSizeIsLookedAtBesideAnotherNodesRead|PlayerFileTest[.]NodesThatAllFindNoFileCreateItOnce|FileJournal[.]AJournalThatIsNotARegularFile|League[.]ABusyFlagWhoseProcessHasEnded)"

configure_and_build() {  # folder, log name, niceness, cmake options..., -- targets...
  local dir=$1 log=$2 niceness=$3
  shift 3
  local opts=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do opts+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  targets=("$@")
  mkdir -p "$dir"
  {
    cmake -S . -B "$dir" "${generator[@]}" "${opts[@]}" &&
      nice -n "$niceness" cmake --build "$dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
  } >"$dir/$log.log" 2>&1
}

run_suite() {  # name, folder, ctest options...   (prints its own summary)
  local name=$1 dir=$2
  shift 2
  local reports="$PWD/$dir/sanitizer-reports"
  rm -rf "$reports"
  # Writable by all: some end-to-end children run as another user.
  mkdir -p -m 1777 "$reports"
  local t0 status=0
  t0=$(date +%s)
  (
    cd "$dir" &&
      ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:log_path=$reports/asan" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
        TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan" \
        ${run_prefix[@]+"${run_prefix[@]}"} ctest --output-on-failure -j "$test_jobs" "$@" >"$PWD/ctest.log" 2>&1
  ) || status=1
  local summary
  summary=$(grep -E "tests passed|tests failed" "$dir/ctest.log" | tail -n 1)
  echo "test: $name: ${summary:-no test ran} ($(($(date +%s) - t0)) s)"
  if [ $status -ne 0 ]; then
    # The failing cases and what they said, so a log of the run alone
    # tells what went wrong.
    grep -E -A8 ': Failure$|^\[  FAILED  \] [A-Za-z]' "$dir/ctest.log" | head -n 80
    sed -n '/The following tests FAILED/,$p' "$dir/ctest.log"
    echo "test: the whole output is in $dir/ctest.log"
  fi
  if [ -n "$(ls -A "$reports")" ]; then
    echo "test: $name: sanitizer reports:"
    for f in "$reports"/*; do
      echo "--- $f"
      head -n 40 "$f"
    done
    status=1
  fi
  return $status
}

# One variant: its build, then its tests, as soon as its own build is done
# (the tests mostly wait on the programs they run, so they overlap well with
# the other builds). The release and ASan builds, the longest build-and-test
# chains, come first: the others build at a lower priority and take what
# the tests leave of the processors (which matters on a machine with few
# cores; the tests themselves always run at normal priority). Output goes to
# <folder>/variant.out, printed in order at the end; the exit status says
# whether all went well.
variant() {  # name, folder, build folder options and targets (see configure_and_build)...
  local name=$1 dir=$2
  shift 2
  local t0 niceness=10
  case $name in release | asan) niceness=0 ;; esac
  t0=$(date +%s)
  mkdir -p "$dir"
  {
    if ! configure_and_build "$dir" build "$niceness" "$@"; then
      echo "test: the $name build failed; the end of $dir/build.log:"
      tail -n 30 "$dir/build.log"
      return 1
    fi
    echo "test: $name: built in $(($(date +%s) - t0)) s"
    case $name in
      release)
        # The layer table of docs/DESIGN.md: includes, and the links of
        # the programs just built.
        local layers=0
        if scripts/check-layers.sh "$dir"; then
          echo "test: layers: every include and link keeps to the layer table"
        else
          layers=1
        fi
        run_suite "tests" "$dir" && [ $layers -eq 0 ]
        ;;
      asan) run_suite "tests under ASan+UBSan" "$dir" ;;
      # The drivers' threads, in the unit tests and in the real door
      # processes the end-to-end tests start.
      tsan)
        # ThreadSanitizer needs the usual address layout: kernels that
        # randomise mappings more widely stop it at start-up ("unexpected
        # memory mapping"), so its tests run with randomisation off when
        # the system allows that.
        local run_prefix=()
        setarch "$(uname -m)" -R true 2>/dev/null && run_prefix=(setarch "$(uname -m)" -R)
        run_suite "driver and end-to-end tests under TSan" "$dir" -L "comm|e2e"
        ;;
      windows) run_suite "Windows build's tests under wine" "$dir" ;;
      arm) run_suite "ARM build's unit tests under qemu-user" "$dir" -L "$arm_unit_labels" -E "$arm_skipped" ;;
      fuzz)
        local f0
        f0=$(date +%s)
        if scripts/fuzz.sh "$fuzz_seconds" "$dir"; then
          echo "test: fuzz targets: no crash ($(($(date +%s) - f0)) s)"
        else
          return 1
        fi
        ;;
    esac
  } >"$dir/variant.out" 2>&1
}

echo "test: building and testing the ${variants// /, } variants side by side (-j $jobs each)"
mkdir -p build
scripts/check-format.sh >build/format.log 2>&1 &
pid_format=$!
# Line tables are enough for the sanitizers' reports and build faster.
sanitizer_debug=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
                 -DZEP_BENCH=OFF -DZEP_TEST_PCH=ON -DZEP_UNITY_BUILD=ON)
pid_release="" pid_asan="" pid_tsan="" pid_arm=""
if want release; then
  variant release "$release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_TEST_PCH=ON &
  pid_release=$!
fi
if want asan; then
  variant asan build/asan "${sanitizer_debug[@]}" -DZEP_SANITIZE=address &
  pid_asan=$!
fi
# Only what the TSan run needs: the driver tests and the end-to-end tests
# (which stage the real programs).
if want tsan; then
  variant tsan build/tsan "${sanitizer_debug[@]}" -DZEP_SANITIZE=thread -- test_comm test_e2e &
  pid_tsan=$!
fi
# 64-bit ARM (cmake/setup-arm.sh, run by make test, installs the cross
# compiler, qemu-user and the arm64 libraries): the shipped programs and the
# unit test binaries its run needs, at -O1 without debug information (a
# third less to compile than an optimised build, and the emulated tests run
# as fast); a stuck test gives up after a minute.
if want arm && command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64 >/dev/null; then
  variant arm build/arm -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS_DEBUG=-O1 \
    -DZEP_BENCH=OFF -DZEP_TEST_TIMEOUT=60 -DZEP_TEST_PCH=ON -DZEP_UNITY_BUILD=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux.cmake" \
    -- stage test_text test_platform test_comm test_door test_data test_league test_game test_editor &
  pid_arm=$!
fi
# The 32-bit Windows build and its tests under wine, when the cross compiler
# and wine are there (cmake/setup-windows.sh, run by make test, installs them).
# At -O1 with assertions and without debug information: three fifths of
# the compiling of the optimised build with it (the programs are static
# either way: cmake/mingw-i686.cmake).
pid_windows=""
if want windows && command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  variant windows build/windows -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS_DEBUG=-O1 \
    -DZEP_TEST_PCH=ON -DZEP_UNITY_BUILD=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" &
  pid_windows=$!
fi
pid_fuzz=""
if want fuzz && [ -n "$clangxx" ]; then
  # -O1: the usual optimisation for fuzzing, and quicker to build.
  variant fuzz build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_C_COMPILER="$clangc" -DZEP_FUZZ=ON \
    -DZEP_SANITIZE=address -DZEP_TESTS=OFF -DZEP_BENCH=OFF -DZEP_UNITY_BUILD=ON -- fuzz_targets &
  pid_fuzz=$!
fi

failed=()
for v in release asan tsan windows fuzz arm; do
  pid_var=pid_$v
  pid=${!pid_var}
  [ -z "$pid" ] && continue
  dir=$release
  [ "$v" != release ] && dir=build/$v
  wait "$pid" || failed+=("$v")
  cat "$dir/variant.out"
done
if want windows && [ -z "$pid_windows" ]; then
  echo "test: no MinGW-w64 cross compiler or wine found, so the Windows tests did not run (cmake/setup-windows.sh installs them)"
  failed+=("windows")
fi
if want fuzz && [ -z "$clangxx" ]; then
  echo "test: no clang++ found, so the fuzz targets were not built (scripts/setup.sh installs clang-14)"
  failed+=("fuzz")
fi

if want arm && [ -z "$pid_arm" ]; then
  echo "test: no aarch64 cross compiler or qemu-user found, so the ARM tests did not run (cmake/setup-arm.sh installs them)"
  failed+=("arm")
fi

# The release archives, made from the builds above and each played on its
# platform as a sysop would (scripts/release-check.sh): the platforms whose
# variant ran and passed.
release_platforms=()
want release && [ -n "$pid_release" ] && [[ " ${failed[*]} " != *" release "* ]] &&
  release_platforms+=(linux-x86_64)
want arm && [ -n "$pid_arm" ] && [[ " ${failed[*]} " != *" arm "* ]] && release_platforms+=(linux-arm64)
want windows && [ -n "$pid_windows" ] && [[ " ${failed[*]} " != *" windows "* ]] &&
  release_platforms+=(windows-x86)
if [ ${#release_platforms[@]} -gt 0 ]; then
  r0=$(date +%s)
  if scripts/release-check.sh "$release" "${release_platforms[@]}"; then
    echo "test: release archives: ${release_platforms[*]} played from empty folders ($(($(date +%s) - r0)) s)"
  else
    failed+=("release-archives")
  fi
fi

# Every C++ file as .clang-format says (scripts/check-format.sh --fix
# formats them); checked beside the builds, read here.
if wait "$pid_format"; then
  echo "test: format: every C++ file is formatted as .clang-format says"
else
  echo "test: format: files differ from .clang-format (scripts/check-format.sh --fix formats them):"
  grep -E '^--- ' build/format.log | head -n 20
  failed+=("format")
fi

# One closing count over every suite that ran (the fuzz targets report above).
passed=0 failed_tests=0
for v in release asan tsan windows arm; do
  want "$v" || continue  # a log left by an earlier run of another variant
  log=build/$v/ctest.log
  [ "$v" = release ] && log=$release/ctest.log
  [ -f "$log" ] || continue
  line=$(grep -E "tests failed out of [0-9]+" "$log" | tail -n 1)
  [ -n "$line" ] || continue
  f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + t - f))
  failed_tests=$((failed_tests + f))
done
echo "test: whole run $(($(date +%s) - start)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED: ${failed[*]}"
  echo "total: $passed passed, $failed_tests failed"
  exit 1
fi
echo "test: all passed"
echo "total: $passed passed, $failed_tests failed"
