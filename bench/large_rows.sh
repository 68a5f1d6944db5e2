#!/usr/bin/env bash
# Rows of 20 MB: qvconvert copy and dump (loaded with the mariadb client and its default
# max_allowed_packet) on a private server whose max_allowed_packet is 64 MB, with the peak
# memory of each run next to mariadb-dump's. Target: well under 1 GB for both.
#
#   bench/large_rows.sh [ROWS]   rows of 20 MB (default 200, about 4 GB; the dump file takes
#                                twice as much); needs that much disk three times over.
#                                LOAD=0 leaves out the load of the dump (minutes).
#
# Never part of the tests or CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$root/build}
JOBS=${JOBS:-4}
ROWS=${1:-200}

cmake -S "$root" -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target qvconvert >/dev/null
qvconvert=$BUILD_DIR/bin/qvconvert

work=$(mktemp -d)
cd "$root"
password="qvb-$(openssl rand -hex 12)"
cleanup() {
  scripts/mariadb-instance.sh stop "$work/server" || true
  rm -rf "$work"
}
trap cleanup EXIT
port=$(scripts/mariadb-instance.sh start "$work/server" "$password" --max-allowed-packet=64M \
       --innodb-buffer-pool-size=256M --innodb-log-file-size=512M)
host=127.0.0.1 user=qvtest
( umask 077; printf '[client]\nhost=%s\nport=%s\nuser=%s\npassword="%s"\n' "$host" "$port" "$user" "$password" \
    >"$work/client.cnf" )
# shellcheck source=bench/bench_common.sh
. bench/bench_common.sh
export QV_SOURCE_PASSWORD=$password QV_TARGET_PASSWORD=$password
db=qvbench_big

# Peak resident memory (MB) and seconds of a command.
measured() { /usr/bin/time -f "%M %e" -o "$work/time" "$@" >/dev/null; awk '{ printf "%.0f MB %s s", $1 / 1024, $2 }' "$work/time"; }

echo "large rows: making $ROWS rows of 20 MB (server 127.0.0.1:$port, max_allowed_packet 64 MB)"
fresh $db
"${client[@]}" $db -e "CREATE TABLE blobs (id INT PRIMARY KEY, v LONGBLOB NOT NULL)"
for r in $(seq 1 "$ROWS"); do
  "${client[@]}" $db -e "INSERT INTO blobs VALUES ($r, REPEAT(RANDOM_BYTES(1024), 20480))"
done
"${client[@]}" $db -e "ANALYZE TABLE blobs" >/dev/null
source_sum=$(checksum $db blobs)

echo "large rows: copy"
fresh ${db}_copy
copy=$(measured "$qvconvert" copy "$(url $db)" "$(url ${db}_copy)" --quiet)
copy_ok=$([ "$(checksum ${db}_copy blobs)" = "$source_sum" ] && echo yes || echo NO)
fresh ${db}_copy
copy4=$(measured "$qvconvert" copy "$(url $db)" "$(url ${db}_copy)" --jobs 4 --quiet)
copy4_ok=$([ "$(checksum ${db}_copy blobs)" = "$source_sum" ] && echo yes || echo NO)
"${client[@]}" -e "DROP DATABASE ${db}_copy"

echo "large rows: dump and load"
dump=$(measured "$qvconvert" dump "$(url $db)" -o "$work/ours.sql" --quiet)
load="left out (LOAD=0)" load_ok=-
if [ "${LOAD:-1}" != 0 ]; then
  fresh ${db}_load
  # The client with its own default max_allowed_packet: no option raises it.
  load=$(measured "${client[@]}" ${db}_load -e "source $work/ours.sql")
  load_ok=$([ "$(checksum ${db}_load blobs)" = "$source_sum" ] && echo yes || echo NO)
  "${client[@]}" -e "DROP DATABASE ${db}_load"
fi
largest=$(awk '{ if (length($0) > n) n = length($0) } END { printf "%.0f", n / 1048576 }' "$work/ours.sql")
rm -f "$work/ours.sql"

peer=$(measured "${dumper[@]}" $db --result-file="$work/peer.sql")
rm -f "$work/peer.sql"

echo
echo "copy $ROWS x 20 MB:        $copy (same checksum: $copy_ok)"
echo "copy --jobs 4:            $copy4 (same checksum: $copy4_ok)"
echo "dump $ROWS x 20 MB:        $dump; largest statement $largest MB"
echo "load of the dump:         $load with the client's defaults (same checksum: $load_ok)"
echo "mariadb-dump:             $peer"
"${client[@]}" -e "DROP DATABASE $db"
