#!/usr/bin/env bash
# The parallel writer's failure test many times, outside the tests: COPIES programs side by side
# (default 8), each repeating the test RUNS times (default 100), beside BUSY busy loops (default
# 4) that load the machine, against a private MariaDB server on loopback
# started here and stopped on exit. The timing of the writers then varies widely: which writer
# takes which bulk, and how far the caller is ahead of them. Prints the failures; exit 1 when
# any run failed.
#
#   tests/tools/parallel_load_stress.sh [RUNS] [COPIES] [BUSY]
#
# BUILD_DIR (default build) holds the built test_tools_server.
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-100}
COPIES=${2:-8}
BUSY=${3:-4}
BUILD_DIR=${BUILD_DIR:-build}
QV_TEST_TMP=$(mktemp -d /tmp/qvloadstress.XXXXXX)
export QV_TEST_TMP
# shellcheck source=scripts/test-env.sh
. scripts/test-env.sh
busy=()
stop_busy() { for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap 'stop_busy; qv_stop_mariadb; rm -rf "$QV_TEST_TMP"' EXIT
qv_start_mariadb >/dev/null
for _ in $(seq 1 "$BUSY"); do
  (while :; do :; done) &
  busy+=("$!")
done
programs=()
for c in $(seq 1 "$COPIES"); do
  "$BUILD_DIR/bin/test_tools_server" --gtest_filter='ParallelLoad.WriterFailure*' --gtest_repeat="$RUNS" \
    >"$QV_TEST_TMP/copy$c.log" 2>&1 &
  programs+=("$!")
done
for pid in "${programs[@]}"; do wait "$pid" || true; done
stop_busy
failed=$(cat "$QV_TEST_TMP"/copy*.log | grep -c '^\[  FAILED  \] ParallelLoad.* ms)$' || true)
grep -h -A8 ': Failure$' "$QV_TEST_TMP"/copy*.log | head -80 || true
echo "parallel load stress: $((RUNS * COPIES)) runs, $failed failed"
[ "$failed" -eq 0 ]
