#!/usr/bin/env bash
# The kill loop of the staged copy outside the tests: RUNS copies (default 200) killed at random
# moments, against a private MariaDB server on loopback started here and stopped on exit; after
# each kill the target holds its old tables or the copied ones whole. Exit 1 when any run broke
# that.
#
#   tests/tools/staged_copy_stress.sh [RUNS] [SEED]
#
# BUILD_DIR (default build) holds the built test_tools_server and qvconvert.
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-200}
SEED=${2:-$((RANDOM % 10000))}
BUILD_DIR=${BUILD_DIR:-build}
QV_TEST_TMP=$(mktemp -d /tmp/qvstaged.XXXXXX)
export QV_TEST_TMP
# shellcheck source=scripts/test-env.sh
. scripts/test-env.sh
trap 'qv_stop_mariadb; rm -rf "$QV_TEST_TMP"' EXIT
qv_start_mariadb >/dev/null
QV_STAGED_STRESS_RUNS=$RUNS QV_STAGED_STRESS_SEED=$SEED \
  "$BUILD_DIR/bin/test_tools_server" --gtest_filter='StagedCopy.KilledAtAnyMoment*'
