#!/usr/bin/env bash
# Builds the libraries and qvconvert (no tests) and installs them under PREFIX (default
# ~/.local): qvconvert in PREFIX/bin, the libraries in PREFIX/lib, the headers in
# PREFIX/include/QVCoreMySQL, the CMake package and QVCoreMySQL.pc under PREFIX/lib.
#   scripts/install.sh [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
PREFIX=${1:-$HOME/.local}
BUILD_DIR=${BUILD_DIR:-build-install}
export BUILD_DIR
scripts/build.sh --tool-only
cmake --install "$BUILD_DIR" --prefix "$PREFIX"
case ":$PATH:" in
  *":$PREFIX/bin:"*) ;;
  *) echo "install.sh: add $PREFIX/bin to PATH to call qvconvert by name" ;;
esac
