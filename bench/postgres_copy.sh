#!/usr/bin/env bash
# qvconvert copy of a PostgreSQL table into MySQL against the peer route, in one run, on the
# same two servers:
#   ours   qvconvert copy postgresql://... mysql://...
#   peer   psql \copy ... TO STDOUT (FORMAT csv) | mariadb ... LOAD DATA LOCAL INFILE   (target ratio <= 1.0)
# Both write into the same MySQL table (made by qvconvert copy --no-data); CHECKSUM TABLE of
# the two copies must agree. qvconvert runs with --jobs 1 and 4; each figure is the median of
# REPS (default 3) paired runs with the range of the ratios (bench/bench_common.sh).
#
#   bench/postgres_copy.sh [ROWS]   rows of the mixed table (default 1000000). MySQL: the server
#                                   of QV_TEST_MYSQL_* or a private one (bench/bench_server.sh);
#                                   PostgreSQL: the server of QV_TEST_PG_* or a private one.
#
# Never part of the tests or CI.
set -euo pipefail
ROWS=${1:-1000000}

# shellcheck source=bench/bench_qvconvert.sh
. "$(dirname "$0")/bench_qvconvert.sh"
# shellcheck source=scripts/test-env.sh
. scripts/test-env.sh
if [ -z "${QV_TEST_PG_PORT:-}" ]; then
  QV_TEST_TMP=$work qv_start_postgres >/dev/null
  trap 'qv_stop_postgres; bench_cleanup' EXIT
fi
export PGPASSWORD=$QV_TEST_PG_PASSWORD QV_TARGET_PASSWORD=$password
psql_cmd=(psql -X -q -v ON_ERROR_STOP=1 -h "$QV_TEST_PG_HOST" -p "$QV_TEST_PG_PORT" -U "$QV_TEST_PG_USER")
pgdb=qvbench_pg
db=qvbench_pgcopy

echo "postgres_copy: making a PostgreSQL table of $ROWS rows (servers $QV_TEST_PG_HOST:$QV_TEST_PG_PORT, $host:$port)"
"${psql_cmd[@]}" -d "$QV_TEST_PG_DB" -c "DROP DATABASE IF EXISTS $pgdb" -c "CREATE DATABASE $pgdb"
"${psql_cmd[@]}" -d "$pgdb" <<SQL
CREATE TABLE mixed (
  id int PRIMARY KEY, grp int NOT NULL, name varchar(100) NOT NULL, note text, amount numeric(12,2) NOT NULL,
  created timestamp(0) NOT NULL, flag smallint NOT NULL, data bytea NOT NULL);
CREATE INDEX mixed_grp ON mixed (grp);
INSERT INTO mixed
SELECT g, g % 1000, 'Größe ' || g || ' 東京 été',
       CASE WHEN g % 3 = 0 THEN NULL ELSE repeat('note ' || g || ' ', 1 + g % 4) END,
       (g % 100000) + 0.25, timestamp '2020-01-01 00:00:00' + g * interval '1 second', g % 128,
       sha256(g::text::bytea)
FROM generate_series(1, $ROWS) g;
VACUUM ANALYZE mixed;
SQL
src="postgresql://$QV_TEST_PG_USER@$QV_TEST_PG_HOST:$QV_TEST_PG_PORT/$pgdb"

fresh ${db}_ours
fresh ${db}_peer
"$qvconvert" copy "$src" "$(url ${db}_peer)" --no-data --quiet

bench_name=postgres_copy
load="LOAD DATA LOCAL INFILE '/dev/stdin' INTO TABLE mixed CHARACTER SET utf8mb4
  FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' ESCAPED BY '' LINES TERMINATED BY '\n'
  (id, grp, name, @note, amount, created, flag, @data)
  SET note = NULLIF(@note, ''), data = UNHEX(SUBSTRING(@data, 3))"
peer_copy() {
  "${client[@]}" ${db}_peer -e "TRUNCATE TABLE mixed"
  timed bash -c "$(printf '%q ' "${psql_cmd[@]}") -d $pgdb -c '\\copy mixed TO STDOUT (FORMAT csv)' | \
    $(printf '%q ' "${client[@]}") --local-infile=1 ${db}_peer -e $(printf '%q' "$load")"
}
for jobs in 1 4; do
  ours_copy() { fresh ${db}_ours; timed "$qvconvert" copy "$src" "$(url ${db}_ours)" --jobs $jobs --quiet; }
  pair "copy --jobs $jobs vs psql \\copy | LOAD DATA LOCAL" "<= 1.0" ours_copy peer_copy
done
ours_rows=$("${client[@]}" -N ${db}_ours -e "SELECT COUNT(*) FROM mixed")
same=$([ "$(checksum ${db}_ours mixed)" = "$(checksum ${db}_peer mixed)" ] && echo yes || echo NO)

echo
echo "postgres_copy: $ours_rows rows, $REPS runs per figure, load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${results[@]}"
echo "the two copies hold the same rows (checksum): $same"
"${client[@]}" -e "DROP DATABASE ${db}_ours; DROP DATABASE ${db}_peer"
"${psql_cmd[@]}" -d "$QV_TEST_PG_DB" -c "DROP DATABASE $pgdb"
