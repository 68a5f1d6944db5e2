#!/usr/bin/env bash
# Configures and builds the libraries, tools and tests into $BUILD_DIR (default: build).
# Extra arguments go to cmake's configure step, e.g. scripts/build.sh -DQV_SANITIZE=ON.
#   scripts/build.sh --tool-only [...]  installs the build packages it needs, then builds the
#                                       libraries and qvconvert only (no tests, benchmarks or
#                                       fuzz targets), as a Release build
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
if [ "${1:-}" = "--tool-only" ]; then
  shift
  scripts/install-deps.sh --build-only
  set -- -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_FUZZ=OFF -DCMAKE_BUILD_TYPE=Release "$@"
fi
cmake -S . -B "$BUILD_DIR" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
