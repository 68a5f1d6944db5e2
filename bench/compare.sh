#!/usr/bin/env bash
# qvconvert against mydumper/myloader and the MariaDB tools, in one run, on one server. Every
# figure is the median of REPS paired runs (the peer's and ours one right after the other, each
# first in every other pair) with the range of the ratios over the runs:
#   copy 1     copy of one table, --jobs 4        vs  mydumper -t 4 -r 100000 + myloader -t 4  (target <= 0.8)
#   copy 1     the same                           vs  mariadb-dump | mariadb                   (for reference)
#   copy 4     copy of four tables, --jobs 4      vs  mydumper + myloader, -t 4                (target <= 0.8)
#   dump 4     dump --jobs 4 of the four tables   vs  mydumper -t 4 -r 100000                  (target <= 1.0)
#   dump 1     dump of one table                  vs  mariadb-dump                             (target <= 0.6)
#   floor      copy of one table, --jobs 4        vs  LOAD DATA INFILE of its rows from a file on the server
#                                                     into the same empty table                (target <= 1.3)
#   sqlite     SQLite table of as many rows       vs  sqlite3 -csv | LOAD DATA LOCAL INFILE    (target <= 0.8)
#   memory     peak RSS of copy --jobs 1 and 4 and of dump of a table of BLOB_ROWS rows of 20 MB,
#              and of the copy of four mixed tables --jobs 4                                    (target <= 256 MB)
#
#   bench/compare.sh [ROWS]   rows per mixed table (default 1000000, the row-transfer benchmark's
#                             mixed table); REPS (default 3) pairs per figure; BLOB_ROWS (default
#                             50) rows of the BLOB table, 0 leaves it out. Uses the server of
#                             QV_TEST_MYSQL_* when set, else starts a private one and stops it at
#                             the end (bench/bench_server.sh). FIGURES (default: all) names the
#                             figures to run, of: copy1 client copy4 dump4 dump1 floor sqlite memory.
#
# Never part of the tests or CI; with the default size it takes a quarter of an hour.
set -euo pipefail
ROWS=${1:-1000000}
REPS=${REPS:-3}
BLOB_ROWS=${BLOB_ROWS:-50}
FIGURES=${FIGURES:-}
wanted() { [ -z "$FIGURES" ] || [[ " $FIGURES " == *" $1 "* ]]; }

for tool in mydumper myloader sqlite3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# shellcheck source=bench/bench_qvconvert.sh
. "$(dirname "$0")/bench_qvconvert.sh"
# shellcheck source=bench/buffer_pool.sh
. bench/buffer_pool.sh
trap 'restore_buffer_pool; bench_cleanup' EXIT
export QV_SOURCE_PASSWORD=$password QV_TARGET_PASSWORD=$password
db=qvbench_cmp
bench_name=compare
peer_auth=(--defaults-file="$work/client.cnf")
# Only a server of our own is changed: its tables stay in its memory (the figures measure the
# tools, not the disk), and rows of 20 MB fit in its packets.
if [ -n "$bench_private" ]; then
  grow_buffer_pool $((2 * 1024 * 1024 * 1024))
  "${client[@]}" -e "SET GLOBAL max_allowed_packet = 256 * 1024 * 1024"
fi

fresh $db
if wanted copy1 || wanted client || wanted copy4 || wanted dump4 || wanted dump1 || wanted floor || wanted memory; then
  echo "compare: making four tables of $ROWS rows (server $host:$port, load $(cut -d' ' -f1-3 /proc/loadavg))"
  for t in mixed_1 mixed_2 mixed_3 mixed_4; do make_mixed_table $db $t "$ROWS"; done
  source_sum=$(checksum $db mixed_1)
fi
# Checks run inside the timed functions' subshells: their findings go to a file.
: >"$work/checks"
check() { [ "$(checksum "$1" mixed_1)" = "$source_sum" ] || echo "$2: the copy's checksum differs" >>"$work/checks"; }

# mydumper's files, then myloader into a fresh database: a copy in two steps.
my_copy() {
  local tables=$1 target=$2 t0 t1
  rm -rf "$work/md"
  fresh "$target"
  t0=$(now)
  mydumper "${peer_auth[@]}" -B $db ${tables:+-T "$tables"} -t 4 -r 100000 -o "$work/md" >/dev/null 2>&1
  myloader "${peer_auth[@]}" -B "$target" -s $db -d "$work/md" -t 4 >/dev/null 2>&1
  t1=$(now)
  elapsed "$t0" "$t1"
}

ours_copy1() { fresh ${db}_o1; timed "$qvconvert" copy "$(url $db)" "$(url ${db}_o1)" --tables mixed_1 --jobs 4 --quiet; check ${db}_o1 "copy 1"; }
peer_copy1() { my_copy mixed_1 ${db}_p1; check ${db}_p1 "mydumper+myloader"; }
if wanted copy1; then pair "copy 1 table vs mydumper+myloader" "<= 0.8" ours_copy1 peer_copy1; fi

client_copy1() { fresh ${db}_c1; timed bash -c "$(printf '%q ' "${dumper[@]}") $db mixed_1 | $(printf '%q ' "${client[@]}") ${db}_c1"; }
if wanted client; then pair "copy 1 table vs mariadb-dump|mariadb" "reference" ours_copy1 client_copy1; fi

ours_copy4() { fresh ${db}_o4; timed "$qvconvert" copy "$(url $db)" "$(url ${db}_o4)" --jobs 4 --quiet; check ${db}_o4 "copy 4"; }
peer_copy4() { my_copy "" ${db}_p4; }
if wanted copy4; then pair "copy 4 tables vs mydumper+myloader" "<= 0.8" ours_copy4 peer_copy4; fi

# Every dump writes a new file, as mydumper writes into a new folder: freeing the blocks of the
# file of the run before is no part of the time.
ours_dump4() { rm -f "$work/ours4.sql"; timed "$qvconvert" dump "$(url $db)" -o "$work/ours4.sql" --jobs 4 --quiet; }
peer_dump4() { rm -rf "$work/md"; timed mydumper "${peer_auth[@]}" -B $db -t 4 -r 100000 -o "$work/md"; }
if wanted dump4; then
  pair "dump 4 tables vs mydumper" "<= 1.0" ours_dump4 peer_dump4
  "$qvconvert" dump "$(url $db)" -o "$work/ours1.sql" --quiet
  run_lines='^-- (File name:|Started on|Dump completed on)'
  cmp -s <(grep -Ev "$run_lines" "$work/ours1.sql") <(grep -Ev "$run_lines" "$work/ours4.sql") || echo "dump --jobs 4 differs from --jobs 1" >>"$work/checks"
fi

ours_dump1() { rm -f "$work/ours.sql"; timed "$qvconvert" dump "$(url $db)" -o "$work/ours.sql" --tables mixed_1 --quiet; }
peer_dump1() { rm -f "$work/peer.sql"; timed "${dumper[@]}" "$db" mixed_1 --result-file="$work/peer.sql"; }
if wanted dump1; then pair "dump 1 table vs mariadb-dump" "<= 0.6" ours_dump1 peer_dump1; fi

# The server's own loading of the same rows from a file it reads itself: the floor.
if wanted floor; then "${client[@]}" $db -e "SELECT * FROM mixed_1 INTO OUTFILE '$work/floor.txt'"; fi
floor_load() {
  fresh ${db}_f
  "${client[@]}" ${db}_f -e "CREATE TABLE mixed_1 LIKE $db.mixed_1"
  timed "${client[@]}" ${db}_f -e "SET SESSION unique_checks = 0, foreign_key_checks = 0;
    LOAD DATA INFILE '$work/floor.txt' INTO TABLE mixed_1"
}
if wanted floor; then pair "copy 1 table vs LOAD DATA INFILE" "<= 1.3" ours_copy1 floor_load; fi

if wanted sqlite; then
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
ours_lite() { fresh ${db}_lite; timed "$qvconvert" copy "sqlite:$work/mixed.sqlite" "$(url ${db}_lite)" --jobs 4 --quiet; }
peer_lite() {
  fresh ${db}_litep
  "${client[@]}" ${db}_litep -e "CREATE TABLE mixed LIKE ${db}_lite.mixed"
  timed bash -c "sqlite3 -csv $(printf '%q' "$work/mixed.sqlite") 'SELECT * FROM mixed' | \
    $(printf '%q ' "${client[@]}") --local-infile=1 ${db}_litep -e \"LOAD DATA LOCAL INFILE '/dev/stdin' INTO TABLE mixed \
    CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\\\"' ESCAPED BY '' LINES TERMINATED BY '\\n'\""
}
# The peer's own table is not the source's (sqlite3 -csv writes a BLOB up to its first NUL byte
# and NULL as an empty field): our copy's checksum is compared with a load of the same CSV, untimed,
# with NULL written as NULL and the BLOBs as hexadecimal.
exact_lite() {
  fresh ${db}_litex
  "${client[@]}" ${db}_litex -e "CREATE TABLE mixed LIKE ${db}_lite.mixed"
  sqlite3 -csv -nullvalue NULL "$work/mixed.sqlite" 'SELECT id, grp, name, note, amount, created, flag, hex(data) FROM mixed' |
    "${client[@]}" --local-infile=1 ${db}_litex -e "LOAD DATA LOCAL INFILE '/dev/stdin' INTO TABLE mixed
      CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' ESCAPED BY '' LINES TERMINATED BY '\n'
      (id, grp, name, note, amount, created, flag, @data) SET data = UNHEX(@data)"
}
ours_lite >/dev/null
pair "SQLite table vs sqlite3|LOAD DATA LOCAL" "<= 0.8" ours_lite peer_lite
lite_rows=$("${client[@]}" -N ${db}_lite -e "SELECT COUNT(*) FROM mixed")
[ "$lite_rows" = "$ROWS" ] || echo "SQLite copy: $lite_rows rows of $ROWS" >>"$work/checks"
exact_lite
[ "$(checksum ${db}_lite mixed)" = "$(checksum ${db}_litex mixed)" ] ||
  echo "SQLite copy: the checksum differs from the exact load of the source's rows" >>"$work/checks"
fi

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
memory=()
if wanted memory; then
memory+=("copy 4 x $ROWS mixed rows --jobs 4: $(fresh ${db}_m; peak "$qvconvert" copy "$(url $db)" "$(url ${db}_m)" --jobs 4 --quiet) kB")
if [ "$BLOB_ROWS" -gt 0 ]; then
  echo "compare: a table of $BLOB_ROWS rows of 20 MB"
  fresh ${db}_blob
  "${client[@]}" ${db}_blob -e "CREATE TABLE blobs (id INT PRIMARY KEY, b LONGBLOB NOT NULL) ENGINE=InnoDB;
    INSERT INTO blobs SELECT seq, REPEAT(UNHEX(SHA2(seq, 256)), 20 * 1024 * 1024 / 32) FROM seq_1_to_$BLOB_ROWS"
  for j in 1 4; do
    memory+=("copy $BLOB_ROWS BLOB rows --jobs $j: $(fresh ${db}_blobc; peak "$qvconvert" copy "$(url ${db}_blob)" "$(url ${db}_blobc)" --jobs $j --quiet) kB")
  done
  [ "$(checksum ${db}_blob blobs)" = "$(checksum ${db}_blobc blobs)" ] || echo "BLOB copy: the checksum differs" >>"$work/checks"
  memory+=("dump $BLOB_ROWS BLOB rows: $(peak "$qvconvert" dump "$(url ${db}_blob)" -o "$work/blob.sql" --quiet) kB")
  rm -f "$work/blob.sql"
fi
fi

echo
echo "compare: $ROWS rows per table, $REPS runs per figure, load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${results[@]}"
[ ${#memory[@]} -eq 0 ] || printf 'peak memory: %s\n' "${memory[@]}"
if [ -s "$work/checks" ]; then sed 's/^/CHECK FAILED: /' "$work/checks"; else echo "every copy holds the source's rows"; fi
"${client[@]}" -N -e "SELECT CONCAT('DROP DATABASE \`', SCHEMA_NAME, '\`;') FROM information_schema.SCHEMATA
  WHERE SCHEMA_NAME LIKE '${db}%'" | "${client[@]}"
