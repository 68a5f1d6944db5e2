# Sourced by the benchmark scripts after bench/bench_server.sh: timing, fresh databases,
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
