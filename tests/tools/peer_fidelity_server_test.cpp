// What arrives against what left, object by object, beside the peer tools: one database of
// awkward content (integer keys at both ends of their ranges, FLOAT/DOUBLE/DECIMAL/BIT edges,
// bytes that are no UTF-8, blanks under PAD SPACE and NO PAD collations, odd ENUM and SET
// members, zero, partial and invalid dates, negative and long TIMEs, TIMESTAMPs around DST changes,
// JSON, INET6 and UUID keys, texts in latin1, ucs2, utf16, utf32, sjis, gbk and big5, foreign
// key cycles, MERGE tables, table options, partitions, CHECKs, objects made under
// an empty sql_mode, definers of other users, literals of other character sets in views) goes
// through `qvconvert copy`, through `qvconvert dump` loaded with the mariadb client, and through
// `mariadb-dump | mariadb`. Each table's definition, checksum and rows (every column as hex),
// and each object's definition, must be the source's, save the differences listed below, each
// of which is named in a warning or explained; the source must be as it was. The same once
// more into a private server whose global sql_mode, time zone (with DST), character set and
// TIMESTAMP defaults differ from the source's.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/private_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"

namespace {

using qvtest::Column;
using qvtest::Query;
using qvtest::Qvconvert;
using qvtest::QvconvertBinary;
using qvtest::ReadBytes;
using qvtest::Replaced;
using qvtest::RunResult;
using qvtest::Shell;
using qvtest::ShellQuote;
using qvtest::TempDir;
using qvtest::Url;

// Loaded by the mariadb client in a permissive session (zero dates, partial dates).
const char kFixture[] = R"SQL(
SET SESSION sql_mode = '';
SET SESSION time_zone = '+00:00';
CREATE TABLE ukeys (k BIGINT UNSIGNED NOT NULL PRIMARY KEY, v VARCHAR(10));
INSERT INTO ukeys VALUES (0, 'zero'), (1, 'one'), (9223372036854775807, 's max'), (9223372036854775808, 's max+1'),
  (18446744073709551614, 'u max-1'), (18446744073709551615, 'u max');
CREATE TABLE skeys (k BIGINT NOT NULL PRIMARY KEY, v VARCHAR(10));
INSERT INTO skeys VALUES (-9223372036854775808, 'min'), (-9223372036854775807, 'min+1'), (-1, '-1'), (0, '0'),
  (9223372036854775806, 'max-1'), (9223372036854775807, 'max');
CREATE TABLE floats (id INT PRIMARY KEY, f FLOAT, d DOUBLE, fu FLOAT UNSIGNED, d52 DOUBLE(5,2), dec65 DECIMAL(65,30),
  b1 BIT(1), b7 BIT(7), b64 BIT(64));
INSERT INTO floats VALUES
  (1, -0e0, -0e0, 0, -0.00, 99999999999999999999999999999999999.999999999999999999999999999999, b'1', b'1010101',
   X'8000000000000001'),
  (2, 3.4028234663852886e38, 1.7976931348623157e308, 3.4028234e38, 999.99, -0.000000000000000000000000000001, b'0', b'0',
   X'FFFFFFFFFFFFFFFE'),
  (3, 1.401298464324817e-45, 2.2250738585072014e-308, 1.17549435e-38, -999.99, 0.5, NULL, b'1111111', X'0000000000000000'),
  (4, -1.17549435e-38, 4.9406564584124654e-324, NULL, 0.01, -1, b'1', b'0000001', X'7FFFFFFFFFFFFFFF'),
  (5, 16777217, 9007199254740993, 0.1, 1.005, 1e-30, NULL, NULL, NULL),
  (6, 0.1, 0.1, 1e-10, -0.01, 12345678901234567890123456789012345.123456789012345678901234567890, b'0', b'1000000',
   X'00000000000000FF');
CREATE TABLE bytes (k VARBINARY(16) NOT NULL PRIMARY KEY, bn BINARY(6), vb VARBINARY(40), bl BLOB, tb TINYBLOB);
INSERT INTO bytes VALUES (X'61', X'610000', X'C328', X'FF', X'00'), (X'6100', X'00', X'EDA080', X'1A', X'5C'),
  (X'610000', X'000000000000', X'27', X'22', X'0D0A'), (X'5C', X'5C00', X'5C27', X'275C', X'5C5C'),
  (X'27', X'20', X'2020', X'200020', X'00005C00'), (X'1A', X'1A', X'F09F98', X'C0AF', X'E282'),
  (X'FF', X'FFFFFFFFFFFF', X'FFFE', X'FEFF', X'EFBBBF'), (X'', X'', X'', X'', X''), (X'20', X'61', X'6120', X'61202020', X'612000');
CREATE TABLE bin_defaults (id INT PRIMARY KEY, b VARBINARY(4) DEFAULT X'E427', c VARBINARY(4) DEFAULT X'FF5C',
  d BINARY(3) DEFAULT X'C0A7', e VARCHAR(4) CHARACTER SET latin1 DEFAULT _latin1 X'E427');
INSERT INTO bin_defaults (id) VALUES (1);
CREATE TABLE pads (id INT PRIMARY KEY, c_pad CHAR(6) COLLATE utf8mb4_general_ci, c_nopad CHAR(6) COLLATE utf8mb4_nopad_bin,
  v_pad VARCHAR(10) COLLATE utf8mb4_unicode_ci, v_nopad VARCHAR(10) COLLATE utf8mb4_general_nopad_ci,
  t_nopad TEXT COLLATE utf8mb4_nopad_bin);
INSERT INTO pads VALUES (1, 'a  ', 'a  ', 'a  ', 'a  ', 'a  '), (2, '  a', '  a', '  a', '  a', '  a'), (3, '', '', '', '', ''),
  (4, ' ', ' ', ' ', ' ', ' '), (5, 'a\t', 'a\t', 'a\t', 'a\t', 'a\t'), (6, 'x\0', 'x\0', 'x\0 ', 'x\0 ', 'x\0 ');
CREATE TABLE nopad_keys (k VARCHAR(10) COLLATE utf8mb4_nopad_bin NOT NULL PRIMARY KEY, n INT);
INSERT INTO nopad_keys VALUES ('a', 1), ('a ', 2), ('a  ', 3), ('A', 4), ('', 5), (' ', 6), ('b', 7), ('a\t', 8);
CREATE TABLE choices (id INT PRIMARY KEY, e ENUM('', 'a', 'a b', '0', '1', ',', 'x''y', '\\', 'ü') NULL,
  en ENUM('2', '1', '0'), s SET('', 'a', '1', '0', 'b c') NULL, plain SET('x', 'y'));
INSERT INTO choices VALUES (1, '', '1', '', 'x'), (2, 'a b', '0', 'a,1', 'y'), (3, '0', '2', '0,1', 'x,y'), (4, '1', 2, 7, ''),
  (5, ',', '1', 'b c', NULL), (6, 'x''y', NULL, '', ''), (7, '\\', 3, 'a,0,b c', 'x'), (8, 'ü', '2', NULL, 3), (9, NULL, NULL, 1, 'y');
CREATE TABLE times (id INT PRIMARY KEY, d DATE, dt DATETIME, dt6 DATETIME(6), t6 TIME(6), t3 TIME(3), t0 TIME,
  ts6 TIMESTAMP(6) NULL, y YEAR);
INSERT INTO times VALUES
  (1, '0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00.000000', '-00:00:00.500000', '-00:00:00.001', '-00:00:01',
   '2024-03-31 00:59:59.999999', 0),
  (2, '2024-00-00', '2024-00-10 10:00:00', '2024-02-00 00:00:00.000001', '-12:34:56.789012', '100:00:00.999', '838:59:59',
   '2024-03-31 01:00:00.000000', 1901),
  (3, '2024-02-00', '2024-02-30 00:00:00', '0000-01-01 00:00:00.5', '-838:59:59.999999', '-838:59:59.999', '-838:59:59',
   '2024-10-27 00:59:59.999999', 2155),
  (4, '0000-01-01', '1000-01-01 00:00:00', '9999-12-31 23:59:59.999999', '24:00:00.000001', '00:00:00', '-00:00:00',
   '2024-10-27 01:00:00.000000', 1970),
  (5, '2024-02-29', '2024-03-31 02:30:00', '2024-10-27 02:30:00.250000', '838:59:59.999999', '00:00:00.5', '00:00:00',
   '2024-10-27 01:30:00.123456', 69);
SET SESSION sql_mode = 'ALLOW_INVALID_DATES';
CREATE TABLE loose_dates (id INT PRIMARY KEY, d DATE, dt DATETIME(3));
INSERT INTO loose_dates VALUES (1, '2024-02-30', '2023-04-31 10:00:00.5'), (2, '2023-02-29', '2024-06-31 00:00:00');
SET SESSION sql_mode = '';
CREATE TABLE ts_defaults (id INT PRIMARY KEY, t1 TIMESTAMP NOT NULL, t2 TIMESTAMP NOT NULL, t3 TIMESTAMP NULL);
INSERT INTO ts_defaults VALUES (1, '2020-01-01 00:00:00', '2020-01-02 00:00:00', NULL);
CREATE TABLE gen (id INT PRIMARY KEY, a INT, q DECIMAL(30,20) AS (a / 7) STORED, qv DECIMAL(30,20) AS (a / 7) VIRTUAL,
  s VARCHAR(40) AS (CONCAT(a, '|', a)) STORED, h INT INVISIBLE DEFAULT 7, qd DECIMAL(30,20) DEFAULT (1 / 3));
INSERT INTO gen (id, a, h) VALUES (1, 1, 1), (2, 10, 2), (3, NULL, NULL);
CREATE TABLE js (id INT PRIMARY KEY, j JSON, i6 INET6, u UUID);
INSERT INTO js VALUES (1, '{"a": 1, "a": 2}', '::ffff:1.2.3.4', 'ffffffff-ffff-ffff-ffff-ffffffffffff'),
  (2, '  [1,  2.50 , "\\u0000", "\\"" ]  ', 'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff', '00000000-0000-0000-0000-000000000001'),
  (3, '1e400', '::1', '01234567-89ab-cdef-0123-456789abcdef'), (4, '"ü\\\\"', NULL, NULL);
CREATE TABLE uuid_keys (u UUID NOT NULL PRIMARY KEY, n INT);
INSERT INTO uuid_keys VALUES ('00000000-0000-0000-0000-000000000001', 1), ('ffffffff-0000-0000-0000-000000000000', 2),
  ('00000000-ffff-0000-0000-000000000000', 3), ('00000000-0000-ffff-0000-000000000000', 4),
  ('00000000-0000-0000-ffff-000000000000', 5), ('00000000-0000-0000-0000-ffffffffffff', 6),
  ('12345678-1234-1234-1234-123456789abc', 7);
CREATE TABLE inet_keys (a INET6 NOT NULL PRIMARY KEY, n INT);
INSERT INTO inet_keys VALUES ('::', 1), ('::1', 2), ('::ffff:10.0.0.1', 3), ('2001:db8::', 4), ('ffff::', 5), ('fe80::1', 6);
CREATE TABLE cs_latin1 (id INT PRIMARY KEY, v VARCHAR(20), c CHAR(5)) DEFAULT CHARSET=latin1 COMMENT='latin1 ä';
INSERT INTO cs_latin1 VALUES (1, _latin1 X'E4F6FC80', 'ß'), (2, _latin1 X'818D8F909D', _latin1 X'A0'), (3, _latin1 X'5C27', 'x');
CREATE TABLE cs_wide (id INT PRIMARY KEY, u2 VARCHAR(10) CHARACTER SET ucs2, u16 VARCHAR(10) CHARACTER SET utf16,
  u16le VARCHAR(10) CHARACTER SET utf16le, u32 VARCHAR(10) CHARACTER SET utf32, u8 VARCHAR(10) CHARACTER SET utf8mb3)
  DEFAULT CHARSET=utf32;
INSERT INTO cs_wide VALUES (1, 'Ωä\\', '😀x', '😀y', '😀z', 'ü'), (2, '', '', '', '', ''),
  (3, _ucs2 X'005C0027', _utf16 X'D83DDE00', NULL, _utf32 X'0010FFFF', NULL);
CREATE TABLE cs_sjis (k VARCHAR(10) NOT NULL PRIMARY KEY, v VARCHAR(20) DEFAULT '表ソ') DEFAULT CHARSET=sjis;
INSERT INTO cs_sjis VALUES (_sjis X'955C', _sjis X'835C945C'), (_sjis X'835C', '日本語ｱ'), ('a\\', _sjis X'5C'),
  (_sjis X'945C27', NULL);
CREATE TABLE cs_gbk (k VARCHAR(10) NOT NULL PRIMARY KEY, v VARCHAR(20)) DEFAULT CHARSET=gbk;
INSERT INTO cs_gbk VALUES (_gbk X'815C', _gbk X'D6D0CEC45C'), (_gbk X'D6D0', '中文'), (_gbk X'B35C', _gbk X'815C27');
CREATE TABLE cs_big5 (k VARCHAR(10) NOT NULL PRIMARY KEY, v VARCHAR(20)) DEFAULT CHARSET=big5;
INSERT INTO cs_big5 VALUES (_big5 X'B35C', _big5 X'A55C'), (_big5 X'A4A4', '中'), ('z', _big5 X'B35C5C');
CREATE TABLE fk_a (id INT PRIMARY KEY, b_id INT, KEY (b_id));
CREATE TABLE fk_b (id INT PRIMARY KEY, a_id INT, KEY (a_id), CONSTRAINT b_to_a FOREIGN KEY (a_id) REFERENCES fk_a (id));
SET FOREIGN_KEY_CHECKS = 0;
ALTER TABLE fk_a ADD CONSTRAINT a_to_b FOREIGN KEY (b_id) REFERENCES fk_b (id) ON DELETE SET NULL;
INSERT INTO fk_a VALUES (1, 1), (2, 2), (3, NULL);
INSERT INTO fk_b VALUES (1, 2), (2, 1), (3, 3);
SET FOREIGN_KEY_CHECKS = 1;
CREATE TABLE fk_self (id INT PRIMARY KEY, parent INT, KEY (parent),
  CONSTRAINT self_up FOREIGN KEY (parent) REFERENCES fk_self (id) ON DELETE CASCADE);
INSERT INTO fk_self VALUES (1, NULL), (2, 1), (3, 2);
SET FOREIGN_KEY_CHECKS = 0;
INSERT INTO fk_self VALUES (4, 5), (5, 4);
SET FOREIGN_KEY_CHECKS = 1;
CREATE TABLE `odd``name "q"` (`c``1` INT NOT NULL PRIMARY KEY, `ä ö` VARCHAR(10) DEFAULT 'it''s \\ "q"' COMMENT 'ü''s "c" \\ €',
  KEY `k``1` (`ä ö`) COMMENT 'idx ''q'' ü') COMMENT='table ''q'' "d" \\ ü€';
INSERT INTO `odd``name "q"` (`c``1`) VALUES (1), (2);
INSERT INTO `odd``name "q"` VALUES (3, NULL), (4, '\\');
CREATE TABLE opts (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB ROW_FORMAT=COMPRESSED KEY_BLOCK_SIZE=4 STATS_PERSISTENT=1
  STATS_AUTO_RECALC=0 STATS_SAMPLE_PAGES=7 PACK_KEYS=1 MAX_ROWS=1000 MIN_ROWS=10 AVG_ROW_LENGTH=50 COMMENT='opts';
INSERT INTO opts VALUES (1, 'a');
CREATE TABLE aria_opts (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=Aria TRANSACTIONAL=1 PAGE_CHECKSUM=1;
INSERT INTO aria_opts VALUES (1, 'a');
CREATE TABLE mrg_1 (id INT NOT NULL, v VARCHAR(10), KEY (id)) ENGINE=MyISAM;
CREATE TABLE mrg_2 (id INT NOT NULL, v VARCHAR(10), KEY (id)) ENGINE=MyISAM;
INSERT INTO mrg_1 VALUES (1, 'one'), (2, 'two');
INSERT INTO mrg_2 VALUES (3, 'three');
CREATE TABLE mrg_all (id INT NOT NULL, v VARCHAR(10), KEY (id)) ENGINE=MRG_MyISAM UNION=(mrg_1, mrg_2) INSERT_METHOD=LAST;
CREATE TABLE hashparts (id INT NOT NULL, d DATE NOT NULL, PRIMARY KEY (id, d)) PARTITION BY RANGE (YEAR(d))
  SUBPARTITION BY HASH (id) SUBPARTITIONS 2
  (PARTITION p0 VALUES LESS THAN (2000) COMMENT 'old ü', PARTITION p1 VALUES LESS THAN MAXVALUE);
INSERT INTO hashparts VALUES (1, '1999-01-01'), (2, '2024-01-01');
CREATE TABLE listparts (id INT NOT NULL PRIMARY KEY, c CHAR(2))
  PARTITION BY LIST COLUMNS (id) (PARTITION a VALUES IN (1, 2), PARTITION b DEFAULT);
INSERT INTO listparts VALUES (1, 'a'), (5, 'b');
CREATE TABLE checks (id INT PRIMARY KEY, a INT CHECK (a <> 0), b VARCHAR(5), CONSTRAINT `chk 'q'` CHECK (b <> 'it''s'),
  CHECK (a < 100));
INSERT INTO checks VALUES (1, 1, 'x');
CREATE DEFINER = 'qv_nobody'@'localhost' SQL SECURITY DEFINER VIEW v_other_definer AS SELECT id FROM opts;
CREATE SQL SECURITY INVOKER VIEW v_literals AS SELECT 'it''s "q" \\ ü' AS t, _latin1 X'E4' AS l, _binary X'FF27' AS b,
  _latin1 X'E45C27' AS c, _binary X'C0A7' AS d, 1 / 3 AS q;
DELIMITER ;;
CREATE FUNCTION f_cs(x VARCHAR(5)) RETURNS VARCHAR(20) DETERMINISTIC COMMENT 'it''s ü' RETURN CONCAT(x, CHARSET(x));;
CREATE DEFINER = 'qv_nobody'@'localhost' PROCEDURE p_other_definer() SQL SECURITY DEFINER SELECT 1;;
CREATE TRIGGER trg_loose BEFORE INSERT ON checks FOR EACH ROW SET NEW.b = IF(NEW.b = '\\', 'bs', NEW.b);;
CREATE EVENT ev_once ON SCHEDULE AT '2037-01-01 00:00:00' ON COMPLETION PRESERVE DISABLE COMMENT 'ü''s' DO SELECT 1;;
DELIMITER ;
CREATE SEQUENCE seq_neg START WITH -5 INCREMENT BY -3 MINVALUE -1000 MAXVALUE 0 NOCACHE NOCYCLE;
SELECT NEXTVAL(seq_neg);
SET SESSION time_zone = 'SYSTEM';
CREATE EVENT ev_system ON SCHEDULE EVERY 1 DAY STARTS '2037-01-01 00:00:00' DISABLE DO SELECT 1;
SET SESSION time_zone = '+00:00';
-- Names with a backtick, quotes, a percent sign, an underscore and a backslash, of every kind.
CREATE TABLE `t``1 %_\x` (id INT PRIMARY KEY, `v"` VARCHAR(5));
INSERT INTO `t``1 %_\x` VALUES (1, 'a'), (2, 'b'), (3, 'c');
CREATE SEQUENCE `s``1`;
CREATE VIEW `v``1` AS SELECT id FROM `t``1 %_\x`;
DELIMITER ;;
CREATE FUNCTION `f``1`() RETURNS INT DETERMINISTIC RETURN 1;;
CREATE PROCEDURE `p``1`(IN `a``b` INT) SELECT `a``b`;;
CREATE TRIGGER `tr``1` BEFORE INSERT ON `t``1 %_\x` FOR EACH ROW SET NEW.`v"` = UPPER(NEW.`v"`);;
CREATE EVENT `e``1` ON SCHEDULE AT '2037-01-01 00:00:00' ON COMPLETION PRESERVE DISABLE DO SELECT 1;;
DELIMITER ;
)SQL";

// Where the copy, the script, or both differ from the source, and why. Every other item must be
// the source's. `warning` is the text of the warning that names the difference (empty where the
// difference changes no meaning).
struct Difference {
  const char* item;  // an item of Describe
  bool copy, dump;
  const char* warning;
  const char* why;
};
const Difference kDifferences[] = {
    // The value of a SET is its members' names joined by commas: the member '' adds nothing to
    // the text, so a row holding it arrives without it (mariadb-dump alike).
    {"rows choices", true, true, "column `choices`.`s`: its SET member ''",
     "a SET member '' cannot be told apart from no member in the value's text"},
    {"checksum choices", true, true, "", "as above"},
    // sjis byte 5C reads as a character the server writes back as 815F (mariadb-dump alike).
    {"rows cs_sjis", true, true, "column `cs_sjis`.`v`: is in sjis", "sjis 5C does not come back from Unicode"},
    {"checksum cs_sjis", true, true, "", "as above"},
    {"rows cs_sjis", true, true, "column `cs_sjis`.`k`: is in sjis", "as above"},
    // A script adds its foreign keys after the rows with FOREIGN_KEY_CHECKS=0, and MariaDB 10.11
    // records the RESTRICT of such an ALTER TABLE ... ADD FOREIGN KEY as NO ACTION (with the
    // checks on it keeps RESTRICT): InnoDB takes the two alike.
    {"table fk_a", false, true, "", "RESTRICT added with the checks off is recorded NO ACTION"},
    {"table fk_b", false, true, "", "as above"},
    {"table fk_self", false, true, "", "as above"},
    // CHECKSUM TABLE of a table with generated and invisible columns is not stable for equal rows
    // (made there as MyISAM, the server's default engine): its rows item compares every column.
    {"checksum gen", true, true, "", "the server's checksum"},
    // Made under time zone SYSTEM: the same on one server, another schedule on a server of
    // another system time zone.
    {"event ev_system", false, false, "event `ev_system`: its schedule is in time zone SYSTEM", "SYSTEM"},
};

bool Expected(const std::string& item, bool dump) {
  for (const Difference& d : kDifferences)
    if (item == d.item && (dump ? d.dump : d.copy)) return true;
  return false;
}

std::string Name(const std::string& name) { return "`" + Replaced(name, "`", "``") + "`"; }
std::string Literal(const std::string& text) { return "'" + Replaced(Replaced(text, "\\", "\\\\"), "'", "''") + "'"; }

// Everything of a database a copy must keep, item by item, its own name written DB. Read in a
// session of fixed settings, so that the server's globals do not change what is read.
using Items = std::map<std::string, std::string>;
Items Describe(MYSQL* db, const std::string& database) {
  qvtest::RawExec(db, "SET SESSION sql_mode = '', time_zone = '+00:00', NAMES utf8mb4");
  Items items;
  const std::string in = Literal(database), d = Name(database) + ".";
  for (const std::string& table :
       Column(db, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + in +
                      " AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED') ORDER BY 1")) {
    items["table " + table] = Query(db, "SHOW CREATE TABLE " + d + Name(table));
    items["checksum " + table] = Replaced(Query(db, "CHECKSUM TABLE " + d + Name(table)), database + ".", "");
    // Every column (invisible ones too) as hex; ENUM and SET as their numbers, FLOAT and DOUBLE
    // as the double they hold, DECIMAL as its text (HEX of a number is that of its integer part).
    // VIRTUAL columns hold nothing: the server computes them as it reads, at the precision of
    // whichever session opened the table first (their definitions are in the table's item).
    std::string values;
    for (const std::string& column : Column(
             db,
             "SELECT CONCAT(DATA_TYPE, ' ', COLUMN_NAME) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = " + in +
                 " AND TABLE_NAME = " + Literal(table) + " AND EXTRA NOT LIKE '%VIRTUAL%' ORDER BY ORDINAL_POSITION")) {
      const std::string type = column.substr(0, column.find(' ')), name = Name(column.substr(column.find(' ') + 1));
      const std::string value = type == "enum" || type == "set"       ? name + " + 0"
                                : type == "float" || type == "double" ? "CONCAT(" + name + " + 0e0)"
                                : type == "decimal"                   ? "CONCAT(" + name + ")"
                                                                      : "HEX(" + name + ")";
      values += (values.empty() ? "" : ", '|', ") + std::string("IFNULL(") + value + ", 'N')";
    }
    items["rows " + table] = Query(db, "SELECT CONCAT(" + values + ") AS r FROM " + d + Name(table) + " ORDER BY r");
  }
  for (const std::string& sequence :
       Column(db, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + in +
                      " AND TABLE_TYPE = 'SEQUENCE' ORDER BY 1"))
    items["sequence " + sequence] =
        Query(db, "SHOW CREATE SEQUENCE " + d + Name(sequence)) + Query(db, "SELECT * FROM " + d + Name(sequence));
  auto each = [&](const std::string& kind, const std::string& sql) {
    for (const std::string& row : Column(db, sql)) items[kind + " " + row.substr(0, row.find('|'))] = row;
  };
  // A view's statement as the server writes it: literals of other character sets as their bytes.
  for (const std::string& view :
       Column(db, "SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = " + in + " ORDER BY 1"))
    items["view statement " + view] = Query(db, "SHOW CREATE VIEW " + d + Name(view));
  each("view",
       "SELECT TABLE_NAME, VIEW_DEFINITION, CHECK_OPTION, DEFINER, SECURITY_TYPE, ALGORITHM, CHARACTER_SET_CLIENT, "
       "COLLATION_CONNECTION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = " +
           in);
  each("trigger",
       "SELECT TRIGGER_NAME, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, ACTION_ORDER, ACTION_STATEMENT, ACTION_TIMING, "
       "SQL_MODE, DEFINER, CHARACTER_SET_CLIENT, COLLATION_CONNECTION, DATABASE_COLLATION FROM "
       "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " +
           in);
  each("routine",
       "SELECT ROUTINE_NAME, ROUTINE_TYPE, DTD_IDENTIFIER, CHARACTER_SET_NAME, COLLATION_NAME, ROUTINE_DEFINITION, "
       "IS_DETERMINISTIC, SQL_DATA_ACCESS, SECURITY_TYPE, SQL_MODE, ROUTINE_COMMENT, DEFINER, CHARACTER_SET_CLIENT, "
       "COLLATION_CONNECTION, DATABASE_COLLATION FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " +
           in);
  each("parameter",
       "SELECT CONCAT(SPECIFIC_NAME, ' ', ORDINAL_POSITION), PARAMETER_MODE, PARAMETER_NAME, DTD_IDENTIFIER, "
       "CHARACTER_SET_NAME, COLLATION_NAME FROM information_schema.PARAMETERS WHERE SPECIFIC_SCHEMA = " +
           in);
  each("event",
       "SELECT EVENT_NAME, DEFINER, TIME_ZONE, EVENT_DEFINITION, EVENT_TYPE, EXECUTE_AT, INTERVAL_VALUE, "
       "INTERVAL_FIELD, SQL_MODE, STARTS, ENDS, STATUS, ON_COMPLETION, EVENT_COMMENT, CHARACTER_SET_CLIENT, "
       "COLLATION_CONNECTION, DATABASE_COLLATION FROM information_schema.EVENTS WHERE EVENT_SCHEMA = " +
           in);
  items["database"] =
      Query(db,
            "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
            "WHERE SCHEMA_NAME = " +
                in);
  for (auto& [item, text] : items) text = Replaced(text, Name(database), "DB");
  return items;
}

// The warnings of a run's error output, without the snapshot barrier's (see
// NoWarningButTheBarrierWait).
std::set<std::string> WarningsOf(const std::string& err) {
  std::set<std::string> warnings;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("qvconvert: warning: ", 0) == 0 &&
        line.find("the read barrier waited too long") == std::string::npos)
      warnings.insert(line.substr(20));
  return warnings;
}

// The items where `got` is not `expected`, one line each.
std::string Differences(const Items& expected, const Items& got, bool dump, bool listAll) {
  std::string text;
  for (const auto& [item, value] : expected) {
    if (!listAll && Expected(item, dump)) continue;
    const auto found = got.find(item);
    if (found == got.end())
      text += item + ": missing\n";
    else if (found->second != value)
      text += item + ":\n  left:    " + value + "\n  arrived: " + found->second + "\n";
  }
  for (const auto& [item, value] : got)
    if (!expected.count(item)) text += item + ": not in the source\n";
  return text;
}

// A run's error output with its errors before its warnings: a log that keeps only the head and
// the tail of a long output still shows why the run failed.
std::string ErrorsFirst(const std::string& err) {
  std::string errors, warnings;
  size_t count = 0, at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(at, end - at);
    at = end + 1;
    if (line.rfind("qvconvert: warning: ", 0) == 0) {
      warnings += line + "\n";
      ++count;
    } else {
      errors += line + "\n";
    }
  }
  return errors + "(and " + std::to_string(count) + " warnings)\n" + warnings;
}

// The names of the items that differ, one a line.
std::string DifferingItems(const Items& expected, const Items& got) {
  std::string names;
  for (const auto& [item, value] : expected) {
    const auto found = got.find(item);
    if (found == got.end())
      names += "  " + item + ": missing\n";
    else if (found->second != value)
      names += "  " + item + "\n";
  }
  for (const auto& [item, value] : got)
    if (!expected.count(item)) names += "  " + item + ": not in the source\n";
  return names;
}

std::string ClientAt(unsigned port, const std::string& database) {
  return "mariadb --no-defaults --default-character-set=utf8mb4 -h 127.0.0.1 -P " + std::to_string(port) +
         " -u qvtest " + database;
}

class PeerFidelity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!qvtest::ServerAvailable()) return;
    // Restored after the suite: the tests after it do not inherit its passwords.
    env_ = new qvtest::ScopedEnvironment;
    env_->Set("MYSQL_PWD", qvtest::Server().password);
    env_->Set("QV_SOURCE_PASSWORD", qvtest::Server().password);
    env_->Set("QV_TARGET_PASSWORD", qvtest::Server().password);
    source_ = new qvtest::ScratchDatabase("qvpsrc");
    const std::string fixture = TempDir() + "/peer-fixture.sql";
    std::ofstream(fixture) << kFixture;
    fixtureLoad_ = new RunResult(Shell(qvtest::Client(source_->name()) + " < " + fixture));
    MYSQL* db = qvtest::ConnectRaw();
    before_ = new Items(Describe(db, source_->name()));
    mysql_close(db);
    // The peer's script, loaded where the test wants it.
    const qvtest::ServerParams& s = qvtest::Server();
    peerScript_ = TempDir() + "/peer-mariadb-dump.sql";
    peerDump_ = new RunResult(Shell("mariadb-dump --no-defaults --default-character-set=utf8mb4 -h " + s.host + " -P " +
                                    std::to_string(s.port) + " -u " + s.user +
                                    " --single-transaction --routines --events --triggers " + source_->name() + " > " +
                                    peerScript_));
  }
  static void TearDownTestSuite() {
    delete source_;
    delete fixtureLoad_;
    delete before_;
    delete peerDump_;
    delete env_;
    source_ = nullptr;
  }
  void SetUp() override {
    QV_REQUIRE_SERVER();
    ASSERT_EQ(fixtureLoad_->exitCode, 0) << fixtureLoad_->err;
    ASSERT_EQ(peerDump_->exitCode, 0) << peerDump_->err;
    db_ = qvtest::ConnectRaw();
    ASSERT_NE(db_, nullptr);
  }
  void TearDown() override {
    if (db_) mysql_close(db_);
  }
  // mariadb-dump's script names the source's database in its views: loaded elsewhere, they
  // name that one instead.
  static std::string PeerScriptFor(const std::string& database) {
    const std::string script = TempDir() + "/peer-" + database + ".sql";
    std::ofstream(script) << Replaced(ReadBytes(peerScript_), Name(source_->name()) + ".", Name(database) + ".");
    return script;
  }

  static qvtest::ScopedEnvironment* env_;
  static qvtest::ScratchDatabase* source_;
  static RunResult* fixtureLoad_;
  static Items* before_;
  static RunResult* peerDump_;
  static std::string peerScript_;
  MYSQL* db_ = nullptr;
};
qvtest::ScopedEnvironment* PeerFidelity::env_ = nullptr;
qvtest::ScratchDatabase* PeerFidelity::source_ = nullptr;
RunResult* PeerFidelity::fixtureLoad_ = nullptr;
Items* PeerFidelity::before_ = nullptr;
RunResult* PeerFidelity::peerDump_ = nullptr;
std::string PeerFidelity::peerScript_;

// The warnings a copy or dump of the fixture gives: the tables without transactions and the
// differences above.
std::set<std::string> ExpectedWarnings() {
  std::set<std::string> warnings = {
      "aria_opts: engine Aria has no transactions: its rows may be from other moments than those of the other tables",
      "mrg_1: engine MyISAM has no transactions: its rows may be from other moments than those of the other tables",
      "mrg_2: engine MyISAM has no transactions: its rows may be from other moments than those of the other tables",
  };
  for (const Difference& d : kDifferences)
    if (*d.warning) warnings.insert(d.warning);
  return warnings;
}

// Drops the text of each warning after the part kDifferences names (the reason may be long).
std::set<std::string> Shortened(const std::set<std::string>& warnings) {
  std::set<std::string> shortened;
  for (const std::string& warning : warnings) {
    std::string kept = warning;
    for (const Difference& d : kDifferences)
      if (*d.warning && warning.rfind(d.warning, 0) == 0) kept = d.warning;
    shortened.insert(kept);
  }
  return shortened;
}

TEST_F(PeerFidelity, CopyAndDumpArriveAsTheyLeft) {
  qvtest::ScratchDatabase copied("qvpcopy"), dumped("qvpdump"), peer("qvppeer");
  const RunResult copy =
      Qvconvert("copy " + Url(source_->name()) + " " + Url(copied.name()) + " --chunk 2 --jobs 3 --quiet");
  ASSERT_EQ(copy.exitCode, 0) << ErrorsFirst(copy.err);
  const std::string script = TempDir() + "/peer-qvconvert.sql";
  const RunResult dump = Qvconvert("dump " + Url(source_->name()) + " -o " + script + " --chunk 2 --quiet");
  ASSERT_EQ(dump.exitCode, 0) << ErrorsFirst(dump.err);
  const RunResult load = Shell(qvtest::Client(dumped.name()) + " < " + script);
  ASSERT_EQ(load.exitCode, 0) << ErrorsFirst(load.err);
  const RunResult peerLoad = Shell(qvtest::Client(peer.name()) + " < " + PeerScriptFor(peer.name()));
  ASSERT_EQ(peerLoad.exitCode, 0) << ErrorsFirst(peerLoad.err);

  const Items& source = *before_;
  // The fixture holds what it says (the server keeps no -0: it stores +0).
  std::string definitions;
  for (const auto& [item, text] : source) definitions += text;
  for (const char* part : {"MRG_MyISAM", "ROW_FORMAT=COMPRESSED", "SUBPARTITION BY HASH", "sjis_japanese_ci"})
    EXPECT_NE(definitions.find(part), std::string::npos) << part;
  EXPECT_NE(source.at("view statement v_literals").find("_latin1'\xe4'"), std::string::npos)
      << source.at("view statement v_literals");
  EXPECT_NE(source.at("table bin_defaults").find("DEFAULT '\xe4'''"), std::string::npos);

  EXPECT_EQ(Differences(source, Describe(db_, copied.name()), false, false), "");
  EXPECT_EQ(Differences(source, Describe(db_, dumped.name()), true, false), "");
  EXPECT_EQ(Shortened(WarningsOf(copy.err)), ExpectedWarnings()) << copy.err;
  EXPECT_EQ(Shortened(WarningsOf(dump.err)), ExpectedWarnings()) << dump.err;
  // What the peer changes, for the record (the test compares with the source).
  std::cout << "mariadb-dump | mariadb differs from the source in:\n"
            << DifferingItems(source, Describe(db_, peer.name()));

  // The source is as it was: rows, definitions, the sequence's next value, and no object more.
  EXPECT_EQ(Differences(source, Describe(db_, source_->name()), false, true), "");
}

// A target whose global sql_mode has NO_BACKSLASH_ESCAPES, ANSI_QUOTES, PIPES_AS_CONCAT,
// PAD_CHAR_TO_FULL_LENGTH, EMPTY_STRING_IS_NULL, TIME_ROUND_FRACTIONAL and the zero-date modes,
// whose time zone has DST, whose character set is latin1, whose default engine is MyISAM and
// whose explicit_defaults_for_timestamp is off: copied (--create-database) and dumped into it,
// the database is the source's; and the fixture made there copies and dumps back as it is.
TEST_F(PeerFidelity, ATargetWithOtherGlobalsGetsTheSame) {
  qvtest::PrivateServer server;
  const int port = server.Start(
      ShellQuote("--sql-mode=NO_BACKSLASH_ESCAPES,ANSI_QUOTES,PIPES_AS_CONCAT,NO_ZERO_DATE,NO_ZERO_IN_DATE,"
                 "STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,PAD_CHAR_TO_FULL_LENGTH,EMPTY_STRING_IS_NULL,"
                 "TIME_ROUND_FRACTIONAL,NO_UNSIGNED_SUBTRACTION,SIMULTANEOUS_ASSIGNMENT") +
      " --character-set-server=latin1 --collation-server=latin1_swedish_ci --default-storage-engine=MyISAM "
      "--explicit-defaults-for-timestamp=OFF --div-precision-increment=12 --default-time-zone=-07:00");
  ASSERT_GT(port, 0);
  const unsigned at = static_cast<unsigned>(port);
  const std::vector<std::string> environment = {"MYSQL_PWD=" + server.password(),
                                                "QV_TARGET_PASSWORD=" + server.password()};
  MYSQL* target = server.Connect();
  ASSERT_NE(target, nullptr);
  // A time zone with DST changes, where the system's zone files have it.
  const char* const zoneFile = "/usr/share/zoneinfo/Europe/Berlin";
  if (std::filesystem::exists(zoneFile))
    Shell(std::string("mariadb-tzinfo-to-sql ") + zoneFile + " Europe/Berlin 2>/dev/null | " + ClientAt(at, "mysql"),
          environment);
  if (Query(target, "SELECT COUNT(*) FROM mysql.time_zone_name WHERE Name = 'Europe/Berlin'") == "1|\n")
    qvtest::RawExec(target, "SET GLOBAL time_zone = 'Europe/Berlin'");

  const RunResult copy = Shell(QvconvertBinary() + " copy " + Url(source_->name()) + " " + Url("cp", "qvtest", at) +
                                   " --create-database --chunk 2 --jobs 3 --quiet",
                               environment);
  ASSERT_EQ(copy.exitCode, 0) << ErrorsFirst(copy.err);
  const std::string script = TempDir() + "/peer-globals.sql";
  const RunResult dump = Qvconvert("dump " + Url(source_->name()) + " -o " + script + " --quiet");
  ASSERT_EQ(dump.exitCode, 0) << ErrorsFirst(dump.err);
  qvtest::RawExec(target, "CREATE DATABASE ld");
  const RunResult load = Shell(ClientAt(at, "ld") + " < " + script, environment);
  ASSERT_EQ(load.exitCode, 0) << ErrorsFirst(load.err);
  qvtest::RawExec(target, "CREATE DATABASE peer");
  const RunResult peerLoad = Shell(ClientAt(at, "peer") + " < " + PeerScriptFor("peer"), environment);
  ASSERT_EQ(peerLoad.exitCode, 0) << ErrorsFirst(peerLoad.err);

  // The host's 127.0.0.1 in the URL of the copy is the private server's.
  EXPECT_EQ(Differences(*before_, Describe(target, "cp"), false, false), "");
  Items loaded = Describe(target, "ld");
  // The test made `ld` with the server's default character set; the script leaves it so.
  loaded["database"] = before_->at("database");
  EXPECT_EQ(Differences(*before_, loaded, true, false), "");
  std::cout << "mariadb-dump | mariadb into that server differs from the source in:\n"
            << DifferingItems(*before_, Describe(target, "peer"));

  // And the other way: that server as the source, the test server as the target.
  qvtest::RawExec(target, "CREATE DATABASE qv_there");
  const std::string fixture = TempDir() + "/peer-fixture-odd.sql";
  std::ofstream(fixture) << kFixture;
  const RunResult made = Shell(ClientAt(at, "qv_there") + " < " + fixture, environment);
  ASSERT_EQ(made.exitCode, 0) << ErrorsFirst(made.err);
  const Items odd = Describe(target, "qv_there");
  qvtest::ScratchDatabase back("qvpback"), backLoaded("qvpbackld");
  const std::vector<std::string> fromThere = {"QV_SOURCE_PASSWORD=" + server.password(),
                                              "QV_TARGET_PASSWORD=" + qvtest::Server().password};
  const RunResult copyBack = Shell(QvconvertBinary() + " copy " + Url("qv_there", "qvtest", at) + " " +
                                       Url(back.name()) + " --chunk 2 --jobs 3 --quiet",
                                   fromThere);
  ASSERT_EQ(copyBack.exitCode, 0) << ErrorsFirst(copyBack.err);
  const std::string backScript = TempDir() + "/peer-globals-back.sql";
  const RunResult dumpBack =
      Shell(QvconvertBinary() + " dump " + Url("qv_there", "qvtest", at) + " -o " + backScript + " --quiet", fromThere);
  ASSERT_EQ(dumpBack.exitCode, 0) << ErrorsFirst(dumpBack.err);
  const RunResult loadBack = Shell(qvtest::Client(backLoaded.name()) + " < " + backScript);
  ASSERT_EQ(loadBack.exitCode, 0) << ErrorsFirst(loadBack.err);
  for (const auto& [database, fromScript] : {std::pair{back.name(), false}, std::pair{backLoaded.name(), true}}) {
    Items arrived = Describe(db_, database);
    // Both databases are the test's, made with the test server's default character set.
    arrived["database"] = odd.at("database");
    // The server computes a generated column that divides at the precision of the session that
    // opened the table first, which on the shared server may be another test's: the rows of
    // `gen` are compared where the private server is the target, above.
    Items expected = odd;
    expected.erase("rows gen");
    arrived.erase("rows gen");
    EXPECT_EQ(Differences(expected, arrived, fromScript, false), "") << database;
  }
  mysql_close(target);
}

// An ENUM's error value (index 0, which a session without strict mode stores for a value that
// is no member, read back as '') arrives as index 0, in a table that LOAD DATA loads, in one
// the cursor writes (a DOUBLE column keeps it off LOAD DATA) and in one without a key (one
// writer, rows in order), between rows written in bulks, over one and four sessions; each
// column that held it is named in a warning. A row whose error value the target cannot take
// (a duplicate key under INSERT IGNORE) is still refused and named, or rejected. A dump script
// carries it too, and loads.
TEST_F(PeerFidelity, AnEnumsErrorValueArrives) {
  qvtest::ScratchDatabase source("qvpenum");
  const std::string from = Name(source.name());
  qvtest::RawExec(db_, "SET SESSION sql_mode = ''");
  qvtest::RawExec(db_, "CREATE TABLE " + from + ".e (id INT PRIMARY KEY, e ENUM('x', 'y'), f ENUM('a', 'b') NOT NULL)");
  qvtest::RawExec(db_,
                  "INSERT INTO " + from +
                      ".e VALUES (1, 'no member', 'a'), (2, 'x', 'b'), (3, NULL, 'no'), (4, 'y', 'a'), (5, 'x', 'a'), "
                      "(6, 'nope', 'nope'), (7, 'y', 'b'), (8, 'y', 'b')");
  qvtest::RawExec(db_, "CREATE TABLE " + from + ".c (id INT PRIMARY KEY, d DOUBLE, e ENUM('x', 'y'))");
  qvtest::RawExec(db_,
                  "INSERT INTO " + from + ".c VALUES (1, 0.5, 'x'), (2, 1.5, 'no'), (3, 2.5, 'y'), (4, NULL, 'no')");
  qvtest::RawExec(db_, "CREATE TABLE " + from + ".n (v INT, e ENUM('x', 'y'))");
  qvtest::RawExec(db_, "INSERT INTO " + from + ".n VALUES (1, 'x'), (2, 'no'), (3, 'x'), (2, 'no')");
  const std::string rows =
      "SELECT 'e', id, e + 0, f + 0 FROM %s.e UNION ALL SELECT 'c', id, d, e + 0 FROM %s.c "
      "UNION ALL SELECT 'n', v, e + 0, NULL FROM %s.n";
  auto rowsOf = [&](const std::string& database) { return Query(db_, Replaced(rows, "%s", Name(database))); };
  const std::string expected = rowsOf(source.name());
  ASSERT_NE(expected.find("e|1|0|1|"), std::string::npos) << expected;
  struct Case {
    const char* options;
  };
  for (const Case& c : {Case{"--jobs 1"}, Case{"--jobs 4"}, Case{"--jobs 1 --bulk 2"}, Case{"--jobs 4 --bulk 3"}}) {
    qvtest::ScratchDatabase copied("qvpenumc");
    const RunResult copy =
        Qvconvert("copy " + Url(source.name()) + " " + Url(copied.name()) + " " + c.options + " --chunk 3");
    ASSERT_EQ(copy.exitCode, 0) << c.options << "\n" << copy.err;
    EXPECT_EQ(rowsOf(copied.name()), expected) << c.options;
    for (const char* warning : {"column `e`.`e`: holds the ENUM error value (index 0) in 2 rows; written as such",
                                "column `e`.`f`: holds the ENUM error value (index 0) in 2 rows; written as such",
                                "column `c`.`e`: holds the ENUM error value (index 0) in 2 rows; written as such",
                                "column `n`.`e`: holds the ENUM error value (index 0) in 2 rows; written as such"})
      EXPECT_NE(copy.err.find(warning), std::string::npos) << c.options << "\n" << copy.err;
  }

  // Into a table that already holds the key: INSERT IGNORE would skip the row, so it is refused.
  qvtest::ScratchDatabase clash("qvpenumx");
  qvtest::RawExec(db_,
                  "CREATE TABLE " + Name(clash.name()) + ".e (id INT PRIMARY KEY, e ENUM('x', 'y'), f ENUM('a', 'b'))");
  qvtest::RawExec(db_, "INSERT INTO " + Name(clash.name()) + ".e VALUES (6, 'x', 'a')");
  const std::string into = " --tables e --no-structure";
  const RunResult refused = Qvconvert("copy " + Url(source.name()) + " " + Url(clash.name()) + into);
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find("the row (id=6) was refused: Duplicate entry '6'"), std::string::npos) << refused.err;
  const std::string rejectFile = TempDir() + "/peer-enum-rejects.sql";
  const RunResult skipped = Qvconvert("copy " + Url(source.name()) + " " + Url(clash.name()) + into +
                                      " --on-error skip --reject-file " + rejectFile);
  // Refused rows end the run with exit 1 once every other row is written.
  EXPECT_EQ(skipped.exitCode, 1) << skipped.err;
  EXPECT_NE(skipped.err.find("1 rows were refused by the target"), std::string::npos) << skipped.err;
  const std::string rejected = ReadBytes(rejectFile);
  EXPECT_NE(rejected.find("Duplicate entry '6'"), std::string::npos) << rejected;
  EXPECT_NE(rejected.find("VALUES (6,'','')"), std::string::npos) << rejected;
  EXPECT_EQ(Query(db_, "SELECT id, e + 0, f + 0 FROM " + Name(clash.name()) + ".e ORDER BY id"),
            "1|0|1|\n2|1|2|\n3|NULL|0|\n4|2|1|\n5|1|1|\n6|1|1|\n7|2|2|\n8|2|2|\n");

  // A script writes such a row as an INSERT of its own that the loading session takes with
  // strict mode off, and the same script over four connections.
  const std::string script = TempDir() + "/peer-enum.sql", script4 = TempDir() + "/peer-enum-4.sql";
  const RunResult dump = Qvconvert("dump " + Url(source.name()) + " -o " + script + " --bulk 3");
  ASSERT_EQ(dump.exitCode, 0) << ErrorsFirst(dump.err);
  EXPECT_NE(dump.err.find("column `c`.`e`: holds the ENUM error value (index 0) in 2 rows; written as such"),
            std::string::npos)
      << dump.err;
  const RunResult dump4 = Qvconvert("dump " + Url(source.name()) + " -o " + script4 + " --bulk 3 --jobs 4 --quiet");
  ASSERT_EQ(dump4.exitCode, 0) << ErrorsFirst(dump4.err);
  const std::string text = ReadBytes(script);
  // The same but for the lines that name the file and the times of the run.
  auto runLinesOut = [](const std::string& path) {
    return Shell("grep -v -e '^-- Started on' -e '^-- Dump completed on' -e '^-- File name:' " + path).out;
  };
  EXPECT_EQ(runLinesOut(script4), runLinesOut(script));
  EXPECT_NE(text.find("/*!40101 SET @QV_MODE=@@SQL_MODE, SQL_MODE=REPLACE(@@SQL_MODE,'STRICT_ALL_TABLES','') */;\n"
                      "INSERT INTO `c` (`id`,`d`,`e`) VALUES (2,1.5,'');\n/*!40101 SET SQL_MODE=@QV_MODE */;\n"
                      "INSERT INTO `c` (`id`,`d`,`e`) VALUES (3,2.5,'y');\n"),
            std::string::npos)
      << text;
  qvtest::ScratchDatabase dumped("qvpenumd");
  const RunResult load = Shell(qvtest::Client(dumped.name()) + " < " + script);
  EXPECT_EQ(load.exitCode, 0) << load.err;
  EXPECT_EQ(rowsOf(dumped.name()), expected);
}

}  // namespace
