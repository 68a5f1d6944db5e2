#!/usr/bin/env bash
# Builds a SQLite file of awkward cases, each in a table of its own, for the conversion tests:
#   make-adversarial-sqlite.sh FILE
set -euo pipefail
file=$1
rm -f "$file"
sqlite3 "$file" <<'SQL'
CREATE TABLE big_ints(id INTEGER PRIMARY KEY, v INTEGER, n NUMERIC, t TINYINT);
INSERT INTO big_ints VALUES (1, 9007199254740993, 9007199254740993, 1), (2, 1234567890123456789, 1234567890123456789, -5),
  (3, -9223372036854775808, -9223372036854775808, 300), (4, 9223372036854775807, 9223372036854775807, NULL);
CREATE TABLE numeric_scale(id INTEGER PRIMARY KEY, v NUMERIC, d DECIMAL, b BOOLEAN);
INSERT INTO numeric_scale VALUES (1, 1.5, 2, 1), (2, 0.1, 0.25, 0), (3, 0.1 + 0.2, -7, NULL), (4, 123456.789, 1e-7, 1),
  (5, -2, 100, 0);
CREATE TABLE numeric_huge(id INTEGER PRIMARY KEY, v NUMERIC);
INSERT INTO numeric_huge VALUES (1, 1e20), (2, 12345678901234567890123), (3, -5), (4, 1e40);
CREATE TABLE numeric_text(id INTEGER PRIMARY KEY, v NUMERIC, j JSON);
INSERT INTO numeric_text VALUES (1, 'abc', '{"a": [1, 2.5]}'), (2, 12, '[]'), (3, '1.5x', 'null'), (4, 2.5, NULL);
CREATE TABLE declared_decimal(id INTEGER PRIMARY KEY, price DECIMAL(10,2), wide NUMERIC(5,1));
INSERT INTO declared_decimal VALUES (1, 12.5, 1.5), (2, 0.125, 12345.25), (3, -3, NULL);
CREATE TABLE int_with_reals(id INTEGER PRIMARY KEY, v INTEGER);
INSERT INTO int_with_reals VALUES (1, 1.5), (2, 0.1), (3, 3), (4, -2.75);
CREATE TABLE reals(id INTEGER PRIMARY KEY, v REAL);
INSERT INTO reals VALUES (1, 0.1), (2, 1e300), (3, 5e-324), (4, -0.5), (5, 1.7976931348623157e308), (6, 3), (7, 0.1 + 0.2);
CREATE TABLE infinities(id INTEGER PRIMARY KEY, v REAL);
INSERT INTO infinities VALUES (1, 9e999), (2, -9e999), (3, 1.25);
CREATE TABLE untyped(id INTEGER PRIMARY KEY, v);
INSERT INTO untyped VALUES (1, X'FFFE'), (2, CAST(X'61C328' AS TEXT)), (3, CAST(X'FFFE' AS TEXT)), (4, 'text'), (5, 5),
  (6, 1.5), (7, X''), (8, NULL);
CREATE TABLE untyped_ints(id INTEGER PRIMARY KEY, v);
INSERT INTO untyped_ints VALUES (1, 9007199254740993), (2, -1), (3, NULL);
CREATE TABLE blob_column(id INTEGER PRIMARY KEY, v BLOB);
INSERT INTO blob_column VALUES (1, CAST(X'61C328' AS TEXT)), (2, X'00'), (3, 'plain'), (4, X'FFFE00');
CREATE TABLE long_varchar(id INTEGER PRIMARY KEY, v VARCHAR(5), c CHAR(3));
INSERT INTO long_varchar VALUES (1, 'abcdefghij', 'a  '), (2, 'ab', 'abcdef'), (3, 'Zoë 😀 ok', ' x');
CREATE TABLE texts(id INTEGER PRIMARY KEY, v TEXT);
INSERT INTO texts VALUES (1, 'Zoë 😀 Ünïcødé'), (2, 'line' || char(10) || 'break' || char(13)), (3, 'it''s \ back "q"'),
  (4, ''), (5, NULL), (6, 'NULL'), (7, char(9) || 'tab' || char(26)), (8, 12), (9, 'trailing  '),
  (10, 'nul' || char(0) || 'inside'), (11, 'ctrl ' || char(1) || char(127));
CREATE TABLE blob_keys(k BLOB PRIMARY KEY, v);
INSERT INTO blob_keys VALUES (X'00', 1), (X'0000', 2), (X'FF', 3), (X'', 4);
CREATE TABLE pad_keys(k TEXT PRIMARY KEY, v INTEGER);
INSERT INTO pad_keys VALUES ('a', 1), ('a ', 2), ('A', 3), ('a  ', 4);
CREATE TABLE nocase_names(id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, tag TEXT COLLATE RTRIM);
INSERT INTO nocase_names VALUES (1, 'Alpha', 'x'), (2, 'beta', 'y  ');
-- Two keys in SQLite, whose NOCASE folds ASCII letters only; one in MySQL's case-insensitive collations.
CREATE TABLE nocase_keys(k TEXT COLLATE NOCASE PRIMARY KEY, v INTEGER);
INSERT INTO nocase_keys VALUES ('ü', 1), ('Ü', 2), ('a', 3), ('a' || char(1), 4);
CREATE TABLE nocase_ascii_keys(v INTEGER PRIMARY KEY, k TEXT COLLATE NOCASE UNIQUE);
INSERT INTO nocase_ascii_keys VALUES (1, 'Alpha'), (2, 'beta' || char(9));
CREATE TABLE artists(code TEXT PRIMARY KEY, name TEXT);
INSERT INTO artists VALUES ('ab', 'First'), ('a-very-long-code-of-forty-characters-xyz', 'Second'), ('é', 'Third');
CREATE TABLE albums(id INTEGER PRIMARY KEY, artist TEXT REFERENCES artists(code), title TEXT);
INSERT INTO albums VALUES (1, 'ab', 'One'), (2, 'é', 'Two'), (3, NULL, 'Three');
CREATE TABLE pairs(a INTEGER, b TEXT, v TEXT, PRIMARY KEY (a, b));
INSERT INTO pairs VALUES (1, 'x', 'one x'), (1, 'y', 'one y'), (2, 'x', 'two x');
CREATE TABLE pair_refs(id INTEGER PRIMARY KEY, a INTEGER, b TEXT, FOREIGN KEY (a, b) REFERENCES pairs(a, b));
INSERT INTO pair_refs VALUES (1, 1, 'y'), (2, 2, 'x');
CREATE TABLE sorted(id INTEGER PRIMARY KEY, v INTEGER, w TEXT);
CREATE INDEX sorted_desc ON sorted(v DESC, w);
INSERT INTO sorted VALUES (1, 5, 'a'), (2, 3, 'b');
CREATE TABLE no_rowid(k TEXT PRIMARY KEY, v INTEGER) WITHOUT ROWID;
INSERT INTO no_rowid VALUES ('b', 2), ('a', 1);
CREATE TABLE counted(id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);
INSERT INTO counted(v) VALUES ('one'), ('two'), ('three'), ('four');
DELETE FROM counted WHERE id >= 3;
CREATE TABLE defaults(id INTEGER PRIMARY KEY, stamp TEXT DEFAULT CURRENT_TIMESTAMP, day DATE DEFAULT CURRENT_DATE,
  clock TIME DEFAULT CURRENT_TIME, nn TEXT NOT NULL DEFAULT 'nn', raw BLOB DEFAULT x'00ff', expr INTEGER DEFAULT (1 + 2), odd TEXT DEFAULT ('a' || 'b'),
  seen DATETIME DEFAULT CURRENT_TIMESTAMP, num INTEGER DEFAULT -7, word VARCHAR(10) DEFAULT 'it''s');
INSERT INTO defaults(id, day, clock, seen) VALUES (1, '2024-01-02', '10:11:12', '2024-01-02 03:04:05');
CREATE TABLE generated(id INTEGER PRIMARY KEY, a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL,
  c TEXT GENERATED ALWAYS AS ('x' || a) STORED);
INSERT INTO generated(id, a) VALUES (1, 2), (2, 5);
CREATE TABLE checked(id INTEGER PRIMARY KEY, a INTEGER CHECK (a > 0), b TEXT,
  twice INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL CHECK (twice < 100), CHECK (length(b) < 10));
INSERT INTO checked VALUES (1, 1, 'ok');
CREATE TABLE dates(id INTEGER PRIMARY KEY, d DATE, dt DATETIME, t TIME, ts TIMESTAMP);
INSERT INTO dates VALUES (1, '2024-02-29', '2024-01-01 10:00:00.123', '10:11:12', '2024-01-01T10:00:00'),
  (2, '1999-12-31', '2024-01-01', '23:59:59.5', NULL), (3, NULL, NULL, NULL, '1970-01-01 00:00:00');
CREATE TABLE date_junk(id INTEGER PRIMARY KEY, d DATE, e DATETIME);
INSERT INTO date_junk VALUES (1, 'tomorrow', 20240101), (2, '2024-02-30', '2024-01-01 25:00:00');
CREATE TABLE objects(id INTEGER PRIMARY KEY, v INTEGER, w TEXT);
CREATE INDEX objects_partial ON objects(v) WHERE v > 0;
CREATE INDEX objects_expression ON objects(lower(w));
CREATE TRIGGER objects_touch AFTER INSERT ON objects BEGIN UPDATE objects SET v = v + 1 WHERE id = new.id; END;
CREATE VIEW objects_view AS SELECT id, v FROM objects;
INSERT INTO objects VALUES (1, 1, 'X');
SQL
