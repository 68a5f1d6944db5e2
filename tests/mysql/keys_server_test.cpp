// Indexes and foreign keys against the real server: the constraint lines SHOW CREATE TABLE
// prints and the rows SHOW INDEX gives are read into descriptions; the clauses the
// descriptions build are accepted by the server and read back the same; the live index and
// foreign key re-read themselves and change keys by dropping and adding them.
#include <mysql.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "core/table.h"
#include "base/text.h"
#include "core/variant.h"
#include "mysql/database_connection.h"
#include "mysql/database_connection_info.h"
#include "mysql/foreign_key.h"
#include "mysql/foreign_key_info.h"
#include "mysql/index.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"
#include "mysql/name_quoting.h"
#include "tests/mysql/key_tables.h"
#include "tests/support/test_server.h"
#include "tests/support/wide_text.h"

namespace {

using qvtest::RawExec;

using qvtest::W;
std::string U(const std::u16string& text) { return qv::Utf16ToUtf8(text); }

// A name between backquotes in raw SQL.
std::string Q(const std::string& name) {
  std::string out = "`";
  for (char c : name) {
    // A backquote inside the name is written twice, so ch`ild becomes `ch``ild`. Backslashes and
    // apostrophes need no escape between backquotes and pass through unchanged.
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

CQVMySQLVersion VersionOf(MYSQL* db) { return qv::ParseMySQLVersion(W(mysql_get_server_info(db))); }

// A failed query only marks the test as failed and the function goes on, so callers may get an
// empty text and then find no foreign keys in it.
std::u16string ShowCreateTable(MYSQL* db, const std::string& table) {
  EXPECT_EQ(mysql_query(db, ("SHOW CREATE TABLE " + Q(table)).c_str()), 0) << mysql_error(db);
  MYSQL_RES* result = mysql_store_result(db);
  if (!result) return {};
  MYSQL_ROW row = mysql_fetch_row(result);
  // Column 0 of the row is the table name and column 1 the statement. The text is converted before
  // the result is freed, because the row points into the result's memory.
  std::u16string text = row && row[1] ? W(row[1]) : u"";
  mysql_free_result(result);
  return text;
}

// The indexes of a table as SHOW INDEX lists them, read the way the live table reads them:
// a row whose Seq_in_index is 1 starts the next index.
std::vector<std::unique_ptr<CQVMySQLIndexInfo>> ReadIndexes(MYSQL* db, const std::string& table) {
  std::vector<std::unique_ptr<CQVMySQLIndexInfo>> indexes;
  EXPECT_EQ(mysql_query(db, ("SHOW INDEX FROM " + Q(table)).c_str()), 0) << mysql_error(db);
  MYSQL_RES* result = mysql_store_result(db);
  if (!result) return indexes;
  const unsigned fields = mysql_num_fields(result);
  const CQVMySQLVersion version = VersionOf(db);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    // The lengths belong to the row fetched last, so they are asked for again after each fetch.
    const unsigned long* lengths = mysql_fetch_lengths(result);
    // Column 3 is Seq_in_index. An index over two columns gives rows 1 and 2: the first opens a
    // new description and the second is added to it. The check for an empty list makes sure that
    // back() below has an element.
    if (std::string(row[3]) == "1" || indexes.empty()) indexes.push_back(std::make_unique<CQVMySQLIndexInfo>());
    indexes.back()->AddServerRow(qv::ReadShowIndexRow(row, lengths, fields, fields >= 12, CharSetUTF8), version);
  }
  mysql_free_result(result);
  return indexes;
}

// An index in one line: kind, name and columns with order, prefix and nullability.
std::string Describe(CQVMySQLIndexInfo& index) {
  // The first flag that is set decides the kind, in the order primary, fulltext, unique. An index
  // flagged both primary and unique is therefore printed as primary.
  std::string out = index.GetPrimaryKey() ? "primary "
                    : index.GetFullText() ? "fulltext "
                    : index.GetUnique()   ? "unique "
                                          : "key ";
  out += U(index.GetName()) + " (";
  for (int i = 0; i < index.GetIndexFieldCount(); ++i) {
    auto* item = dynamic_cast<CQVMySQLIndexFieldInfo*>(index.GetIndexField(i));
    if (!item) return out + "not a MySQL item";
    if (i) out += ", ";
    out += U(item->GetFieldName());
    if (item->GetSubPart()) out += "(" + std::to_string(item->GetSubPart()) + ")";
    // Order 0 prints as desc. Full-text columns come out that way too, which is why the tests
    // expect "fulltext ft (t desc null, n a`me desc null)" although no direction was given.
    out += item->GetOrder() ? " asc" : " desc";
    if (item->GetNULLable()) out += " null";
  }
  return out + ")";
}

std::vector<std::string> DescribeAll(std::vector<std::unique_ptr<CQVMySQLIndexInfo>>& indexes) {
  std::vector<std::string> out;
  for (auto& index : indexes) out.push_back(Describe(*index));
  return out;
}

// A foreign key in one line: name, columns, referenced table and columns, delete and update
// actions as numbers.
std::string Describe(CQVMySQLForeignKeyInfo& key) {
  // The referenced columns are collected in a second string during the same loop, so that the n-th
  // name on the left always pairs with the n-th on the right, as in (x, y) -> parent (a b, c,d)).
  std::string out = U(key.GetName()) + " (";
  std::string referenced;
  for (int i = 0; i < key.GetForeignKeyFieldCount(); ++i) {
    CQVForeignKeyFieldInfo* pair = key.GetForeignKeyField(i);
    if (i) {
      out += ", ";
      referenced += ", ";
    }
    out += U(pair->GetFieldName());
    referenced += U(pair->GetReferencedFieldName());
  }
  // In the numbers printed here 0 stands for NO ACTION, 1 for RESTRICT, 2 for CASCADE and 3 for
  // SET NULL, as the expected lines of the parsing test show.
  return out + ") -> " + U(key.GetReferencedTableName()) + " (" + referenced + ") delete " +
         std::to_string(key.GetActionDelete()) + " update " + std::to_string(key.GetActionUpdate());
}

// Reads the foreign keys back from the server: the statement text is split into constraint
// clauses, each clause is parsed, and its one-line form is stored under the key's name. The map
// makes comparisons independent of the order in which the server prints the constraints.
std::map<std::string, std::string> ReadForeignKeys(MYSQL* db, const std::string& table) {
  std::map<std::string, std::string> keys;
  for (const std::u16string& clause : qv::ForeignKeyClauses(ShowCreateTable(db, table))) {
    // A fresh description for each clause keeps columns and actions of one key from reaching the
    // next.
    CQVMySQLForeignKeyInfo key;
    key.MySQLParseQuery(clause);
    keys[U(key.GetName())] = Describe(key);
  }
  return keys;
}

// Gives each test a scratch database and a raw connection that has it selected. Without a server
// the tests are skipped, unless the environment demands one, in which case they fail.
class KeysServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qvtest::ServerAvailable()) {
      if (qvtest::ServerRequired()) FAIL() << "QV_TEST_MYSQL_PORT is not set";
      GTEST_SKIP() << "no test server: run through scripts/test.sh or set QV_TEST_MYSQL_*";
    }
    scratch_ = std::make_unique<qvtest::ScratchDatabase>("qvkeys");
    db_ = qvtest::ConnectRaw();
    ASSERT_NE(db_, nullptr);
    ASSERT_EQ(mysql_select_db(db_, scratch_->name().c_str()), 0) << mysql_error(db_);
  }
  // This also runs when SetUp skipped or stopped early, so the connection may still be null. It is
  // closed before the scratch database is released.
  void TearDown() override {
    if (db_) mysql_close(db_);
    scratch_.reset();
  }
  void Exec(const std::string& sql) { RawExec(db_, sql); }

  std::unique_ptr<qvtest::ScratchDatabase> scratch_;
  MYSQL* db_ = nullptr;
};

// Parent and child with names that hold backquotes, apostrophes, backslashes, blanks,
// commas, parentheses, % and _.
const std::string kParent = "pa`r'ent \\%_";
const std::string kChild = "ch`ild";
// This text is built from kParent when the program starts, so it has to stay below that definition
// in the file. Both secondary keys are needed: InnoDB lets a foreign key reference only indexed
// columns, and the tests reference (`a b`, `c,d)`) and the column with the apostrophe.
const std::string kParentTable =
    "CREATE TABLE " + Q(kParent) +
    " (id INT NOT NULL PRIMARY KEY, `a b` INT, `we``ird 'n\\a%m_e` INT, `c,d)` VARCHAR(10),"
    " UNIQUE KEY `u` (`a b`, `c,d)`), KEY (`we``ird 'n\\a%m_e`)) ENGINE=InnoDB";
// Column types match the parent's: x, w and v are INT like the id and the INT columns there, and y
// is VARCHAR(10) like `c,d)`. They allow NULL, without which the server would refuse ON DELETE SET
// NULL and ON UPDATE SET NULL.
const std::string kChildTable =
    "CREATE TABLE " + Q(kChild) +
    " (id INT NOT NULL PRIMARY KEY, x INT, y VARCHAR(10), w INT, v INT, t TEXT) ENGINE=InnoDB";

// Creates the constraints with hand-written SQL and checks only the reading side: splitting the
// printed statement into clauses and parsing names, column pairs and actions out of them.
TEST_F(KeysServer, ConstraintLinesOfShowCreateTableParse) {
  Exec(kParentTable);
  Exec(kChildTable);
  struct Case {
    std::string name, columns, referenced, onDelete, onUpdate, expected;
  };
  const std::string p = U(W(kParent));
  // An empty action leaves its clause out of the SQL. The server then prints no action and the
  // parser reports 1, so "plain" expects delete 1 update 1, the same as explicit RESTRICT, while
  // NO ACTION is expected as 0.
  const std::vector<Case> cases = {
      {"f`k'\\2%_ x", "(w)", "(`we``ird 'n\\a%m_e`)", "RESTRICT", "RESTRICT",
       "f`k'\\2%_ x (w) -> " + p + " (we`ird 'n\\a%m_e) delete 1 update 1"},
      {"fk\\", "(v)", "(id)", "CASCADE", "CASCADE", "fk\\ (v) -> " + p + " (id) delete 2 update 2"},
      {"multi (a,b)", "(x, y)", "(`a b`, `c,d)`)", "SET NULL", "SET NULL",
       "multi (a,b) (x, y) -> " + p + " (a b, c,d)) delete 3 update 3"},
      {"no action", "(x)", "(id)", "NO ACTION", "NO ACTION", "no action (x) -> " + p + " (id) delete 0 update 0"},
      {"mixed", "(w)", "(`we``ird 'n\\a%m_e`)", "CASCADE", "SET NULL",
       "mixed (w) -> " + p + " (we`ird 'n\\a%m_e) delete 2 update 3"},
      {"mixed2", "(v)", "(id)", "SET NULL", "NO ACTION", "mixed2 (v) -> " + p + " (id) delete 3 update 0"},
      {"plain", "(x)", "(id)", "", "", "plain (x) -> " + p + " (id) delete 1 update 1"},
      {"clé ü 日本", "(x)", "(id)", "CASCADE", "", "clé ü 日本 (x) -> " + p + " (id) delete 2 update 1"},
      // InnoDB accepts SET DEFAULT but does not keep it: the line names no action.
      {"set default", "(v)", "(id)", "SET DEFAULT", "SET DEFAULT",
       "set default (v) -> " + p + " (id) delete 1 update 1"},
  };
  for (const Case& c : cases) {
    std::string sql = "ALTER TABLE " + Q(kChild) + " ADD CONSTRAINT " + Q(c.name) + " FOREIGN KEY " + c.columns +
                      " REFERENCES " + Q(kParent) + " " + c.referenced;
    if (!c.onDelete.empty()) sql += " ON DELETE " + c.onDelete;
    if (!c.onUpdate.empty()) sql += " ON UPDATE " + c.onUpdate;
    Exec(sql);
  }
  // A check constraint is printed as a CONSTRAINT line too; it is no foreign key.
  Exec("ALTER TABLE " + Q(kChild) + " ADD CONSTRAINT `chk FOREIGN` CHECK (t <> 'it''s FOREIGN \\\\ (x' AND id > 0)");

  // Fetched only for the failure messages; ReadForeignKeys asks the server for its own copy.
  const std::u16string text = ShowCreateTable(db_, kChild);
  const std::map<std::string, std::string> keys = ReadForeignKeys(db_, kChild);
  // The number of keys must equal the number of cases. The check constraint has FOREIGN both in
  // its name and in its quoted text, so a splitter that only searched for that word would give one
  // key too many here.
  ASSERT_EQ(keys.size(), cases.size()) << U(text);
  for (const Case& c : cases) {
    auto it = keys.find(c.name);
    ASSERT_NE(it, keys.end()) << c.name << " in\n" << U(text);
    EXPECT_EQ(it->second, c.expected) << U(text);
  }
}

// The opposite direction to the test above: clauses are built from descriptions, the server has to
// accept them, and what it prints must parse back to the same names, columns and actions.
TEST_F(KeysServer, BuiltConstraintClausesAreAcceptedAndReadBack) {
  Exec(kParentTable);
  Exec(kChildTable);
  // The descriptions of the two tables, as far as the clauses need them.
  auto database = std::make_unique<CQVDatabaseInfo>();
  // Only the columns that the built clauses could name are described; the child's column t is left
  // out.
  auto* parent = database->AddTable(qvtest::MakeTable(W(kParent), {u"id", u"a b", u"we`ird 'n\\a%m_e", u"c,d)"}));
  auto* child = database->AddTable(qvtest::MakeTable(W(kChild), {u"id", u"x", u"y", u"w", u"v"}));
  const int actions[] = {ActionNoAction, ActionRestrict, ActionCascade, ActionSetNull};
  int n = 0;
  std::map<std::string, std::string> expected;
  for (int onDelete : actions) {
    for (int onUpdate : actions) {
      // Constraint names must differ within a database, so the running number is part of the name.
      // It goes from 1 to 16, one for each pair of delete and update action.
      const std::u16string name = qv::Format(u"k`'\\ %d", ++n);
      // Odd numbers build a key over two columns, even ones over a single column. With four update
      // actions in the inner loop, NO ACTION and CASCADE fall on the two-column keys, RESTRICT and
      // SET NULL on the others.
      auto* key = n % 2 ? qvtest::AddMySQLForeignKey(*child, name, *parent, {{u"x", u"a b"}, {u"y", u"c,d)"}})
                        : qvtest::AddMySQLForeignKey(*child, name, *parent, {{u"w", u"we`ird 'n\\a%m_e"}});
      key->SetActionDelete(static_cast<ForeignActions>(onDelete));
      key->SetActionUpdate(static_cast<ForeignActions>(onUpdate));
      const std::u16string clause = key->MySQLBuildQuery();
      // Stops the test before an empty clause could be sent as an incomplete ALTER TABLE.
      ASSERT_FALSE(clause.empty());
      Exec("ALTER TABLE " + Q(kChild) + " ADD " + U(clause));
      // The server keeps RESTRICT without writing it; reading it back gives RESTRICT.
      std::string columns =
          n % 2 ? "(x, y) -> " + U(W(kParent)) + " (a b, c,d))" : "(w) -> " + U(W(kParent)) + " (we`ird 'n\\a%m_e)";
      // The expected line is written in the form that Describe gives, so any change to that form
      // has to be made here as well.
      expected[U(name)] =
          U(name) + " " + columns + " delete " + std::to_string(onDelete) + " update " + std::to_string(onUpdate);
    }
  }
  // All keys are compared at once, after the last one was added, so a missing or an additional key
  // fails as well as a wrong one.
  EXPECT_EQ(ReadForeignKeys(db_, kChild), expected);
}

TEST_F(KeysServer, ShowIndexRowsReadAndTheirClausesRebuildTheSameIndexes) {
  // Both tables share this column list. It ends without the closing parenthesis, so that src can
  // append its keys and copy can close the list at once.
  const std::string columns =
      " (id INT NOT NULL, `n a``me` VARCHAR(40), b BLOB, t TEXT, c INT NOT NULL, `we``ird 'n\\a%m_e` INT";
  Exec("CREATE TABLE src" + columns +
       ", PRIMARY KEY (id), UNIQUE KEY `u``'\\ %_` (c, `n a``me`(10) DESC), KEY pre (b(20), `we``ird 'n\\a%m_e` DESC),"
       " FULLTEXT KEY ft (t, `n a``me`)) ENGINE=InnoDB");
  auto indexes = ReadIndexes(db_, "src");
  const std::vector<std::string> described = DescribeAll(indexes);
  EXPECT_EQ(described, (std::vector<std::string>{
                           "primary PRIMARY (id asc)",
                           "unique u`'\\ %_ (c asc, n a`me(10) desc null)",
                           "key pre (b(20) asc null, we`ird 'n\\a%m_e desc null)",
                           "fulltext ft (t desc null, n a`me desc null)",
                       }));

  // The clauses of the read indexes (no owning table: the items name their columns).
  Exec("CREATE TABLE copy" + columns + ") ENGINE=InnoDB");
  // The clauses are applied in the order in which they were read, since the lists are compared
  // position by position afterwards.
  for (auto& index : indexes) Exec("ALTER TABLE copy ADD " + U(index->BuildQuery()));
  auto copied = ReadIndexes(db_, "copy");
  EXPECT_EQ(DescribeAll(copied), described);
  // Has to hold before the loop below, which uses one counter for both lists.
  ASSERT_EQ(copied.size(), indexes.size());
  // The described line does not contain this name, so it is compared separately.
  for (size_t i = 0; i < copied.size(); ++i) EXPECT_EQ(copied[i]->GetSrcName(), indexes[i]->GetSrcName());
}

// A stand-in for the live table with what the live index and foreign key use of it: the
// name, the connection, the lists of live indexes and keys (rebuilt on every re-read, as the
// table does) and the statements that drop and add indexes and keys.
class ServerTable : public CQVTable {
 public:
  // The lists are filled at once, so the table must already exist on the server and the connection
  // must be open. The connection is borrowed and has to outlive this object.
  ServerTable(CQVMySQLDatabaseConnection* connection, const std::u16string& name)
      : connection_(connection), name_(name) {
    Reread();
  }

  void Create(CQVTableSet*, const std::u16string&, const std::u16string&, int) override { Unused(); }
  int GetFieldIndexByName(const std::u16string&) override { return Unused(); }
  // Compares names exactly, so k'1 does not find K'1. The result is the position in the list, or
  // -1 when there is none.
  int GetIndexIndexByName(const std::u16string& name) override {
    for (size_t i = 0; i < indexes_.size(); ++i)
      if (indexes_[i]->GetIndexName() == name) return static_cast<int>(i);
    return -1;
  }
  int GetFieldCount() override { return Unused(); }
  int GetIndexCount() override { return static_cast<int>(indexes_.size()); }
  int GetForeignKeyCount() override { return static_cast<int>(keys_.size()); }
  CQVField* GetField(int) override {
    Unused();
    return nullptr;
  }
  // A position outside the list throws std::out_of_range instead of returning null.
  CQVIndex* GetIndex(int i) override { return indexes_.at(static_cast<size_t>(i)).get(); }
  CQVForeignKey* GetForeignKey(int i) override { return keys_.at(static_cast<size_t>(i)).get(); }
  std::u16string GetFieldName(int) override {
    Unused();
    return {};
  }
  std::u16string GetIndexName(int i) override { return GetIndex(i)->GetIndexName(); }
  std::u16string GetForeignKeyName(int i) override { return GetForeignKey(i)->GetForeignKeyName(); }
  std::u16string GetTableName() override { return name_; }
  int SetTableName(const std::u16string&) override { return Unused(); }
  int AddFieldEx(CQVFieldInfo*, int) override { return Unused(); }
  // Sends the clause that the description builds itself. With reread nonzero the lists are rebuilt
  // afterwards, which destroys the live indexes and keys handed out earlier.
  int AddIndexEx(CQVIndexInfo* index, int reread) override {
    auto* mysql = dynamic_cast<CQVMySQLIndexInfo*>(index);
    EXPECT_NE(mysql, nullptr);
    return Run(u"ALTER TABLE `" + qv::QuoteName(name_) + u"` ADD " + mysql->BuildQuery(), reread);
  }
  int AddForeignKeyEx(CQVForeignKeyInfo* key, int reread) override {
    auto* mysql = dynamic_cast<CQVMySQLForeignKeyInfo*>(key);
    EXPECT_NE(mysql, nullptr);
    return Run(u"ALTER TABLE `" + qv::QuoteName(name_) + u"` ADD " + mysql->MySQLBuildQuery(), reread);
  }
  int RemoveField(int, int) override { return Unused(); }
  int RemoveField(const std::u16string&, int) override { return Unused(); }
  int RemoveIndex(int, int) override { return Unused(); }
  // Works for the primary key too, because PRIMARY is its index name in MySQL.
  int RemoveIndex(const std::u16string& name, int reread) override {
    return Run(u"ALTER TABLE `" + qv::QuoteName(name_) + u"` DROP INDEX `" + qv::QuoteName(name) + u"`", reread);
  }
  int RemoveForeignKey(int, int) override { return Unused(); }
  int RemoveForeignKey(const std::u16string& name, int reread) override {
    // The statement is chosen with the version of the connected server, so the test uses the same
    // text builder as the descriptions' own module.
    return Run(qv::MySQLDropForeignKeyStatement(connection_->GetVersion(), name_, name), reread);
  }
  int RenameField(int, const std::u16string&, int) override { return Unused(); }
  int RenameField(const std::u16string&, const std::u16string&, int) override { return Unused(); }
  int ClearAll() override { return Unused(); }
  CQVTableInfo* GetTableInfo() override {
    Unused();
    return nullptr;
  }
  CQVDatabaseConnection* GetDatabaseConnection() override { return connection_; }
  CQVTableSet* GetTableSet() override { return nullptr; }

  // Rebuilds both lists from the server. The old live objects are destroyed, so a pointer from
  // IndexNamed, KeyNamed, GetIndex or GetForeignKey must not be used after a call; the tests look
  // the object up again each time.
  void Reread() {
    ++rereads;
    indexes_.clear();
    keys_.clear();
    {
      std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(
          connection_->ExecuteStoreResult(u"SHOW INDEX FROM `" + qv::QuoteName(name_) + u"`"), mysql_free_result);
      const unsigned fields = mysql_num_fields(result.get());
      while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        // Seq_in_index 1 starts a new live index, which is attached under its position in the
        // list: the first gets 0, the second 1. Later rows of the same index go to the last
        // element, so the server's row order matters.
        if (std::string(row[3]) == "1") {
          indexes_.push_back(std::make_unique<CQVMySQLIndex>());
          indexes_.back()->Attach(this, static_cast<int>(indexes_.size()) - 1);
        }
        indexes_.back()->AddRow(
            qv::ReadShowIndexRow(row, mysql_fetch_lengths(result.get()), fields, fields >= 12, CharSetUTF8));
      }
    }
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(
        connection_->ExecuteStoreResult(u"SHOW CREATE TABLE `" + qv::QuoteName(name_) + u"`"), mysql_free_result);
    MYSQL_ROW row = mysql_fetch_row(result.get());
    const std::vector<std::u16string> clauses = qv::ForeignKeyClauses(W(row[1]));
    for (size_t i = 0; i < clauses.size(); ++i) {
      keys_.push_back(std::make_unique<CQVMySQLForeignKey>());
      // A key's number is its position among the foreign-key clauses alone; check constraints and
      // plain keys in the statement do not count.
      keys_.back()->Create(this, static_cast<int>(i), clauses[i]);
    }
  }

  CQVMySQLIndex* IndexNamed(const std::u16string& name) {
    const int i = GetIndexIndexByName(name);
    return i < 0 ? nullptr : indexes_[static_cast<size_t>(i)].get();
  }
  // Unlike IndexNamed this ignores case, so "fk 1" finds FK 1. It returns null when no key has the
  // name.
  CQVMySQLForeignKey* KeyNamed(const std::u16string& name) {
    for (auto& key : keys_)
      if (qv::EqualsNoCase(key->GetForeignKeyName(), name)) return key.get();
    return nullptr;
  }

  int rereads = 0;

 private:
  // Records a failure without stopping the test. The returned 0 only lets the overrides that give
  // an int be written in one line.
  int Unused() {
    ADD_FAILURE() << "the live index and foreign key do not use this operation";
    return 0;
  }
  // If Execute throws, the re-read is skipped and the lists stay as they were; the exception
  // reaches the caller.
  int Run(const std::u16string& statement, int reread) {
    connection_->Execute(statement);
    if (reread) Reread();
    return 1;
  }

  CQVMySQLDatabaseConnection* connection_;
  std::u16string name_;
  std::vector<std::unique_ptr<CQVMySQLIndex>> indexes_;
  std::vector<std::unique_ptr<CQVMySQLForeignKey>> keys_;
};

// Adds the library's own connection to the raw one. Both work in the same scratch database, so
// tables created through Exec are visible to the live objects.
class LiveKeysServer : public KeysServer {
 protected:
  void SetUp() override {
    KeysServer::SetUp();
    // A skip or fatal failure in the base SetUp only leaves that function, so it has to be checked
    // here before scratch_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    const qvtest::ServerParams& s = qvtest::Server();
    CQVMySQLDatabaseConnectionInfo settings;
    settings.SetHostName(W(s.host));
    settings.SetHostPort(static_cast<int>(s.port));
    settings.SetUserName(W(s.user));
    settings.SetUserPass(W(s.password));
    settings.SetCharSet(u"utf8mb4");
    settings.SetDatabaseName(scratch_->wname());
    connection_.Create(&settings);
  }

  CQVMySQLDatabaseConnection connection_;
};

// Runs f and returns the error number of the CQVMySQLException it throws. Other exceptions pass
// through. When nothing is thrown the test is marked as failed and 0 is returned, which matches
// none of the expected negative numbers.
int ExpectError(const std::function<void()>& f) {
  try {
    f();
  } catch (const CQVMySQLException& e) {
    return e.GetErrNumber();
  }
  ADD_FAILURE() << "no exception";
  return 0;
}

TEST_F(LiveKeysServer, AnIndexReadsItselfBackByName) {
  Exec(
      "CREATE TABLE t (id INT NOT NULL, `n``a me` VARCHAR(30), c INT, PRIMARY KEY (id),"
      " UNIQUE KEY `K'1` (`n``a me`(8) DESC, c), KEY k2 (c)) ENGINE=InnoDB");
  ServerTable table(&connection_, u"t");
  ASSERT_EQ(table.GetIndexCount(), 3);
  // The server lists the primary key first, so the unique index K'1 is at position 1.
  EXPECT_EQ(Describe(*static_cast<CQVMySQLIndexInfo*>(table.GetIndex(1)->GetIndexInfo())),
            "unique K'1 (n`a me(8) desc null, c asc null)");

  CQVMySQLIndex index;
  // This object is separate from the one in the table's list: it finds its index by name and takes
  // its number from the list.
  index.Create(&table, u"K'1");
  EXPECT_EQ(index.GetTable(), &table);
  EXPECT_EQ(index.GetDatabaseConnection(), &connection_);
  EXPECT_EQ(index.GetNumber(), 1);
  EXPECT_EQ(index.GetIndexName(), u"K'1");
  EXPECT_EQ(index.GetUnique(), 1);
  EXPECT_EQ(index.GetPrimaryKey(), 0);
  ASSERT_EQ(index.GetFieldCount(), 2);
  EXPECT_EQ(index.GetField(0)->GetFieldName(), u"n`a me");
  // Two columns make 0 and 1 the valid positions; the first one past the end and a negative one
  // both raise -3.
  EXPECT_EQ(ExpectError([&] { index.GetField(2); }), -3);
  EXPECT_EQ(ExpectError([&] { index.GetField(-1); }), -3);

  index.Create(&table, u"k'1");
  EXPECT_EQ(index.GetFieldCount(), 0) << "index names are matched with case";
  EXPECT_EQ(index.GetNumber(), -1);

  // The same object can be created again after a lookup that found nothing.
  index.Create(&table, u"PRIMARY");
  EXPECT_EQ(index.GetIndexName(), u"PRIMARY");
  EXPECT_EQ(index.GetPrimaryKey(), 1);
  EXPECT_EQ(index.GetNumber(), 0);
}

TEST_F(LiveKeysServer, IndexSettersDropAndAddTheIndexAgain) {
  Exec(
      "CREATE TABLE t (id INT NOT NULL, name VARCHAR(30), c INT NOT NULL,"
      " KEY `k` (name(8) DESC, c), UNIQUE KEY u (c)) ENGINE=InnoDB");
  ServerTable table(&connection_, u"t");

  // An index of the table's own list: the table re-reads and the index is found again.
  ASSERT_NE(table.IndexNamed(u"k"), nullptr);
  EXPECT_EQ(table.IndexNamed(u"k")->SetUnique(1, 1), 1);
  ASSERT_NE(table.IndexNamed(u"k"), nullptr);
  EXPECT_EQ(Describe(*static_cast<CQVMySQLIndexInfo*>(table.IndexNamed(u"k")->GetIndexInfo())),
            "unique k (name(8) desc null, c asc)");

  // The last argument is 0 this time, yet the table's list must know the index by its new name and
  // no longer by the old one.
  EXPECT_EQ(table.IndexNamed(u"k")->SetIndexName(u"k `'\\2", 0), 1);
  EXPECT_EQ(table.IndexNamed(u"k"), nullptr);
  ASSERT_NE(table.IndexNamed(u"k `'\\2"), nullptr);
  EXPECT_EQ(table.IndexNamed(u"k `'\\2")->GetUnique(), 1);

  // Column c is NOT NULL, as a primary key requires. The server names the index PRIMARY, so the
  // lookup by u must fail afterwards.
  EXPECT_EQ(table.IndexNamed(u"u")->SetPrimaryKey(1, 1), 1);
  EXPECT_EQ(table.IndexNamed(u"u"), nullptr);
  ASSERT_NE(table.IndexNamed(u"PRIMARY"), nullptr);
  EXPECT_EQ(Describe(*static_cast<CQVMySQLIndexInfo*>(table.IndexNamed(u"PRIMARY")->GetIndexInfo())),
            "primary PRIMARY (c asc)");

  // The primary key can be re-added under its own name, which the clause leaves out.
  EXPECT_EQ(table.IndexNamed(u"PRIMARY")->SetUnique(1, 1), 1);
  EXPECT_NE(table.IndexNamed(u"PRIMARY"), nullptr);

  // An index of its own follows its changes itself.
  CQVMySQLIndex own;
  own.Create(&table, u"k `'\\2");
  EXPECT_EQ(own.SetIndexName(u"k3", 1), 1);
  EXPECT_EQ(own.GetIndexName(), u"k3");
  EXPECT_EQ(own.GetNumber(), table.GetIndexIndexByName(u"k3"));
  EXPECT_EQ(own.GetFieldCount(), 2);
  EXPECT_EQ(own.SetUnique(0, 0), 1);
  EXPECT_EQ(own.GetUnique(), 0) << "without re-reading, the description holds the change";
  // This entry is a different object from own, so the 0 shows that the change reached the table's
  // list as well.
  EXPECT_EQ(table.IndexNamed(u"k3")->GetUnique(), 0);

  // A key of its own that becomes the primary key reads itself back under the server's name.
  Exec("ALTER TABLE t DROP PRIMARY KEY, ADD UNIQUE KEY u (c)");
  // The statement above went over the raw connection, so the table does not know of it yet.
  // Without this call the index u would not be found by name.
  table.Reread();
  CQVMySQLIndex unique;
  unique.Create(&table, u"u");
  ASSERT_EQ(unique.GetFieldCount(), 1);
  EXPECT_EQ(unique.SetPrimaryKey(1, 1), 1);
  EXPECT_EQ(unique.GetIndexName(), u"PRIMARY");
  EXPECT_EQ(unique.GetPrimaryKey(), 1);
  EXPECT_EQ(unique.GetFieldCount(), 1);
}

TEST_F(LiveKeysServer, ARefusedIndexChangeLeavesTheIndexAsItWas) {
  Exec("CREATE TABLE t (id INT NOT NULL, c INT, PRIMARY KEY (id), KEY a (c), KEY b (c)) ENGINE=InnoDB");
  ServerTable table(&connection_, u"t");
  CQVMySQLIndex own;
  own.Create(&table, u"a");
  // Another index has that name already.
  const int number = ExpectError([&] { own.SetIndexName(u"b", 1); });
  EXPECT_EQ(number, -6);
  // After the refusal the object keeps its old name and the server still has both indexes, so the
  // change must not leave index a dropped.
  EXPECT_EQ(own.GetIndexName(), u"a");
  ASSERT_NE(table.IndexNamed(u"a"), nullptr);
  ASSERT_NE(table.IndexNamed(u"b"), nullptr);
  // The primary key cannot become a plain index named PRIMARY; it stays the primary key.
  CQVMySQLIndex pk;
  pk.Create(&table, u"PRIMARY");
  EXPECT_EQ(ExpectError([&] { pk.SetPrimaryKey(0, 1); }), -6);
  ASSERT_NE(table.IndexNamed(u"PRIMARY"), nullptr);
  EXPECT_EQ(table.IndexNamed(u"PRIMARY")->GetPrimaryKey(), 1);
}

TEST_F(LiveKeysServer, AForeignKeyReadsItselfBackAndChangesThroughItsTable) {
  Exec(kParentTable);
  Exec(kChildTable);
  Exec("ALTER TABLE " + Q(kChild) + " ADD CONSTRAINT `chk` CHECK (id > 0)");
  Exec("ALTER TABLE " + Q(kChild) + " ADD CONSTRAINT `FK 1` FOREIGN KEY (x, y) REFERENCES " + Q(kParent) +
       " (`a b`, `c,d)`) ON DELETE CASCADE");
  Exec("ALTER TABLE " + Q(kChild) + " ADD CONSTRAINT `f``k'\\2%_` FOREIGN KEY (w) REFERENCES " + Q(kParent) +
       " (`we``ird 'n\\a%m_e`)");
  ServerTable table(&connection_, W(kChild));
  // The table has three constraints by now, but the check constraint is not counted.
  ASSERT_EQ(table.GetForeignKeyCount(), 2);

  CQVMySQLForeignKey key;
  EXPECT_EQ(key.GetNumber(), -1);
  key.Create(&table, u"fk 1");  // constraint names are matched without case
  EXPECT_EQ(key.GetTable(), &table);
  EXPECT_EQ(key.GetDatabaseConnection(), &connection_);
  // Compared with the table's own entry instead of a fixed number, so the test does not depend on
  // the order in which the server prints the keys.
  EXPECT_EQ(key.GetNumber(), table.KeyNamed(u"FK 1")->GetNumber());
  EXPECT_EQ(key.GetForeignKeyName(), u"FK 1");
  EXPECT_EQ(key.GetActionDelete(), ActionCascade);
  // The SQL names no update action, and that reads as RESTRICT.
  EXPECT_EQ(key.GetActionUpdate(), ActionRestrict);
  ASSERT_EQ(key.GetFieldCount(), 2);
  EXPECT_EQ(key.GetForeignKeyFieldInfo(1)->GetReferencedFieldName(), u"c,d)");
  // A position past the last pair gives null here, whereas GetField of a live index throws.
  EXPECT_EQ(key.GetForeignKeyFieldInfo(2), nullptr);

  key.Create(&table, 1);
  EXPECT_EQ(key.GetForeignKeyName(), table.GetForeignKeyName(1));
  EXPECT_EQ(key.GetNumber(), 1);

  key.Create(&table, u"no such key");
  // A name that is not found clears the object: number -1, an empty name and no column pairs
  // remain of the key it held before.
  EXPECT_EQ(key.GetNumber(), -1);
  EXPECT_EQ(key.GetForeignKeyName(), u"");
  EXPECT_EQ(key.GetFieldCount(), 0);

  // Changes of a key of its own.
  key.Create(&table, u"FK 1");
  EXPECT_EQ(key.SetActionUpdate(ActionSetNull, 1), 1);
  EXPECT_EQ(key.GetActionUpdate(), ActionSetNull);
  // The key is replaced as a whole on the server, so the delete action that was not changed has to
  // be carried over.
  EXPECT_EQ(key.GetActionDelete(), ActionCascade);
  EXPECT_EQ(key.SetForeignKeyName(u"renamed `'\\", 1), 1);
  EXPECT_EQ(key.GetForeignKeyName(), u"renamed `'\\");
  EXPECT_EQ(table.KeyNamed(u"FK 1"), nullptr);
  ASSERT_NE(table.KeyNamed(u"renamed `'\\"), nullptr);
  EXPECT_EQ(table.KeyNamed(u"renamed `'\\")->GetActionUpdate(), ActionSetNull);

  // Changes of a key of the table's own list: found again after the table re-reads.
  EXPECT_EQ(table.KeyNamed(u"f`k'\\2%_")->SetActionDelete(ActionSetNull, 1), 1);
  ASSERT_NE(table.KeyNamed(u"f`k'\\2%_"), nullptr);
  EXPECT_EQ(table.KeyNamed(u"f`k'\\2%_")->GetActionDelete(), ActionSetNull);
  // Still two keys: the changed ones have replaced their predecessors and were not added beside
  // them.
  EXPECT_EQ(table.GetForeignKeyCount(), 2);

  // A name the server refuses (another constraint has it): the key is added back as it was.
  EXPECT_EQ(ExpectError([&] { key.SetForeignKeyName(u"f`k'\\2%_", 1); }), -6);
  EXPECT_EQ(key.GetForeignKeyName(), u"renamed `'\\");
  ASSERT_NE(table.KeyNamed(u"renamed `'\\"), nullptr);
  EXPECT_EQ(table.KeyNamed(u"renamed `'\\")->GetActionUpdate(), ActionSetNull);
  EXPECT_EQ(table.GetForeignKeyCount(), 2);

  // Handing the description over.
  std::unique_ptr<CQVMySQLForeignKeyInfo> detached(key.DetachForeigenKeyInfo());
  // The caller now owns the description and it keeps its contents, while the live key reports an
  // empty name and no longer returns that object.
  EXPECT_EQ(detached->GetName(), u"renamed `'\\");
  EXPECT_EQ(key.GetForeignKeyName(), u"");
  EXPECT_NE(key.GetForeignKeyInfo(), detached.get());
}

}  // namespace
