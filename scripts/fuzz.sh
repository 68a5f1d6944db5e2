#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan + UBSan) and runs each one for a
# given number of seconds.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     SECONDS defaults to 20; TARGET is e.g. type_string
#   FUZZ_BUILD_DIR=...                        build folder (default: build-fuzz)
# Each target starts from its seeds in tests/fuzz/seeds/<target>/ (with the dictionary
# tests/fuzz/<target>.dict when there is one) and keeps what it learns in
# $FUZZ_BUILD_DIR/corpus/<target>/. A crash, a sanitizer report or a failed invariant stops
# the script with the failing input saved in $FUZZ_BUILD_DIR/artifacts/; add that input to the
# unit tests as a regression case once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

SECONDS_EACH=${1:-20}
if [ $# -gt 0 ]; then shift; fi
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc)}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is missing; run scripts/install-deps.sh" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DQV_BUILD_FUZZ=ON -DQV_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target qv_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$BUILD"/fuzz/fuzz_*; do
    [ -x "$bin" ] && targets+=("$(basename "$bin" | sed 's/^fuzz_//')")
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$BUILD/artifacts"
for t in "${targets[@]}"; do
  bin="$BUILD/fuzz/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz.sh: no target $t" >&2
    exit 1
  fi
  corpus="$BUILD/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$ROOT/tests/fuzz/seeds/$t" ] && seeds=("$ROOT/tests/fuzz/seeds/$t")
  dict=()
  [ -f "$ROOT/tests/fuzz/$t.dict" ] && dict=("-dict=$ROOT/tests/fuzz/$t.dict")
  echo "fuzz.sh: $t for ${SECONDS_EACH}s"
  "$bin" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$BUILD/artifacts/$t-" "${dict[@]}" "$corpus" "${seeds[@]}" 2>&1 | tail -n 25
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: $t found a failure (exit $status); input in $BUILD/artifacts/" >&2
    exit "$status"
  fi
done
echo "fuzz.sh: ${#targets[@]} target(s) ran ${SECONDS_EACH}s each without a finding"
