#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as an outside host would: the
# installed libraries export only their public interface, the umbrella header compiles alone
# (C++17 and C++20, -Wall -Wextra -Werror), the example host builds through find_package and
# through pkg-config with no include path into the source tree, and both builds list the
# tables of a database on the test server and dump one of them into a script that the mariadb
# client loads back equal.
#   install_host_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
: "${QV_TEST_MYSQL_HOST:?needs the test server (run through scripts/test.sh)}"
work=$(mktemp -d)
trap '[ -n "${QV_KEEP:-}" ] || rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install_host_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
for lib in libQVCoreMySQL libQVSettings libQVSSHTunnel libQVCoreMySQL_Res; do
  [ -e "$prefix/lib/$lib.so.1" ] || fail "$lib.so.1 is not installed"
  readelf -d "$prefix/lib/$lib.so.1" | grep -q "SONAME.*\[$lib.so.1\]" || fail "$lib has no versioned soname"
  if readelf -d "$prefix/lib/$lib.so.1" | grep -q "$build"; then fail "$lib keeps the build folder as a library path"; fi
done
bash "$src/tests/sdk/exports_test.sh" "$prefix/lib" || fail "the installed libraries export more than their public interface"
[ -x "$prefix/bin/qvconvert" ] || fail "qvconvert is not installed"
"$prefix/bin/qvconvert" --help >/dev/null || fail "the installed qvconvert does not start"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cflags=$(pkg-config --cflags QVCoreMySQL)
libs=$(pkg-config --libs QVCoreMySQL)
case "$cflags" in *"$src"*) fail "pkg-config gives an include path into the source tree: $cflags" ;; esac
printf '#include <QVCoreMySQL/QVCoreMySQL.h>\n' >"$work/alone.cpp"
for std in 17 20; do
  g++ -std=c++$std -Wall -Wextra -Werror $cflags -fsyntax-only "$work/alone.cpp" ||
    fail "the umbrella header does not compile alone in C++$std"
done

cmake -S "$src/examples/host" -B "$work/host" -DCMAKE_PREFIX_PATH="$prefix" >"$work/host.log" 2>&1 ||
  { cat "$work/host.log"; fail "find_package(QVCoreMySQL) failed"; }
if grep -rq -- "$src" "$work/host/CMakeFiles/list_and_dump.dir/flags.make"; then fail "the example build reads the source tree"; fi
cmake --build "$work/host" >>"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "the example does not build"; }
g++ -std=c++17 -Wall -Wextra -Werror $cflags "$src/examples/host/list_and_dump.cpp" -o "$work/host_pc" $libs ||
  fail "the example does not build through pkg-config"

client=(mariadb --no-defaults --default-character-set=utf8mb4 -h "$QV_TEST_MYSQL_HOST" -P "$QV_TEST_MYSQL_PORT" -u "$QV_TEST_MYSQL_USER")
export MYSQL_PWD=$QV_TEST_MYSQL_PASSWORD
db=qv_sdk_$$
"${client[@]}" -e "DROP DATABASE IF EXISTS ${db}; CREATE DATABASE ${db}; DROP DATABASE IF EXISTS ${db}_back;
  CREATE DATABASE ${db}_back;
  CREATE TABLE ${db}.items (id INT PRIMARY KEY, name VARCHAR(40), price DECIMAL(8,2), note TEXT);
  CREATE TABLE ${db}.others (k INT PRIMARY KEY);
  INSERT INTO ${db}.items VALUES (1,'plain',1.50,NULL),(2,'it''s',0.00,'line\nbreak'),(3,'üñí ✓ 😀',99.99,'a\\\\b');"
export QV_PASSWORD=$QV_TEST_MYSQL_PASSWORD
for host in "$work/host/list_and_dump" "$work/host_pc"; do
  out=$("$host" "$QV_TEST_MYSQL_HOST" "$QV_TEST_MYSQL_PORT" "$QV_TEST_MYSQL_USER" "$db" items "$work/items.sql") ||
    fail "$host failed: $out"
  printf '%s\n' "$out" | grep -qx items || fail "$host did not list the table items: $out"
  printf '%s\n' "$out" | grep -qx others || fail "$host did not list the table others: $out"
  "${client[@]}" -e "DROP TABLE IF EXISTS ${db}_back.items"
  "${client[@]}" "${db}_back" <"$work/items.sql" || fail "the dump of $host does not load"
  a=$("${client[@]}" -N -e "CHECKSUM TABLE ${db}.items" | cut -f2)
  b=$("${client[@]}" -N -e "CHECKSUM TABLE ${db}_back.items" | cut -f2)
  [ "$a" = "$b" ] || fail "the dumped table differs from its source ($a, $b)"
done
"${client[@]}" -e "DROP DATABASE ${db}; DROP DATABASE ${db}_back"
echo "install_host_test: passed"
