#!/usr/bin/env bash
# qvconvert against the MariaDB tools on tables with composite keys, in one run, on one server:
#   dump   qvconvert dump      vs   mariadb-dump                  (target ratio <= 1.0)
#   copy   qvconvert copy      vs   mariadb-dump | mariadb        (target ratio <= 1.0)
# The tables are read in key order, each chunk after the last key read. Each figure is the
# median of REPS (default 3) paired runs with the range of the ratios (bench/bench_common.sh).
#
#   bench/composite_keys.sh [ROWS]   rows of the larger table (default 2000000; a second table
#                                    has half as many); the server of QV_TEST_MYSQL_* when set,
#                                    else a private one (bench/bench_server.sh)
#
# Never part of the tests or CI.
set -euo pipefail
ROWS=${1:-2000000}

# shellcheck source=bench/bench_qvconvert.sh
. "$(dirname "$0")/bench_qvconvert.sh"
export QV_SOURCE_PASSWORD=$password QV_TARGET_PASSWORD=$password
db=qvbench_ck
half=$((ROWS / 2))

echo "composite keys: making tables of $ROWS and $half rows (server $host:$port)"
fresh $db
"${client[@]}" $db <<SQL
CREATE TABLE order_lines (order_id INT NOT NULL, line SMALLINT NOT NULL, sku VARCHAR(20) NOT NULL, qty INT NOT NULL,
                    price DECIMAL(10,2) NOT NULL, note VARCHAR(40), PRIMARY KEY (order_id, line), KEY (sku))
  ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
INSERT INTO order_lines SELECT seq DIV 8, seq % 8, CONCAT('SKU-', seq % 5000), 1 + seq % 9, (seq % 10000) / 100,
                         IF(seq % 5 = 0, NULL, CONCAT('Größe ', seq)) FROM seq_0_to_$((ROWS - 1));
CREATE TABLE tags (name VARCHAR(30) NOT NULL, item INT NOT NULL, added DATE NOT NULL, PRIMARY KEY (name, item))
  ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
INSERT INTO tags SELECT CONCAT('tag ', seq % 997), seq, '2020-01-01' + INTERVAL seq % 3000 DAY FROM seq_1_to_$half;
SQL
sum_lines=$(checksum $db order_lines)
sum_tags=$(checksum $db tags)

bench_name="composite keys"
ours_dump() { rm -f "$work/ours.sql"; timed "$qvconvert" dump "$(url $db)" -o "$work/ours.sql" --quiet; }
peer_dump() { rm -f "$work/peer.sql"; timed "${dumper[@]}" "$db" --result-file="$work/peer.sql"; }
pair "dump $ROWS + $half rows vs mariadb-dump" "<= 1.0" ours_dump peer_dump
for t in order_lines tags; do
  ours_table() { rm -f "$work/ours.sql"; timed "$qvconvert" dump "$(url $db)" -o "$work/ours.sql" --tables $t --quiet; }
  peer_table() { rm -f "$work/peer.sql"; timed "${dumper[@]}" "$db" $t --result-file="$work/peer.sql"; }
  pair "dump $t alone vs mariadb-dump" "<= 1.0" ours_table peer_table
done

ours_copy() { fresh ${db}_ours; timed "$qvconvert" copy "$(url $db)" "$(url ${db}_ours)" --quiet; }
peer_copy() { fresh ${db}_peer; timed bash -c "$(printf '%q ' "${dumper[@]}") $db | $(printf '%q ' "${client[@]}") ${db}_peer"; }
pair "copy $ROWS + $half rows vs mariadb-dump|mariadb" "<= 1.0" ours_copy peer_copy
copy_ok=$([ "$(checksum ${db}_ours order_lines)" = "$sum_lines" ] && [ "$(checksum ${db}_ours tags)" = "$sum_tags" ] &&
          echo yes || echo NO)

echo
echo "composite keys: $REPS runs per figure, load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${results[@]}"
echo "the copy holds the source's rows (checksums): $copy_ok"
"${client[@]}" -e "DROP DATABASE $db; DROP DATABASE ${db}_ours; DROP DATABASE ${db}_peer"
