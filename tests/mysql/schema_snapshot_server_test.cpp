// Describing a database on the real server: GetDatabaseInfo, the schema snapshot in both of
// its readings, the record count and the filter clauses.
#include "mysql/schema_snapshot.h"

#include <gtest/gtest.h>

#include "core/query_info.h"

#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "core/variant.h"
#include "mysql/field_info.h"
#include "mysql/filter_info.h"
#include "mysql/filter_item_info.h"
#include "mysql/foreign_key_info.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"
#include "mysql/name_quoting.h"
#include "mysql/recordset_query.h"
#include "mysql/table_info.h"
#include "tests/support/filter_conditions.h"
#include "tests/support/memory_store.h"
#include "tests/support/connection_support.h"

namespace {

using qvtest::Describe;
using qvtest::ErrorOf;

// Checks how a MySQL schema is read by comparing two readings of it, per table and in bulk, on a
// live server. The fixture holds one connection and two scratch databases; its Read takes a
// snapshot, turns each table into a list of texts with Dump and measures the SHOW statements used
// through session counters. ExpectSameReadings runs both readings and compares the lists. Other
// tests go through the connection's GetDatabaseInfo for views, name lists, failures and missing
// rights. A derived fixture adds a five-row table and checks how many rows a filter selects.
std::string U8(const std::u16string& text) { return qv::Utf16ToUtf8(text); }

// Keeps apart three states that could otherwise look alike: no variant, a null variant, and a
// text. A null of type 3 becomes <null:3>, while the text NULL is written after its type and
// character set, so DEFAULT NULL and DEFAULT 'NULL' give different dumps.
std::string ValueText(CQVVariant* v) {
  if (!v) return "<no value>";
  if (v->IsNull()) return "<null:" + std::to_string(v->GetType()) + ">";
  const char16_t* text = v->GetWideString();
  return std::to_string(v->GetType()) + "/" + std::to_string(v->GetCharSet()) + ":" + U8(text ? text : u"");
}

// Walks the sections depth first, writing a section's numbers, then its strings, then its
// children, with the path in front of each key. A number 1 under key k in child s of the root
// becomes "settings s/k=1" when the path starts as "settings ".
void Flatten(const qvtest::MemoryStore::Section& section, const std::string& path, std::vector<std::string>& out) {
  for (const auto& [key, value] : section.ints) out.push_back(path + U8(key) + "=" + std::to_string(value));
  for (const auto& [key, value] : section.strings) out.push_back(path + U8(key) + "=" + U8(value));
  for (const auto& [name, child] : section.children) Flatten(*child, path + U8(name) + "/", out);
}

// Everything a table description read from the server holds, as one text per part: the
// description operators of tables and foreign keys never compare equal, and IDs differ
// between two readings, so parts that refer to columns by ID are written with the column's
// position instead.
std::vector<std::string> Dump(CQVTableInfo* table) {
  std::vector<std::string> out;
  auto* t = dynamic_cast<CQVMySQLTableInfo*>(table);
  if (!t) return {"not a MySQL table"};
  std::map<std::u16string, int> position;
  for (int i = 0; i < t->GetFieldCount(); ++i) position[t->GetField(i)->GetID()] = i;
  // Turns a column ID into the column's zero-based position. An empty ID gives "-" and an ID that
  // belongs to no column of this table gives "?", so an unset reference and a dangling one stay
  // distinguishable.
  auto pos = [&](const std::u16string& id) {
    auto found = position.find(id);
    return found == position.end() ? (id.empty() ? std::string("-") : std::string("?")) : std::to_string(found->second);
  };
  // This has to stay the first entry, because tests read it with front().
  out.push_back("table " + U8(t->GetName()) + "|" + U8(t->GetSrcName()) + "|" + U8(t->GetTableType()) + "|" +
                U8(t->GetCharSet()) + "|" + U8(t->GetCollation()) + "|sel" + std::to_string(t->GetSelected()));
  // Columns follow the table line directly, so entry 1 of the result is the first column; a test
  // below relies on that index.
  for (int i = 0; i < t->GetFieldCount(); ++i) {
    auto* f = dynamic_cast<CQVMySQLFieldInfo*>(t->GetField(i));
    if (!f) {
      out.push_back("column not MySQL");
      continue;
    }
    out.push_back("column " + U8(f->GetName()) + "|" + U8(f->GetSrcName()) + "|" + U8(f->GetSQLType()) + "|" +
                  U8(f->GetSQLTypeModifiers()) + "|" + U8(f->GetSQLTypeValues()) + "|" + U8(f->GetSQLTypeExtra()) +
                  "|" + std::to_string(f->GetSQLLength()) + "," + std::to_string(f->GetSQLScale()) + "|null" +
                  std::to_string(f->GetNULLable()) + "|" + ValueText(f->GetDefault()) + "|" +
                  U8(f->GetFieldCollation()) + "|" + U8(f->GetFieldComment()) + "|" + U8(f->GetSrcTypeString()) + "|" +
                  U8(f->GetSQLTypeString()) + "|dt" + std::to_string(f->GetDataType()));
  }
  for (int i = 0; i < t->GetIndexCount(); ++i) {
    auto* x = dynamic_cast<CQVMySQLIndexInfo*>(t->GetIndex(i));
    if (!x) {
      out.push_back("index not MySQL");
      continue;
    }
    std::string text = "index " + U8(x->GetName()) + "|" + U8(x->GetSrcName()) + "|pk" +
                       std::to_string(x->GetPrimaryKey()) + "|u" + std::to_string(x->GetUnique()) + "|ft" +
                       std::to_string(x->GetFullText()) + "|" + U8(x->GetPacked());
    for (int j = 0; j < x->GetIndexFieldCount(); ++j) {
      auto* c = dynamic_cast<CQVMySQLIndexFieldInfo*>(x->GetIndexField(j));
      if (!c) {
        text += " [not MySQL]";
        continue;
      }
      text += " [" + U8(c->GetFieldName()) + "@" + pos(c->GetFieldID()) + " o" + std::to_string(c->GetOrder()) + " n" +
              std::to_string(c->GetNULLable()) + " s" + std::to_string(c->GetSubPart()) + "]";
    }
    out.push_back(text);
  }
  for (int i = 0; i < t->GetForeignKeyCount(); ++i) {
    auto* k = dynamic_cast<CQVMySQLForeignKeyInfo*>(t->GetForeignKey(i));
    if (!k) {
      out.push_back("key not MySQL");
      continue;
    }
    std::string text = "key " + U8(k->GetName()) + "|" + U8(k->GetSrcName()) + "|" + U8(k->GetReferencedTableName()) +
                       "|d" + std::to_string(k->GetActionDelete()) + "|u" + std::to_string(k->GetActionUpdate());
    for (int j = 0; j < k->GetForeignKeyFieldCount(); ++j) {
      CQVForeignKeyFieldInfo* p = k->GetForeignKeyField(j);
      // The referenced column may belong to another table, which the position map does not cover,
      // and its ID changes between readings. Only whether an ID is set is therefore written.
      text += " [" + U8(p->GetFieldName()) + "@" + pos(p->GetFieldID()) + "->" + U8(p->GetReferencedFieldName()) + "@" +
              (p->GetReferencedFieldID().empty() ? "-" : "id") + "]";
    }
    out.push_back(text);
  }
  // What the description writes into settings, as a second view of the same state.
  qvtest::MemoryStore store;
  t->Serialize(&store);
  Flatten(store.Root(), "settings ", out);
  return out;
}

// The number of statements of one kind the session has run so far.
long SessionCount(CQVMySQLDatabaseConnection& connection, const std::u16string& name) {
  CQVMySQLRecordsetQuery q;
  // The name is used as a LIKE pattern, so the caller has to escape the underscores in it.
  q.Create(&connection, u"SHOW SESSION STATUS LIKE '" + name + u"'", 0);
  // No row means the server has no counter of that name. Otherwise column 0 is the name and column
  // 1 the value.
  if (q.GetEOF()) return -1;
  return std::stol(qv::Utf16ToUtf8(q.GetFieldValue(1)->GetWideString()));
}

// Running totals of the session, not of one reading: only the difference between two of these says
// what happened in between.
struct Counts {
  long columns, indexes, status, create;
};
Counts Statements(CQVMySQLDatabaseConnection& connection) {
  // Each \\_ in the source reaches the server as \_, a literal underscore; a bare one would match
  // any single character. The SHOW STATUS statements sent here are counted under a different name,
  // so measuring does not move these four numbers.
  return {SessionCount(connection, u"Com\\_show\\_fields"), SessionCount(connection, u"Com\\_show\\_keys"),
          SessionCount(connection, u"Com\\_show\\_table\\_status"),
          SessionCount(connection, u"Com\\_show\\_create\\_table")};
}

class MySQLSchemaSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_REQUIRE_SERVER();
    other_ = std::make_unique<qvtest::ScratchDatabase>("qvsnapo");
    db_ = std::make_unique<qvtest::ScratchDatabase>("qvsnap");
    settings_ = qvtest::ServerSettings(u"utf8mb4", db_->wname());
    ASSERT_EQ(Describe(ErrorOf([&] { connection_.Create(&settings_); })), "no exception");
  }

  // A failed assertion here ends only this method. The test is marked as failed, but the caller
  // carries on with its next statement.
  void Run(const std::u16string& statement) {
    ASSERT_EQ(Describe(ErrorOf([&] { connection_.Execute(statement); })), "no exception") << U8(statement);
  }

  // The counters are taken right before the snapshot is constructed and right after it has been
  // read, so both steps are measured and the dumping is not. If Read throws, the pointer stays
  // null, the failure is recorded and an empty map comes back. Tables are keyed by name, so the
  // order in which a reading lists them does not affect a comparison, whereas the order of columns
  // and keys inside a table does.
  std::map<std::u16string, std::vector<std::string>> Read(CQVMySQLSchemaSnapshot::Reading reading,
                                                          Counts* used = nullptr) {
    const Counts before = Statements(connection_);
    CQVMySQLSchemaSnapshot snapshot(&connection_, reading);
    std::unique_ptr<CQVMySQLDatabaseInfo> database;
    EXPECT_EQ(Describe(ErrorOf([&] { database = snapshot.Read(1, 0); })), "no exception");
    if (!database) return {};
    const Counts after = Statements(connection_);
    if (used)
      *used = {after.columns - before.columns, after.indexes - before.indexes, after.status - before.status,
               after.create - before.create};
    std::map<std::u16string, std::vector<std::string>> tables;
    for (int i = 0; i < database->GetTableCount(); ++i)
      tables[database->GetTable(i)->GetName()] = Dump(database->GetTable(i));
    return tables;
  }

  // Both readings of the current database, compared table by table; the tables of the
  // per-table reading and the statements the bulk reading sent.
  std::map<std::u16string, std::vector<std::string>> ExpectSameReadings(Counts* bulkUse, const char* label) {
    const auto perTable = Read(CQVMySQLSchemaSnapshot::Reading::PerTable);
    const auto bulk = Read(CQVMySQLSchemaSnapshot::Reading::Bulk, bulkUse);
    // The loop below walks only the names of the per-table reading, so a table found by the bulk
    // reading alone shows up in this size check and nowhere else.
    EXPECT_EQ(bulk.size(), perTable.size()) << label;
    for (const auto& [name, parts] : perTable) {
      auto found = bulk.find(name);
      if (found == bulk.end()) {
        ADD_FAILURE() << label << ": " << U8(name) << " missing";
        continue;
      }
      EXPECT_EQ(found->second, parts) << label << ": " << U8(name);
    }
    return perTable;
  }

  void Reconnect(const std::u16string& charSet, const std::u16string& database) {
    settings_ = qvtest::ServerSettings(charSet, database);
    ASSERT_EQ(Describe(ErrorOf([&] { connection_.Create(&settings_); })), "no exception");
  }

  // Dropped in reverse order: the tables of db_ may refer to tables of other_.
  std::unique_ptr<qvtest::ScratchDatabase> other_;
  std::unique_ptr<qvtest::ScratchDatabase> db_;
  // Members are destroyed from the last to the first: the connection goes before the settings
  // whose address it was given, and both go before the scratch databases.
  CQVMySQLDatabaseConnectionInfo settings_;
  CQVMySQLDatabaseConnection connection_;
};

}  // namespace

TEST_F(MySQLSchemaSnapshot, BulkReadingDescribesEveryTableAsThePerTableReadingDoes) {
  const std::u16string other = qv::QuoteName(other_->wname());
  // Must exist before child is created, whose fk_other points into this second database. The
  // primary key over (a, b) gives InnoDB the index it needs on the referenced columns.
  Run(u"CREATE TABLE " + other + u".target (a INT, b INT, PRIMARY KEY (a, b)) ENGINE=InnoDB");
  const std::vector<std::u16string> statements = {
      // Defaults in every form the server writes them.
      u"CREATE TABLE defaults (id INT UNSIGNED ZEROFILL NOT NULL AUTO_INCREMENT PRIMARY KEY, "
      u"i INT DEFAULT 5, neg BIGINT DEFAULT -3, dec1 DECIMAL(10,2) DEFAULT 1.5, f FLOAT DEFAULT 2.5e3, "
      u"d DOUBLE DEFAULT -1e10, b BIT(3) DEFAULT b'101', bo BOOL DEFAULT 1, y YEAR DEFAULT 2001, "
      u"s1 VARCHAR(40) DEFAULT 'it''s \\\\ a \\n line\\r\\0end', s2 VARCHAR(10) DEFAULT 'NULL', "
      u"s3 VARCHAR(10) DEFAULT NULL, s4 VARCHAR(10) NOT NULL, s5 VARCHAR(10) DEFAULT '', s6 CHAR(4) DEFAULT 'null', "
      u"s7 VARCHAR(10) DEFAULT '''', s8 VARCHAR(10) DEFAULT '\\\\', s9 VARCHAR(10) DEFAULT ('x' 'y'), "
      u"s10 VARCHAR(40) DEFAULT uuid(), s11 VARCHAR(20) DEFAULT concat('a''', 'b'), "
      u"bin1 BINARY(3) DEFAULT 'ab', vb VARBINARY(8) DEFAULT x'00ff27', "
      u"e ENUM('a b','c''d','e,f') DEFAULT 'c''d', st SET('x','y z') DEFAULT 'x,y z', "
      u"dt DATETIME DEFAULT '2001-02-03 04:05:06', dt2 DATETIME(3) DEFAULT current_timestamp(3), "
      u"da DATE DEFAULT '2001-00-00', tm TIME DEFAULT '12:30:45', "
      u"ts TIMESTAMP NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(), "
      u"da2 DATE DEFAULT curdate(), "
      u"tx TEXT DEFAULT 'it''s', bl BLOB DEFAULT 'x', js JSON DEFAULT '{\"a\": 1}', tx2 TEXT DEFAULT NULL, "
      u"lt LONGTEXT, g GEOMETRY DEFAULT NULL, "
      u"gen INT AS (i + 1) VIRTUAL, gen2 VARCHAR(20) AS (concat(s1, 'x')) STORED COMMENT 'gen''d', "
      u"c1 VARCHAR(10) CHARACTER SET latin1 COLLATE latin1_bin DEFAULT 'é' COMMENT 'a \\\\ b') ENGINE=InnoDB",
      // Keys of every kind.
      u"CREATE TABLE parent (a INT NOT NULL, b VARCHAR(20) NOT NULL, c TEXT, d INT, e TINYBLOB, "
      u"PRIMARY KEY (a, b), UNIQUE KEY uq (d), KEY pre (b(5), a), KEY descending (d DESC, a), "
      u"FULLTEXT KEY ft (c), KEY blob_key (e(10))) ENGINE=InnoDB DEFAULT CHARSET=latin1",
      u"CREATE TABLE child (id INT PRIMARY KEY, pa INT, pb VARCHAR(20), self INT, oa INT, ob INT, "
      u"KEY (pa, pb), KEY (self), "
      u"CONSTRAINT `fk two` FOREIGN KEY (pa, pb) REFERENCES parent (a, b) ON DELETE CASCADE ON UPDATE SET NULL, "
      u"CONSTRAINT fk_self FOREIGN KEY (self) REFERENCES child (id) ON DELETE NO ACTION, "
      u"CONSTRAINT fk_other FOREIGN KEY (oa, ob) REFERENCES " +
          other +
          u".target (a, b), "
          u"CONSTRAINT chk CHECK (id > 0), CHECK (ob < 100)) ENGINE=InnoDB DEFAULT CHARSET=latin1",
      u"CREATE TABLE geo (g POINT NOT NULL, SPATIAL KEY sp (g)) ENGINE=Aria",
      u"CREATE TABLE mem (id INT, v VARCHAR(10), KEY h (id) USING HASH, KEY bt (v) USING BTREE) ENGINE=MEMORY",
      u"CREATE TABLE my (id INT, n VARCHAR(10) DEFAULT 'x', KEY k (n)) ENGINE=MyISAM PACK_KEYS=1 COMMENT='it''s'",
      u"CREATE TABLE parts (id INT NOT NULL, PRIMARY KEY (id)) PARTITION BY HASH (id) PARTITIONS 3",
      u"CREATE TABLE versioned (id INT PRIMARY KEY, v INT) WITH SYSTEM VERSIONING",
      u"CREATE SEQUENCE seq",
      // Names the quoting rules must keep apart.
      u"CREATE TABLE `we``ird 'name\\ %_x` (`col``q` INT, `co'l\\` INT, `%_` INT, KEY `k``1` (`col``q`))",
      u"CREATE TABLE t_1 (a INT)",
      u"CREATE TABLE tx1 (a INT)",
      u"CREATE TABLE `T_1` (b INT)",
      u"CREATE TABLE `ünï` (`ä` VARCHAR(5) DEFAULT 'ö', e VARCHAR(5) DEFAULT '\U0001F600x', "
      u"z VARCHAR(5) DEFAULT 'a\\Zb', hidden INT INVISIBLE DEFAULT 7, "
      u"frac DATETIME(6) DEFAULT '2001-01-01 00:00:00.123456', lu BLOB, UNIQUE KEY long_unique (lu))",
      u"CREATE TABLE disabled (a INT, KEY ka (a) COMMENT 'index comment') ENGINE=MyISAM",
      u"ALTER TABLE disabled DISABLE KEYS",
      u"CREATE TABLE addresses (ip INET6 DEFAULT '::1', u UUID DEFAULT '00000000-0000-0000-0000-000000000001')",
      // A table the server cannot open: its columns are in the schema, but SHOW FULL COLUMNS fails.
      u"CREATE TABLE member (a INT) ENGINE=MyISAM",
      u"CREATE TABLE merged (a INT) ENGINE=MERGE UNION=(member)",
      u"DROP TABLE member",
      u"CREATE VIEW v AS SELECT a FROM t_1",
  };
  for (const std::u16string& s : statements) Run(s);

  Counts bulkUse{};
  const auto perTable = ExpectSameReadings(&bulkUse, "utf8mb4");
  // Seventeen CREATE TABLE statements ran and member was dropped again, which leaves sixteen; the
  // sequence seq is listed as a table too and makes seventeen. The target table lies in the other
  // database and does not count.
  ASSERT_EQ(perTable.size(), 17u);  // the view is no table
  // The descriptions hold what the server has, not two equal mistakes.
  const std::vector<std::string>& child = perTable.at(u"child");
  // Here d2 stands for CASCADE and u3 for SET NULL. In "pa@-->a@-" the first dash is the empty ID
  // of pa, then comes the arrow, then a with no referenced ID.
  EXPECT_NE(std::find(child.begin(), child.end(), "key fk two|fk two|parent|d2|u3 [pa@-->a@-] [pb@-->b@-]"),
            child.end());
  const std::vector<std::string>& merged = perTable.at(u"merged");
  EXPECT_EQ(merged.front(), "table merged|merged||||sel1");
  // A table that cannot be opened stays in the result with its name, but without a single column
  // entry.
  EXPECT_TRUE(
      std::none_of(merged.begin(), merged.end(), [](const std::string& p) { return p.rfind("column", 0) == 0; }));
  // Only the table the schema could not open was read per table (and failed at its first
  // statement); the others needed their SHOW CREATE TABLE alone, and the view its SHOW CREATE
  // VIEW (the server counts both under one name).
  EXPECT_EQ(bulkUse.columns, 1);
  EXPECT_EQ(bulkUse.indexes, 0);
  EXPECT_EQ(bulkUse.status, 0);
  // One for each of the seventeen tables except merged, which makes sixteen, plus one for the
  // view.
  EXPECT_EQ(bulkUse.create, 17);

  // The same texts reach the engine in another session character set.
  Reconnect(u"latin1", db_->wname());
  // Only agreement between the readings is asked for here, not fixed texts: a default such as the
  // emoji one has no latin1 form, so the texts may differ from those of the first pass.
  ExpectSameReadings(&bulkUse, "latin1");
  EXPECT_EQ(bulkUse.create, 17);
}

TEST_F(MySQLSchemaSnapshot, ATableTheCurrentDatabaseDoesNotHaveIsDescribedByItsNameAlone) {
  // The tables are listed from the settings' database and read from the current one, as a
  // table dropped between the listing and its reading is.
  Run(u"CREATE TABLE kept (a INT PRIMARY KEY, b VARCHAR(5) DEFAULT 'x')");
  // Exists in db_ alone, so the listing finds it and the reading does not.
  Run(u"CREATE TABLE gone (a INT)");
  // The same definition in both databases, so that kept can still be read in full after the
  // switch.
  Run(u"CREATE TABLE " + qv::QuoteName(other_->wname()) + u".kept (a INT PRIMARY KEY, b VARCHAR(5) DEFAULT 'x')");
  // Moves the session to the other database while settings_ goes on naming db_, which is what
  // separates listing from reading.
  connection_.SelectDB(other_->wname());
  Counts bulkUse{};
  const auto tables = ExpectSameReadings(&bulkUse, "other database current");
  ASSERT_EQ(tables.size(), 2u);
  const std::vector<std::string>& gone = tables.at(u"gone");
  EXPECT_EQ(gone.front(), "table gone|gone||||sel1");
  EXPECT_TRUE(std::none_of(gone.begin(), gone.end(), [](const std::string& p) { return p.rfind("column", 0) == 0; }));
  // Read from the left: name, source name and type, then three empty parts for modifiers, values
  // and extra, length 11 with scale 0, not nullable, a null default of type 3, empty collation and
  // comment, the two type texts, and data type 3.
  EXPECT_EQ(tables.at(u"kept")[1], "column a|a|INT||||11,0|null0|<null:3>|||INT(11), NOT NULL|INT(11), NOT NULL|dt3");
}

TEST_F(MySQLSchemaSnapshot, TheConnectionDescribesItsDatabase) {
  Run(u"CREATE TABLE t1 (id INT PRIMARY KEY, name VARCHAR(10))");
  Run(u"CREATE TABLE t2 (id INT)");
  Run(u"CREATE VIEW v1 AS SELECT id FROM t1");

  CQVDatabaseInfo* info = nullptr;
  // The first argument 1 takes every table without a list of names, the second 0 asks for the full
  // structure. No test frees the description it gets back from the connection.
  ASSERT_EQ(Describe(ErrorOf([&] { info = connection_.GetDatabaseInfo(1, 0); })), "no exception");
  auto* database = dynamic_cast<CQVMySQLDatabaseInfo*>(info);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->GetGarbageSymbols(), u"|'\"\\:/*<>.");
  EXPECT_EQ(database->GetGarbageReplace(), u"_");
  const CQVMySQLVersion version = connection_.GetVersion();
  EXPECT_EQ(database->GetVersion(), qv::Format(u"%d.%d.%d", version.major, version.minor, version.patch));
  ASSERT_EQ(database->GetTableCount(), 2);
  EXPECT_EQ(database->GetTable(0)->GetName(), u"t1");
  EXPECT_EQ(database->GetTable(0)->GetDatabaseInfo(), database);
  EXPECT_EQ(database->GetTable(0)->GetFieldCount(), 2);
  EXPECT_EQ(database->GetTable(1)->GetName(), u"t2");
  // Views come as query descriptions whose text is one line starting with select.
  ASSERT_EQ(database->GetQueryCount(), 1);
  EXPECT_EQ(database->GetQuery(0)->GetName(), u"v1");
  const std::u16string viewText = database->GetQuery(0)->GetSQLText();
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test. The server writes the keywords of a stored view in lower case, hence the lower-case
  // select.
  EXPECT_EQ(viewText.rfind(u"select", 0), 0u) << U8(viewText);
  EXPECT_EQ(viewText.find_first_of(u"\r\n"), std::u16string::npos) << U8(viewText);

  // Every character set of the server, each with the collations the server gives for it alone.
  CQVMySQLRecordsetQuery sets;
  sets.Create(&connection_, u"SHOW CHARACTER SET;", 0);
  std::vector<std::u16string> expected;
  for (; !sets.GetEOF(); sets.MoveNext()) expected.push_back(sets.GetFieldValue(0)->GetWideString());
  ASSERT_NE(database->GetSupportedCharSets(), nullptr);
  // Compares order as well as content: the sets must come in the order in which the server lists
  // them.
  EXPECT_EQ(*database->GetSupportedCharSets(), expected);
  ASSERT_FALSE(expected.empty());
  for (const std::u16string& charSet : expected) {
    CQVMySQLRecordsetQuery rows;
    // The name lands between quotes in the statement, so it is escaped for use inside a string.
    rows.Create(&connection_, u"SHOW COLLATION WHERE `Charset` = '" + qv::QuoteInString(charSet) + u"';", 0);
    std::vector<std::u16string> collations;
    for (; !rows.GetEOF(); rows.MoveNext()) collations.push_back(rows.GetFieldValue(0)->GetWideString());
    EXPECT_EQ(database->GetSupportedCollations(charSet), collations) << U8(charSet);
  }
  EXPECT_FALSE(database->GetSupportedCollations(u"latin1").empty());
  // The lookup is exact in case, and a name it does not know yields an empty list rather than an
  // error.
  EXPECT_TRUE(database->GetSupportedCollations(u"LATIN1").empty());
  EXPECT_EQ(database->GetMapCharsetCollations()->size(), expected.size());
}

TEST_F(MySQLSchemaSnapshot, NamesOnlyReadsNoStructure) {
  Run(u"CREATE TABLE t1 (id INT PRIMARY KEY)");
  Run(u"CREATE TABLE t2 (id INT)");
  const Counts before = Statements(connection_);
  CQVDatabaseInfo* database = nullptr;
  // With 1 as the second argument only the table names are wanted. The checks below make sure that
  // version, character sets and views stay unread along with columns and indexes.
  ASSERT_EQ(Describe(ErrorOf([&] { database = connection_.GetDatabaseInfo(1, 1); })), "no exception");
  const Counts after = Statements(connection_);
  ASSERT_NE(database, nullptr);
  ASSERT_EQ(database->GetTableCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(database->GetTable(i)->GetFieldCount(), 0);
    EXPECT_EQ(database->GetTable(i)->GetIndexCount(), 0);
  }
  EXPECT_EQ(database->GetVersion(), u"");
  EXPECT_TRUE(database->GetSupportedCharSets()->empty());
  EXPECT_EQ(database->GetQueryCount(), 0);
  // The SHOW STATUS statements of the counting itself are all that ran.
  EXPECT_EQ(after.columns, before.columns);
  EXPECT_EQ(after.indexes, before.indexes);
  EXPECT_EQ(after.create, before.create);
}

TEST_F(MySQLSchemaSnapshot, TheSettingsTableNamesChooseTheTables) {
  Run(u"CREATE TABLE t1 (id INT)");
  Run(u"CREATE TABLE t2 (id INT)");
  Run(u"CREATE TABLE T1x (id INT)");
  // The names have to be in the settings before Create runs again. With t1 and T2 listed and t1,
  // t2 and T1x present, only t1 may be chosen: T2 differs from t2 in case, and T1x merely
  // resembles t1.
  settings_.GetTableNames()->emplace(u"t1", u"");
  settings_.GetTableNames()->emplace(u"T2", u"");  // names are matched exactly
  ASSERT_EQ(Describe(ErrorOf([&] { connection_.Create(&settings_); })), "no exception");
  // The list must apply both to the full description and to the names-only one. The first argument
  // is 0 here, as 1 would take every table.
  for (int namesOnly : {0, 1}) {
    CQVDatabaseInfo* database = connection_.GetDatabaseInfo(0, namesOnly);
    ASSERT_EQ(database->GetTableCount(), 1) << namesOnly;
    EXPECT_EQ(database->GetTable(0)->GetName(), u"t1");
  }
}

TEST_F(MySQLSchemaSnapshot, AFailedListingPassesOnAndReturnsNothing) {
  Run(u"CREATE TABLE t1 (id INT)");
  // Constructed while the database still exists, so the error checked below can only come from
  // Read.
  CQVMySQLSchemaSnapshot snapshot(&connection_);
  Run(u"DROP DATABASE " + qv::QuoteName(db_->wname()));
  const auto error = ErrorOf([&] { snapshot.Read(0, 0); });
  ASSERT_TRUE(error.has_value());
  // The missing table in the last test gives the same number, -6; there the server's own code is
  // checked separately through GetErrCode.
  EXPECT_EQ(error->GetErrNumber(), -6);
  const auto again = ErrorOf([&] { connection_.GetDatabaseInfo(0, 0); });
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->GetErrNumber(), -6);
  Run(u"CREATE DATABASE " + qv::QuoteName(db_->wname()));  // for the scratch database's own drop
}

// A user granted SELECT but not SHOW VIEW is shown a view in the list of views and refused
// its definition (server error 1142), as is a user with SHOW VIEW but no SELECT on it: the
// database is still described, every table whole and such a view by its name alone, with
// no SQL text; the views the user may read keep theirs.
TEST_F(MySQLSchemaSnapshot, AViewTheUserMayNotReadIsDescribedByItsNameAlone) {
  Run(u"CREATE TABLE t1 (id INT PRIMARY KEY, name VARCHAR(10))");
  Run(u"CREATE VIEW v_closed AS SELECT id FROM t1");
  Run(u"CREATE VIEW v_noselect AS SELECT name FROM t1");
  Run(u"CREATE VIEW v_open AS SELECT id, name FROM t1");
  // Accounts belong to the whole server and not to one database, so the process ID keeps parallel
  // runs from sharing one.
  const std::u16string user = u"qvnoview" + qvtest::W(std::to_string(getpid()));
  const std::u16string password = u"pw-" + user;
  const std::u16string database = qv::QuoteName(db_->wname());
  Run(u"CREATE USER '" + user + u"'@'%' IDENTIFIED BY '" + password + u"'");
  // Dropping the scratch database would leave the account behind, so this guard removes it, also
  // when an assertion leaves the test early. The exception is swallowed because one escaping from
  // a destructor would end the program. The limited connection is declared later and therefore
  // closes before the account is dropped.
  struct DropUser {
    CQVMySQLDatabaseConnection& connection;
    std::u16string user;
    ~DropUser() {
      try {
        connection.Execute(u"DROP USER '" + user + u"'@'%'");
      } catch (const CQVMySQLException&) {
      }
    }
  } dropUser{connection_, user};
  // The grants name single objects and never the whole database, so each view shows the effect of
  // its own combination of rights.
  Run(u"GRANT SELECT ON " + database + u".t1 TO '" + user + u"'@'%'");
  Run(u"GRANT SELECT ON " + database + u".v_closed TO '" + user + u"'@'%'");
  Run(u"GRANT SHOW VIEW ON " + database + u".v_noselect TO '" + user + u"'@'%'");
  Run(u"GRANT SELECT, SHOW VIEW ON " + database + u".v_open TO '" + user + u"'@'%'");

  CQVMySQLDatabaseConnectionInfo limitedSettings = qvtest::ServerSettings(u"utf8mb4", db_->wname());
  limitedSettings.SetUserName(user);
  limitedSettings.SetUserPass(password);
  CQVMySQLDatabaseConnection limited;
  ASSERT_EQ(Describe(ErrorOf([&] { limited.Create(&limitedSettings); })), "no exception");
  CQVDatabaseInfo* info = nullptr;
  ASSERT_EQ(Describe(ErrorOf([&] { info = limited.GetDatabaseInfo(1, 0); })), "no exception");
  ASSERT_EQ(info->GetTableCount(), 1);
  EXPECT_EQ(info->GetTable(0)->GetFieldCount(), 2);
  std::map<std::u16string, std::u16string> views;
  for (int q = 0; q < info->GetQueryCount(); ++q) {
    // Holds for the refused views too: they lose their SQL text but keep both names.
    EXPECT_EQ(info->GetQuery(q)->GetSrcName(), info->GetQuery(q)->GetName());
    views[info->GetQuery(q)->GetName()] = info->GetQuery(q)->GetSQLText();
  }
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views.at(u"v_closed"), u"");
  EXPECT_EQ(views.at(u"v_noselect"), u"");
  EXPECT_EQ(views.at(u"v_open").rfind(u"select", 0), 0u) << U8(views.at(u"v_open"));
}

// --- record count and filter clauses ------------------------------------------------------

namespace {

using qvtest::Condition;

}  // namespace

class MySQLRecordCountOnServer : public MySQLSchemaSnapshot {
 protected:
  void SetUp() override {
    MySQLSchemaSnapshot::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that method. Without this
    // check the statements below would run on a connection that was never opened.
    if (IsSkipped() || HasFatalFailure()) return;
    // The table's real name is ro`ws. The backtick is doubled inside quotes here, while table_
    // gets the plain name, so the count works only if it quotes the name itself.
    Run(u"CREATE TABLE `ro``ws` (id INT PRIMARY KEY, name VARCHAR(20), n INT, b VARBINARY(4))");
    // The rows are picked to be confused easily: two names differing only in case, the text NULL
    // next to a real NULL, a name with an apostrophe and one backslash, and binary values that
    // hold a zero byte, nothing at all, or the byte of an apostrophe.
    Run(u"INSERT INTO `ro``ws` VALUES (1, 'Abc', 1, 0x00ff), (2, 'abc', NULL, NULL), (3, 'NULL', 3, NULL), "
        u"(4, NULL, 4, ''), (5, 'O''Brien\\\\x', 5, 0x27)");
    table_.SetName(u"ro`ws");
    table_.SetSrcName(u"ro`ws");
  }

  long Count(CQVFilterInfo* filter) {
    // Starts at a value no count can have, so a call that throws is not mistaken for an empty
    // result.
    long count = -1;
    EXPECT_EQ(Describe(ErrorOf([&] { count = connection_.GetRecordsCountTable(&table_, RoleSource, filter); })),
              "no exception");
    return count;
  }

  CQVMySQLTableInfo table_;
};

TEST_F(MySQLRecordCountOnServer, CountsTheRowsEachFilterSelects) {
  EXPECT_EQ(Count(nullptr), 5);
  struct Case {
    const char* what;
    std::vector<CQVMySQLFilterItemInfo*> conditions;
    long expected;
  };
  std::vector<Case> cases;
  // Selects rows 1 and 2, Abc and abc.
  cases.push_back({"text ignores case", {Condition(u"name", 0, u"ABC", DataTypeString)}, 2});
  // Only row 3 holds the text; row 4, whose name is really NULL, must not be counted.
  cases.push_back({"the text NULL is a text", {Condition(u"name", 0, u"null", DataTypeString)}, 1});
  cases.push_back({"IS NULL", {Condition(u"name", 0, nullptr, DataTypeString)}, 1});
  // Code 3 with a null value asks for IS NOT NULL, and n is set in rows 1, 3, 4 and 5.
  cases.push_back({"IS NOT NULL", {Condition(u"n", 3, nullptr, DataTypeNumber)}, 4});
  cases.push_back({"apostrophe and backslash", {Condition(u"name", 0, u"o'brien\\x", DataTypeString)}, 1});
  cases.push_back({"number", {Condition(u"n", 5, u"3", DataTypeNumber)}, 3});
  // The comma has to arrive as a decimal point. Of the values 1, 3, 4 and 5, two lie on each side
  // of 3.5.
  cases.push_back({"decimal comma", {Condition(u"n", 2, u"3,5", DataTypeNumber)}, 2});
  // Pasted in as it stands, the text would make the condition true for all five rows. Kept as one
  // value, it is compared by its leading number 1 and finds row 1.
  cases.push_back(
      {"a number text that is no number stays one value", {Condition(u"id", 0, u"1 OR 1=1", DataTypeNumber)}, 1});
  // Reads as id=1 OR (id=2 AND n=3). Row 2 has no n, so only row 1 remains; grouping the OR first
  // would give 0.
  cases.push_back({"AND binds before OR",
                   {Condition(u"id", 0, u"1", DataTypeNumber), Condition(u"id", 0, u"2", DataTypeNumber, 1),
                    Condition(u"n", 0, u"3", DataTypeNumber)},
                   1});
  for (Case& c : cases) {
    CQVMySQLFilterInfo filter;
    // The items are raw pointers handed to the filter and not freed by this test.
    for (CQVMySQLFilterItemInfo* item : c.conditions) filter.AddCondition(item);
    EXPECT_EQ(Count(&filter), c.expected) << c.what << ": " << U8(filter.BuildQuery());
  }

  CQVMySQLFilterInfo binary;
  CQVMySQLFilterItemInfo* item = Condition(u"b", 0, nullptr, DataTypeBinary);
  const unsigned char bytes[] = {0x00, 0xff};
  // The length is passed explicitly because the first byte is zero and would end a text at once.
  // Only row 1 holds these two bytes.
  item->GetValue()->SetBinary(bytes, 2, DataTypeBinary);
  binary.AddCondition(item);
  EXPECT_EQ(Count(&binary), 1);
}

TEST_F(MySQLRecordCountOnServer, AFiltersOwnQueryIsCountedAsItsRows) {
  struct Case {
    std::u16string query;
    long expected;
  };
  // The expected numbers are result rows. In the last query n is 1, 3, 4 and 5, so n % 2 forms two
  // groups and the answer is 2, not the four rows that went into them; its closing semicolon must
  // not break the count either.
  const std::vector<Case> cases = {
      {u"SELECT * FROM `ro``ws` WHERE id > 1", 4},
      {u"select * from `ro``ws` where name = 'abc'", 2},
      {u"SELECT name FROM `ro``ws` WHERE n > 1", 3},
      {u"SELECT n FROM `ro``ws` WHERE n IS NOT NULL GROUP BY n % 2;", 2},
  };
  for (const Case& c : cases) {
    CQVMySQLFilterInfo filter;
    filter.SetSQLQuery(c.query);
    // Marks the stored query as the one to use in place of the conditions. The condition added
    // next would select a single row, and none of the expected counts is 1, so a mix-up would
    // show.
    filter.SetUseSQLQuery(1);
    filter.AddCondition(Condition(u"id", 0, u"1", DataTypeNumber));  // the query wins, as for the row cursor
    EXPECT_EQ(Count(&filter), c.expected) << U8(c.query);
  }
}

TEST_F(MySQLRecordCountOnServer, AMissingTableIsTheServersError) {
  CQVMySQLTableInfo missing;
  missing.SetName(u"missing");
  const auto error = ErrorOf([&] { connection_.GetRecordsCountTable(&missing, RoleDestination, nullptr); });
  ASSERT_TRUE(error.has_value());
  // The first number is the engine's own and the second is the server's, which tells a missing
  // table from other refused statements.
  EXPECT_EQ(error->GetErrNumber(), -6);
  EXPECT_EQ(error->GetErrCode(), 1146);  // ER_NO_SUCH_TABLE
}
