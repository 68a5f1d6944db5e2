#!/usr/bin/env bash
# Peak memory (resident set, /usr/bin/time) of qvconvert over one table of the mixed rows the
# other benchmarks use: copy --jobs 1 and 4, dump --jobs 1, and dump --jobs 4 of the table and
# three small ones beside it (so the parts are spooled). Target: at most 256 MB whatever the
# number of rows.
#
#   bench/memory.sh [ROWS]   rows of the mixed table (default 10000000); uses the server of
#                            QV_TEST_MYSQL_* when set, else a private one (bench/bench_server.sh)
#
# Never part of the tests or CI; 10,000,000 rows take a few minutes and about 5 GB of disk.
set -euo pipefail
ROWS=${1:-10000000}

# shellcheck source=bench/bench_qvconvert.sh
. "$(dirname "$0")/bench_qvconvert.sh"
export QV_SOURCE_PASSWORD=$password QV_TARGET_PASSWORD=$password
db=qvbench_mem

# Peak resident memory (MB) and seconds of a command.
measured() { /usr/bin/time -f "%M %e" -o "$work/time" "$@" >/dev/null; awk '{ printf "%.0f MB in %s s", $1 / 1024, $2 }' "$work/time"; }

echo "memory: making $ROWS mixed rows (server $host:$port, load $(cut -d' ' -f1-3 /proc/loadavg))"
fresh $db
make_mixed_table $db mixed "$ROWS"
for t in small_1 small_2 small_3; do make_mixed_table $db $t 1000; done
source_sum=$(checksum $db mixed)

results=()
for j in 1 4; do
  fresh ${db}_c
  results+=("copy --jobs $j: $(measured "$qvconvert" copy "$(url $db)" "$(url ${db}_c)" --tables mixed --jobs $j --quiet)")
  [ "$(checksum ${db}_c mixed)" = "$source_sum" ] || results+=("CHECK FAILED: copy --jobs $j differs")
done
"${client[@]}" -e "DROP DATABASE ${db}_c"
results+=("dump: $(measured "$qvconvert" dump "$(url $db)" -o "$work/one.sql" --tables mixed --quiet)")
rm -f "$work/one.sql"
results+=("dump --jobs 4 (four tables): $(measured "$qvconvert" dump "$(url $db)" -o "$work/four.sql" --jobs 4 --quiet)")
rm -f "$work/four.sql"

echo
echo "memory: $ROWS mixed rows, load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${results[@]}"
"${client[@]}" -e "DROP DATABASE $db"
