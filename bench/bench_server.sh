# Sourced by the benchmark scripts: picks the server to measure on and writes the client
# options file the MariaDB tools read their password from (never the command line).
#
# With QV_TEST_MYSQL_HOST/PORT/USER/PASSWORD set (scripts/test-env.sh) that server is used;
# otherwise a private server is started in $work/server and stopped on exit.
# Needs: $work (a temporary folder the caller made). Sets: host, port, user, password, and
# $work/client.cnf (character set utf8mb4).

bench_private=""
bench_cleanup() {
  if [ -n "$bench_private" ]; then scripts/mariadb-instance.sh stop "$work/server" || true; fi
  rm -rf "$work"
}
trap bench_cleanup EXIT

if [ -n "${QV_TEST_MYSQL_PORT:-}" ]; then
  host=${QV_TEST_MYSQL_HOST:-127.0.0.1}
  port=$QV_TEST_MYSQL_PORT
  user=${QV_TEST_MYSQL_USER:?}
  password=${QV_TEST_MYSQL_PASSWORD:?}
else
  bench_private=1
  host=127.0.0.1
  user=qvtest
  password="qvb-$(openssl rand -hex 12)"
  port=$(scripts/mariadb-instance.sh start "$work/server" "$password")
fi

( umask 077; printf '[client]\nhost=%s\nport=%s\nuser=%s\npassword="%s"\ndefault-character-set=utf8mb4\n' \
    "$host" "$port" "$user" "$password" >"$work/client.cnf" )
