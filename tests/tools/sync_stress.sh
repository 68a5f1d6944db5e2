#!/usr/bin/env bash
# The sync stress loop outside the tests: RUNS runs (default 30) of the stress test, each with
# its own seed from SEED on, against a private MariaDB server on loopback started here and
# stopped on exit. Prints one line per run and how many differed; exit 1 when any did.
#
#   tests/tools/sync_stress.sh [RUNS] [SEED] [CHANGES]
#
# BUILD_DIR (default build) holds the built test_tools_server and qvconvert.
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-30}
SEED=${2:-$((RANDOM % 10000))}
CHANGES=${3:-2000}
BUILD_DIR=${BUILD_DIR:-build}
QV_TEST_TMP=$(mktemp -d /tmp/qvstress.XXXXXX)
export QV_TEST_TMP
# shellcheck source=scripts/test-env.sh
. scripts/test-env.sh
trap 'qv_stop_mariadb; rm -rf "$QV_TEST_TMP"' EXIT
qv_start_mariadb >/dev/null
QV_SYNC_STRESS_RUNS=$RUNS QV_SYNC_STRESS_SEED=$SEED QV_SYNC_STRESS_CHANGES=$CHANGES \
  "$BUILD_DIR/bin/test_tools_server" --gtest_filter='SyncStress*' | grep '^stress'
