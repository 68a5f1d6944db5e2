#!/usr/bin/env bash
# The shortest way to see qvconvert work: installs what is missing, builds, makes the example
# SQLite shop (examples/shop.sqlite) and converts it into the MySQL script out/shop.sql.
# BUILD_DIR (default build) and JOBS pass on to scripts/build.sh.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build}

scripts/install-deps.sh
BUILD_DIR="$build" scripts/build.sh
examples/make-shop.sh
mkdir -p out
"$build/bin/qvconvert" dump sqlite:examples/shop.sqlite -o out/shop.sql --progress

cat <<TEXT

Load it into a MySQL or MariaDB database (made first if need be):
  mariadb -u USER -p -e 'CREATE DATABASE IF NOT EXISTS shop'
  mariadb --default-character-set=utf8mb4 -u USER -p shop < out/shop.sql
or copy straight into a server:
  $build/bin/qvconvert copy sqlite:examples/shop.sqlite mysql://USER@HOST/shop   (password in QV_TARGET_PASSWORD)
TEXT
