#!/usr/bin/env bash
# qvconvert sync of 10,000 changes on a tracked table against qvconvert copy --overwrite of the
# whole table, in one run, on one server, and the ratio (target: sync at most a twentieth of the
# copy's time, ratio <= 0.05): REPS (default 3) pairs, each of them first in every other pair,
# with the medians and the range of the ratios. Never part of the tests or CI.
#
#   bench/sync.sh [ROWS]   rows of the table (default 1000000, the row-transfer benchmark's
#                          mixed table)
#
# With QV_TEST_MYSQL_HOST/PORT/USER/PASSWORD set (scripts/test-env.sh) that server is used;
# otherwise a private server is started in a temporary folder and stopped at the end.
# BUILD_DIR (default build) receives the qvconvert build.
#
# Each sync's changes touch 10,000 different rows: 2,000 inserts, 6,000 updates (600 of them
# change the key) and 2,000 deletes, made as a few set-wise statements (the triggers record every
# row), other rows in every round.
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

echo "sync: copying once, tracking"
"$qvconvert" copy "$(url $db)" "$(url ${db}_copy)" --tables mixed --quiet
"$qvconvert" track "$(url $db)" --tables mixed --quiet
# Spread over the table: every step-th row, the four kinds on disjoint rows; each round takes
# other rows (id % step = round) and inserts other keys.
step=$((ROWS / 8000))
[ "$step" -ge 1 ] || { echo "sync: ROWS must be at least 8000" >&2; exit 2; }
[ "$REPS" -lt "$step" ] || { echo "sync: REPS must be below ROWS / 8000" >&2; exit 2; }
echo 0 >"$work/round"
change_rows() {
  local r
  r=$(($(cat "$work/round") + 1))
  echo "$r" >"$work/round"
  "${client[@]}" $db <<SQL
UPDATE mixed SET name = CONCAT(name, ' u'), amount = amount + 1
 WHERE id % $step = $r AND id <= $((step * 5400));
UPDATE mixed SET id = id + 2 * $ROWS, flag = 1 - flag
 WHERE id % $step = $r AND id > $((step * 5400)) AND id <= $((step * 6000));
DELETE FROM mixed WHERE id % $step = $r AND id > $((step * 6000)) AND id <= $((step * 8000));
INSERT INTO mixed
SELECT $ROWS + $r * 2000 + seq, seq % 1000, CONCAT('neu ', seq), NULL, seq + 0.5, '2024-01-01 00:00:00', 7,
       UNHEX(SHA2(-seq, 256))
FROM seq_1_to_2000;
SQL
}
# Whether the copy equals the source, and how many entries are left, after each timed run.
check() {
  echo "$1: same checksum $([ "$(checksum ${db}_copy mixed)" = "$(checksum $db mixed)" ] && echo yes || echo NO)," \
    "entries left $("${client[@]}" -N $db -e "SELECT COUNT(*) FROM history_store")" >>"$work/checks"
}
# The sync of a fresh round of 10,000 changes (the changes are not timed).
run_sync() {
  local t
  change_rows
  echo "$("${client[@]}" -N $db -e "SELECT COUNT(*) FROM history_store") entries" >>"$work/checks"
  t=$(timed "$qvconvert" sync "$(url $db)" "$(url ${db}_copy)" --tables mixed --quiet)
  check "sync ${t} s"
  echo "$t"
}
run_copy() {
  local t
  t=$(timed "$qvconvert" copy "$(url $db)" "$(url ${db}_copy)" --tables mixed --overwrite --quiet)
  check "copy --overwrite ${t} s"
  echo "$t"
}
: >"$work/checks"
echo "sync: $REPS pairs of a sync of 10,000 changes and a copy --overwrite (load: $(cut -d' ' -f1-3 /proc/loadavg))"
bench_name=sync pair "sync 10,000 changes / copy" "<= 0.05" run_sync run_copy
cat "$work/checks"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if grep -q "NO\|entries left [1-9]" "$work/checks"; then
  echo "sync: a run left the copy unequal or entries behind" >&2
  exit 1
fi
"$qvconvert" untrack "$(url $db)" --tables mixed --quiet
"${client[@]}" -e "DROP DATABASE $db; DROP DATABASE ${db}_copy"
