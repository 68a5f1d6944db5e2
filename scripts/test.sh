#!/usr/bin/env bash
# The project's test command: installs what it needs, builds, checks the sources' format
# (scripts/format.sh --check), runs clang-tidy over them (scripts/tidy.sh), starts the test servers on loopback, runs every test, then runs the unit, API and server tests again under ASan+UBSan,
# the tool, sync and tunnel tests under ThreadSanitizer, and the fuzz targets for 20 seconds
# each.
# The servers are stopped on every exit path.
#   QV_SKIP_TIDY=1   skip the format check and the clang-tidy run
#   QV_SKIP_ASAN=1   skip the sanitizer passes and the fuzz run (local iterations)
#   QV_SKIP_TSAN=1   skip only the ThreadSanitizer pass
#   QV_SKIP_FUZZ=1   skip only the fuzz run
#   CTEST_ARGS=...   extra arguments for ctest (e.g. "-R Variant")
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
JOBS=${JOBS:-$(nproc)}

QV_TEST_TMP=$(mktemp -d /tmp/qvtest.XXXXXX)
export QV_TEST_TMP
# Documents folder of the test user: failed-statement logs go here, not into $HOME.
export XDG_DOCUMENTS_DIR="$QV_TEST_TMP/Documents"
export XDG_CONFIG_HOME="$QV_TEST_TMP/config"
mkdir -p "$XDG_DOCUMENTS_DIR" "$XDG_CONFIG_HOME"

# shellcheck source=scripts/test-env.sh
. "$ROOT/scripts/test-env.sh"

cleanup() {
  set +e
  # A Galera cluster a test started and could not stop (the test was killed).
  for cluster in "$QV_TEST_TMP"/galera-*; do
    [ -d "$cluster" ] && qv_stop_galera "$cluster"
  done
  qv_stop_sshd
  qv_stop_mariadb
  qv_stop_postgres
  rm -rf "$QV_TEST_TMP"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "test.sh: building in $BUILD_DIR"
# Warnings fail the build here (QV_WERROR), so none creeps in.
scripts/build.sh -DQV_WERROR=ON
if [ "${QV_SKIP_TIDY:-0}" != "1" ]; then
  echo "test.sh: the sources' format (scripts/format.sh applies it)"
  scripts/format.sh --check
  echo "test.sh: clang-tidy over the sources"
  JOBS="$JOBS" scripts/tidy.sh
fi

qv_start_mariadb
qv_start_sshd
qv_start_postgres
export QV_TEST_REQUIRE_SERVER=1

echo "test.sh: running the tests"
# A filter that matches no test is a mistake, not a pass.
(cd "$BUILD_DIR" && ctest --output-on-failure --no-tests=error -j "$JOBS" --timeout 600 ${CTEST_ARGS:-})

if [ "${QV_SKIP_ASAN:-0}" != "1" ]; then
  echo "test.sh: building the sanitizer pass in $BUILD_DIR-asan"
  BUILD_DIR="$BUILD_DIR-asan" scripts/build.sh -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Tests that count how often something happened while a workload ran relax that count.
  export QV_TEST_SANITIZED=1
  (cd "$BUILD_DIR-asan" && ctest --output-on-failure -j "$JOBS" --timeout 900 -L "unit|api|server" ${CTEST_ARGS:-})
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
  if [ "${QV_SKIP_TSAN:-0}" != "1" ]; then
    echo "test.sh: building the ThreadSanitizer pass in $BUILD_DIR-tsan"
    BUILD_DIR="$BUILD_DIR-tsan" scripts/build.sh -DQV_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug
    # No thread-leak reports: a run stopped by a signal whose work still waits on a server ends
    # on purpose with _exit after its grace time (interrupt.cpp), and the threads its KILL QUERY
    # just woke are then finished but not joined. Elsewhere a thread neither joined nor
    # detached ends the program in std::thread's destructor anyway.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_thread_leaks=0:suppressions=$ROOT/tests/tsan.supp"
    # One test at a time: instrumented copies run several times slower, and side by side their
    # short global snapshot barriers and the other tests' transactions were seen waiting on
    # each other until the lock-wait timeout.
    (cd "$BUILD_DIR-tsan" && ctest --output-on-failure -j 1 --timeout 900 -L "tools|ssh" ${CTEST_ARGS:-})
    unset TSAN_OPTIONS
  fi
  if [ "${QV_SKIP_FUZZ:-0}" != "1" ]; then
    echo "test.sh: running every fuzz target for 20 seconds"
    FUZZ_BUILD_DIR="$BUILD_DIR-fuzz" scripts/fuzz.sh 20
  fi
fi
echo "test.sh: all tests passed"
