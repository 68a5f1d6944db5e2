#!/usr/bin/env bash
# Sourced by scripts/test.sh: starts a private MariaDB server on 127.0.0.1 with TLS and a
# password-protected test user, exports QV_TEST_* for the tests, and stops it on exit.
# Needs: QV_TEST_TMP (a temp directory the caller removes).

qv_free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$(( (RANDOM % 30000) + 20000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

qv_make_certs() {
  local d=$1
  mkdir -p "$d"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=QV Test CA" \
    -keyout "$d/ca-key.pem" -out "$d/ca.pem" 2>/dev/null
  # A second, unrelated CA: a client that trusts only it must refuse the server.
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=QV Other CA" \
    -keyout "$d/other-ca-key.pem" -out "$d/other-ca.pem" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > "$d/san.ext"
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$d/server-key.pem" -out "$d/server.csr" 2>/dev/null
  openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca-key.pem" -CAcreateserial \
    -days 2 -extfile "$d/san.ext" -out "$d/server.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=qvtest-client" \
    -keyout "$d/client-key.pem" -out "$d/client.csr" 2>/dev/null
  openssl x509 -req -in "$d/client.csr" -CA "$d/ca.pem" -CAkey "$d/ca-key.pem" -CAcreateserial \
    -days 2 -out "$d/client.pem" 2>/dev/null
}

qv_start_mariadb() {
  local base=$QV_TEST_TMP/mariadb
  mkdir -p "$base/data"
  qv_make_certs "$base/certs"
  local userarg=()
  if [ "$(id -u)" -eq 0 ]; then userarg=(--user=root); fi
  mariadb-install-db --no-defaults "${userarg[@]}" --datadir="$base/data" \
    --auth-root-authentication-method=normal >"$base/install.log" 2>&1 || {
      cat "$base/install.log"; return 1; }
  QV_TEST_MYSQL_PORT=$(qv_free_port)
  mariadbd --no-defaults "${userarg[@]}" --datadir="$base/data" --port="$QV_TEST_MYSQL_PORT" \
    --bind-address=127.0.0.1 --socket="$base/mysqld.sock" --pid-file="$base/mysqld.pid" \
    --log-error="$base/error.log" --skip-name-resolve \
    --ssl-ca="$base/certs/ca.pem" --ssl-cert="$base/certs/server.pem" \
    --ssl-key="$base/certs/server-key.pem" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
    --max-connections=500 --max-allowed-packet=256M &
  QV_MARIADB_PID=$!
  local ok=0
  for _ in $(seq 1 120); do
    if mariadb-admin --no-defaults --socket="$base/mysqld.sock" -uroot ping >/dev/null 2>&1; then
      ok=1; break
    fi
    if ! kill -0 "$QV_MARIADB_PID" 2>/dev/null; then break; fi
    sleep 0.5
  done
  if [ $ok -ne 1 ]; then
    echo "test.sh: the MariaDB test server did not start" >&2
    cat "$base/error.log" >&2 || true
    return 1
  fi
  QV_TEST_MYSQL_PASSWORD="qv-$(openssl rand -hex 12)"
  QV_TEST_MYSQL_X509_PASSWORD="qvx-$(openssl rand -hex 12)"
  mariadb --no-defaults --socket="$base/mysqld.sock" -uroot <<SQL
CREATE USER 'qvtest'@'%' IDENTIFIED BY '$QV_TEST_MYSQL_PASSWORD';
GRANT ALL PRIVILEGES ON *.* TO 'qvtest'@'%' WITH GRANT OPTION;
CREATE USER 'qvx509'@'%' IDENTIFIED BY '$QV_TEST_MYSQL_X509_PASSWORD' REQUIRE X509;
GRANT ALL PRIVILEGES ON *.* TO 'qvx509'@'%';
FLUSH PRIVILEGES;
SQL
  export QV_TEST_MYSQL_HOST=127.0.0.1 QV_TEST_MYSQL_PORT QV_TEST_MYSQL_USER=qvtest QV_TEST_MYSQL_PASSWORD
  export QV_TEST_MYSQL_X509_USER=qvx509 QV_TEST_MYSQL_X509_PASSWORD
  export QV_TEST_SSL_CA="$base/certs/ca.pem" QV_TEST_SSL_CERT="$base/certs/client.pem"
  export QV_TEST_SSL_KEY="$base/certs/client-key.pem" QV_TEST_SSL_OTHER_CA="$base/certs/other-ca.pem"
  export QV_TEST_MYSQL_SOCKET="$base/mysqld.sock"
  echo "test.sh: MariaDB test server on 127.0.0.1:$QV_TEST_MYSQL_PORT (pid $QV_MARIADB_PID)"
}

qv_stop_mariadb() {
  if [ -n "${QV_MARIADB_PID:-}" ] && kill -0 "$QV_MARIADB_PID" 2>/dev/null; then
    kill "$QV_MARIADB_PID" 2>/dev/null || true
    for _ in $(seq 1 60); do
      kill -0 "$QV_MARIADB_PID" 2>/dev/null || break
      sleep 0.5
    done
    kill -9 "$QV_MARIADB_PID" 2>/dev/null || true
  fi
  QV_MARIADB_PID=""
}
