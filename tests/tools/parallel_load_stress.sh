#!/usr/bin/env bash
# The parallel writer's failure test and its streamed table's test many times, outside the
# tests: COPIES programs side by side (default 8), each repeating the tests RUNS times (default
# 100), beside BUSY busy loops (default 4) that load the machine, against a private MariaDB
# server on loopback started here and stopped on exit. The timing of the writers then varies
# widely: which writer takes which bulk, and how far the caller is ahead of them. Prints the
# failures; exit 1 when any run failed.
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
trap 'exit 1' INT TERM
qv_start_mariadb >/dev/null
for _ in $(seq 1 "$BUSY"); do
  (while :; do :; done) &
  busy+=("$!")
done
programs=()
for c in $(seq 1 "$COPIES"); do
  # A program that hangs is stopped after LIMIT seconds (default 600) and counts as failed.
  timeout "${LIMIT:-600}" "$BUILD_DIR/bin/test_tools_server" --gtest_filter='ParallelLoad.WriterFailure*:ParallelLoad.StreamedTable*' \
    --gtest_repeat="$RUNS" >"$QV_TEST_TMP/copy$c.log" 2>&1 || echo "copy $c: exit $?" >>"$QV_TEST_TMP/ended.log" &
  programs+=("$!")
done
for pid in "${programs[@]}"; do wait "$pid" || true; done
stop_busy
failed=$(cat "$QV_TEST_TMP"/copy*.log | grep -c '^\[  FAILED  \] ParallelLoad.* ms)$' || true)
passed=$(cat "$QV_TEST_TMP"/copy*.log | grep -c '^\[       OK \] ParallelLoad' || true)
grep -h -A8 ': Failure$' "$QV_TEST_TMP"/copy*.log | head -80 || true
ended=$(cat "$QV_TEST_TMP/ended.log" 2>/dev/null || true)
[ -z "$ended" ] || echo "$ended (124: hung, stopped after ${LIMIT:-600} s)"
echo "parallel load stress: $((RUNS * COPIES)) runs, $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ -z "$ended" ]
