#!/usr/bin/env bash
# Times GetDatabaseInfo against mariadb-dump --no-data on a database of small tables, in one
# run, and prints the ratio (target: at most 2.0). Never part of the tests or CI.
#
#   bench/schema_snapshot.sh [tables (1000)] [rounds (5)]
#
# With QV_TEST_MYSQL_HOST/PORT/USER/PASSWORD set (scripts/test-env.sh) that server is used;
# otherwise a private server is started in a temporary folder and stopped at the end.
# BUILD_DIR (default build-bench) receives a build with the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
tables=${1:-1000}
rounds=${2:-5}
BUILD_DIR=${BUILD_DIR:-build-bench}
JOBS=${JOBS:-4}
database=qv_bench_schema

cmake -S . -B "$BUILD_DIR" -DQV_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target bench_schema_snapshot >/dev/null

work=$(mktemp -d)
# shellcheck source=bench/bench_server.sh
. bench/bench_server.sh
client() { mariadb --defaults-file="$work/client.cnf" "$@"; }

echo "making $tables tables in $database ..."
{
  echo "DROP DATABASE IF EXISTS $database; CREATE DATABASE $database; USE $database;"
  for ((i = 0; i < tables; i++)); do
    fk=""
    if (( i > 0 && i % 3 == 0 )); then
      fk=", KEY k_ref (ref), CONSTRAINT fk_$i FOREIGN KEY (ref) REFERENCES t_$((i - 1)) (id) ON DELETE CASCADE"
    fi
    echo "CREATE TABLE t_$i (id INT NOT NULL AUTO_INCREMENT, name VARCHAR(40) NOT NULL DEFAULT 'x'," \
         "ref INT DEFAULT NULL, amount DECIMAL(10,2) DEFAULT 0.00, created DATETIME DEFAULT NULL, note TEXT," \
         "PRIMARY KEY (id), UNIQUE KEY u_name (name)$fk) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;"
  done
} | client

QV_BENCH_HOST=$host QV_BENCH_PORT=$port QV_BENCH_USER=$user QV_BENCH_PASSWORD=$password \
QV_BENCH_DATABASE=$database "$BUILD_DIR/bin/bench_schema_snapshot" "$rounds"

client -e "DROP DATABASE $database"
