#!/usr/bin/env bash
# Sourced by scripts/test.sh: starts a private MariaDB server on 127.0.0.1 with TLS and a
# password-protected test user, a private OpenSSH server in front of it and a private
# PostgreSQL server, exports QV_TEST_* for the tests; the caller stops them on exit.
# Needs: QV_TEST_TMP (a temp directory the caller removes).

# A port no one listens on, below the kernel's range for the local ports of outgoing
# connections: a port in that range may be taken by a client's socket at any moment (the tests
# open thousands), which then makes a server's bind fail although no one listened there.
qv_free_port() {
  local p low=32768
  if [ -r /proc/sys/net/ipv4/ip_local_port_range ]; then read -r low _ </proc/sys/net/ipv4/ip_local_port_range; fi
  [ "$low" -gt 12000 ] || low=32768
  for _ in $(seq 1 200); do
    p=$(( (RANDOM % (low - 11000)) + 11000 ))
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
  mkdir -p "$base/data" "$base/tmp"
  qv_make_certs "$base/certs"
  local userarg=()
  if [ "$(id -u)" -eq 0 ]; then userarg=(--user=root); fi
  mariadb-install-db --no-defaults "${userarg[@]}" --datadir="$base/data" --tmpdir="$base/tmp" \
    --auth-root-authentication-method=normal >"$base/install.log" 2>&1 || {
      cat "$base/install.log"; return 1; }
  QV_TEST_MYSQL_PORT=$(qv_free_port)
  mariadbd --no-defaults "${userarg[@]}" --datadir="$base/data" --port="$QV_TEST_MYSQL_PORT" \
    --bind-address=127.0.0.1 --socket="$base/mysqld.sock" --pid-file="$base/mysqld.pid" \
    --log-error="$base/error.log" --skip-name-resolve --tmpdir="$base/tmp" \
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
-- Logins over the socket come from localhost, where the anonymous user would match first.
CREATE USER 'qvtest'@'localhost' IDENTIFIED BY '$QV_TEST_MYSQL_PASSWORD';
GRANT ALL PRIVILEGES ON *.* TO 'qvtest'@'localhost' WITH GRANT OPTION;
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

# Ends a process this script started: TERM, up to 30 seconds to exit, then KILL.
qv_stop_process() {
  local pid=$1
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

qv_stop_mariadb() {
  qv_stop_process "${QV_MARIADB_PID:-}"
  QV_MARIADB_PID=""
}

# The login the SSH tests use. As root each run makes its own throwaway account with a
# random password, named after the run's shell, so password logins can be tested and parallel
# runs do not disturb each other; qv_stop_sshd deletes it again, and a later run deletes the
# accounts of runs that ended without cleaning up. Without root the current user logs in with
# keys only.
QV_SSH_ACCOUNT_PREFIX=qvssh

qv_remove_stale_ssh_accounts() {
  local account pid
  for account in $(getent passwd | cut -d: -f1 | grep -E "^${QV_SSH_ACCOUNT_PREFIX}[0-9]+\$"); do
    pid=${account#"$QV_SSH_ACCOUNT_PREFIX"}
    if ! kill -0 "$pid" 2>/dev/null; then userdel "$account" 2>/dev/null || true; fi
  done
}

# Starts a private OpenSSH server on 127.0.0.1 with its own host key, key pairs for the
# client (one plain, one with a passphrase, one the server does not know), known-hosts files
# (right key, changed key, key of another type) and an ssh-agent holding the plain key.
# Forwarding is allowed only to the MariaDB test server. Call after qv_start_mariadb.
qv_start_sshd() {
  local d=$QV_TEST_TMP/sshd
  mkdir -p "$d"
  chmod 700 "$d"
  ssh-keygen -q -t ed25519 -N '' -C qvtest-host -f "$d/host_key"
  ssh-keygen -q -t ed25519 -N '' -C qvtest-other-host -f "$d/other_host_key"
  ssh-keygen -q -t ecdsa -b 256 -N '' -C qvtest-other-type -f "$d/other_type_host_key"
  ssh-keygen -q -t ed25519 -N '' -C qvtest-client -f "$d/client_key"
  ssh-keygen -q -t ed25519 -N '' -C qvtest-wrong -f "$d/wrong_key"
  local passphrase
  passphrase="qvp-$(openssl rand -hex 12)"
  (umask 077 && printf '%s' "$passphrase" > "$d/client_key_passphrase")
  ssh-keygen -q -t ed25519 -N "$passphrase" -C qvtest-client-pass -f "$d/client_key_pass"
  cat "$d/client_key.pub" "$d/client_key_pass.pub" > "$d/authorized_keys"

  local user password="" passwordauth=no
  # sshd reads an AuthorizedKeysFile as the user logging in, who cannot enter this private
  # directory; as root it reads the file itself through a command instead.
  local keysconf="AuthorizedKeysFile $d/authorized_keys"
  if [ "$(id -u)" -eq 0 ]; then
    keysconf="AuthorizedKeysFile none
AuthorizedKeysCommand $(command -v cat) $d/authorized_keys
AuthorizedKeysCommandUser root"
    qv_remove_stale_ssh_accounts
    user=$QV_SSH_ACCOUNT_PREFIX$$
    if ! id "$user" >/dev/null 2>&1; then
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        --comment "QVCoreMySQL SSH test login" "$user" || return 1
    fi
    QV_SSH_ACCOUNT=$user
    password="qvs-$(openssl rand -hex 12)"
    printf '%s:%s\n' "$user" "$password" | chpasswd || return 1
    passwordauth=yes
    mkdir -p /run/sshd
  else
    user=$(id -un)
    echo "test.sh: not root, so no SSH test account with a password: password logins are not tested"
  fi

  QV_TEST_SSH_PORT=$(qv_free_port)
  local hostpattern="[127.0.0.1]:$QV_TEST_SSH_PORT"
  printf '%s %s\n' "$hostpattern" "$(cut -d' ' -f1,2 "$d/host_key.pub")" > "$d/known_hosts"
  printf '%s %s\n' "$hostpattern" "$(cut -d' ' -f1,2 "$d/other_host_key.pub")" \
    > "$d/known_hosts_changed"
  printf '%s %s\n' "$hostpattern" "$(cut -d' ' -f1,2 "$d/other_type_host_key.pub")" \
    > "$d/known_hosts_other_type"
  printf '[127.0.0.2]:%s %s\n' "$QV_TEST_SSH_PORT" "$(cut -d' ' -f1,2 "$d/host_key.pub")" \
    > "$d/known_hosts_unknown"

  cat > "$d/sshd_config" <<CONF
Port $QV_TEST_SSH_PORT
ListenAddress 127.0.0.1
HostKey $d/host_key
PidFile $d/sshd.pid
$keysconf
StrictModes no
UsePAM no
PubkeyAuthentication yes
PasswordAuthentication $passwordauth
KbdInteractiveAuthentication no
PermitEmptyPasswords no
PermitRootLogin no
AllowUsers $user
AllowTcpForwarding local
PermitOpen 127.0.0.1:$QV_TEST_MYSQL_PORT
AllowAgentForwarding no
AllowStreamLocalForwarding no
X11Forwarding no
PermitTTY no
PermitTunnel no
GatewayPorts no
ForceCommand /bin/false
MaxStartups 100
MaxSessions 100
LoginGraceTime 30
LogLevel VERBOSE
CONF
  /usr/sbin/sshd -t -f "$d/sshd_config" || return 1
  /usr/sbin/sshd -D -e -f "$d/sshd_config" 2>"$d/sshd.log" &
  QV_SSHD_PID=$!
  local ok=0
  for _ in $(seq 1 60); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$QV_TEST_SSH_PORT") 2>/dev/null; then ok=1; break; fi
    if ! kill -0 "$QV_SSHD_PID" 2>/dev/null; then break; fi
    sleep 0.2
  done
  if [ $ok -ne 1 ]; then
    echo "test.sh: the OpenSSH test server did not start" >&2
    cat "$d/sshd.log" >&2 || true
    return 1
  fi

  rm -f "$d/agent.sock"
  ssh-agent -D -a "$d/agent.sock" >/dev/null 2>&1 &
  QV_SSH_AGENT_PID=$!
  for _ in $(seq 1 50); do
    [ -S "$d/agent.sock" ] && break
    sleep 0.1
  done
  SSH_AUTH_SOCK="$d/agent.sock" ssh-add -q "$d/client_key" 2>/dev/null || {
    echo "test.sh: could not load the SSH test key into ssh-agent" >&2; return 1; }

  export QV_TEST_SSH_HOST=127.0.0.1 QV_TEST_SSH_PORT QV_TEST_SSH_USER="$user"
  export QV_TEST_SSH_PASSWORD="$password"
  export QV_TEST_SSH_KEY="$d/client_key" QV_TEST_SSH_KEY_PASS="$d/client_key_pass"
  export QV_TEST_SSH_KEY_PASSPHRASE_FILE="$d/client_key_passphrase"
  export QV_TEST_SSH_WRONG_KEY="$d/wrong_key"
  export QV_TEST_SSH_KNOWN_HOSTS="$d/known_hosts"
  export QV_TEST_SSH_KNOWN_HOSTS_CHANGED="$d/known_hosts_changed"
  export QV_TEST_SSH_KNOWN_HOSTS_OTHER_TYPE="$d/known_hosts_other_type"
  export QV_TEST_SSH_KNOWN_HOSTS_UNKNOWN="$d/known_hosts_unknown"
  export QV_TEST_SSH_AGENT_SOCK="$d/agent.sock"
  export QV_TEST_SSH_LOG="$d/sshd.log"
  echo "test.sh: OpenSSH test server on 127.0.0.1:$QV_TEST_SSH_PORT (pid $QV_SSHD_PID), user $user"
}

qv_stop_sshd() {
  qv_stop_process "${QV_SSH_AGENT_PID:-}"
  qv_stop_process "${QV_SSHD_PID:-}"
  QV_SSH_AGENT_PID=""
  QV_SSHD_PID=""
  if [ -n "${QV_SSH_ACCOUNT:-}" ]; then
    # A connection's sshd process may still run as the account for a moment.
    userdel "$QV_SSH_ACCOUNT" 2>/dev/null || { sleep 1; userdel --force "$QV_SSH_ACCOUNT"; }
    QV_SSH_ACCOUNT=""
  fi
}

# Starts a private PostgreSQL 15 server: initdb and pg_ctl on a folder of QV_TEST_TMP, a free
# loopback port, its unix socket in that folder, and a test user with a random password that
# logs in over 127.0.0.1 with scram-sha-256 (the superuser logs in through the socket only).
# initdb refuses to run as root, so as root the server runs as the system user "postgres",
# which owns the folder. Exports QV_TEST_PG_HOST/PORT/USER/PASSWORD/DB.
QV_PG_BIN=/usr/lib/postgresql/15/bin

qv_pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

qv_start_postgres() {
  local base=$QV_TEST_TMP/postgres
  mkdir -p "$base"
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || { echo "test.sh: no system user postgres for the PostgreSQL server" >&2; return 1; }
    # The owner must reach its folder through the temp directory.
    chmod 755 "$QV_TEST_TMP"
    chown postgres: "$base"
  fi
  local superpass
  superpass="qvs-$(openssl rand -hex 12)"
  (umask 077 && printf '%s\n' "$superpass" > "$base/superpass")
  [ "$(id -u)" -ne 0 ] || chown postgres: "$base/superpass"
  qv_pg_as_owner "$QV_PG_BIN/initdb" -D "$base/data" -U postgres --pwfile="$base/superpass" \
    -E UTF8 --locale=C.UTF-8 --auth-local=scram-sha-256 --auth-host=scram-sha-256 >"$base/initdb.log" 2>&1 || {
      cat "$base/initdb.log" >&2; return 1; }
  rm -f "$base/superpass"
  QV_TEST_PG_PORT=$(qv_free_port)
  cat > "$base/data/pg_hba.conf" <<CONF
local all postgres scram-sha-256
host all qvtest 127.0.0.1/32 scram-sha-256
CONF
  # Set before the start, so that the cleanup stops a server that started too slowly.
  QV_PG_DATA=$base/data
  qv_pg_as_owner "$QV_PG_BIN/pg_ctl" -D "$base/data" -l "$base/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -c port=$QV_TEST_PG_PORT -c unix_socket_directories=$base -c max_connections=200 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >/dev/null || { echo "test.sh: the PostgreSQL test server did not start" >&2; cat "$base/server.log" >&2; return 1; }
  QV_TEST_PG_PASSWORD="qvp-$(openssl rand -hex 12)"
  PGPASSWORD=$superpass "$QV_PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$base" -p "$QV_TEST_PG_PORT" -U postgres -d postgres <<SQL || return 1
CREATE ROLE qvtest LOGIN CREATEDB PASSWORD '$QV_TEST_PG_PASSWORD';
CREATE DATABASE qvtest OWNER qvtest;
SQL
  export QV_TEST_PG_HOST=127.0.0.1 QV_TEST_PG_PORT QV_TEST_PG_USER=qvtest QV_TEST_PG_PASSWORD QV_TEST_PG_DB=qvtest
  echo "test.sh: PostgreSQL test server on 127.0.0.1:$QV_TEST_PG_PORT"
}

qv_stop_postgres() {
  if [ -n "${QV_PG_DATA:-}" ] && [ -f "$QV_PG_DATA/postmaster.pid" ]; then
    qv_pg_as_owner "$QV_PG_BIN/pg_ctl" -D "$QV_PG_DATA" -m fast -w -t 60 stop >/dev/null 2>&1 || true
  fi
  QV_PG_DATA=""
}

# A three-node MariaDB Galera cluster on 127.0.0.1, for the test that syncs into a cluster:
# each node has its own data folder, its own ports for clients, group
# communication, incremental state transfer and rsync state transfer (all free loopback
# ports), and the user qvtest with PASSWORD. The first node starts a new cluster; the others
# join it and receive its state by rsync. Prints the three client ports. DIR/nodes names the
# nodes' folder, so qv_stop_galera DIR stops them from any shell.
qv_start_galera() {
  local dir=$1 password=$2 userarg=() i
  mkdir -p "$dir"
  # The nodes live in a folder of their own under /tmp, which every user can reach: as root the
  # nodes run as nobody, since the rsync daemon of a state transfer started by root switches to
  # nobody and could then not write a root node's files.
  local base
  base=$(mktemp -d /tmp/qvgalera.XXXXXX)
  chmod 755 "$base"
  echo "$base" >"$dir/nodes"
  dir=$base
  if [ "$(id -u)" -eq 0 ]; then userarg=(--user=nobody); fi
  local ports=() gcomm=() ist=() sst=()
  for i in 1 2 3; do
    ports+=("$(qv_free_port)"); gcomm+=("$(qv_free_port)"); ist+=("$(qv_free_port)"); sst+=("$(qv_free_port)")
  done
  local cluster="gcomm://127.0.0.1:${gcomm[0]},127.0.0.1:${gcomm[1]},127.0.0.1:${gcomm[2]}"
  for i in 1 2 3; do
    local node=$dir/node$i n=$((i - 1))
    mkdir -p "$node/data" "$node/tmp"
    if [ "$(id -u)" -eq 0 ]; then chown -R nobody "$node"; fi
    local first=()
    if [ "$i" -eq 1 ]; then
      first=(--wsrep-new-cluster)
      mariadb-install-db --no-defaults "${userarg[@]}" --datadir="$node/data" --tmpdir="$node/tmp" \
        --auth-root-authentication-method=normal >"$node/install.log" 2>&1 || { cat "$node/install.log" >&2; return 1; }
    fi
    mariadbd --no-defaults "${userarg[@]}" --datadir="$node/data" --port="${ports[$n]}" \
      --bind-address=127.0.0.1 --socket="$node/mysqld.sock" --pid-file="$node/mysqld.pid" \
      --log-error="$node/error.log" --skip-name-resolve --tmpdir="$node/tmp" --innodb-buffer-pool-size=32M \
      --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
      --wsrep-on=ON --wsrep-provider=/usr/lib/galera/libgalera_smm.so --wsrep-cluster-name=qvtest \
      --wsrep-cluster-address="$cluster" --wsrep-node-name="node$i" --wsrep-node-address=127.0.0.1 \
      --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:${gcomm[$n]};ist.recv_addr=127.0.0.1:${ist[$n]};gcache.size=32M" \
      --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:${sst[$n]}" \
      "${first[@]}" </dev/null >/dev/null 2>&1 &
    echo $! >"$node/launcher.pid"
    # A node serves clients once it is synced with the cluster.
    local ok=0
    for _ in $(seq 1 240); do
      if [ "$(mariadb --no-defaults --socket="$node/mysqld.sock" -uroot -N -e \
              "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2)" = "Synced" ]; then
        ok=1; break
      fi
      kill -0 "$(cat "$node/launcher.pid")" 2>/dev/null || break
      sleep 0.25
    done
    if [ $ok -ne 1 ]; then
      echo "test-env.sh: Galera node $i did not join" >&2
      tail -n 30 "$node/error.log" >&2 || true
      qv_stop_galera "$1"
      return 1
    fi
    if [ "$i" -eq 1 ]; then
      mariadb --no-defaults --socket="$node/mysqld.sock" -uroot <<SQL
CREATE USER 'qvtest'@'%' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'qvtest'@'%';
SQL
    fi
  done
  echo "${ports[0]} ${ports[1]} ${ports[2]}"
}

# Stops the nodes of the cluster of DIR, the last started first, and removes their folder.
qv_stop_galera() {
  local dir i pid
  [ -s "$1/nodes" ] || return 0
  dir=$(cat "$1/nodes")
  for i in 3 2 1; do
    for file in "$dir/node$i/mysqld.pid" "$dir/node$i/launcher.pid"; do
      [ -s "$file" ] || continue
      pid=$(cat "$file")
      qv_stop_process "$pid"
    done
  done
  case "$dir" in /tmp/qvgalera.*) rm -rf "$dir" ;; esac
  rm -f "$1/nodes"
}
