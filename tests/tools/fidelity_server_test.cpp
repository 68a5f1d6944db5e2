// A MySQL database with every MariaDB 10.11 column type at its edges and every kind of object
// and table option, copied live and dumped then loaded with the mariadb client: both targets
// equal the source in their rows (CHECKSUM TABLE), their tables (SHOW CREATE TABLE) and the
// definitions of views, triggers, routines, events and sequences (information_schema). Also
// what a copy leaves out on request (--skip-*), refuses (--strict), cannot keep (definers the
// target user may not name) and never carries (the change tracking's own table and triggers).
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "mysql/reserved_words.h"
#include "tests/support/files.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"

namespace {

using qvtest::Client;
using qvtest::Column;
using qvtest::NoWarningButTheBarrierWait;
using qvtest::Query;
using qvtest::Qvconvert;
using qvtest::QvconvertBinary;
using qvtest::ReadBytes;
using qvtest::Replaced;
using qvtest::RunResult;
using qvtest::Shell;
using qvtest::TempDir;
using qvtest::Url;

// The fixture: loaded with the mariadb client, which reads the DELIMITER lines.
const char kFixture[] = R"SQL(
SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES';
SET SESSION time_zone = '+00:00';
CREATE SEQUENCE seq_orders START WITH 100 INCREMENT BY 5 MINVALUE 1 MAXVALUE 1000000 CACHE 10 CYCLE;
CREATE SEQUENCE `seq plain`;
CREATE TABLE kinds (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  ti TINYINT, tiu TINYINT UNSIGNED, si SMALLINT, siu SMALLINT UNSIGNED ZEROFILL, mi MEDIUMINT, miu MEDIUMINT UNSIGNED,
  i INT, iu INT UNSIGNED, bi BIGINT, biu BIGINT UNSIGNED,
  f FLOAT, f104 FLOAT(10,4), d DOUBLE, d206 DOUBLE(20,6), dec65 DECIMAL(65,30), dec0 DECIMAL(10,0) UNSIGNED,
  b1 BIT(1), b64 BIT(64), bo BOOLEAN,
  dt DATE, tm TIME(6), dtm DATETIME(6), ts TIMESTAMP(6) NULL, y YEAR,
  c CHAR(10), vc VARCHAR(500), bn BINARY(8), vb VARBINARY(300),
  tt TINYTEXT, tx TEXT, mt MEDIUMTEXT, lt LONGTEXT, tb TINYBLOB, bl BLOB, mb MEDIUMBLOB, lb LONGBLOB,
  e ENUM('', 'a', 'b c', 'd''e'), s SET('x', 'y', 'z'), j JSON,
  i6 INET6, u UUID, i4 INET4,
  g GEOMETRY, pt POINT, poly POLYGON,
  l1 VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_german1_ci,
  vc_bin VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin
) ENGINE=InnoDB AUTO_INCREMENT=500 COMMENT='every type';
INSERT INTO kinds VALUES
 (0, -128, 255, -32768, 65535, -8388608, 16777215, -2147483648, 4294967295, -9223372036854775808, 18446744073709551615,
  3.40282e38, 999999.9999, -1.7976931348623157e308, 99999999999999.999999,
  -99999999999999999999999999999999999.999999999999999999999999999999, 9999999999,
  b'1', b'1111111111111111111111111111111111111111111111111111111111111111', TRUE,
  '0000-00-00', '-838:59:59.000000', '0000-00-00 00:00:00.000000', '1970-01-01 00:00:01.000000', 1901,
  'ab', 'it''s \\ "q" \n', X'0001020300FF0A0D', X'',
  'tiny', 'text 😀 ü', REPEAT('m', 70000), REPEAT('ł', 100000), X'00', X'FF00', REPEAT(X'A5', 70000), X'',
  'd''e', 'x,z', '{"k": "v 😀", "n": [1, 2.5, null]}',
  '2001:db8::1', '123e4567-e89b-12d3-a456-426614174000', '192.168.0.1',
  ST_GeomFromText('POINT(10.125 -20.5)', 4326), ST_GeomFromText('POINT(1 2)'),
  ST_GeomFromText('POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2,1 1))'), 'Ünï', 'Case'),
 (1, 127, 0, 32767, 0, 8388607, 0, 2147483647, 0, 9223372036854775807, 0,
  -1.17549435e-38, -999999.9999, 5e-324, -0.000001, 0.000000000000000000000000000001, 0,
  b'0', b'0', FALSE,
  '9999-12-31', '838:59:59.999999', '9999-12-31 23:59:59.999999', '2038-01-19 03:14:07.999999', 2155,
  '', '', X'FFFFFFFFFFFFFFFF', X'00',
  '', '', '', '', '', '', '', '',
  '', '', '[]', '::', '00000000-0000-0000-0000-000000000000', '0.0.0.0',
  ST_GeomFromText('GEOMETRYCOLLECTION EMPTY'), ST_GeomFromText('POINT(-1.5 1e300)'), NULL, '', ''),
 (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
-- Every byte in a BLOB, every magnitude of FLOAT and DOUBLE.
INSERT INTO kinds (id, lb, f, d, f104) SELECT 3, UNHEX(GROUP_CONCAT(LPAD(HEX(seq), 2, '0') ORDER BY seq SEPARATOR '')),
  1.5, 0.1, 0.0001 FROM seq_0_to_255;
INSERT INTO kinds (f, d, f104) SELECT (seq * 7919 % 10007) / 3.7 * POW(10, CAST(seq % 60 AS SIGNED) - 30),
  1 / (seq + 0.5e0) * POW(10, CAST(seq % 600 AS SIGNED) - 300), (seq * 7919 % 10007) * 97.1234 FROM seq_1_to_300;

-- The rest of the types: every spatial kind, times without fractions, more character sets.
CREATE TABLE kinds2 (
  id INT NOT NULL PRIMARY KEY, t0 TIME, dt0 DATETIME, ts0 TIMESTAMP NOT NULL DEFAULT '2000-01-01 00:00:00',
  ls LINESTRING, mp MULTIPOINT, mls MULTILINESTRING, mpoly MULTIPOLYGON, gc GEOMETRYCOLLECTION,
  mz MEDIUMINT(7) ZEROFILL, c_ascii CHAR(3) CHARACTER SET ascii, vc_ucs2 VARCHAR(10) CHARACTER SET ucs2,
  nat NATIONAL VARCHAR(5), e1 ENUM('x') NOT NULL DEFAULT 'x', s4 SET('a', 'b', 'c', 'd'), bo2 BOOL NOT NULL DEFAULT TRUE
) ENGINE=InnoDB;
INSERT INTO kinds2 VALUES
 (1, '-838:59:59', '1000-01-01 00:00:00', '1970-01-01 00:00:01', ST_GeomFromText('LINESTRING(0 0,1 1,2 3.25)'),
  ST_GeomFromText('MULTIPOINT(1 1,2 2)'), ST_GeomFromText('MULTILINESTRING((0 0,1 1),(2 2,3 3))'),
  ST_GeomFromText('MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))'),
  ST_GeomFromText('GEOMETRYCOLLECTION(POINT(1 1),LINESTRING(0 0,1 1))'), 1, 'abc', 'Ωμέγα', 'ñ', 'x', 'a,b,c,d', FALSE),
 (2, '838:59:59', '9999-12-31 23:59:59', '2038-01-19 03:14:07', NULL, NULL, NULL, NULL,
  ST_GeomFromText('GEOMETRYCOLLECTION EMPTY'), 9999999, '', '', '', 'x', '', TRUE),
 (3, '00:00:00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', NULL, NULL, NULL, NULL, NULL, 0, NULL, NULL, NULL,
  'x', NULL, TRUE);

CREATE TABLE features (
  id INT NOT NULL AUTO_INCREMENT,
  secret VARCHAR(20) INVISIBLE DEFAULT 'hidden',
  a INT NOT NULL DEFAULT 1 COMMENT 'column comment, with ''quotes''',
  b INT AS (a * 2) VIRTUAL,
  c VARCHAR(30) AS (CONCAT('x', a)) STORED,
  due DATE DEFAULT (CURRENT_DATE + INTERVAL 7 DAY),
  uid CHAR(36) DEFAULT (UUID()),
  calc INT DEFAULT (1+2*3),
  r DOUBLE DEFAULT (rand()),
  bits BIT(8) DEFAULT b'101',
  bits2 BIT(3) NOT NULL DEFAULT b'0',
  changed TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  changed6 DATETIME(6) DEFAULT CURRENT_TIMESTAMP(6) ON UPDATE CURRENT_TIMESTAMP(6),
  nextid BIGINT DEFAULT (NEXT VALUE FOR seq_orders),
  zero_date DATE NOT NULL DEFAULT '0000-00-00',
  PRIMARY KEY (id),
  KEY by_a (a) COMMENT 'index comment',
  KEY by_c (c) IGNORED,
  UNIQUE KEY by_uid (uid),
  CONSTRAINT chk_a CHECK (a >= 0)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci ROW_FORMAT=DYNAMIC COMMENT='table comment';
INSERT INTO features (id, secret, a, changed, changed6) VALUES (0, 'zero key', 0, '2024-01-01 12:00:00', '2024-01-01 12:00:00.5');
INSERT INTO features (a, changed) SELECT seq, FROM_UNIXTIME(1700000000 + seq) FROM seq_1_to_50;

CREATE TABLE parts (id INT NOT NULL, y INT NOT NULL, note VARCHAR(20), PRIMARY KEY (id, y))
  ENGINE=InnoDB PARTITION BY RANGE (y) (PARTITION p_old VALUES LESS THAN (2000), PARTITION p_new VALUES LESS THAN MAXVALUE);
INSERT INTO parts SELECT seq, 1990 + seq % 20, CONCAT('n', seq) FROM seq_1_to_40;
CREATE TABLE aria_t (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=Aria ROW_FORMAT=PAGE;
INSERT INTO aria_t VALUES (1, 'a'), (2, 'b');
CREATE TABLE my_t (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=MyISAM CHECKSUM=1 DEFAULT CHARSET=latin1;
INSERT INTO my_t VALUES (1, 'ä');
CREATE TABLE versioned (id INT PRIMARY KEY, v VARCHAR(10)) WITH SYSTEM VERSIONING;
INSERT INTO versioned VALUES (1, 'one'), (2, 'two');
UPDATE versioned SET v = 'TWO' WHERE id = 2;
CREATE TABLE parent (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB;
CREATE TABLE child (id INT PRIMARY KEY, parent_id INT, KEY (parent_id),
  CONSTRAINT fk_child FOREIGN KEY (parent_id) REFERENCES parent (id) ON DELETE CASCADE ON UPDATE SET NULL) ENGINE=InnoDB;
INSERT INTO parent VALUES (1, 'p1'), (2, 'p2');
INSERT INTO child VALUES (10, 1), (11, 2), (12, NULL);
CREATE TABLE `select` (`from` INT PRIMARY KEY, `my col` VARCHAR(5));
INSERT INTO `select` VALUES (1, 'x');
CREATE TABLE log_t (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(100)) ENGINE=InnoDB;

DELIMITER ;;
CREATE FUNCTION f_double(x INT) RETURNS INT DETERMINISTIC COMMENT 'doubles' RETURN x * 2;;
SET SESSION sql_mode = 'PIPES_AS_CONCAT';;
CREATE FUNCTION f_pipes() RETURNS VARCHAR(10) DETERMINISTIC RETURN 'a' || 'b';;
SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES';;
SET SESSION collation_connection = 'latin1_german2_ci';;
CREATE FUNCTION f_coll() RETURNS INT DETERMINISTIC RETURN 'ä' = 'ae';;
SET SESSION collation_connection = 'utf8mb4_general_ci';;
CREATE PROCEDURE p_count(OUT n INT)
  SQL SECURITY INVOKER
BEGIN
  DECLARE k INT DEFAULT 0;
  SELECT COUNT(*) INTO k FROM features;
  SET n = k; -- a comment; with a semicolon
END;;
CREATE TRIGGER trg_features_bi BEFORE INSERT ON features FOR EACH ROW SET NEW.a = NEW.a + 100;;
CREATE TRIGGER trg_parent_ai AFTER INSERT ON parent FOR EACH ROW
BEGIN
  INSERT INTO log_t (what) VALUES (CONCAT('parent ', NEW.id));
END;;
CREATE TRIGGER trg_parent_ai2 AFTER INSERT ON parent FOR EACH ROW FOLLOWS trg_parent_ai
  INSERT INTO log_t (what) VALUES ('second');;
CREATE EVENT ev_cleanup ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' ON COMPLETION PRESERVE DISABLE
  COMMENT 'event comment' DO BEGIN DELETE FROM log_t WHERE id < 0; END;;
DELIMITER ;
CREATE ALGORITHM=MERGE SQL SECURITY INVOKER VIEW v_merge AS SELECT id, a FROM features WHERE a > 0 WITH CASCADED CHECK OPTION;
CREATE ALGORITHM=TEMPTABLE VIEW v_calls AS SELECT f_double(a) AS d, f_pipes() AS p FROM features;
CREATE VIEW a_on_view AS SELECT COUNT(*) AS n FROM v_merge;
)SQL";

// Tables whose CHECKSUM TABLE the server itself does not reproduce for an equal copy (an
// INSERT ... SELECT into CREATE TABLE ... LIKE gives another checksum for `features`, with its
// BIT, invisible, generated and expression-default columns): compared row by row, every
// column as hex. A system-versioned table: its current rows (its history stays behind).
const char* const kRowByRow[][2] = {
    {"features",
     "SELECT id, HEX(secret), a, b, c, due, uid, calc, HEX(r), HEX(bits), HEX(bits2), changed, changed6, nextid, "
     "zero_date FROM `%s`.features ORDER BY id"},
    {"versioned", "SELECT id, v FROM `%s`.versioned ORDER BY id"},
};

// Everything of a database that a copy must keep, as one text; its own name written DB.
std::string Describe(MYSQL* db, const std::string& database) {
  // The text is built in sections with fixed headings, and its queries over several objects sort
  // their rows, so two databases with equal content give equal text and a plain string comparison
  // decides. Columns that differ between equal objects, such as creation times, are not selected.
  // Query ends each field with "|" and each row with a newline.
  std::string text;
  const std::string in = "'" + database + "'";
  // Views and sequences also have rows in information_schema.TABLES. The type filter keeps them
  // out here, because they get sections of their own below; a system-versioned table has its own
  // type and must be named beside BASE TABLE.
  for (const std::string& table :
       Column(db, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + in +
                      " AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED') ORDER BY 1")) {
    // SHOW CREATE TABLE prints the next AUTO_INCREMENT value as well, so a target whose counter
    // stands elsewhere differs here even when its columns and rows are equal.
    text += "== table " + table + "\n" + Query(db, "SHOW CREATE TABLE `" + database + "`.`" + table + "`");
    std::string rows;
    // The table name picks the query, and the "%s" in it becomes the database name. For a table
    // that is not in kRowByRow, rows stays empty.
    for (const auto& special : kRowByRow)
      if (table == special[0]) rows = Query(db, Replaced(special[1], "%s", database));
    // Empty rows mean that no special query applied, or that it returned nothing; the checksum
    // then stands in. CHECKSUM TABLE prints the table as "database.table", so the database part
    // becomes "DB." to make source and target comparable.
    if (rows.empty())
      rows = Replaced(Query(db, "CHECKSUM TABLE `" + database + "`.`" + table + "`"), database + ".", "DB.");
    text += rows;
  }
  // The definition alone would not show how far a sequence has run. Selecting from the sequence
  // returns its stored state without drawing a value, so describing a database does not change it.
  for (const std::string& sequence :
       Column(db, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + in +
                      " AND TABLE_TYPE = 'SEQUENCE' ORDER BY 1"))
    text += "== sequence " + sequence + "\n" + Query(db, "SHOW CREATE SEQUENCE `" + database + "`.`" + sequence + "`") +
            Query(db, "SELECT * FROM `" + database + "`.`" + sequence + "`");
  text += "== views\n" +
          Query(db,
                "SELECT TABLE_NAME, VIEW_DEFINITION, CHECK_OPTION, IS_UPDATABLE, DEFINER, "
                "SECURITY_TYPE, ALGORITHM, COLLATION_CONNECTION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = " +
                    in + " ORDER BY 1");
  // ACTION_ORDER records the place of a trigger among those with the same table, event and timing.
  // It catches a copy that loses the FOLLOWS of trg_parent_ai2, which the statement text does not
  // show.
  text += "== triggers\n" + Query(db,
                                  "SELECT TRIGGER_NAME, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, ACTION_ORDER, "
                                  "ACTION_STATEMENT, ACTION_TIMING, SQL_MODE, DEFINER, COLLATION_CONNECTION FROM "
                                  "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " +
                                      in + " ORDER BY 1");
  // SQL_MODE and COLLATION_CONNECTION are stored with a routine when it is created and govern how
  // its body runs. f_pipes and f_coll have ordinary bodies whose results depend on them, so
  // comparing the bodies would not be enough.
  text +=
      "== routines\n" + Query(db,
                              "SELECT ROUTINE_NAME, ROUTINE_TYPE, DTD_IDENTIFIER, ROUTINE_DEFINITION, "
                              "IS_DETERMINISTIC, SQL_DATA_ACCESS, SECURITY_TYPE, SQL_MODE, ROUTINE_COMMENT, "
                              "DEFINER, COLLATION_CONNECTION FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " +
                                  in + " ORDER BY 1");
  // The return value of a function is listed here too, at position 0, which is why the position is
  // the second sort key after the routine's name.
  text += "== parameters\n" + Query(db,
                                    "SELECT SPECIFIC_NAME, ORDINAL_POSITION, PARAMETER_MODE, PARAMETER_NAME, "
                                    "DTD_IDENTIFIER FROM information_schema.PARAMETERS WHERE SPECIFIC_SCHEMA = " +
                                        in + " ORDER BY 1, 2");
  text +=
      "== events\n" + Query(db,
                            "SELECT EVENT_NAME, DEFINER, TIME_ZONE, EVENT_DEFINITION, EVENT_TYPE, EXECUTE_AT, "
                            "INTERVAL_VALUE, INTERVAL_FIELD, SQL_MODE, STARTS, ENDS, STATUS, ON_COMPLETION, "
                            "EVENT_COMMENT, COLLATION_CONNECTION FROM information_schema.EVENTS WHERE EVENT_SCHEMA = " +
                                in + " ORDER BY 1");
  // A view's definition names its database.
  return Replaced(text, "`" + database + "`", "DB");
}

// Shared ground for the tests below: passwords in the environment for the programs they start, one
// direct connection for looking at the results, and a builder for the large source database. Tests
// that need just a small table or an SQLite file make their own source and leave MakeSource out.
class Fidelity : public ::testing::Test {
 protected:
  // Restored after each test: the tests after it do not inherit its passwords.
  qvtest::ScopedEnvironment env_;
  void SetUp() override {
    // This comes before the connection, since nothing after it makes sense without a server.
    QV_REQUIRE_SERVER();
    // The mariadb client takes its password from MYSQL_PWD, which keeps it off the command lines
    // that Shell runs. The two QV_ variables are separate so that a test can give the target
    // another user, as the definer test does.
    env_.Set("MYSQL_PWD", qvtest::Server().password);
    env_.Set("QV_SOURCE_PASSWORD", qvtest::Server().password);
    env_.Set("QV_TARGET_PASSWORD", qvtest::Server().password);
    db_ = qvtest::ConnectRaw();
    // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, so the
    // tests may use db_ without checking it while TearDown may not.
    ASSERT_NE(db_, nullptr);
  }
  void TearDown() override {
    // db_ is still null when SetUp ended before or at the connection.
    if (db_) mysql_close(db_);
  }
  // Builds the fixture in `database`.
  void MakeSource(const std::string& database) {
    // Tests share this path, and the file is written anew on each call.
    const std::string script = TempDir() + "/fixture.sql";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the client below opens it; a named stream would still hold unwritten text at
    // that point.
    std::ofstream(script) << kFixture;
    RunResult load = Shell(Client(database) + " < " + script);
    // ASSERT_EQ returns from the function it stands in, which therefore has to return void.
    ASSERT_EQ(load.exitCode, 0) << load.err;
  }
  // Opened in SetUp and closed in TearDown, so it belongs to one test. Statements on it name the
  // database of their tables; the keyword probe is the exception and selects a database first.
  MYSQL* db_ = nullptr;
};

// The source is described once, before the tool runs, and both targets are held against that one
// text. Steps that change a target come after its comparison.
TEST_F(Fidelity, CopyAndDumpCarryEveryTypeObjectAndOption) {
  qvtest::ScratchDatabase source("qvfsrc"), copied("qvfcopy"), dumped("qvfdump");
  MakeSource(source.name());
  // AUTO_INCREMENT=1011 in the list below comes from table kinds. Its last INSERT ... SELECT adds
  // 300 rows, and the server, not knowing the number beforehand, reserves ids in doubling blocks:
  // 1 + 2 + 4 + ... + 256 = 511. The counter starts at 500 and so ends at 500 + 511 = 1011, not at
  // 800. A target has to be given this value, as its rows alone would not lead to it.
  const std::string expected = Describe(db_, source.name());
  // The fixture is what it says.
  for (const char* part : {"INVISIBLE",
                           "GENERATED ALWAYS AS (`a` * 2) VIRTUAL",
                           "DEFAULT (curdate() + interval 7 day)",
                           "DEFAULT uuid()",
                           "DEFAULT (1 + 2 * 3)",
                           "DEFAULT rand()",
                           "DEFAULT b'101'",
                           "ON UPDATE current_timestamp(6)",
                           "IGNORED",
                           "COMMENT 'index comment'",
                           "PARTITION BY RANGE",
                           "WITH SYSTEM VERSIONING",
                           "ENGINE=Aria",
                           "ROW_FORMAT=PAGE",
                           "CHECKSUM=1",
                           "AUTO_INCREMENT=1011",
                           "nextval(DB.`seq_orders`)",
                           "CONSTRAINT `fk_child`",
                           "CONSTRAINT `chk_a` CHECK",
                           "PIPES_AS_CONCAT",
                           "|TEMPTABLE|",
                           "|INVOKER|"})
    EXPECT_NE(expected.find(part), std::string::npos) << part;

  // The copy and the dump run with different --chunk and --bulk values, and the copy with several
  // jobs. Both results must equal the same description, so neither the sizes nor the parallel work
  // may show in the target.
  RunResult copy = Qvconvert("copy " + Url(source.name()) + " " + Url(copied.name()) + " --chunk 50 --bulk 7 --jobs 3");
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  const std::string script = TempDir() + "/fidelity.sql";
  RunResult dump = Qvconvert("dump " + Url(source.name()) + " -o " + script + " --chunk 60 --bulk 9");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  // The script goes through the real client, because its DELIMITER lines are commands of the
  // client that the server would refuse.
  RunResult load = Shell(Client(dumped.name()) + " < " + script);
  ASSERT_EQ(load.exitCode, 0) << load.err;

  // Both runs read the same source, so the same warnings are expected of each. SCOPED_TRACE adds
  // the run's name to a failure inside the loop.
  for (const auto& [name, result] : {std::pair{"copy", copy}, std::pair{"dump", dump}}) {
    SCOPED_TRACE(name);
    // The one thing left out is said, once, and counted, beside the two tables whose engines
    // have no transactions (their rows may be from other moments).
    EXPECT_NE(result.err.find("qvconvert: warning: table `versioned`: its history rows are left out"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("qvconvert: warning: aria_t: engine Aria has no transactions"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("qvconvert: warning: my_t: engine MyISAM has no transactions"), std::string::npos)
        << result.err;
    // Whether the read barrier has to wait depends on what else the server is doing, so its
    // warning may or may not appear. The total is 3 for versioned, aria_t and my_t, and 4 with the
    // wait.
    const bool waited = result.err.find("the read barrier waited too long") != std::string::npos;
    // The comma and space before the number and the newline after it pin the whole number: ", 3
    // warnings" does not match a summary that says 13.
    EXPECT_NE(result.err.find(waited ? ", 4 warnings\n" : ", 3 warnings\n"), std::string::npos) << result.err;
  }
  for (const std::string& database : {copied.name(), dumped.name()}) {
    SCOPED_TRACE(database);
    // This has to be the first check on a target. The INSERT below adds rows to parent and log_t,
    // and NEXTVAL moves the sequence, so a description taken later would differ from the source's.
    // The next check also covers f_coll: 'ä' = 'ae' is true under latin1_german2_ci, the collation
    // it was created with, and gives the 1.
    EXPECT_EQ(Describe(db_, database), expected);
    // The routine keeps its mode: || concatenates.
    EXPECT_EQ(Query(db_, "SELECT `" + database + "`.f_pipes(), `" + database + "`.f_coll()"), "ab|1|\n");
    // Reading v_calls runs f_double and f_pipes through the view, so it fails if either is absent
    // from the target. The aggregates make the result independent of row order.
    EXPECT_EQ(Query(db_, "SELECT COUNT(*), MIN(d), MAX(p) FROM `" + database + "`.v_calls"),
              Query(db_, "SELECT COUNT(*), MIN(d), MAX(p) FROM `" + source.name() + "`.v_calls"));
    // The triggers act on rows written after the copy.
    Query(db_, "INSERT INTO `" + database + "`.parent VALUES (3, 'p3')");
    // The order of the two rows shows that trg_parent_ai2 still follows trg_parent_ai. That there
    // are just two shows more: the copied parents 1 and 2 left no log rows, so the triggers did
    // not fire while the tool wrote its data.
    EXPECT_EQ(Query(db_, "SELECT what FROM `" + database + "`.log_t ORDER BY id"), "parent 3|\nsecond|\n");
    // The sequence goes on where the source's would.
    EXPECT_EQ(Query(db_, "SELECT NEXTVAL(`" + database + "`.seq_orders)"),
              Query(db_, "SELECT next_not_cached_value FROM `" + source.name() + "`.seq_orders"));
  }
  // A script creates routines, triggers and events between DELIMITER lines.
  const std::string text = ReadBytes(script);
  // The body of p_count holds semicolons, even one in a comment. With the usual delimiter the
  // client would cut the CREATE statement at the first of them.
  EXPECT_NE(text.find("DELIMITER ;;"), std::string::npos);
  // The mode in force at CREATE is the one stored with the routine, so the script has to switch to
  // it first. It keeps the session's own mode in a user variable so that it can be put back.
  EXPECT_NE(text.find("SET @qv_saved_sql_mode = @@sql_mode, sql_mode = 'PIPES_AS_CONCAT';"), std::string::npos);
}

// --skip-* leaves those objects out; a view that calls a function left out then makes the
// target refuse it, and the run ends with exit 1 naming that view, after everything else is in.
TEST_F(Fidelity, SkippedObjectsAndTheObjectsTheTargetRefuses) {
  qvtest::ScratchDatabase source("qvfsrc"), copied("qvfcopy");
  MakeSource(source.name());
  RunResult copy = Qvconvert("copy " + Url(source.name()) + " " + Url(copied.name()) +
                             " --skip-triggers --skip-routines --skip-events --quiet");
  // EXPECT rather than ASSERT: a failed exit code still lets the checks below show what arrived.
  EXPECT_EQ(copy.exitCode, 1) << copy.err;
  // v_calls is the one view that uses stored functions. With --skip-routines the target has
  // neither f_double nor f_pipes and refuses to create it.
  EXPECT_NE(copy.err.find("the target refused 1 object(s)"), std::string::npos) << copy.err;
  EXPECT_NE(copy.err.find("view `v_calls` ("), std::string::npos) << copy.err;
  const std::string in = "'" + copied.name() + "'";
  EXPECT_EQ(Query(db_, "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " + in), "0|\n");
  EXPECT_EQ(Query(db_, "SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " + in), "0|\n");
  EXPECT_EQ(Query(db_, "SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = " + in), "0|\n");
  // a_on_view selects from v_merge but sorts before it by name. Finding both shows that the
  // refusal of v_calls did not cost the other views, and that creating views in plain name order
  // would not do.
  EXPECT_EQ(
      Query(db_, "SELECT GROUP_CONCAT(TABLE_NAME ORDER BY 1) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = " + in),
      "a_on_view,v_merge|\n");
  // The fixture gives features 51 rows: the one with id 0 and 50 from seq_1_to_50. All are here
  // although the run ended with exit 1.
  EXPECT_EQ(Query(db_, "SELECT COUNT(*) FROM `" + copied.name() + "`.features"), "51|\n");
  // A script leaves them out alike.
  const std::string skipped = TempDir() + "/skipped.sql";
  RunResult dumpSkipping = Qvconvert("dump " + Url(source.name()) + " -o " + skipped +
                                     " --skip-triggers --skip-routines --skip-events --quiet");
  // Here v_calls does no harm: a dump writes the statement to a file and no target is there to
  // refuse it, so the exit code is 0.
  ASSERT_EQ(dumpSkipping.exitCode, 0) << dumpSkipping.err;
  // The blanks around each keyword keep the search to the word as it stands in a statement, not as
  // part of a longer name.
  for (const char* kind : {" TRIGGER ", " FUNCTION ", " PROCEDURE ", " EVENT "})
    EXPECT_EQ(ReadBytes(skipped).find(kind), std::string::npos) << kind;
  EXPECT_NE(ReadBytes(skipped).find(" VIEW `v_merge`"), std::string::npos);

  // An object the target holds already stops the copy before anything is written; --overwrite
  // drops it and makes the source's.
  qvtest::ScratchDatabase taken("qvftaken");
  // The view has the name of one in the source but another definition, so that the checks can tell
  // which of the two is in place.
  qvtest::RawExec(db_, "CREATE VIEW `" + taken.name() + "`.v_merge AS SELECT 1 AS one");
  RunResult again = Qvconvert("copy " + Url(source.name()) + " " + Url(taken.name()) + " --quiet");
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("view `v_merge` already exists in the target (--overwrite"), std::string::npos) << again.err;
  // information_schema.TABLES lists views too, so the count of 1 is the view made above. Not one
  // table was created before the run stopped.
  EXPECT_EQ(Query(db_, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + taken.name() + "'"),
            "1|\n");
  RunResult overwrite = Qvconvert("copy " + Url(source.name()) + " " + Url(taken.name()) + " --quiet --overwrite");
  EXPECT_EQ(overwrite.exitCode, 0) << overwrite.err;
  // The source's view was created with ALGORITHM=MERGE, while the one made above names no
  // algorithm and is listed as UNDEFINED. MERGE therefore proves that it was replaced, not just
  // kept.
  EXPECT_EQ(Query(db_, "SELECT ALGORITHM FROM information_schema.VIEWS WHERE TABLE_SCHEMA = '" + taken.name() +
                           "' AND TABLE_NAME = 'v_merge'"),
            "MERGE|\n");

  // --strict: a warning of the description (--tables leaves the database's objects out) ends
  // the run before the target is touched; a script is not left behind.
  qvtest::ScratchDatabase untouched("qvfnone");
  // Without --strict, leaving the views out is no more than a warning. Here the same warning turns
  // into exit 1.
  RunResult strict = Qvconvert("copy " + Url(source.name()) + " " + Url(untouched.name()) + " --tables kinds --strict");
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("qvconvert: warning: view `v_merge`: left out"), std::string::npos) << strict.err;
  EXPECT_NE(strict.err.find("--strict"), std::string::npos) << strict.err;
  EXPECT_EQ(
      Query(db_, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + untouched.name() + "'"),
      "0|\n");
  const std::string script = TempDir() + "/strict.sql";
  // child is taken without parent, so the table its foreign key points to is not in the script.
  // The key has to be left out, and that is the warning which --strict acts on.
  RunResult dump = Qvconvert("dump " + Url(source.name()) + " -o " + script + " --tables kinds,child --strict");
  EXPECT_EQ(dump.exitCode, 1);
  EXPECT_NE(dump.err.find("foreign key `fk_child` of table `child`: left out"), std::string::npos) << dump.err;
  // access returns 0 for a file that exists, so any other value means that no script is there.
  EXPECT_NE(access(script.c_str(), F_OK), 0);
}

// A target user that may not name other definers gets the objects as its own, with one
// warning per object; the objects work.
TEST_F(Fidelity, DefinersTheTargetUserMayNotNameBecomeItsOwn) {
  qvtest::ScratchDatabase source("qvfsrc"), copied("qvfcopy");
  MakeSource(source.name());
  // The process id keeps test runs at the same time on one server from using the same account.
  const std::string user = "qvfid" + std::to_string(getpid());
  const std::string password = "pw-" + std::to_string(getpid());
  // An account left by an earlier run with the same process id would make CREATE USER fail.
  Query(db_, "DROP USER IF EXISTS '" + user + "'@'%'");
  qvtest::RawExec(db_, "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
  // The rights cover the one target database and nothing global. Naming another account as definer
  // needs a global privilege, so this user can create the objects but only with itself as definer.
  qvtest::RawExec(db_, "GRANT ALL ON `" + copied.name() + "`.* TO '" + user + "'@'%'");
  // The target password changes for this one run and is set back right after it, ahead of the
  // checks. db_ is not affected: it was connected in SetUp and stays the server's own user.
  env_.Set("QV_TARGET_PASSWORD", password);
  RunResult copy = Qvconvert("copy " + Url(source.name()) + " " + Url(copied.name(), user) + " --quiet");
  env_.Set("QV_TARGET_PASSWORD", qvtest::Server().password);
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  // The list has one object of each kind that carries a definer. The warnings are expected
  // although the run has --quiet, and they do not change the exit code.
  for (const char* object : {"function `f_double`", "procedure `p_count`", "view `v_merge`", "trigger `trg_parent_ai2`",
                             "event `ev_cleanup`"})
    EXPECT_NE(copy.err.find(std::string("qvconvert: warning: ") + object + ": its definer `" + qvtest::Server().user +
                            "`@`%` is written as CURRENT_USER"),
              std::string::npos)
        << object << "\n"
        << copy.err;
  // DISTINCT folds the routines into one row, so a single routine with another definer would add a
  // second row and fail the check.
  EXPECT_EQ(Query(db_, "SELECT DISTINCT DEFINER FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" +
                           copied.name() + "'"),
            user + "@%|\n");
  EXPECT_EQ(Query(db_, "SELECT `" + copied.name() + "`.f_pipes()"), "ab|\n");
  // The drop comes after the call of f_pipes, because a routine that runs with its definer's
  // rights cannot run once that account is gone. The checks above are EXPECT, so a failed one
  // still reaches this line.
  Query(db_, "DROP USER '" + user + "'@'%'");
}

// The change tracking's history_store and triggers stay with the source; a source's own
// triggers on the same table travel.
TEST_F(Fidelity, ChangeTrackingNeverTravels) {
  qvtest::ScratchDatabase source("qvfsrc"), copied("qvfcopy");
  qvtest::RawExec(db_, "CREATE TABLE `" + source.name() + "`.t (id INT PRIMARY KEY, v INT)");
  qvtest::RawExec(db_, "CREATE TABLE `" + source.name() + "`.audit (n INT)");
  // The trigger changes the value it stores, which makes it visible below whether it ran once or
  // twice for a row.
  qvtest::RawExec(db_, "CREATE TRIGGER `" + source.name() + "`.own BEFORE INSERT ON `" + source.name() +
                           "`.t FOR EACH ROW SET NEW.v = NEW.v + 1");
  // Tracking covers t alone, so t has the tracking's triggers beside its own, while audit is an
  // untracked table that has to travel as usual.
  RunResult track = Qvconvert("track " + Url(source.name()) + " --tables t");
  ASSERT_EQ(track.exitCode, 0) << track.err;
  // Written with tracking in place, so the source has a change on record at the time of the copy.
  // The source's own trigger stores v as 1 + 1 = 2.
  qvtest::RawExec(db_, "INSERT INTO `" + source.name() + "`.t VALUES (1, 1)");
  RunResult copy = Qvconvert("copy " + Url(source.name()) + " " + Url(copied.name()) + " --quiet");
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  // The wait for the read barrier depends on the server's load and is let pass. Leaving the
  // tracking's objects behind must not be reported as a loss.
  EXPECT_TRUE(NoWarningButTheBarrierWait(copy.err)) << copy.err;
  EXPECT_EQ(
      Query(db_, "SELECT GROUP_CONCAT(TABLE_NAME ORDER BY 1) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                     copied.name() + "'"),
      "audit,t|\n");
  EXPECT_EQ(Query(db_, "SELECT GROUP_CONCAT(TRIGGER_NAME) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" +
                           copied.name() + "'"),
            "own|\n");
  // The source holds v = 2 and so must the target. Had the copied trigger fired on the tool's own
  // insert, v would be 2 + 1 = 3.
  EXPECT_EQ(Query(db_, "SELECT id, v FROM `" + copied.name() + "`.t"), "1|2|\n");
  // Nor does a dump carry it.
  const std::string script = TempDir() + "/tracked.sql";
  RunResult dump = Qvconvert("dump " + Url(source.name()) + " -o " + script + " --quiet");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  const std::string text = ReadBytes(script);
  // The search covers the whole script, so neither a definition nor rows nor a trigger body may
  // mention the table. The line after it looks for the name prefix of the tracking's triggers.
  EXPECT_EQ(text.find("history_store"), std::string::npos);
  EXPECT_EQ(text.find("t_after_"), std::string::npos);
  // The trigger was created with the database name before both its own name and the table's. The
  // script has neither prefix, so it can be loaded into a database of any name.
  EXPECT_NE(text.find("TRIGGER own BEFORE INSERT ON t"), std::string::npos) << text;
}

// A data-only script names every column (invisible ones too, generated ones never), so it
// loads into tables made beforehand.
TEST_F(Fidelity, DataOnlyScriptNamesEveryColumn) {
  qvtest::ScratchDatabase source("qvfsrc"), target("qvftarget");
  MakeSource(source.name());
  // The triggers stay out because trg_features_bi adds 100 to a on each insert. With it on the
  // target, the load below would store other values than the script holds and the comparison would
  // fail.
  RunResult structure =
      Qvconvert("copy " + Url(source.name()) + " " + Url(target.name()) + " --no-data --skip-triggers --quiet");
  ASSERT_EQ(structure.exitCode, 0) << structure.err;
  const std::string script = TempDir() + "/rows.sql";
  RunResult dump =
      Qvconvert("dump " + Url(source.name()) + " -o " + script + " --no-structure --tables kinds,features");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  // An INSERT with an empty column list would give every column its default in place of the
  // source's value.
  EXPECT_EQ(ReadBytes(script).find("() VALUES"), std::string::npos);
  // The order tells what is in the list: secret is there though invisible, and due follows a
  // directly because b and c between them are generated. An INSERT without a list would skip
  // secret and leave it at its default.
  EXPECT_NE(ReadBytes(script).find("INSERT INTO `features` (`id`,`secret`,`a`,`due`,"), std::string::npos);
  RunResult load = Shell(Client(target.name()) + " < " + script);
  ASSERT_EQ(load.exitCode, 0) << load.err;
  // The result starts with the database name, as in "name.kinds|...". Cutting off as many
  // characters as the name has leaves ".kinds|..." on both sides, which can be compared.
  EXPECT_EQ(Query(db_, "CHECKSUM TABLE `" + target.name() + "`.kinds").substr(target.name().size()),
            Query(db_, "CHECKSUM TABLE `" + source.name() + "`.kinds").substr(source.name().size()));
  // Row 0 of kRowByRow is the query for features. It includes uid, r and nextid, whose defaults
  // give a new value for each row, so equality shows that the stored values were loaded and no
  // default was drawn again.
  EXPECT_EQ(Query(db_, Replaced(kRowByRow[0][1], "%s", target.name())),
            Query(db_, Replaced(kRowByRow[0][1], "%s", source.name())));
}

// --no-quote-names still quotes what is no plain name: reserved words, names that start with
// a digit; names the engine makes from long table names fit 64 characters.
TEST_F(Fidelity, BareNamesOnlyWhereTheyReadAsNames) {
  const std::string sqlite = TempDir() + "/names.sqlite";
  const std::string make = TempDir() + "/names.sql";
  // A name of 62 characters is valid itself, since the limit is 64, but leaves room for just two
  // more. Anything the tool derives for the foreign key by adding a longer suffix has to be
  // shortened.
  const std::string longName(62, 't');
  std::ofstream(make) << "CREATE TABLE \"select\"(\"from\" INTEGER PRIMARY KEY, \"1e5\" TEXT, plain TEXT);\n"
                         "CREATE TABLE " +
                             longName +
                             "(id INTEGER PRIMARY KEY, s INTEGER REFERENCES \"select\"(\"from\"));\n"
                             "INSERT INTO \"select\" VALUES (1, 'a', 'b');\nINSERT INTO " +
                             longName + " VALUES (7, 1);\n";
  // An sqlite file from an earlier run would already hold the tables, and the CREATE TABLE
  // statements would fail. Nothing happens if there is no such file.
  std::remove(sqlite.c_str());
  // The sqlite3 command line program has to be installed for this test.
  ASSERT_EQ(std::system(("sqlite3 " + sqlite + " < " + make).c_str()), 0);
  qvtest::ScratchDatabase target("qvfnames");
  const std::string script = TempDir() + "/names-out.sql";
  RunResult dump = Qvconvert("dump sqlite:" + sqlite + " -o " + script + " --no-quote-names");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  const std::string text = ReadBytes(script);
  EXPECT_NE(text.find("CREATE TABLE `select`"), std::string::npos) << text;
  EXPECT_NE(text.find("`from`"), std::string::npos) << text;
  // Bare, 1e5 would read as a number in exponent form and not as a name.
  EXPECT_NE(text.find("`1e5`"), std::string::npos) << text;
  // The counterpart of the checks above: a plain name does stay bare, so the option is not simply
  // ignored.
  EXPECT_NE(text.find("\n  plain LONGTEXT"), std::string::npos) << text;
  // Loading the script is the stronger check: a name that needed quotes and lacks them, or one
  // that is too long, stops the client with an error.
  RunResult load = Shell(Client(target.name()) + " < " + script);
  ASSERT_EQ(load.exitCode, 0) << load.err;
  EXPECT_EQ(Query(db_, "SELECT s FROM `" + target.name() + "`." + longName), "1|\n");
  qvtest::ScratchDatabase copied("qvfnames");
  RunResult copy = Qvconvert("copy sqlite:" + sqlite + " " + Url(copied.name()) + " --quiet");
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(Query(db_, "SELECT `1e5` FROM `" + copied.name() + "`.`select`"), "a|\n");

  // Every keyword the server refuses as a bare table name (a syntax error, where another name
  // is only a table that does not exist) is on the list.
  qvtest::ScratchDatabase words("qvfwords");
  // The probe below uses bare table names, which need a default database. Without one, a harmless
  // word would fail for that reason and not because its table does not exist. The database is
  // empty, so no word finds a table by chance.
  ASSERT_EQ(mysql_select_db(db_, words.name().c_str()), 0);
  // Words are collected rather than checked one at a time, so that one failure names them all.
  std::string missing;
  // KEYWORDS also lists operators such as "&&". The pattern keeps the entries that have the form
  // of a name.
  for (const std::string& word :
       Column(db_, "SELECT WORD FROM information_schema.KEYWORDS WHERE WORD REGEXP '^[A-Za-z_][A-Za-z0-9_]*$'")) {
    // Some words are accepted here, DUAL among them. Their result has to be fetched and freed
    // before the next query, or the client library reports commands out of sync.
    if (mysql_query(db_, ("SELECT 1 FROM " + word).c_str()) == 0) {
      if (MYSQL_RES* result = mysql_store_result(db_)) mysql_free_result(result);
      continue;
    }
    // 1064 is the server's syntax error; a word that can be a name gives the error for an unknown
    // table and passes. The check goes one way: a word on the list that the server would accept
    // bare is not reported.
    if (mysql_errno(db_) == 1064 && !qv::IsMySQLReservedWord(qv::Utf8ToUtf16(word))) missing += word + " ";
  }
  EXPECT_EQ(missing, "");
}

// --rename on a MySQL source: the source's own table under its new name, a renamed column
// renamed in its indexes, checks and generated columns too; the rows land in it, copied and
// dumped.
TEST_F(Fidelity, RenamedTablesAndColumnsKeepTheirDefinition) {
  qvtest::ScratchDatabase source("qvfsrc"), copied("qvfcopy"), dumped("qvfdump");
  const std::string d = "`" + source.name() + "`.";
  // Column a appears in a generated column, an index and a check, all of which must follow the
  // rename. The names by_a and a_positive contain the letter too but are names of their own, so
  // replacing text blindly would spoil them.
  qvtest::RawExec(db_,
                  "CREATE TABLE " + d +
                      "t (id INT PRIMARY KEY, a INT NOT NULL, b INT AS (a * 2) STORED, "
                      "note VARCHAR(10) INVISIBLE, KEY by_a (a), CONSTRAINT a_positive CHECK (a > 0)) COMMENT 'kept'");
  qvtest::RawExec(db_, "INSERT INTO " + d + "t (id, a, note) VALUES (1, 5, 'x'), (2, 7, NULL)");
  // The column rename names the table as the source knows it, t.a and not t2.a, although the table
  // is renamed in the same run.
  const std::string renames = " --rename t=t2 --rename t.a=aa --quiet";
  RunResult copy = Qvconvert("copy " + Url(source.name()) + " " + Url(copied.name()) + renames);
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  const std::string script = TempDir() + "/renamed.sql";
  RunResult dump = Qvconvert("dump " + Url(source.name()) + " -o " + script + renames);
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  RunResult load = Shell(Client(dumped.name()) + " < " + script);
  ASSERT_EQ(load.exitCode, 0) << load.err;
  for (const std::string& database : {copied.name(), dumped.name()}) {
    SCOPED_TRACE(database);
    const std::string create = Query(db_, "SHOW CREATE TABLE `" + database + "`.t2");
    // KEY `by_a` (`aa`) shows both sides at once: the indexed column is renamed and the index
    // keeps its name.
    for (const char* part : {"`aa` int(11) NOT NULL", "GENERATED ALWAYS AS (`aa` * 2) STORED", "KEY `by_a` (`aa`)",
                             "CHECK (`aa` > 0)", "INVISIBLE", "COMMENT='kept'"})
      EXPECT_NE(create.find(part), std::string::npos) << part << "\n" << create;
    // b is computed by the target from the renamed column: 5 * 2 = 10 and 7 * 2 = 14. The
    // invisible note has to be named in the SELECT, as * would leave it out, and its NULL must
    // stay NULL.
    EXPECT_EQ(Query(db_, "SELECT id, aa, b, note FROM `" + database + "`.t2 ORDER BY id"), "1|5|10|x|\n2|7|14|NULL|\n");
  }
}

}  // namespace
