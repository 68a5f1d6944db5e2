#!/usr/bin/env bash
# Times the dump writer on the mixed table (one column of every type) against mariadb-dump
# producing the same rows from the server, in one run, and prints the ratio (target: at most
# 0.5). The writer writes alone, without reading; mariadb-dump reads the rows from the server.
# Never part of the tests or CI.
#
#   bench/dump_writer.sh [rows (1000000)] [bulk (1000)] [rounds (3)]
#
# With QV_TEST_MYSQL_HOST/PORT/USER/PASSWORD set (scripts/test-env.sh) that server is used;
# otherwise a private server is started in a temporary folder and stopped at the end.
# BUILD_DIR (default build-bench) receives a build with the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
bulk=${2:-1000}
rounds=${3:-3}
BUILD_DIR=${BUILD_DIR:-build-bench}
JOBS=${JOBS:-4}
database=qv_bench_dump

cmake -S . -B "$BUILD_DIR" -DQV_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target bench_dump_writer >/dev/null

work=$(mktemp -d)
# shellcheck source=bench/bench_server.sh
. bench/bench_server.sh

# The server gets the rows by loading the writer's own script.
echo "writing and loading $rows rows into $database ..."
"$BUILD_DIR/bin/bench_dump_writer" "$work/ours.sql" "$database" "$rows" "$bulk" 1 >/dev/null
mariadb --defaults-file="$work/client.cnf" <"$work/ours.sql"

best_theirs=""
for ((r = 0; r < rounds; r++)); do
  start=$(date +%s.%N)
  mariadb-dump --defaults-file="$work/client.cnf" "$database" mixed >"$work/theirs.sql"
  end=$(date +%s.%N)
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  if [ -z "$best_theirs" ] || awk -v t="$t" -v b="$best_theirs" 'BEGIN { exit !(t < b) }'; then best_theirs=$t; fi
done
ours=$("$BUILD_DIR/bin/bench_dump_writer" "$work/ours.sql" "$database" "$rows" "$bulk" "$rounds")

printf 'rows %s, bulk %s: dump writer %.3f s (%s bytes), mariadb-dump %.3f s (%s bytes), ratio %.3f (target <= 0.5)\n' \
  "$rows" "$bulk" "$ours" "$(stat -c %s "$work/ours.sql")" "$best_theirs" "$(stat -c %s "$work/theirs.sql")" \
  "$(awk -v a="$ours" -v b="$best_theirs" 'BEGIN { printf "%.3f", a / b }')"

mariadb --defaults-file="$work/client.cnf" -e "DROP DATABASE $database"
