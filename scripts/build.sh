#!/usr/bin/env bash
# Configures and builds the libraries, tools and tests into $BUILD_DIR (default: build).
# Extra arguments go to cmake's configure step, e.g. scripts/build.sh -DQV_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
