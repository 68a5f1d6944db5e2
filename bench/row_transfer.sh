#!/usr/bin/env bash
# Row transfer benchmark: the MySQL row cursor against mariadb-dump and the mariadb client on
# the same tables, in one run, on one server.
#
#   bench/row_transfer.sh            uses the server of QV_TEST_MYSQL_* when set, else starts a
#                                  private one (scripts/test-env.sh) and stops it at the end
#
# Tables of 100,000, 1,000,000 and 2,000,000 rows of mixed types (integer key, secondary
# index, VARCHAR with non-ASCII text, TEXT with NULLs, DECIMAL, DATETIME, TINYINT, VARBINARY)
# are made in the database qvbench_rows. Figures:
#   read      the cursor reads all rows of the 1,000,000-row table, chunks of 30000 rows,
#             every column of every row   vs   mariadb-dump of that table into a file
#   write     the cursor writes the same rows into an empty copy in bulks of 100
#             vs   the mariadb client loading mariadb-dump's file of them
#   scaling   reading 2,000,000 rows / reading 1,000,000 rows
#   memory    peak memory reading 1,000,000 rows / reading 100,000 rows
# Reads are the best of three runs, the tools taking turns. Never part of the tests; it takes a
# few minutes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$root/build}
JOBS=${JOBS:-4}

cmake -S "$root" -B "$BUILD_DIR" -DQV_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target bench_row_transfer >/dev/null
bench=$BUILD_DIR/bin/bench_row_transfer

work=$(mktemp -d)
started=0
# shellcheck source=bench/buffer_pool.sh
. "$root/bench/buffer_pool.sh"
cleanup() {
  restore_buffer_pool
  if [ "$started" = 1 ]; then qv_stop_mariadb >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${QV_TEST_MYSQL_PORT:-}" ]; then
  export QV_TEST_TMP=$work
  # shellcheck source=scripts/test-env.sh
  . "$root/scripts/test-env.sh"
  qv_start_mariadb >"$work/server.log" 2>&1 || { cat "$work/server.log"; exit 1; }
  started=1
fi
host=${QV_TEST_MYSQL_HOST:-127.0.0.1}
port=$QV_TEST_MYSQL_PORT
user=$QV_TEST_MYSQL_USER
export MYSQL_PWD=$QV_TEST_MYSQL_PASSWORD
db=qvbench_rows
# shellcheck source=bench/bench_common.sh
. "$root/bench/bench_common.sh"
client=(mariadb --no-defaults -h "$host" -P "$port" -u "$user")

# The tables (about 700 MB in all) stay in the server's memory, so the reads measure reading
# rather than the disk; the buffer pool goes back to its size at the end.
grow_buffer_pool $((2 * 1024 * 1024 * 1024))

echo "row_transfer: making the tables (server $host:$port)"
make_table() { make_mixed_table "$db" "$1" "$2"; }
"${client[@]}" -e "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db; DROP DATABASE IF EXISTS ${db}_load; CREATE DATABASE ${db}_load"
make_table rows_100k 100000
make_table rows_1m 1000000
make_table rows_2m 2000000
"${client[@]}" "$db" -e "CREATE TABLE copy_1m LIKE rows_1m"

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

run_read() { "$bench" read "$host" "$port" "$user" "$MYSQL_PWD" "$db" "$1" 30000; }

best() { sort -n | head -1; }

echo "row_transfer: reading"
# Each read runs three times, the cursor and mariadb-dump taking turns on a warm server; the
# best time of each counts. Peak memory is that of the process of each run.
reads_1m=() reads_2m=() dumps=() peaks_1m=() peaks_100k=()
for _ in 1 2 3; do
  out=$(run_read rows_100k); peaks_100k+=("$(echo "$out" | field peak_kb)")
  out=$(run_read rows_1m); reads_1m+=("$(echo "$out" | field seconds)"); peaks_1m+=("$(echo "$out" | field peak_kb)")
  t0=$(now)
  mariadb-dump --no-defaults -h "$host" -P "$port" -u "$user" "$db" rows_1m >"$work/rows_1m.sql"
  t1=$(now)
  dumps+=("$(elapsed "$t0" "$t1")")
done
for _ in 1 2 3; do
  out=$(run_read rows_2m); reads_2m+=("$(echo "$out" | field seconds)")
done
read_1m=$(printf '%s\n' "${reads_1m[@]}" | best)
read_2m=$(printf '%s\n' "${reads_2m[@]}" | best)
dump_read=$(printf '%s\n' "${dumps[@]}" | best)
peak_1m=$(printf '%s\n' "${peaks_1m[@]}" | sort -n | tail -1)
peak_100k=$(printf '%s\n' "${peaks_100k[@]}" | sort -n | tail -1)

echo "row_transfer: writing"
w1m=$("$bench" write "$host" "$port" "$user" "$MYSQL_PWD" "$db" rows_1m copy_1m 100)
t0=$(now)
"${client[@]}" "${db}_load" <"$work/rows_1m.sql"
t1=$(now)
client_load=$(elapsed "$t0" "$t1")
sum_copy=$("${client[@]}" -N "$db" -e "CHECKSUM TABLE copy_1m" | awk '{print $2}')
sum_src=$("${client[@]}" -N "$db" -e "CHECKSUM TABLE rows_1m" | awk '{print $2}')
sum_load=$("${client[@]}" -N "${db}_load" -e "CHECKSUM TABLE rows_1m" | awk '{print $2}')

write_1m=$(echo "$w1m" | field seconds)

echo
echo "read 1,000,000 rows (chunks of 30000):  cursor ${read_1m} s   mariadb-dump ${dump_read} s   ratio $(ratio "$read_1m" "$dump_read") (target <= 1.0)"
echo "write 1,000,000 rows (bulks of 100):    cursor ${write_1m} s   mariadb client ${client_load} s   ratio $(ratio "$write_1m" "$client_load") (target <= 1.1)"
echo "read 2,000,000 / 1,000,000 rows:        ${read_2m} s / ${read_1m} s   ratio $(ratio "$read_2m" "$read_1m") (target <= 2.2)"
echo "peak memory 1,000,000 / 100,000 rows:   ${peak_1m} kB / ${peak_100k} kB   ratio $(ratio "$peak_1m" "$peak_100k") (target <= 1.5)"
echo "copies identical to the source:         cursor $([ "$sum_copy" = "$sum_src" ] && echo yes || echo NO)   mariadb $([ "$sum_load" = "$sum_src" ] && echo yes || echo NO)"
"${client[@]}" -e "DROP DATABASE $db; DROP DATABASE ${db}_load"
