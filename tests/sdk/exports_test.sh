#!/usr/bin/env bash
# The shared libraries export their public interface only: every defined dynamic symbol
# (nm -D --defined-only, demangled) must match one of the patterns below, which name what the
# public headers declare. Fails listing each symbol that does not.
#   exports_test.sh LIB_DIR   (the build's lib folder, or an install's)
set -euo pipefail
dir=$1

allowed=(
  # extern "C": module, tunnel and resource functions, the factory and free functions
  '^(QV[A-Za-z]+|(Get|Free)(DB|Dump)[A-Za-z]+|(Get|Free)FieldTypeMapping)$'
  # the engine's classes: members, virtual tables, type information, thunks
  '^((typeinfo (name )?|vtable |VTT )for |(non-)?virtual thunk to )?(CQV|SelectItem)[A-Za-z]*(::|$)'
  # the MySQL host functions of the public headers
  '^QVMySQL[A-Za-z]+(\[abi:cxx11\])?\('
  '^ConvertCharSet\('
  # the public helpers of namespace qv: quoting, literals, versions, change-tracking names,
  # row layouts, clones of descriptions
  '^qv::(Quote(Name|InString|LikePattern)|MadeUpName|(Append)?(Value|DefaultValue|Hex|Number|Quoted|Null)Literal(Utf8)?|IsPlainNumber)(\[abi:cxx11\])?\('
  '^qv::(ParseMySQLVersion|MySQLHasLockNoWait|MySQLVersionText|MySQL(Insert|Update|Delete)TriggerName|MySQLKeyColumnNames|MySQLKeyText|MySQLTableKeyText)(\[abi:cxx11\])?\('
  '^qv::(MakeMySQLRowLayout|IsMySQLGeometryType|SplitSpatialText|ThrowOutOfMemory|CloneQuery|CloneItem|JoinTexts|ConvertCharSetUnique)(\[abi:cxx11\])?\('
)
pattern=$(IFS='|'; echo "${allowed[*]}")

bad=0
for lib in libQVCoreMySQL libQVSettings libQVSSHTunnel libQVCoreMySQL_Res; do
  file=$(ls "$dir/$lib.so".* 2>/dev/null | head -n1 || true)
  [ -n "$file" ] || file=$dir/$lib.so
  [ -e "$file" ] || { echo "exports: $lib is not in $dir" >&2; bad=1; continue; }
  symbols=$(nm -DC --defined-only "$file" | sed -E 's/^[0-9a-f]+ [A-Za-z] //')
  [ -n "$symbols" ] || { echo "exports: $file exports nothing" >&2; bad=1; continue; }
  leaked=$(printf '%s\n' "$symbols" | grep -Ev "$pattern" || true)
  if [ -n "$leaked" ]; then
    echo "exports: $file exports what is not public:" >&2
    printf '  %s\n' "$leaked" | head -n 40 >&2
    bad=1
  fi
done
# The engine's entry points are there at all.
engine=$(nm -D --defined-only "$(ls "$dir"/libQVCoreMySQL.so* | head -n1)")
for symbol in QVMySQLInit GetDBConnect GetDumpConnect; do
  grep -qw "$symbol" <<<"$engine" || { echo "exports: libQVCoreMySQL does not export $symbol" >&2; bad=1; }
done
[ "$bad" -eq 0 ] || exit 1
echo "exports: passed"
