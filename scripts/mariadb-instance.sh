#!/usr/bin/env bash
# A private MariaDB server on 127.0.0.1 for tests that must stop and start a server under an
# open connection, which the shared test server cannot allow.
#
#   mariadb-instance.sh start DIR PASSWORD [ARG...]
#                                            initialises DIR on first use, starts the server
#                                            (on the port it had before, if any) with the
#                                            further mariadbd arguments, makes the user
#                                            qvtest with PASSWORD, prints the port
#   mariadb-instance.sh stop DIR             stops the server of DIR and waits for it
set -euo pipefail
# The root logins below have no password: a caller's MYSQL_PWD must not reach them.
unset MYSQL_PWD
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-env.sh
. "$here/test-env.sh"

cmd=${1:?start or stop}
dir=${2:?data folder}

userarg=()
if [ "$(id -u)" -eq 0 ]; then userarg=(--user=root); fi

case "$cmd" in
  start)
    password=${3:?password}
    shift 3
    mkdir -p "$dir" "$dir/tmp"
    if [ ! -d "$dir/data/mysql" ]; then
      # Its own temp folder: installs running side by side in /tmp collide on temp table names.
      mariadb-install-db --no-defaults "${userarg[@]}" --datadir="$dir/data" --tmpdir="$dir/tmp" \
        --auth-root-authentication-method=normal >"$dir/install.log" 2>&1 || {
          cat "$dir/install.log" >&2; exit 1; }
    fi
    [ -s "$dir/port" ] || qv_free_port >"$dir/port"
    port=$(cat "$dir/port")
    mariadbd --no-defaults "${userarg[@]}" --datadir="$dir/data" --port="$port" \
      --bind-address=127.0.0.1 --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" \
      --log-error="$dir/error.log" --skip-name-resolve --tmpdir="$dir/tmp" --innodb-buffer-pool-size=32M "$@" \
      </dev/null >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 120); do
      if mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1; then
        mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot <<SQL
CREATE USER IF NOT EXISTS 'qvtest'@'%' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'qvtest'@'%';
SQL
        echo "$port"
        exit 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.25
    done
    echo "mariadb-instance.sh: the server in $dir did not start" >&2
    cat "$dir/error.log" >&2 || true
    exit 1
    ;;
  stop)
    [ -s "$dir/mysqld.pid" ] || exit 0
    pid=$(cat "$dir/mysqld.pid")
    kill "$pid" 2>/dev/null || exit 0
    for _ in $(seq 1 120); do
      kill -0 "$pid" 2>/dev/null || exit 0
      sleep 0.25
    done
    kill -9 "$pid" 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start DIR PASSWORD | stop DIR" >&2
    exit 2
    ;;
esac
