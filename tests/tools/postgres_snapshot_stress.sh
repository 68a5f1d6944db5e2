#!/usr/bin/env bash
# The parallel PostgreSQL copy under a writer, many times over (outside the tests): starts a
# private MariaDB and PostgreSQL server, runs the snapshot test QV_PG_SNAPSHOT_RUNS times
# (default 50) and stops both servers on every exit path.
#   tests/tools/postgres_snapshot_stress.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-4}
QV_TEST_TMP=$(mktemp -d /tmp/qvpgstress.XXXXXX)
export QV_TEST_TMP
# shellcheck source=scripts/test-env.sh
. "$ROOT/scripts/test-env.sh"
cleanup() {
  set +e
  qv_stop_mariadb
  qv_stop_postgres
  rm -rf "$QV_TEST_TMP"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
BUILD_DIR=$BUILD_DIR JOBS=$JOBS scripts/build.sh >/dev/null
qv_start_mariadb
qv_start_postgres
QV_TEST_REQUIRE_SERVER=1 QV_PG_SNAPSHOT_RUNS=${1:-50} \
  "$BUILD_DIR/bin/test_tools_server" --gtest_filter='PostgresSourceServer.ParallelCopyIsTheSnapshotOfOneMoment'
