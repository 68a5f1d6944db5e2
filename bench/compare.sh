#!/usr/bin/env bash
# qvconvert against the MariaDB tools, in one run, on one server:
#   dump      qvconvert dump of the mixed table   vs   mariadb-dump of it        (target ratio <= 1.0)
#   copy      qvconvert copy MySQL to MySQL       vs   mariadb-dump | mariadb    (target ratio <= 1.0)
#   jobs      qvconvert copy of four such tables, --jobs 4 vs --jobs 1           (target speedup >= 2.5)
#   sqlite    qvconvert copy of a SQLite table of as many rows into MySQL: rows per second
#
#   bench/compare.sh [ROWS]   rows per table (default 1000000, the row-transfer benchmark's
#                             mixed table); uses the server of QV_TEST_MYSQL_* when set, else
#                             starts a private one and stops it at the end (bench/bench_server.sh)
#
# Never part of the tests or CI; with the default size it takes several minutes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$root/build}
JOBS=${JOBS:-4}
ROWS=${1:-1000000}

cmake -S "$root" -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target qvconvert >/dev/null
qvconvert=$BUILD_DIR/bin/qvconvert

work=$(mktemp -d)
cd "$root"
# shellcheck source=bench/bench_server.sh
. bench/bench_server.sh
# shellcheck source=bench/bench_common.sh
. bench/bench_common.sh
export QV_SOURCE_PASSWORD=$password QV_TARGET_PASSWORD=$password
db=qvbench_cmp

echo "compare: making four tables of $ROWS rows (server $host:$port)"
fresh $db
for t in mixed_1 mixed_2 mixed_3 mixed_4; do make_mixed_table $db $t "$ROWS"; done
source_sum=$(checksum $db mixed_1)

echo "compare: dump"
ours_dump=$(timed "$qvconvert" dump "$(url $db)" -o "$work/ours.sql" --tables mixed_1 --quiet)
peer_dump=$(timed "${dumper[@]}" "$db" mixed_1 --result-file="$work/peer.sql")

echo "compare: copy"
fresh ${db}_ours
ours_copy=$(timed "$qvconvert" copy "$(url $db)" "$(url ${db}_ours)" --tables mixed_1 --quiet)
fresh ${db}_peer
peer_copy=$(timed bash -c "$(printf '%q ' "${dumper[@]}") $db mixed_1 | $(printf '%q ' "${client[@]}") ${db}_peer")
copy_ok=$([ "$(checksum ${db}_ours mixed_1)" = "$source_sum" ] && echo yes || echo NO)

echo "compare: --jobs 1 and --jobs 4"
fresh ${db}_j1
jobs1=$(timed "$qvconvert" copy "$(url $db)" "$(url ${db}_j1)" --jobs 1 --quiet)
fresh ${db}_j4
jobs4=$(timed "$qvconvert" copy "$(url $db)" "$(url ${db}_j4)" --jobs 4 --quiet)

echo "compare: SQLite to MySQL"
sqlite3 "$work/mixed.sqlite" <<SQL
CREATE TABLE mixed (id INTEGER PRIMARY KEY, grp INTEGER NOT NULL, name VARCHAR(100) NOT NULL, note TEXT,
                    amount DECIMAL(12,2) NOT NULL, created DATETIME NOT NULL, flag TINYINT NOT NULL,
                    data BLOB NOT NULL);
CREATE INDEX mixed_grp ON mixed(grp);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $ROWS)
INSERT INTO mixed SELECT i, i % 1000, 'Größe ' || i || ' 東京 été',
  CASE WHEN i % 3 = 0 THEN NULL ELSE 'note ' || i END, (i % 100000) + 0.25,
  datetime('2020-01-01 00:00:00', '+' || i || ' seconds'), i % 128, randomblob(32) FROM n;
SQL
fresh ${db}_lite
lite=$(timed "$qvconvert" copy "sqlite:$work/mixed.sqlite" "$(url ${db}_lite)" --quiet)
lite_rows=$("${client[@]}" -N ${db}_lite -e "SELECT COUNT(*) FROM mixed")

echo
echo "dump $ROWS rows:             qvconvert ${ours_dump} s   mariadb-dump ${peer_dump} s   ratio $(ratio "$ours_dump" "$peer_dump") (target <= 1.0)"
echo "copy $ROWS rows:             qvconvert ${ours_copy} s   mariadb-dump | mariadb ${peer_copy} s   ratio $(ratio "$ours_copy" "$peer_copy") (target <= 1.0; same checksum: $copy_ok)"
echo "copy 4 x $ROWS rows:         --jobs 1 ${jobs1} s   --jobs 4 ${jobs4} s   speedup $(ratio "$jobs1" "$jobs4") (target >= 2.5)"
echo "SQLite to MySQL:             $lite_rows rows in ${lite} s   $(awk -v r="$lite_rows" -v s="$lite" 'BEGIN { printf "%.0f", r / s }') rows/s"
"${client[@]}" -e "DROP DATABASE $db; DROP DATABASE ${db}_ours; DROP DATABASE ${db}_peer; DROP DATABASE ${db}_j1; DROP DATABASE ${db}_j4; DROP DATABASE ${db}_lite"
