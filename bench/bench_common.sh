# Sourced by the benchmark scripts after bench/bench_server.sh: timing, paired runs, fresh databases,
# checksums and the mixed table the row-transfer, compare and sync benchmarks share.
# Needs: $work/client.cnf (written by bench/bench_server.sh).

client=(mariadb --defaults-file="$work/client.cnf")
dumper=(mariadb-dump --defaults-file="$work/client.cnf")
url() { echo "mysql://$user@$host:$port/$1"; }

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
fresh() { "${client[@]}" -e "DROP DATABASE IF EXISTS $1; CREATE DATABASE $1"; }
# CHECKSUM TABLE of table $2 in database $1.
checksum() { "${client[@]}" -N "$1" -e "CHECKSUM TABLE $2" | awk '{print $2}'; }
# Runs a command and prints the seconds it took.
timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  elapsed "$t0" "$t1"
}

# make_mixed_table DB TABLE ROWS: integer key, secondary index, VARCHAR with non-ASCII text,
# TEXT with NULLs, DECIMAL, DATETIME, TINYINT, VARBINARY.
make_mixed_table() {
  "${client[@]}" "$1" <<SQL
CREATE TABLE $2 (
  id INT NOT NULL PRIMARY KEY,
  grp INT NOT NULL,
  name VARCHAR(100) NOT NULL,
  note TEXT NULL,
  amount DECIMAL(12,2) NOT NULL,
  created DATETIME NOT NULL,
  flag TINYINT NOT NULL,
  data VARBINARY(32) NOT NULL,
  KEY grp (grp)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
INSERT INTO $2
SELECT seq, seq % 1000, CONCAT('Größe ', seq, ' 東京 été'),
       IF(seq % 3 = 0, NULL, REPEAT(CONCAT('note ', seq, ' '), 1 + seq % 4)),
       (seq % 100000) + 0.25, '2020-01-01 00:00:00' + INTERVAL seq SECOND, seq % 128,
       UNHEX(SHA2(seq, 256))
FROM seq_1_to_$3;
SQL
}

# Figures of paired runs: median, range, and pair, which times two commands REPS times side by
# side and adds a line with the medians and the ratios' median and range to `results`.
REPS=${REPS:-3}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }
results=()
# pair NAME TARGET OURS PEER: REPS runs of the functions OURS and PEER (each prints its seconds).
pair() {
  local name=$1 target=$2 ours=$3 peer=$4 i a b
  local -a as=() bs=() rs=()
  for i in $(seq 1 "$REPS"); do
    # Each goes first in every other pair, so that neither always finds the other's leftovers
    # (dirty pages, a warm or cold cache).
    if [ $((i % 2)) -eq 1 ]; then
      b=$($peer)
      a=$($ours)
    else
      a=$($ours)
      b=$($peer)
    fi
    as+=("$a")
    bs+=("$b")
    rs+=("$(ratio "$a" "$b")")
  done
  results+=("$(printf '%-34s ours %7s s  peer %7s s  ratio %5s (runs %s; target %s)' "$name" "$(median "${as[@]}")" \
    "$(median "${bs[@]}")" "$(median "${rs[@]}")" "$(range "${rs[@]}")" "$target")")
  echo "${bench_name:-bench}: ${results[-1]}"
}

