# Sourced first by the benchmarks that time qvconvert on a MariaDB server: builds qvconvert into
# BUILD_DIR (default build; JOBS compile jobs, default 4), makes the temporary folder $work,
# changes to the repository's root, picks or starts the server (bench/bench_server.sh) and loads
# the shared helpers (bench/bench_common.sh).
# Sets: root, BUILD_DIR, JOBS, qvconvert, work, and what those two scripts set.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$root/build}
JOBS=${JOBS:-4}

cmake -S "$root" -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target qvconvert >/dev/null
qvconvert=$BUILD_DIR/bin/qvconvert

work=$(mktemp -d)
cd "$root"
# shellcheck source=bench/bench_server.sh
. bench/bench_server.sh
# shellcheck source=bench/bench_common.sh
. bench/bench_common.sh
