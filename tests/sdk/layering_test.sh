#!/usr/bin/env bash
# The source folders form layers that include one way only: a file may include headers of its
# own folder and of folders on lower layers, never of a folder above it. Fails naming each
# include that reaches upwards (or into a folder the table does not know).
#   layering_test.sh SOURCE_DIR
set -euo pipefail
src=${1:-$(dirname "$0")/../..}

# Bottom first; folders on one line share a layer and do not include each other.
layers=(
  "base"                 # basic types, UTF-8/UTF-16 text and the formatter
  "platform resources"   # Linux stand-ins for the system services; the message table
  "engine"               # exceptions, messages, module and factory declarations
  "core"                 # descriptions, CQVVariant, the engine interfaces
  "ssh"                  # the SSH-tunnel library
  "mysql"                # the live MySQL classes
  "dump"                 # the dump writer
  "settings"             # the settings store and class factory of hosts
  "module"               # module functions, factory definitions, the umbrella header
)

declare -A level
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do level[$folder]=$i; done
done

bad=0
for folder in "${!level[@]}"; do
  [ -d "$src/$folder" ] || { echo "layering: folder $folder is missing" >&2; bad=1; continue; }
  while IFS=: read -r file line target; do
    [ -n "$file" ] || continue
    to=${target%%/*}
    if [ -z "${level[$to]+set}" ]; then
      echo "layering: ${file#"$src"/}:$line includes \"$target\" from outside the layers" >&2
      bad=1
    elif [ "$to" != "$folder" ] && [ "${level[$to]}" -ge "${level[$folder]}" ]; then
      echo "layering: ${file#"$src"/}:$line: $folder includes \"$target\", which is not below it" >&2
      bad=1
    fi
  done < <(grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+/[^"]+"' "$src/$folder"/* |
           sed -E 's/^([^:]+):([0-9]+):.*"([^"]+)"$/\1:\2:\3/')
done
[ "$bad" -eq 0 ] || exit 1
echo "layering: passed"
