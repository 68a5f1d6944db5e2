#!/usr/bin/env bash
# Formats the C++ sources with clang-format and the style of .clang-format; the files named in
# .clang-format-ignore (tables aligned by hand) are left alone.
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists the files that are not formatted and
#                               exits 1 when there is one
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [ -z "$CLANG_FORMAT" ]; then
  echo "format.sh: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

ignored=$(mktemp)
trap 'rm -f "$ignored"' EXIT
grep -v '^\s*\(#\|$\)' .clang-format-ignore > "$ignored" || true
files() { git ls-files -z '*.cpp' '*.h' 'engine/QVCoreMySQL' | grep -zvxF -f "$ignored"; }

if [ "$check" = 0 ]; then
  files | xargs -0 -n 20 -P 4 "$CLANG_FORMAT" -i --style=file
  exit 0
fi
unformatted=0
while IFS= read -r -d '' file; do
  if ! "$CLANG_FORMAT" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "$file"
    unformatted=1
  fi
done < <(files)
exit "$unformatted"
