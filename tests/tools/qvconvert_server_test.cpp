// qvconvert as a user runs it: the built binary against the test server, its scripts loaded
// with the mariadb client. Passwords reach both through the environment only.
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"

namespace {

using qvtest::Checksums;
using qvtest::Client;
using qvtest::Query;
using qvtest::Qvconvert;
using qvtest::QvconvertBinary;
using qvtest::ReadBytes;
using qvtest::RunResult;
using qvtest::Shell;
using qvtest::TempDir;
using qvtest::Url;

long Count(const std::string& text, const std::string& what) {
  long n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Builds a SQLite file with the sqlite3 shell: keys, a composite key, a foreign key chain,
// non-ASCII text and emoji, BLOBs, dates, decimals and NULLs.
bool MakeSqlite(const std::string& path) {
  const std::string script = TempDir() + "/make.sql";
  std::ofstream(script) << R"(
CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT NOT NULL, email VARCHAR(100) UNIQUE, born DATE,
                       balance DECIMAL(10,2) DEFAULT 0, photo BLOB, score REAL);
CREATE TABLE products(sku TEXT PRIMARY KEY, title TEXT, price NUMERIC(8,2));
CREATE TABLE orders(id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES customers(id),
                    placed DATETIME, note TEXT);
CREATE TABLE order_lines(order_id INTEGER REFERENCES orders(id), line INTEGER, sku TEXT REFERENCES products(sku),
                         qty INTEGER, PRIMARY KEY(order_id, line));
CREATE INDEX lines_by_sku ON order_lines(sku);
INSERT INTO customers VALUES (1, 'Zoë 😀 Ünïcødé', 'z@x.org', '1990-01-02', 12.5, x'00ff10', 0.1),
                             (2, 'it''s \ back', NULL, NULL, NULL, x'', NULL), (3, 'NULL', 'n@x', '2000-02-29', -3.25, NULL, 1e300);
INSERT INTO products VALUES ('a-1', 'Ä', 1.99), ('A-2', 'upper case key', 2), ('b', NULL, NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
  INSERT INTO orders SELECT i, 1 + i % 3, '2024-01-01 10:00:00', 'note ' || i FROM n;
INSERT INTO order_lines SELECT id, 1, 'a-1', id FROM orders;
INSERT INTO order_lines SELECT id, 2, 'A-2', NULL FROM orders WHERE id % 2 = 0;
)";
  std::remove(path.c_str());
  return std::system(("sqlite3 " + path + " < " + script).c_str()) == 0;
}

class QvconvertServer : public ::testing::Test {
 protected:
  // Restored after each test: the tests after it do not inherit its passwords.
  qvtest::ScopedEnvironment env_;
  void SetUp() override {
    QV_REQUIRE_SERVER();
    env_.Set("MYSQL_PWD", qvtest::Server().password);
    env_.Set("QV_TARGET_PASSWORD", qvtest::Server().password);
    sqlite_ = TempDir() + "/shop.sqlite";
    ASSERT_TRUE(MakeSqlite(sqlite_)) << "the sqlite3 shell is needed to build the source";
  }
  std::string sqlite_;
};

const std::vector<std::string> kTables = {"customers", "products", "orders", "order_lines"};

// The same SQLite file copied live and dumped then loaded: both hold the same rows, and the
// values are SQLite's own.
TEST_F(QvconvertServer, CopyAndDumpGiveTheSameTablesAndTheSourceValues) {
  qvtest::ScratchDatabase copied("qvcopy"), dumped("qvdump");
  RunResult copy = Qvconvert("copy sqlite:" + sqlite_ + " " + Url(copied.name()) + " --jobs 3 --bulk 7");
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  const std::string script = TempDir() + "/shop.sql";
  RunResult dump = Qvconvert("dump sqlite:" + sqlite_ + " -o " + script + " --bulk 500");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  RunResult load = Shell(Client(dumped.name()) + " < " + script);
  ASSERT_EQ(load.exitCode, 0) << load.err;

  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  mysql_set_character_set(db, "utf8mb4");
  EXPECT_EQ(Checksums(db, copied.name(), kTables), Checksums(db, dumped.name(), kTables));
  for (const std::string& database : {copied.name(), dumped.name()}) {
    SCOPED_TRACE(database);
    EXPECT_EQ(Query(db, "SELECT id, name, email, born, balance, HEX(photo), score FROM `" + database +
                            "`.customers ORDER BY id"),
              "1|Zoë 😀 Ünïcødé|z@x.org|1990-01-02|12.50|00FF10|0.1|\n"
              "2|it's \\ back|NULL|NULL|NULL||NULL|\n"
              "3|NULL|n@x|2000-02-29|-3.25|NULL|1e300|\n");
    EXPECT_EQ(Query(db, "SELECT sku, title, price FROM `" + database + "`.products ORDER BY sku COLLATE utf8mb4_bin"),
              "A-2|upper case key|2.00|\na-1|Ä|1.99|\nb|NULL|NULL|\n");
    EXPECT_EQ(Query(db, "SELECT COUNT(*), SUM(qty), COUNT(qty) FROM `" + database + "`.order_lines"),
              "3000|2001000|2000|\n");
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = '" +
                            database + "'"),
              "3|\n");
  }
  mysql_close(db);
}

// SQLite compares keys byte for byte: keys that differ only in case are distinct rows, so
// the tables are created with a binary collation, which the dump's script names too, so its
// table takes both keys as the live copy does.
TEST_F(QvconvertServer, KeysThatDifferOnlyInCaseLoadFromTheDump) {
  const std::string path = TempDir() + "/case.sqlite";
  ASSERT_EQ(
      std::system(
          ("sqlite3 " + path + " \"CREATE TABLE k(c TEXT PRIMARY KEY); INSERT INTO k VALUES ('a'), ('A');\"").c_str()),
      0);
  qvtest::ScratchDatabase copied("qvcase"), dumped("qvcased");
  EXPECT_EQ(Qvconvert("copy sqlite:" + path + " " + Url(copied.name())).exitCode, 0);
  const std::string script = TempDir() + "/case.sql";
  ASSERT_EQ(Qvconvert("dump sqlite:" + path + " -o " + script).exitCode, 0);
  RunResult load = Shell(Client(dumped.name()) + " < " + script);
  EXPECT_EQ(load.exitCode, 0) << load.err;
}

std::string SourceUrl(const std::string& database) { return Url(database); }

// A table with a column of every type the server has, each at its limits, empty and NULL.
void MakeEveryTypeTable(MYSQL* db, const std::string& d) {
  qvtest::RawExec(db,
                  "CREATE TABLE " + d +
                      "kinds (id INT UNSIGNED NOT NULL PRIMARY KEY, "
                      "ti TINYINT, tiu TINYINT UNSIGNED, si SMALLINT, siu SMALLINT UNSIGNED, mi MEDIUMINT, "
                      "miu MEDIUMINT UNSIGNED, i INT, iu INT UNSIGNED ZEROFILL, bi BIGINT, biu BIGINT UNSIGNED, "
                      "fl FLOAT, fl2 FLOAT(7,3), db DOUBLE, dec1 DECIMAL(65,30), dec2 DECIMAL(10,0) UNSIGNED, "
                      "b1 BIT(1), b64 BIT(64), bo BOOLEAN, d DATE, t TIME, t6 TIME(6), dt DATETIME, dt6 DATETIME(6), "
                      "ts TIMESTAMP(3) NULL, y YEAR, c CHAR(10), vc VARCHAR(300), tt TINYTEXT, tx TEXT, mt MEDIUMTEXT, "
                      "lt LONGTEXT, l1 VARCHAR(20) CHARACTER SET latin1, bn BINARY(4), vb VARBINARY(50), tb TINYBLOB, "
                      "bl BLOB, mb MEDIUMBLOB, lb LONGBLOB, e ENUM('', 'a', 'b c', 'd''e'), s SET('x', 'y', 'z'), "
                      "j JSON) ENGINE=InnoDB");
  qvtest::RawExec(
      db,
      "INSERT INTO " + d +
          "kinds VALUES "
          "(1, -128, 255, -32768, 65535, -8388608, 16777215, -2147483648, 4294967295, -9223372036854775808, "
          "18446744073709551615, 3.4028235e38, 1234.567, -1.7976931348623157e308, "
          "-12345678901234567890123456789012345.123456789012345678901234567890, 9999999999, b'1', "
          "b'1111111111111111111111111111111111111111111111111111111111111111', TRUE, '0000-00-00', '-838:59:59', "
          "'-12:34:56.789012', '0000-00-00 00:00:00', '9999-12-31 23:59:59.999999', '2038-01-19 03:14:07.999', 1901, "
          "'ab', REPEAT('ü', 300), 'tiny', 'text 😀', REPEAT('m', 70000), REPEAT('l', 100000), 'Ünï', X'00010203', X'00', "
          "X'FF', X'', REPEAT(X'A5', 70000), REPEAT(X'5A', 100000), 'd''e', 'x,z', '{\"k\": \"v 😀\", \"n\": [1, 2.5, null]}'), "
          "(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16777215, -0.001, 5e-324, 0, 0, b'0', b'0', FALSE, '2024-02-29', '00:00:00', "
          "'838:59:59.000000', '1000-01-01 00:00:00', '0000-00-00 00:00:00.000000', '0000-00-00 00:00:00', 0, "
          "'', '', '', '', '', '', '', X'', X'', X'', X'', X'', X'', '', '', '[]'), "
          "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1e-45, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
          "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
          "NULL, NULL, NULL, NULL)");
  // FLOATs of every magnitude: the server writes them with six digits, fewer than they need.
  qvtest::RawExec(db, "INSERT INTO " + d +
                          "kinds (id, fl, db) SELECT 10 + seq, (seq * 7919 % 10007) / 3.7 * "
                          "POW(10, CAST(seq % 60 AS SIGNED) - 30), 1 / (seq + 0.5e0) FROM seq_1_to_300");
  // The types of newer MariaDB servers.
  if (mysql_get_server_version(db) >= 101000) {
    qvtest::RawExec(db, "ALTER TABLE " + d + "kinds ADD i6 INET6, ADD u UUID, ADD i4 INET4");
    qvtest::RawExec(
        db, "UPDATE " + d +
                "kinds SET i6 = IF(id = 1, '2001:db8::1', '::'), "
                "u = IF(id = 1, '123e4567-e89b-12d3-a456-426614174000', '00000000-0000-0000-0000-000000000000'), "
                "i4 = IF(id = 1, '192.168.0.1', '0.0.0.0') WHERE id < 3");
  }
}

// Spatial columns of every kind, NULL and not, with and without an SRID, under a SPATIAL
// index; texts under FULLTEXT indexes of one and of two columns.
void MakeSpatialAndFullTextTables(MYSQL* db, const std::string& d) {
  qvtest::RawExec(db, "CREATE TABLE " + d +
                          "shapes (id INT PRIMARY KEY, p POINT NOT NULL, l LINESTRING, "
                          "poly POLYGON, mp MULTIPOINT, ml MULTILINESTRING, mpoly MULTIPOLYGON, gc GEOMETRYCOLLECTION, "
                          "g GEOMETRY, SPATIAL INDEX sp_p (p), KEY by_id_desc (id DESC)) ENGINE=InnoDB");
  qvtest::RawExec(
      db, "INSERT INTO " + d +
              "shapes VALUES (1, ST_GeomFromText('POINT(1 2)'), "
              "ST_GeomFromText('LINESTRING(0 0,1 1,2 3.25)'), "
              "ST_GeomFromText('POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2,1 1))'), "
              "ST_GeomFromText('MULTIPOINT(1 1,2 2)'), ST_GeomFromText('MULTILINESTRING((0 0,1 1),(2 2,3 3))'), "
              "ST_GeomFromText('MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))'), "
              "ST_GeomFromText('GEOMETRYCOLLECTION(POINT(1 1),LINESTRING(0 0,1 1))'), "
              "ST_GeomFromText('POINT(10.125 -20.5)', 4326)), "
              "(2, ST_GeomFromText('POINT(-1.5 2.25)', 3857), NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
              "(3, Point(0.1, 1e300), NULL, NULL, NULL, NULL, NULL, ST_GeomFromText('GEOMETRYCOLLECTION EMPTY'), "
              "ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 0))', 4326))");
  qvtest::RawExec(db, "INSERT INTO " + d +
                          "shapes (id, p, g) SELECT 10 + seq, Point(seq / 7e0, -seq / 3e0), "
                          "IF(seq % 2, NULL, ST_GeomFromText(CONCAT('POINT(', seq, ' ', seq / 9e0, ')'), seq)) "
                          "FROM seq_1_to_200");
  qvtest::RawExec(db, "CREATE TABLE " + d +
                          "docs (id INT PRIMARY KEY, title VARCHAR(200) CHARACTER SET utf8mb4, "
                          "body MEDIUMTEXT CHARACTER SET utf8mb4, FULLTEXT KEY ft_title (title), "
                          "FULLTEXT KEY ft_both (title, body)) ENGINE=InnoDB");
  qvtest::RawExec(db, "INSERT INTO " + d +
                          "docs SELECT seq, CONCAT('Titel ', seq, ' Größe'), "
                          "IF(seq % 3, REPEAT(CONCAT('wort', seq, ' '), 50), NULL) FROM seq_1_to_100");
}

// A MySQL database with every column type, a foreign-key chain, utf8mb4 text, BLOBs, zero
// dates, spatial and full-text indexes and views (one reading another), read in chunks
// smaller than its tables.
void MakeMySQLSource(MYSQL* db, const std::string& database) {
  const std::string d = "`" + database + "`.";
  qvtest::RawExec(db, "SET NAMES utf8mb4");
  qvtest::RawExec(db, "SET SESSION sql_mode = ''");
  qvtest::RawExec(db, "USE `" + database + "`");
  qvtest::RawExec(db, "CREATE TABLE " + d +
                          "authors (id INT AUTO_INCREMENT PRIMARY KEY, "
                          "name VARCHAR(100) CHARACTER SET utf8mb4 NOT NULL, bio TEXT CHARACTER SET utf8mb4, "
                          "born DATE, seen DATETIME, avatar BLOB, rate DECIMAL(8,3), ratio DOUBLE, small TINYINT, "
                          "kind ENUM('x','y','z') DEFAULT 'x', flags SET('a','b','c'), code CHAR(4), "
                          "UNIQUE KEY by_name (name)) ENGINE=InnoDB");
  qvtest::RawExec(db, "CREATE TABLE " + d +
                          "books (id BIGINT PRIMARY KEY, author_id INT NOT NULL, "
                          "title VARCHAR(200) CHARACTER SET utf8mb4, published DATE NOT NULL DEFAULT '0000-00-00', "
                          "stamp TIMESTAMP NULL, pages MEDIUMINT UNSIGNED, cover LONGBLOB, "
                          "CONSTRAINT `sane pages` CHECK (pages < 100000 OR pages IS NULL), "
                          "KEY by_author (author_id), CONSTRAINT fk_books_author FOREIGN KEY (author_id) "
                          "REFERENCES authors (id)) ENGINE=InnoDB");
  qvtest::RawExec(db, "CREATE TABLE " + d +
                          "reviews (book_id BIGINT NOT NULL, n INT NOT NULL, "
                          "body MEDIUMTEXT CHARACTER SET utf8mb4, score FLOAT, PRIMARY KEY (book_id, n), "
                          "CONSTRAINT fk_reviews_book FOREIGN KEY (book_id) REFERENCES books (id) ON DELETE CASCADE) "
                          "ENGINE=InnoDB");
  qvtest::RawExec(db,
                  "INSERT INTO " + d +
                      "authors (name, bio, born, seen, avatar, rate, ratio, small, kind, flags, code) VALUES "
                      "('Zoë 😀 Ünïcødé', 'line\\nbreak \\' quote \\\\ back', '1970-01-01', '0000-00-00 00:00:00', "
                      "X'00FF0A0D275C', 12.345, 1e-300, -128, 'z', 'a,c', 'ab'), "
                      "('NULLs', NULL, '0000-00-00', NULL, NULL, NULL, NULL, NULL, NULL, '', NULL), "
                      "('日本語テキスト', REPEAT('ß', 5000), '2024-02-29', '2024-02-29 23:59:59', REPEAT(X'00', 3000), "
                      "-99999.999, 3.141592653589793, 127, 'y', 'a,b,c', 'wxyz')");
  qvtest::RawExec(db, "INSERT INTO " + d +
                          "books SELECT seq, 1 + seq % 3, CONCAT('Book ', seq, ' 📚'), "
                          "IF(seq % 7 = 0, '0000-00-00', DATE_ADD('2000-01-01', INTERVAL seq DAY)), "
                          "IF(seq % 5 = 0, NULL, FROM_UNIXTIME(1000000000 + seq)), seq * 3, "
                          "IF(seq % 4 = 0, NULL, UNHEX(SHA2(seq, 256))) FROM seq_1_to_2500");
  qvtest::RawExec(db, "INSERT INTO " + d +
                          "reviews SELECT b.id, s.seq, CONCAT('Review ', s.seq, ' — ', b.title), "
                          "s.seq / 4 FROM " +
                          d + "books b JOIN seq_1_to_2 s WHERE b.id % 3 = 0");
  qvtest::RawExec(db, "CREATE VIEW " + d + "v_books AS SELECT b.id, b.title, a.name FROM " + d + "books b JOIN " + d +
                          "authors a ON a.id = b.author_id WHERE b.id % 10 = 0");
  // Named so that the list of views gives it before the view it reads.
  qvtest::RawExec(db, "CREATE VIEW " + d + "a_top AS SELECT name, COUNT(*) AS n FROM " + d + "v_books GROUP BY name");
  MakeEveryTypeTable(db, d);
  MakeSpatialAndFullTextTables(db, d);
}

const std::vector<std::string> kMySQLTables = {"authors", "books", "reviews", "kinds", "shapes", "docs"};

// What the server says of a database's indexes and columns, one line per index column and
// per column: kind, key columns in order, prefix lengths and sort order; column types,
// nullability, defaults, collations.
std::string Structure(MYSQL* db, const std::string& database) {
  return Query(db,
               "SELECT TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, NON_UNIQUE, SUB_PART, INDEX_TYPE, "
               "COLLATION FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" +
                   database + "' ORDER BY 1, 2, 3") +
         Query(db,
               "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, COLLATION_NAME, EXTRA "
               "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                   database + "' ORDER BY 1, ORDINAL_POSITION");
}

// A MySQL database copied live and dumped then loaded: every table has the source's checksum
// and every view returns the source view's rows.
TEST_F(QvconvertServer, MySQLSourceCopiedAndDumpedKeepsEveryRowAndView) {
  qvtest::ScratchDatabase source("qvmysrc"), copied("qvmycopy"), dumped("qvmydump");
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  MakeMySQLSource(db, source.name());
  env_.Set("QV_SOURCE_PASSWORD", qvtest::Server().password);

  RunResult copy = Qvconvert("copy " + SourceUrl(source.name()) + " " + Url(copied.name()) +
                             " --chunk 700 --bulk 300 --jobs 2 --quiet");
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  const std::string script = TempDir() + "/mysql.sql";
  RunResult dump = Qvconvert("dump " + SourceUrl(source.name()) + " -o " + script + " --chunk 999 --quiet");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  RunResult load = Shell(Client(dumped.name()) + " < " + script);
  ASSERT_EQ(load.exitCode, 0) << load.err;

  const std::string expected = Checksums(db, source.name(), kMySQLTables);
  const std::string structure = Structure(db, source.name());
  const std::string checks =
      "SELECT TABLE_NAME, CONSTRAINT_NAME, CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS "
      "WHERE CONSTRAINT_SCHEMA = '";
  const std::string sourceChecks = Query(db, checks + source.name() + "' ORDER BY 1, 2");
  ASSERT_EQ(sourceChecks, "books|sane pages|`pages` < 100000 or `pages` is null|\nkinds|j|json_valid(`j`)|\n");
  ASSERT_NE(structure.find("sp_p|1|p|1|32|SPATIAL|"), std::string::npos) << structure;
  ASSERT_NE(structure.find("ft_both|2|body|1|NULL|FULLTEXT|"), std::string::npos) << structure;
  for (const std::string& database : {copied.name(), dumped.name()}) {
    SCOPED_TRACE(database);
    EXPECT_EQ(Checksums(db, database, kMySQLTables), expected);
    EXPECT_EQ(Structure(db, database), structure);
    EXPECT_EQ(Query(db, "SELECT id, ST_SRID(g), ST_AsText(g), ST_SRID(p) FROM `" + database +
                            "`.shapes WHERE id < 5 ORDER BY id"),
              "1|4326|POINT(10.125 -20.5)|0|\n2|NULL|NULL|3857|\n3|4326|POLYGON((0 0,1 0,1 1,0 0))|0|\n");
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM `" + database + "`.docs WHERE MATCH(title, body) AGAINST('wort7')"),
              "1|\n");
    for (const char* view : {"v_books", "a_top"}) {
      const std::string rows = Query(db, "SELECT * FROM `" + source.name() + "`." + view + " ORDER BY 1, 2");
      EXPECT_EQ(Query(db, "SELECT * FROM `" + database + "`." + view + " ORDER BY 1, 2"), rows) << view;
    }
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = '" +
                            database + "'"),
              "2|\n");
    // CHECK constraints: the table's own, and the json_valid check MariaDB gives a JSON column.
    EXPECT_EQ(Query(db, checks + database + "' ORDER BY 1, 2"), sourceChecks);
  }
  EXPECT_NE(Checksums(db, source.name(), kMySQLTables).find("books="), std::string::npos);
  // --tables takes part of a database: its keys to tables left out are dropped, its views stay behind.
  qvtest::ScratchDatabase part("qvmypart");
  RunResult some =
      Qvconvert("copy " + SourceUrl(source.name()) + " " + Url(part.name()) + " --tables books,authors --quiet");
  ASSERT_EQ(some.exitCode, 0) << some.err;
  EXPECT_EQ(Checksums(db, part.name(), {"authors", "books"}), Checksums(db, source.name(), {"authors", "books"}));
  RunResult missing = Qvconvert("dump " + SourceUrl(source.name()) + " -o " + TempDir() + "/n.sql --tables nope");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no table \"nope\""), std::string::npos) << missing.err;
  mysql_close(db);
}

// A source user granted SELECT but not SHOW VIEW (or SHOW VIEW without SELECT on a view) may
// not read some views: describe, copy and dump still carry every table and every view it can
// read, and name each view they leave out in a warning; with --strict that ends the run
// before the target is touched.
TEST_F(QvconvertServer, ViewsTheSourceUserMayNotReadAreLeftOutWithAWarning) {
  qvtest::ScratchDatabase source("qvnvsrc"), copied("qvnvcopy"), strict("qvnvstrict");
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  const std::string d = "`" + source.name() + "`.";
  for (const std::string& sql : {"CREATE TABLE " + d + "t (id INT PRIMARY KEY, name VARCHAR(10))",
                                 "INSERT INTO " + d + "t VALUES (1, 'a'), (2, 'b')",
                                 "CREATE VIEW " + d + "v_closed AS SELECT id FROM " + d + "t",
                                 "CREATE VIEW " + d + "v_noselect AS SELECT name FROM " + d + "t",
                                 "CREATE VIEW " + d + "v_open AS SELECT id, name FROM " + d + "t"})
    qvtest::RawExec(db, sql);
  const std::string user = "qvnoview" + std::to_string(getpid()), password = "pw-" + user;
  qvtest::RawExec(db, "DROP USER IF EXISTS '" + user + "'@'%'");
  qvtest::RawExec(db, "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
  qvtest::RawExec(db, "GRANT SELECT ON " + d + "t TO '" + user + "'@'%'");
  qvtest::RawExec(db, "GRANT SELECT ON " + d + "v_closed TO '" + user + "'@'%'");
  qvtest::RawExec(db, "GRANT SHOW VIEW ON " + d + "v_noselect TO '" + user + "'@'%'");
  qvtest::RawExec(db, "GRANT SELECT, SHOW VIEW ON " + d + "v_open TO '" + user + "'@'%'");
  const auto& server = qvtest::Server();
  const std::string from =
      "mysql://" + user + "@" + server.host + ":" + std::to_string(server.port) + "/" + source.name();
  env_.Set("QV_SOURCE_PASSWORD", password);

  auto expectLeftOut = [](const RunResult& run, const std::string& label) {
    for (const char* view : {"v_closed", "v_noselect"})
      EXPECT_EQ(Count(run.err, std::string("qvconvert: warning: view `") + view + "`: left out"), 1)
          << label << ": " << run.err;
    EXPECT_EQ(Count(run.err, "view `v_open`"), 0) << label << ": " << run.err;
  };
  RunResult describe = Qvconvert("describe " + from);
  EXPECT_EQ(describe.exitCode, 0) << describe.err;
  expectLeftOut(describe, "describe");
  EXPECT_NE(describe.out.find("\"name\": \"v_open\""), std::string::npos) << describe.out;
  EXPECT_EQ(describe.out.find("\"name\": \"v_closed\""), std::string::npos) << describe.out;

  RunResult copy = Qvconvert("copy " + from + " " + Url(copied.name()));
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  expectLeftOut(copy, "copy");
  EXPECT_EQ(Query(db, "SELECT id, name FROM `" + copied.name() + "`.v_open ORDER BY id"), "1|a|\n2|b|\n");
  EXPECT_EQ(Query(db,
                  "SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM information_schema.TABLES "
                  "WHERE TABLE_SCHEMA = '" +
                      copied.name() + "'"),
            "t,v_open|\n");

  const std::string script = TempDir() + "/noview.sql";
  RunResult dump = Qvconvert("dump " + from + " -o " + script);
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  expectLeftOut(dump, "dump");
  const std::string text = Shell("cat " + qvtest::ShellQuote(script)).out;
  EXPECT_NE(text.find("`v_open`"), std::string::npos);
  EXPECT_EQ(text.find("v_closed"), std::string::npos);

  RunResult refused = Qvconvert("copy " + from + " " + Url(strict.name()) + " --strict");
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  expectLeftOut(refused, "copy --strict");
  EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + strict.name() + "'"),
            "0|\n");

  env_.Set("QV_SOURCE_PASSWORD", server.password);
  qvtest::RawExec(db, "DROP USER '" + user + "'@'%'");
  mysql_close(db);
}

// Tables keyed by one integer column are read in key ranges side by side: sparse keys,
// negative ones and the ends of each integer type's range, and keys the ranges' estimate of
// rows misses (rows added after the server counted), all come out once, in key order. A dump
// read in ranges (small chunks) is byte for byte the dump of one read (a chunk larger than
// the tables), and the copy has the source's checksums.
TEST_F(QvconvertServer, KeyRangesReadEveryRowOnceInKeyOrder) {
  qvtest::ScratchDatabase source("qvrangesrc"), copied("qvrangecopy");
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  const std::string d = "`" + source.name() + "`.";
  qvtest::RawExec(db, "USE `" + source.name() + "`");
  qvtest::RawExec(db, "CREATE TABLE " + d + "sparse (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
  qvtest::RawExec(db, "INSERT INTO " + d +
                          "sparse SELECT CAST(seq * seq AS SIGNED) - 4000000, CONCAT('r', seq) FROM seq_1_to_3000");
  qvtest::RawExec(db, "INSERT INTO " + d + "sparse VALUES (-2147483648, 'lowest'), (2147483647, 'highest')");
  qvtest::RawExec(db, "CREATE TABLE " + d + "wide (id BIGINT UNSIGNED PRIMARY KEY, v INT) ENGINE=InnoDB");
  qvtest::RawExec(db, "INSERT INTO " + d + "wide SELECT seq * 6148914691236517, seq FROM seq_0_to_2999");
  qvtest::RawExec(db, "INSERT INTO " + d + "wide VALUES (18446744073709551615, -1), (18446744073709551614, -2)");
  qvtest::RawExec(db, "CREATE TABLE " + d + "tiny (id TINYINT PRIMARY KEY, v INT) ENGINE=InnoDB");
  qvtest::RawExec(db, "INSERT INTO " + d + "tiny SELECT CAST(seq AS SIGNED) - 128, seq FROM seq_0_to_255");
  // The server's estimate of rows says far fewer than there are: one range or a few hold
  // more than a chunk.
  qvtest::RawExec(db, "CREATE TABLE " + d + "grown (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
  qvtest::RawExec(db, "INSERT INTO " + d + "grown SELECT seq, seq FROM seq_1_to_400");
  qvtest::RawExec(db, "ANALYZE TABLE " + d + "grown");
  qvtest::RawExec(db, "INSERT INTO " + d + "grown SELECT seq, seq FROM seq_401_to_5000");
  const std::vector<std::string> tables = {"sparse", "wide", "tiny", "grown"};
  env_.Set("QV_SOURCE_PASSWORD", qvtest::Server().password);

  const std::string ranged = TempDir() + "/ranged.sql", whole = TempDir() + "/whole.sql";
  RunResult dump =
      Qvconvert("dump " + SourceUrl(source.name()) + " -o " + ranged + " --chunk 40 --bulk 100 --no-comments --quiet");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  dump = Qvconvert("dump " + SourceUrl(source.name()) + " -o " + whole +
                   " --chunk 100000 --bulk 100 --no-comments --quiet");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  const std::string rangedText = ReadBytes(ranged);
  EXPECT_EQ(rangedText.size(), ReadBytes(whole).size());
  EXPECT_TRUE(rangedText == ReadBytes(whole)) << "the dumps differ";
  EXPECT_NE(rangedText.find("(18446744073709551615,-1)"), std::string::npos);
  EXPECT_NE(rangedText.find("(-2147483648,'lowest')"), std::string::npos);

  // A user the server allows few connections reads with fewer readers, and the same rows.
  const std::string limitedPassword = "qv-limited-" + std::to_string(getpid());
  qvtest::RawExec(db, "DROP USER IF EXISTS 'qvlimited'@'%'");
  qvtest::RawExec(db,
                  "CREATE USER 'qvlimited'@'%' IDENTIFIED BY '" + limitedPassword + "' WITH MAX_USER_CONNECTIONS 3");
  qvtest::RawExec(db, "GRANT SELECT, SHOW VIEW ON `" + source.name() + "`.* TO 'qvlimited'@'%'");
  const auto& server = qvtest::Server();
  env_.Set("QV_SOURCE_PASSWORD", limitedPassword);
  const std::string limited = TempDir() + "/limited.sql";
  dump = Qvconvert("dump mysql://qvlimited@" + server.host + ":" + std::to_string(server.port) + "/" + source.name() +
                   " -o " + limited + " --chunk 40 --bulk 100 --no-comments --quiet");
  env_.Set("QV_SOURCE_PASSWORD", server.password);
  qvtest::RawExec(db, "DROP USER 'qvlimited'@'%'");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_TRUE(ReadBytes(limited) == rangedText) << "the dumps differ";

  RunResult copy =
      Qvconvert("copy " + SourceUrl(source.name()) + " " + Url(copied.name()) + " --chunk 40 --jobs 2 --quiet");
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(Checksums(db, copied.name(), tables), Checksums(db, source.name(), tables));
  for (const std::string& table : tables)
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM `" + copied.name() + "`." + table),
              Query(db, "SELECT COUNT(*) FROM " + d + table))
        << table;
  mysql_close(db);
}

// The repository the test was built from (the source file's path names it).
std::string RepoRoot() {
  const std::string self = __FILE__;
  return self.substr(0, self.rfind("/tests/tools/"));
}

// What the sqlite3 shell answers for a query, one line per row.
std::string SqliteQuery(const std::string& path, const std::string& sql) {
  return Shell("sqlite3 -separator '|' " + path + " \"" + sql + "\"").out;
}

// The example shop converted by dump loads without error, and its tables hold SQLite's rows:
// the counts, and sums over every kind of value (text as UTF-8 bytes, decimals, dates, BLOBs).
TEST_F(QvconvertServer, ExampleShopDumpLoadsWithTheSqliteRows) {
  const std::string shop = TempDir() + "/example-shop.sqlite";
  RunResult make = Shell(RepoRoot() + "/examples/make-shop.sh " + shop);
  ASSERT_EQ(make.exitCode, 0) << make.err;
  const std::string script = TempDir() + "/example-shop.sql";
  RunResult dump = Qvconvert("dump sqlite:" + shop + " -o " + script + " --quiet");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  qvtest::ScratchDatabase loaded("qvshop");
  RunResult load = Shell(Client(loaded.name()) + " < " + script);
  ASSERT_EQ(load.exitCode, 0) << load.err;

  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  mysql_set_character_set(db, "utf8mb4");
  const std::string d = "`" + loaded.name() + "`.";
  struct Check {
    const char* sqlite;
    std::string mysql;
  };
  const std::vector<Check> checks = {
      {"SELECT count(*), sum(length(CAST(name AS BLOB))), sum(length(CAST(email AS BLOB))), count(email), "
       "sum(length(CAST(city AS BLOB))), min(born), max(born), count(born), min(created_at), max(created_at), "
       "printf('%.2f', sum(credit)), count(credit), sum(length(avatar)), count(avatar), "
       "sum(unicode(substr(name, 1, 1))) FROM customers",
       "SELECT COUNT(*), SUM(LENGTH(name)), SUM(LENGTH(email)), COUNT(email), SUM(LENGTH(city)), MIN(born), "
       "MAX(born), COUNT(born), MIN(created_at), MAX(created_at), SUM(credit), COUNT(credit), SUM(LENGTH(avatar)), "
       "COUNT(avatar), SUM(ORD(CONVERT(LEFT(name, 1) USING utf32))) FROM " +
           d + "customers"},
      {"SELECT count(*), sum(length(CAST(title AS BLOB))), printf('%.2f', sum(price)), count(weight_kg), "
       "sum(length(image)), sum(in_stock), group_concat(hex(substr(image, 1, 2)), '') FROM products",
       "SELECT COUNT(*), SUM(LENGTH(title)), SUM(price), COUNT(weight_kg), SUM(LENGTH(image)), SUM(in_stock), "
       "GROUP_CONCAT(HEX(LEFT(image, 2)) ORDER BY sku SEPARATOR '') FROM " +
           d + "products"},
      {"SELECT count(*), sum(customer_id), min(placed_at), max(placed_at), count(shipped_on), max(shipped_on), "
       "sum(length(CAST(note AS BLOB))), count(note) FROM orders",
       "SELECT COUNT(*), SUM(customer_id), MIN(placed_at), MAX(placed_at), COUNT(shipped_on), MAX(shipped_on), "
       "SUM(LENGTH(note)), COUNT(note) FROM " +
           d + "orders"},
      {"SELECT count(*), sum(order_id * 10 + line_no), sum(quantity), printf('%.2f', sum(unit_price)), "
       "printf('%.3f', sum(discount)), count(discount) FROM order_lines",
       "SELECT COUNT(*), SUM(order_id * 10 + line_no), SUM(quantity), SUM(unit_price), SUM(discount), "
       "COUNT(discount) FROM " +
           d + "order_lines"},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(check.sqlite);
    const std::string expected = SqliteQuery(shop, check.sqlite);
    ASSERT_FALSE(expected.empty());
    // The shell separates columns and ends the row without a separator; Query ends each with one.
    EXPECT_EQ(Query(db, check.mysql), expected.substr(0, expected.size() - 1) + "|\n");
  }
  mysql_close(db);
}

// Every failure ends with exit 1 and one line naming it; a password never shows.
TEST_F(QvconvertServer, BadInputEndsWithOneClearLine) {
  qvtest::ScratchDatabase existing("qvexist");
  ASSERT_EQ(Qvconvert("copy sqlite:" + sqlite_ + " " + Url(existing.name()) + " --quiet").exitCode, 0);
  const auto& s = qvtest::Server();
  const std::string wrongPassword =
      "mysql://" + s.user + ":Sekr3t-wrong@" + s.host + ":" + std::to_string(s.port) + "/" + existing.name();
  struct Case {
    const char* what;
    std::string arguments;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"unknown scheme", "describe oracle://a@b/c", "unknown URL scheme \"oracle\""},
      {"missing file", "describe sqlite:" + TempDir() + "/missing.sqlite", "No such file or directory"},
      {"not a database", "describe sqlite:/etc/hostname", "cannot read sqlite:"},
      {"wrong password", "copy sqlite:" + sqlite_ + " " + wrongPassword, "Access denied"},
      {"unreachable host", "copy sqlite:" + sqlite_ + " mysql://u@127.0.0.1:1/db", "Can't connect"},
      {"unknown table", "dump sqlite:" + sqlite_ + " -o " + TempDir() + "/x.sql --tables customers,nope",
       "no table \"nope\""},
      {"existing table", "copy sqlite:" + sqlite_ + " " + Url(existing.name()), "already exists"},
      {"full disk", "dump sqlite:" + sqlite_ + " -o /dev/full", "disk is full"},
      {"bad port", "copy sqlite:" + sqlite_ + " mysql://u@h:99999/db", "bad port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = Qvconvert(c.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("qvconvert: ", 0), 0u) << run.err;
    // One line for the failure; a password in a URL adds its own warning line before it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n') - Count(run.err, "qvconvert: warning: "), 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Sekr3t"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(s.password), std::string::npos);
  }
  // A failed dump leaves no script behind.
  EXPECT_FALSE(std::ifstream(TempDir() + "/x.sql").good());
  // The existing table was not touched: it still has its rows.
  MYSQL* db = qvtest::ConnectRaw();
  EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM `" + existing.name() + "`.orders"), "2000|\n");
  mysql_close(db);
  // With --overwrite the same copy replaces the tables.
  EXPECT_EQ(Qvconvert("copy sqlite:" + sqlite_ + " " + Url(existing.name()) + " --overwrite").exitCode, 0);
}

TEST_F(QvconvertServer, UsageErrorsExitWithTwo) {
  for (const std::string& arguments :
       {std::string(""), std::string("frobnicate"), "copy sqlite:" + sqlite_, "dump sqlite:" + sqlite_,
        "dump sqlite:" + sqlite_ + " -o f --lf mac", "copy sqlite:" + sqlite_ + " sqlite:x",
        std::string("describe sqlite:x --bogus")}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Qvconvert(arguments).exitCode, 2);
  }
}

}  // namespace
