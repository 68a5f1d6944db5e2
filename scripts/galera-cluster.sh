#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on 127.0.0.1 for the test that syncs into one, started
# by the test itself and stopped when it ends (scripts/test.sh also stops any cluster left
# under its temporary folder).
#
#   galera-cluster.sh start DIR PASSWORD   starts the nodes in DIR, prints their client ports
#   galera-cluster.sh stop DIR             stops them and waits
set -euo pipefail
# The nodes' root logins have no password: a caller's MYSQL_PWD (a test process that ran the
# mariadb client before) must not reach them.
unset MYSQL_PWD
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-env.sh
. "$here/test-env.sh"

case "${1:-}" in
  start) qv_start_galera "${2:?data folder}" "${3:?password}" ;;
  stop) qv_stop_galera "${2:?data folder}" ;;
  *) echo "usage: $0 start DIR PASSWORD | stop DIR" >&2; exit 2 ;;
esac
