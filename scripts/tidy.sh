#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source file of the build's
# compile_commands.json (configuring $BUILD_DIR first when it has none); any finding fails.
#   BUILD_DIR=build   the build whose compile commands are used
#   JOBS=N            clang-tidy processes side by side (default: the number of cores)
#   scripts/tidy.sh [FILE...]   only these files
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
CLANG_TIDY=${CLANG_TIDY:-$(command -v clang-tidy-14 || command -v clang-tidy || true)}
if [ -z "$CLANG_TIDY" ]; then
  echo "tidy.sh: clang-tidy is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  cmake -S . -B "$BUILD_DIR" >/dev/null
fi

list=$(mktemp)
trap 'rm -f "$list"' EXIT
if [ $# -gt 0 ]; then
  printf '%s\0' "$@" > "$list"
else
  # Each source once (a few are compiled into two libraries), the project's own folders only.
  python3 - "$BUILD_DIR/compile_commands.json" "$(pwd)" > "$list" <<'PY'
import json, os, sys
root = sys.argv[2] + os.sep
folders = ("base", "bench", "core", "dump", "engine", "examples", "module", "mysql", "platform", "resources",
           "settings", "ssh", "tests", "tools")
files = sorted({os.path.normpath(os.path.join(e["directory"], e["file"])) for e in json.load(open(sys.argv[1]))})
for f in files:
    if f.startswith(root) and f[len(root):].split(os.sep)[0] in folders:
        sys.stdout.write(f + "\0")
PY
fi

echo "tidy.sh: $(tr -cd '\0' < "$list" | wc -c) files, $JOBS at a time"
set +e
# Compiler warnings are g++'s to give (-Wall -Wextra, QV_WERROR); clang's own are off here (it
# warns of the host interface's non-const operator== under C++20). "N warnings generated"
# counts what the checks left out (system headers and the like).
xargs -0 -n 1 -P "$JOBS" "$CLANG_TIDY" -p "$BUILD_DIR" --quiet --extra-arg=-Wno-everything < "$list" 2>&1 |
  grep -v '^[0-9]* warnings\? generated\.$'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo "tidy.sh: clang-tidy has findings (see above)" >&2
  exit 1
fi
echo "tidy.sh: no findings"
