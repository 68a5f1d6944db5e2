#!/usr/bin/env bash
# qvconvert sync of 10,000 changes on a tracked table against qvconvert copy --overwrite of the
# whole table, in one run, on one server, and the ratio (target: sync at most a twentieth of the
# copy's time, ratio <= 0.05). Never part of the tests or CI.
#
#   bench/sync.sh [ROWS]   rows of the table (default 1000000, the row-transfer benchmark's
#                          mixed table)
#
# With QV_TEST_MYSQL_HOST/PORT/USER/PASSWORD set (scripts/test-env.sh) that server is used;
# otherwise a private server is started in a temporary folder and stopped at the end.
# BUILD_DIR (default build) receives the qvconvert build.
#
# The changes touch 10,000 different rows: 2,000 inserts, 6,000 updates (600 of them change the
# key) and 2,000 deletes, made as a few set-wise statements (the triggers record every row).
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-1000000}
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-4}
db=qvbench_sync

cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target qvconvert >/dev/null
qvconvert=$BUILD_DIR/bin/qvconvert

work=$(mktemp -d)
# shellcheck source=bench/bench_server.sh
. bench/bench_server.sh
export QV_SOURCE_PASSWORD=$password QV_TARGET_PASSWORD=$password
# shellcheck source=bench/bench_common.sh
. bench/bench_common.sh
# The source and its copy (about 150 MB each) stay in the server's memory, as on a server sized
# for its data; the buffer pool goes back to its size at the end. With a pool smaller than the two
# tables a sync is bound by random page reads (10,000 changes touch half the table's pages) while
# the copy reads and writes in order (QV_BENCH_POOL_MB=256 shows it).
# shellcheck source=bench/buffer_pool.sh
. bench/buffer_pool.sh
trap 'restore_buffer_pool; bench_cleanup' EXIT
grow_buffer_pool $((${QV_BENCH_POOL_MB:-1024} * 1024 * 1024))

echo "sync: making the table of $ROWS rows (server $host:$port)"
fresh $db
fresh ${db}_copy
make_mixed_table $db mixed "$ROWS"

echo "sync: copying once, tracking, making 10,000 changes"
"$qvconvert" copy "$(url $db)" "$(url ${db}_copy)" --tables mixed --quiet
"$qvconvert" track "$(url $db)" --tables mixed --quiet
# Spread over the table: every step-th row, the four kinds on disjoint rows.
step=$((ROWS / 8000))
[ "$step" -ge 1 ] || { echo "sync: ROWS must be at least 8000" >&2; exit 2; }
"${client[@]}" $db <<SQL
UPDATE mixed SET name = CONCAT(name, ' u'), amount = amount + 1
 WHERE id % $step = 0 AND id <= $((step * 5400));
UPDATE mixed SET id = id + 2 * $ROWS, flag = 1 - flag
 WHERE id % $step = 0 AND id > $((step * 5400)) AND id <= $((step * 6000));
DELETE FROM mixed WHERE id % $step = 0 AND id > $((step * 6000)) AND id <= $((step * 8000));
INSERT INTO mixed
SELECT $ROWS + seq, seq % 1000, CONCAT('neu ', seq), NULL, seq + 0.5, '2024-01-01 00:00:00', 7,
       UNHEX(SHA2(-seq, 256))
FROM seq_1_to_2000;
SQL
entries=$("${client[@]}" -N $db -e "SELECT COUNT(*) FROM history_store")
source_sum=$(checksum $db mixed)

echo "sync: sync of $entries entries"
sync_time=$(timed "$qvconvert" sync "$(url $db)" "$(url ${db}_copy)" --tables mixed --quiet)
sync_ok=$([ "$(checksum ${db}_copy mixed)" = "$source_sum" ] && echo yes || echo NO)
left=$("${client[@]}" -N $db -e "SELECT COUNT(*) FROM history_store")

echo "sync: copy --overwrite"
copy_time=$(timed "$qvconvert" copy "$(url $db)" "$(url ${db}_copy)" --tables mixed --overwrite --quiet)
copy_ok=$([ "$(checksum ${db}_copy mixed)" = "$source_sum" ] && echo yes || echo NO)

echo
echo "$ROWS rows, $entries changes: sync ${sync_time} s (same checksum: $sync_ok, entries left: $left)" \
     "  copy --overwrite ${copy_time} s (same checksum: $copy_ok)" \
     "  ratio $(ratio "$sync_time" "$copy_time") (target <= 0.05)"
"$qvconvert" untrack "$(url $db)" --tables mixed --quiet
"${client[@]}" -e "DROP DATABASE $db; DROP DATABASE ${db}_copy"
