#!/usr/bin/env bash
# qvconvert is built as an outside host: of the engine it may include only the public headers
# (the list cmake/public_headers.cmake writes) and the base layer's helpers, beside its own
# tools/ headers. Run at build time before the tool compiles, so a new include of an engine
# internal fails the build, naming the file and the header.
#   check_host_includes.sh SOURCE_DIR PUBLIC_HEADER_LIST STAMP_FILE
set -euo pipefail
src=$1
public_list=$2
stamp=$3

declare -A public
while read -r header; do [ -n "$header" ] && public[$header]=1; done <"$public_list"

bad=0
for file in "$src"/tools/qvconvert/*.h "$src"/tools/qvconvert/*.cpp; do
  name=${file#"$src"/}
  while IFS=: read -r line header; do
    case "$header" in
      tools/*|base/text.h|base/format.h) continue ;;
    esac
    [ -n "${public[$header]+set}" ] && continue
    echo "$name:$line: includes \"$header\", which is not a public header of the engine" >&2
    bad=1
  done < <(grep -noE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' "$file" | sed -E 's/^([0-9]+):.*"([^"]+)"$/\1:\2/')
done
[ "$bad" -eq 0 ] || exit 1
touch "$stamp"
