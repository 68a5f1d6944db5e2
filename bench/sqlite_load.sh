#!/usr/bin/env bash
# SQLite to MySQL: qvconvert copy of a SQLite table of mixed types against what a user could
# script with the standard tools on the same rows, in one run, on one server:
#   sqlite3 -csv export of the table, then LOAD DATA LOCAL INFILE with the mariadb client into
#   the same table (made beforehand by qvconvert --no-data, not timed).
#
#   bench/sqlite_load.sh [ROWS]   rows (default 1000000); uses the server of QV_TEST_MYSQL_*
#                                 when set, else starts a private one (bench/bench_server.sh)
#
# Prints both times, the ratio (ours / peer, target <= 1.0), the time a dump of the same
# table takes (the SQLite read side of qvconvert without the MySQL writer) and the time
# the sqlite3 shell takes for a plain full read of the table, for scale.
# Never part of the tests or CI.
set -euo pipefail
ROWS=${1:-1000000}

# shellcheck source=bench/bench_qvconvert.sh
. "$(dirname "$0")/bench_qvconvert.sh"
export QV_TARGET_PASSWORD=$password
db=qvbench_lite

echo "sqlite_load: making a SQLite table of $ROWS mixed rows"
sqlite3 "$work/mixed.sqlite" <<SQL
CREATE TABLE mixed (id INTEGER PRIMARY KEY, grp INTEGER NOT NULL, name VARCHAR(100) NOT NULL, note TEXT,
                    amount DECIMAL(12,2) NOT NULL, ratio REAL, created DATETIME NOT NULL, flag BOOLEAN NOT NULL,
                    data BLOB NOT NULL);
CREATE INDEX mixed_grp ON mixed(grp);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $ROWS)
INSERT INTO mixed SELECT i, i % 1000, 'Größe ' || i || ' 東京 été',
  CASE WHEN i % 3 = 0 THEN NULL ELSE 'note ' || i END, (i % 100000) + 0.25, i / 7.0,
  datetime('2020-01-01 00:00:00', '+' || i || ' seconds'), i % 2, randomblob(32) FROM n;
SQL

echo "sqlite_load: qvconvert copy"
fresh ${db}_ours
ours=$(timed "$qvconvert" copy "sqlite:$work/mixed.sqlite" "$(url ${db}_ours)" --quiet)

echo "sqlite_load: sqlite3 -csv, then LOAD DATA LOCAL INFILE"
fresh ${db}_peer
"$qvconvert" copy "sqlite:$work/mixed.sqlite" "$(url ${db}_peer)" --no-data --quiet >/dev/null 2>&1
# BLOBs as hex: the shell writes text, and a zero byte would end a value.
peer_export=$(timed sqlite3 -csv -nullvalue NULL -cmd ".output $work/mixed.csv" "$work/mixed.sqlite" \
  "SELECT id, grp, name, note, amount, ratio, created, flag, hex(data) FROM mixed")
t0=$(now)
"${client[@]}" --local-infile=1 ${db}_peer -e "LOAD DATA LOCAL INFILE '$work/mixed.csv' INTO TABLE mixed
  CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' ESCAPED BY '' LINES TERMINATED BY '\n'
  (id, grp, name, note, amount, ratio, created, flag, @data) SET data = UNHEX(@data)"
t1=$(now)
peer_load=$(elapsed "$t0" "$t1")
peer=$(awk -v a="$peer_export" -v b="$peer_load" 'BEGIN { printf "%.3f", a + b }')

dump=$(timed "$qvconvert" dump "sqlite:$work/mixed.sqlite" -o "$work/mixed.sql" --quiet)
read_only=$(timed sqlite3 "$work/mixed.sqlite" "SELECT count(*), sum(length(name)), sum(length(data)) FROM mixed")
ours_rows=$("${client[@]}" -N ${db}_ours -e "SELECT COUNT(*) FROM mixed")
peer_rows=$("${client[@]}" -N ${db}_peer -e "SELECT COUNT(*) FROM mixed")

echo
echo "SQLite to MySQL, $ROWS rows: qvconvert copy ${ours} s ($ours_rows rows)   sqlite3 -csv ${peer_export} s + LOAD DATA ${peer_load} s = ${peer} s ($peer_rows rows)   ratio $(ratio "$ours" "$peer") (target <= 1.0)"
echo "(qvconvert dump of the same table ${dump} s; a plain full read by the sqlite3 shell ${read_only} s)"
"${client[@]}" -e "DROP DATABASE ${db}_ours; DROP DATABASE ${db}_peer"
