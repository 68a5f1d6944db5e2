#!/usr/bin/env bash
# Runs the test of a writer on a WAL-mode file during a copy many times (outside CI), against
# the server of QV_TEST_MYSQL_* (source scripts/test-env.sh first):
#   tests/tools/data/stress-wal-copy.sh [ROUNDS] [BUILD_DIR]
set -euo pipefail
rounds=${1:-50}
build=${2:-build}
exec "$build/bin/test_tools_server" --gtest_filter='SqliteExact.WriterDuringCopyLeavesTheTotal' \
  --gtest_repeat="$rounds" --gtest_break_on_failure
