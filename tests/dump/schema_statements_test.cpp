// The schema statements of the dump, byte for byte, and the in-memory description they keep.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/database_info.h"
#include "core/variant.h"
#include "dump/database_connection.h"
#include "dump/database_info.h"
#include "dump/field.h"
#include "dump/field_info.h"
#include "dump/foreign_key.h"
#include "dump/foreign_key_field_info.h"
#include "dump/foreign_key_info.h"
#include "dump/index.h"
#include "dump/index_field_info.h"
#include "dump/index_info.h"
#include "dump/table.h"
#include "dump/table_info.h"
#include "dump/table_set.h"
#include "mysql/field_info.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"
#include "mysql/table_info.h"
#include "tests/dump/dump_support.h"

namespace {

using qvtest::ErrNumberOf;
using qvtest::ReadBytes;
using qvtest::W;

// Builds a live (not dump) column description. Mind the parameter order: extra comes before the
// default text, and nullable before both.
std::unique_ptr<CQVMySQLFieldInfo> Column(const char16_t* name, const char16_t* type, int nullable,
                                          const char16_t* extra = u"", const char16_t* defaultText = u"") {
  auto column = std::make_unique<CQVMySQLFieldInfo>(name, type, extra, defaultText, nullable, u"");
  // An empty text means no default. A nullable INT then gets DEFAULT NULL in the statements, a NOT
  // NULL column gets no default clause, and so does the nullable TEXT column memo below.
  if (!*defaultText) column->SetDefault(static_cast<CQVVariant*>(nullptr), u"");
  return column;
}

// Sets just the name. A table left like this is written with DEFAULT CHARSET=utf8 ENGINE=InnoDB,
// as the orders statements show; tests that want other options set them.
std::unique_ptr<CQVMySQLTableInfo> Table(const char16_t* name) {
  auto table = std::make_unique<CQVMySQLTableInfo>();
  table->SetName(name);
  return table;
}

// An index over the named columns of the table (ascending, whole columns).
template <class IndexInfo, class ItemInfo>
std::unique_ptr<IndexInfo> IndexOver(CQVTableInfo& table, const char16_t* name,
                                     std::initializer_list<const char16_t*> columns, int primaryKey = 0, int unique = 0,
                                     int fullText = 0) {
  auto index = std::make_unique<IndexInfo>(name, primaryKey, unique, fullText, u"");
  for (const char16_t* c : columns) {
    // The index refers to a column by its ID, so the columns must be in the table before this is
    // called; an unknown name would give a null pointer here. The item is handed to the index as a
    // raw pointer and is not deleted by this helper.
    auto* item = new ItemInfo(table.GetFieldByName(c)->GetID(), 1, 0, 0);
    item->SetFieldName(c);
    index->AddIndexField(item);
  }
  return index;
}

// The fixture of the statement tests: a dump, its table set and, after People(), one opened table.
// The members are declared in the order they depend on each other, so the table is destroyed
// before the set and the set before the connection.
class DumpSchema : public qvtest::DumpTest {
 protected:
  // Uses the same file name at each call, so a test that opens a second dump must first set seen_
  // back to 0.
  void Open(int quoteNames, int insertComments, const char16_t* lineFeed = u"\r\n") {
    path_ = Path("schema.sql");
    dump_ = std::make_unique<CQVMySQLDumpDatabaseConnection>();
    dump_->Create(u"", W(path_), lineFeed, quoteNames, insertComments);
    set_ = std::make_unique<CQVMySQLDumpTableSet>();
    set_->Create(dump_.get());
  }
  // What was written since the last call.
  std::string Written() {
    // No Flush comes before the read, unlike in the row tests: a schema statement has to be in the
    // file when the call that made it returns.
    const std::string all = ReadBytes(path_);
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }
  // A table "people" (id auto-increment key, name, note) with an index on name, created in
  // the dump and opened.
  CQVMySQLDumpTable* People() {
    auto table = Table(u"people");
    table->AddField(Column(u"id", u"int(11)", 0, u"auto_increment"));
    table->AddField(Column(u"name", u"varchar(40)", 0, u"", u"anon"));
    table->AddField(Column(u"note", u"varchar(10)", 1));
    table->AddIndex(IndexOver<CQVMySQLIndexInfo, CQVMySQLIndexFieldInfo>(*table, u"PRIMARY", {u"id"}, 1));
    table->AddIndex(IndexOver<CQVMySQLIndexInfo, CQVMySQLIndexFieldInfo>(*table, u"by_name", {u"name"}));
    set_->AddTableEx(table.get(), 1);
    // Skips the CREATE TABLE text, so a test's next Written() starts with its own statements.
    Written();
    table_ = std::make_unique<CQVMySQLDumpTable>();
    // Opens the table by name from the description the dump keeps; the local one ends with this
    // method. The returned pointer belongs to table_ and is good until that is replaced.
    table_->Create(set_.get(), u"people", u"", 0);
    return table_.get();
  }

  std::string path_;
  size_t seen_ = 0;
  std::unique_ptr<CQVMySQLDumpDatabaseConnection> dump_;
  std::unique_ptr<CQVMySQLDumpTableSet> set_;
  std::unique_ptr<CQVMySQLDumpTable> table_;
};

TEST_F(DumpSchema, OneAutoIncrementColumnIsThreeLines) {
  Open(1, 0);
  auto table = Table(u"t");
  // The type is given in lower case and written in upper case. The two spaces before
  // AUTO_INCREMENT are part of the expected bytes: no default is written between them.
  table->AddField(Column(u"id", u"int(11)", 0, u"auto_increment"));
  table->SetCharSet(u"utf8");
  table->SetTableType(u"InnoDB");
  EXPECT_EQ(set_->AddTableEx(table.get(), 0), 1);
  EXPECT_EQ(
      Written(),
      "CREATE TABLE `t` (\r\n  `id` INT(11) NOT NULL  AUTO_INCREMENT\r\n) DEFAULT CHARSET=utf8 ENGINE=InnoDB;\r\n");
}

TEST_F(DumpSchema, StructureCommentWithCommentsOn) {
  Open(1, 1, u"\n");
  // Skips whatever opening the dump wrote, so that the comparison starts with the table's own
  // comment.
  Written();
  auto table = Table(u"t");
  table->AddField(Column(u"a", u"int(11)", 1));
  // An empty character set and an empty table type leave out both options, and the statement ends
  // right after the closing parenthesis.
  table->SetCharSet(u"");
  table->SetTableType(u"");
  set_->AddTableEx(table.get(), 0);
  EXPECT_EQ(Written(),
            "\n--\n-- Table structure for table `t`\n--\n\nCREATE TABLE `t` (\n  `a` INT(11) NULL DEFAULT NULL\n);\n");
}

TEST_F(DumpSchema, ColumnsIndexesAndForeignKeysInBothQuotingModes) {
  struct Case {
    int quoteNames;
    const char* created;
  };
  // With quoting off, the table name and the column definitions lose their backquotes, but the key
  // lines keep theirs, for key names, columns and the referenced table alike. In both modes the
  // index PRIMARY gets the table's name in front and becomes orders_PRIMARY.
  const Case cases[] = {
      {1,
       "CREATE TABLE `orders` (\r\n"
       "  `id` INT(11) NOT NULL  AUTO_INCREMENT,\r\n"
       "  `person` INT(11) NOT NULL,\r\n"
       "  `label` VARCHAR(20) NULL DEFAULT 'n/a',\r\n"
       "  `memo` TEXT NULL,\r\n"
       "  PRIMARY KEY `orders_PRIMARY` (`id` ASC),\r\n"
       "  KEY `by_person` (`person` ASC),\r\n"
       "  CONSTRAINT `fk_person` FOREIGN KEY (`person`) REFERENCES `people` (`id`) ON DELETE CASCADE ON UPDATE RESTRICT\r\n"
       ") DEFAULT CHARSET=utf8 ENGINE=InnoDB;\r\n"},
      {0,
       "CREATE TABLE orders (\r\n"
       "  id INT(11) NOT NULL  AUTO_INCREMENT,\r\n"
       "  person INT(11) NOT NULL,\r\n"
       "  label VARCHAR(20) NULL DEFAULT 'n/a',\r\n"
       "  memo TEXT NULL,\r\n"
       "  PRIMARY KEY `orders_PRIMARY` (`id` ASC),\r\n"
       "  KEY `by_person` (`person` ASC),\r\n"
       "  CONSTRAINT `fk_person` FOREIGN KEY (`person`) REFERENCES `people` (`id`) ON DELETE CASCADE ON UPDATE RESTRICT\r\n"
       ") DEFAULT CHARSET=utf8 ENGINE=InnoDB;\r\n"},
  };
  for (const auto& c : cases) {
    // Open writes the file anew, so the offset of the previous round would point into or past the
    // new text.
    seen_ = 0;
    Open(c.quoteNames, 0);
    CQVMySQLDumpTable* people = People();
    ASSERT_NE(people->GetTableInfo(), nullptr);

    auto orders = Table(u"orders");
    orders->AddField(Column(u"id", u"int(11)", 0, u"auto_increment"));
    orders->AddField(Column(u"person", u"int(11)", 0));
    orders->AddField(Column(u"label", u"varchar(20)", 1, u"", u"n/a"));
    orders->AddField(Column(u"memo", u"text", 1));
    orders->AddField(Column(u"skipped", u"int(11)", 1));
    // An unselected column is left out of the statement. It stays in the description, which is why
    // five columns are counted at the end.
    orders->GetField(4)->SetSelected(0);
    orders->AddIndex(IndexOver<CQVMySQLIndexInfo, CQVMySQLIndexFieldInfo>(*orders, u"PRIMARY", {u"id"}, 1));
    orders->AddIndex(IndexOver<CQVMySQLIndexInfo, CQVMySQLIndexFieldInfo>(*orders, u"by_person", {u"person"}));
    orders->AddIndex(IndexOver<CQVMySQLIndexInfo, CQVMySQLIndexFieldInfo>(*orders, u"unused", {u"label"}));
    // The same for an index: two are written, three are kept.
    orders->GetIndex(2)->SetSelected(0);
    // The key refers to the dump's own description of people, which holds the same IDs.
    auto key = std::make_unique<CQVMySQLForeignKeyInfo>();
    key->SetName(u"fk_person");
    // The IDs for the referenced side must come from the description the dump holds, because
    // People() has already thrown away the one it was built from.
    CQVTableInfo* described = people->GetTableInfo();
    key->SetReferencedTableName(u"people");
    key->SetReferencedTableID(described->GetID());
    // Pairs the referring column with the referenced one by ID. The names are set as well, and the
    // pair is handed to the key as a raw pointer.
    auto* pair = new CQVMySQLForeignKeyFieldInfo(orders->GetFieldByName(u"person")->GetID(),
                                                 described->GetFieldByName(u"id")->GetID());
    pair->SetFieldName(u"person");
    pair->SetReferencedFieldName(u"id");
    key->AddForeignKeyField(pair);
    key->SetActionDelete(ActionCascade);
    key->SetActionUpdate(ActionRestrict);
    orders->AddForeignKey(std::move(key));
    described->GetDatabaseInfo();
    // Ties orders to the database description that holds people, the table its foreign key refers
    // to.
    orders->SetDatabaseInfo(dump_->GetDumpDatabaseInfo());

    set_->AddTableEx(orders.get(), 0);
    EXPECT_EQ(Written(), c.created) << "quote names " << c.quoteNames;
    // The dump keeps the whole description, unselected parts included, as dump descriptions.
    CQVTableInfo* kept = set_->FindTable(u"orders");
    ASSERT_NE(kept, nullptr);
    // The parts went in as live descriptions and come back as dump ones, so the dump has made its
    // own objects of its own kind.
    EXPECT_EQ(kept->GetDBType(), DBTypeMySQLDump);
    EXPECT_EQ(kept->GetFieldCount(), 5);
    EXPECT_EQ(kept->GetIndexCount(), 3);
    EXPECT_EQ(kept->GetForeignKeyCount(), 1);
    EXPECT_EQ(kept->GetField(4)->GetDBType(), DBTypeMySQLDump);
    EXPECT_EQ(kept->GetIndex(1)->GetDBType(), DBTypeMySQLDump);
    EXPECT_EQ(kept->GetForeignKey(0)->GetDBType(), DBTypeMySQLDump);
  }
}

TEST_F(DumpSchema, NoColumnsWritesNothing) {
  Open(1, 1);
  Written();
  auto table = Table(u"empty");
  // The refusal comes before any output and before the table is entered: the file gets no comment
  // and the description still has no tables.
  EXPECT_EQ(ErrNumberOf([&] { set_->AddTableEx(table.get(), 1); }), 5);
  EXPECT_EQ(Written(), "") << "not even the comment";
  EXPECT_EQ(dump_->GetDumpDatabaseInfo()->GetTableCount(), 0);
}

TEST_F(DumpSchema, TableSetStatements) {
  Open(1, 0);
  People();
  auto other = Table(u"other");
  other->AddField(Column(u"a", u"int(11)", 1));
  set_->AddTableEx(other.get(), 0);
  Written();

  // A rename to the same name succeeds without a statement.
  EXPECT_EQ(set_->RenameTable(u"people", u"people", 1), 1);
  EXPECT_EQ(Written(), "");
  // An unknown table gives 9, an empty old or new name 8, and none of these calls may write.
  EXPECT_EQ(ErrNumberOf([&] { set_->RenameTable(u"nobody", u"x", 1); }), 9);
  EXPECT_EQ(ErrNumberOf([&] { set_->RenameTable(u"", u"x", 1); }), 8);
  EXPECT_EQ(ErrNumberOf([&] { set_->RenameTable(u"people", u"", 1); }), 8);
  EXPECT_EQ(Written(), "");
  EXPECT_EQ(set_->RenameTable(u"people", u"persons", 1), 1);
  EXPECT_EQ(Written(), "RENAME TABLE `people` TO `persons`;\r\n");
  EXPECT_NE(set_->FindTable(u"persons"), nullptr);

  // A table the dump does not know can still be dropped, since the statement says IF EXISTS. The
  // description keeps its two tables, persons and other.
  EXPECT_EQ(set_->RemoveTable(u"ghost", 1), 1);
  EXPECT_EQ(Written(), "DROP TABLE IF EXISTS `ghost`;\r\n");
  EXPECT_EQ(dump_->GetDumpDatabaseInfo()->GetTableCount(), 2);
  EXPECT_EQ(ErrNumberOf([&] { set_->RemoveTable(u"", 1); }), 6);
  EXPECT_EQ(set_->TruncateTable(u"other"), 1);
  EXPECT_EQ(Written(), "TRUNCATE TABLE `other`;\r\n");
  // For a known table the drop also removes the description, so FindTable finds nothing
  // afterwards, while other stays.
  EXPECT_EQ(set_->RemoveTable(u"persons", 0), 1);
  EXPECT_EQ(Written(), "DROP TABLE IF EXISTS `persons`;\r\n");
  EXPECT_EQ(set_->FindTable(u"persons"), nullptr);
  EXPECT_NE(set_->FindTable(u"other"), nullptr);
  // Adding a table by its name alone is refused with number 1; AddTableEx with a whole description
  // is the way in.
  EXPECT_EQ(ErrNumberOf([&] { set_->AddTable(u"x", u"y", 0); }), 1);
}

TEST_F(DumpSchema, TableSetStatementsWithoutQuoting) {
  Open(0, 0);
  People();
  // The three statements follow one another on the same table, so the later two must use the new
  // name, persons.
  EXPECT_EQ(set_->RenameTable(u"people", u"persons", 0), 1);
  EXPECT_EQ(set_->TruncateTable(u"persons"), 1);
  EXPECT_EQ(set_->RemoveTable(u"persons", 0), 1);
  // A name that is no plain word keeps its backquotes.
  EXPECT_EQ(set_->RemoveTable(u"odd name", 0), 1);
  EXPECT_EQ(Written(),
            "RENAME TABLE people TO persons;\r\nTRUNCATE TABLE persons;\r\nDROP TABLE IF EXISTS persons;\r\n"
            "DROP TABLE IF EXISTS `odd name`;\r\n");
}

TEST_F(DumpSchema, TableSetCursor) {
  Open(1, 0);
  for (const char16_t* name : {u"a", u"b", u"c"}) {
    auto t = Table(name);
    t->AddField(Column(u"x", u"int(11)", 1));
    set_->AddTableEx(t.get(), 0);
  }
  // Creating the set again puts it on the first table, so the walk sees the three tables added
  // above, in the order they were added.
  set_->Create(dump_.get());
  std::u16string walked;
  for (; !set_->GetEOF(); set_->MoveNext()) walked += set_->GetTableName();
  EXPECT_EQ(walked, u"abc");
  // Past the last table the name is empty rather than an error, and MoveTo can still go back from
  // there.
  EXPECT_EQ(set_->GetTableName(), u"");
  EXPECT_EQ(set_->MoveTo(u"b"), 1);
  EXPECT_EQ(set_->GetTableName(), u"b");
  EXPECT_EQ(set_->MovePrev(), 1);
  EXPECT_EQ(set_->GetTableName(), u"a");
  EXPECT_EQ(set_->MovePrev(), 0) << "first table";
  EXPECT_EQ(set_->MoveTo(u"B"), 0) << "names match with case";
  // A MoveTo that finds nothing leaves the position where it was.
  EXPECT_EQ(set_->GetTableName(), u"a");
  // A new database starts an empty description: the set finds no tables.
  dump_->NewDB(u"next");
  EXPECT_EQ(set_->GetEOF(), 1);
  EXPECT_EQ(set_->GetTableName(), u"");
}

TEST_F(DumpSchema, AlteringStatementsInBothQuotingModes) {
  struct Case {
    int quoteNames;
    const char* expected;
  };
  // The nine statements of one round, in the order of the calls below. ADD KEY keeps the
  // backquotes of the key and its column in both modes, while DROP INDEX follows the setting. A
  // column change restates the whole column, so its name stands twice even when it does not
  // change.
  const Case cases[] = {
      {1,
       "ALTER TABLE `people` ADD COLUMN `age` INT(11) NULL DEFAULT NULL ;\r\n"
       "ALTER TABLE `people` ADD UNIQUE KEY `by_age` (`age` ASC);\r\n"
       "ALTER TABLE `people` DROP INDEX `by_age`;\r\n"
       "ALTER TABLE `people` DROP COLUMN `age`;\r\n"
       "ALTER TABLE `people` CHANGE COLUMN `note` `note` VARCHAR(10) NOT NULL  ;\r\n"
       "ALTER TABLE `people` CHANGE COLUMN `note` `remark` VARCHAR(10) NOT NULL  ;\r\n"
       "ALTER TABLE `people` CHANGE COLUMN `name` `name` VARCHAR(40) NOT NULL DEFAULT 'x\\'y' ;\r\n"
       "ALTER TABLE `people` CHANGE COLUMN `name` `name` VARCHAR(80) NOT NULL DEFAULT 'x\\'y' ;\r\n"
       "TRUNCATE TABLE `people`;\r\n"},
      {0,
       "ALTER TABLE people ADD COLUMN age INT(11) NULL DEFAULT NULL ;\r\n"
       "ALTER TABLE people ADD UNIQUE KEY `by_age` (`age` ASC);\r\n"
       "ALTER TABLE people DROP INDEX by_age;\r\n"
       "ALTER TABLE people DROP COLUMN age;\r\n"
       "ALTER TABLE people CHANGE COLUMN note note VARCHAR(10) NOT NULL  ;\r\n"
       "ALTER TABLE people CHANGE COLUMN note remark VARCHAR(10) NOT NULL  ;\r\n"
       "ALTER TABLE people CHANGE COLUMN name name VARCHAR(40) NOT NULL DEFAULT 'x\\'y' ;\r\n"
       "ALTER TABLE people CHANGE COLUMN name name VARCHAR(80) NOT NULL DEFAULT 'x\\'y' ;\r\n"
       "TRUNCATE TABLE people;\r\n"},
  };
  for (const auto& c : cases) {
    seen_ = 0;
    Open(c.quoteNames, 0);
    CQVMySQLDumpTable* people = People();
    // Copied into a dump description because AddFieldEx refuses live ones with number 2. The
    // temporary live column lasts until the end of this statement, long enough for the copy.
    CQVMySQLDumpFieldInfo age(*Column(u"age", u"int(11)", 1));
    EXPECT_EQ(people->AddFieldEx(&age, 1), 1);
    CQVMySQLDumpIndexInfo byAge(u"by_age", 0, 1, 0, u"");
    // The ID is looked up in the dump's description, where the column exists since the AddFieldEx
    // above. Adding the index first would find no column.
    auto* item = new CQVMySQLDumpIndexFieldInfo(people->GetTableInfo()->GetFieldByName(u"age")->GetID(), 1, 1, 0);
    item->SetFieldName(u"age");
    byAge.AddIndexField(item);
    EXPECT_EQ(people->AddIndexEx(&byAge, 1), 1);
    // The index goes before its column, so that no index is left over a column that is gone.
    EXPECT_EQ(people->RemoveIndex(u"by_age", 1), 1);
    EXPECT_EQ(people->RemoveField(u"age", 1), 1);

    CQVMySQLDumpField* note = people->GetField(people->GetFieldIndexByName(u"note"));
    ASSERT_NE(note, nullptr);
    // The change is written and also kept: the next statement, the rename, still says NOT NULL.
    // The DEFAULT NULL of the nullable column is gone with it.
    EXPECT_EQ(note->SetNullable(0, 1), 1);
    EXPECT_EQ(note->GetNullable(), 0);
    EXPECT_EQ(people->RenameField(u"note", u"remark", 1), 1);
    // The renamed column keeps its place as the third one.
    EXPECT_EQ(people->GetFieldIndexByName(u"remark"), 2);

    CQVMySQLDumpField* name = people->GetField(1);
    EXPECT_EQ(name->GetFieldName(), u"name");
    // The type name is without its length, which GetSQLLength gives on its own.
    EXPECT_EQ(name->GetSQLType(), u"VARCHAR");
    EXPECT_EQ(name->GetNullable(), 0);
    EXPECT_EQ(name->GetFieldCollation(), u"");
    EXPECT_EQ(name->GetTable(), people);
    EXPECT_EQ(name->GetDatabaseConnection(), dump_.get());
    // The quote in the default must be escaped in the statement, 'x\'y'. The length change after
    // it has to repeat this default, or the server would lose it.
    CQVVariant value(u"x'y");
    EXPECT_EQ(name->SetDefault(&value, 1), 1);
    EXPECT_EQ(name->SetSQLLength(80, 0, 1), 1);
    EXPECT_EQ(name->GetSQLLength(), 80);
    EXPECT_EQ(people->ClearAll(), 1);
    // Written() is called once for the round, so both the texts and their order are compared.
    EXPECT_EQ(Written(), c.expected) << "quote names " << c.quoteNames;
  }
}

// The table's collation goes after its character set when it is one of that set's; a text
// column's collation goes after its type, in every statement that restates the column.
TEST_F(DumpSchema, CollationsAreWritten) {
  struct Case {
    const char* what;
    const char16_t* charSet;
    const char16_t* collation;
    const char* options;
  };
  // The pairs to tell apart: utf8mb4_bin belongs to utf8mb4 and is written, utf8_bin does not and
  // is left out, and without a character set no collation is written. For utf8 the collation
  // utf8_bin is left out too, but utf8_general_ci is written.
  const Case cases[] = {
      {"set and its collation", u"utf8mb4", u"utf8mb4_bin",
       ") DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin ENGINE=InnoDB;\r\n"},
      {"collation of another set", u"utf8mb4", u"utf8_bin", ") DEFAULT CHARSET=utf8mb4 ENGINE=InnoDB;\r\n"},
      {"collation without a set", u"", u"utf8mb4_bin", ") ENGINE=InnoDB;\r\n"},
      {"the pair a new description has", u"utf8", u"utf8_bin", ") DEFAULT CHARSET=utf8 ENGINE=InnoDB;\r\n"},
      {"another collation of utf8", u"utf8", u"utf8_general_ci",
       ") DEFAULT CHARSET=utf8 COLLATE=utf8_general_ci ENGINE=InnoDB;\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seen_ = 0;
    Open(1, 0);
    auto table = Table(u"t");
    table->AddField(Column(u"k", u"varchar(10)", 0));
    table->GetField(0)->SetFieldCollation(u"utf8mb4_bin");
    table->AddField(Column(u"n", u"int(11)", 1));
    table->GetField(1)->SetFieldCollation(u"utf8mb4_bin");  // a number has no collation
    table->AddField(Column(u"e", u"enum('a','b')", 1));
    // An ENUM counts as text here, so its collation is written, even one of another character set
    // than the table's.
    table->GetField(2)->SetFieldCollation(u"latin1_general_cs");
    table->SetCharSet(c.charSet);
    table->SetCollation(c.collation);
    table->SetTableType(u"InnoDB");
    ASSERT_EQ(set_->AddTableEx(table.get(), 1), 1);
    EXPECT_EQ(Written(), std::string("CREATE TABLE `t` (\r\n"
                                     "  `k` VARCHAR(10) COLLATE utf8mb4_bin NOT NULL,\r\n"
                                     "  `n` INT(11) NULL DEFAULT NULL,\r\n"
                                     "  `e` ENUM('a','b') COLLATE latin1_general_cs NULL DEFAULT NULL\r\n") +
                             c.options);
  }

  // Works on the dump of the last round, which is still open. The table is handed to the fixture
  // at once, so it is released even if an ASSERT leaves the test early.
  auto* t = new CQVMySQLDumpTable();
  table_.reset(t);
  t->Create(set_.get(), u"t", u"", 0);
  CQVMySQLDumpFieldInfo added(*Column(u"c", u"varchar(5)", 1));
  added.SetFieldCollation(u"utf8mb4_bin");
  ASSERT_EQ(t->AddFieldEx(&added, 1), 1);
  CQVMySQLDumpField* k = t->GetField(0);
  // Just the nullability changes, but the statement restates the column, so it has to carry the
  // collation along; without it the server would fall back to the table's.
  ASSERT_EQ(k->SetNullable(1, 1), 1);
  EXPECT_EQ(k->GetFieldCollation(), u"utf8mb4_bin");
  // A description given whole brings its collation; a type changed away from text drops it.
  CQVMySQLDumpFieldInfo given(*Column(u"k", u"varchar(10)", 1));
  given.SetFieldCollation(u"utf8mb4_unicode_ci");
  ASSERT_EQ(k->SetFieldInfo(&given, 1), 1);
  EXPECT_EQ(k->GetFieldCollation(), u"utf8mb4_unicode_ci");
  // INT is no text type, so the statement has no COLLATE any more.
  ASSERT_EQ(k->SetSQLType(u"INT", 11, 0, 1), 1);
  EXPECT_EQ(Written(),
            "ALTER TABLE `t` ADD COLUMN `c` VARCHAR(5) COLLATE utf8mb4_bin NULL DEFAULT NULL ;\r\n"
            "ALTER TABLE `t` CHANGE COLUMN `k` `k` VARCHAR(10) COLLATE utf8mb4_bin NULL DEFAULT NULL ;\r\n"
            "ALTER TABLE `t` CHANGE COLUMN `k` `k` VARCHAR(10) COLLATE utf8mb4_unicode_ci NULL DEFAULT NULL ;\r\n"
            "ALTER TABLE `t` CHANGE COLUMN `k` `k` INT(11) NULL DEFAULT NULL ;\r\n");

  // A collation is a plain word or nothing is written.
  auto bad = Table(u"bad");
  bad->AddField(Column(u"k", u"varchar(10)", 0));
  // The comma and the words after it would otherwise end up in the statement as a further column.
  bad->GetField(0)->SetFieldCollation(u"utf8mb4_bin, x int");
  EXPECT_EQ(ErrNumberOf([&] { set_->AddTableEx(bad.get(), 1); }), 7);
  auto badTable = Table(u"bad");
  badTable->AddField(Column(u"k", u"varchar(10)", 0));
  badTable->SetCharSet(u"utf8mb4");
  // The same check for the table's collation: its text starts with the name of the character set,
  // yet the space and the rest make it no plain word.
  badTable->SetCollation(u"utf8mb4_bin ENGINE=MEMORY");
  EXPECT_EQ(ErrNumberOf([&] { set_->AddTableEx(badTable.get(), 1); }), 7);
  EXPECT_EQ(Written(), "");
  // A refused table is not entered in the description either, so both attempts could use the same
  // name.
  EXPECT_EQ(set_->FindTable(u"bad"), nullptr);
}

TEST_F(DumpSchema, FailedChangesWriteNothingAndKeepTheDescription) {
  Open(1, 0);
  CQVMySQLDumpTable* people = People();
  CQVTableInfo* described = people->GetTableInfo();
  // Each kind of missing part has its own number: 16 for removing a column, by name or by index,
  // 17 for renaming one, 18 for an index and 19 for a foreign key.
  EXPECT_EQ(ErrNumberOf([&] { people->RemoveField(u"ghost", 1); }), 16);
  EXPECT_EQ(ErrNumberOf([&] { people->RemoveField(7, 1); }), 16);
  EXPECT_EQ(ErrNumberOf([&] { people->RenameField(u"ghost", u"x", 1); }), 17);
  EXPECT_EQ(ErrNumberOf([&] { people->RemoveIndex(u"ghost", 1); }), 18);
  EXPECT_EQ(ErrNumberOf([&] { people->RemoveForeignKey(u"ghost", 1); }), 19);
  // Live descriptions are refused with number 2 where the dump expects its own kind: for an index,
  // a new column and a changed column. AddTableEx, by contrast, takes live ones and converts them.
  CQVMySQLIndexInfo live(u"live", 0, 0, 0, u"");
  EXPECT_EQ(ErrNumberOf([&] { people->AddIndexEx(&live, 1); }), 2);
  auto liveColumn = Column(u"live", u"int(11)", 1);
  EXPECT_EQ(ErrNumberOf([&] { people->AddFieldEx(liveColumn.get(), 1); }), 2);
  EXPECT_EQ(ErrNumberOf([&] { people->GetField(0)->SetFieldInfo(liveColumn.get(), 1); }), 2);
  // A null description gives -3, a different number from one of the wrong kind.
  EXPECT_EQ(ErrNumberOf([&] { people->AddFieldEx(nullptr, 1); }), -3);
  EXPECT_EQ(ErrNumberOf([&] { people->AddField(u"a", u"int", u"", 0); }), 1);
  EXPECT_EQ(Written(), "");
  // The counts are those People() started with, three columns and two indexes, so no failed call
  // changed the description halfway.
  EXPECT_EQ(described->GetFieldCount(), 3);
  EXPECT_EQ(described->GetIndexCount(), 2);
}

TEST_F(DumpSchema, IndexChangeIsDropAndAdd) {
  Open(1, 0);
  CQVMySQLDumpTable* people = People();
  CQVMySQLDumpIndex* index = people->GetIndex(people->GetIndexIndexByName(u"by_name"));
  ASSERT_NE(index, nullptr);
  // The index is dropped and added again under its name with the new setting, which takes two
  // statements.
  EXPECT_EQ(index->SetUnique(1, 1), 1);
  EXPECT_EQ(Written(),
            "ALTER TABLE `people` DROP INDEX `by_name`;\r\n"
            "ALTER TABLE `people` ADD UNIQUE KEY `by_name` (`name` ASC);\r\n");
  // The index object stays usable after the drop and add, and the table still finds the index by
  // name.
  EXPECT_EQ(index->GetUnique(), 1);
  EXPECT_GE(people->GetIndexIndexByName(u"by_name"), 0);
  // After a rename the old name must be gone from the description; the lookup answers -1 for a
  // name it does not find.
  EXPECT_EQ(index->SetIndexName(u"names", 0), 1);
  EXPECT_EQ(index->GetIndexName(), u"names");
  EXPECT_EQ(people->GetIndexIndexByName(u"by_name"), -1);
}

TEST_F(DumpSchema, ForeignKeyStatements) {
  struct Case {
    int quoteNames;
    const char* expected;
  };
  const Case cases[] = {
      {1,
       "ALTER TABLE `people` ADD CONSTRAINT `fk_self` FOREIGN KEY (`id`) REFERENCES `people` (`id`) ON DELETE "
       "RESTRICT ON UPDATE RESTRICT;\r\n"
       "ALTER TABLE `people` DROP FOREIGN KEY `fk_self`;\r\n"
       "ALTER TABLE `people` ADD CONSTRAINT `fk_self` FOREIGN KEY (`id`) REFERENCES `people` (`id`) ON DELETE "
       "CASCADE ON UPDATE RESTRICT;\r\n"
       "ALTER TABLE `people` DROP FOREIGN KEY `fk_self`;\r\n"},
      {0,
       "ALTER TABLE people ADD CONSTRAINT `fk_self` FOREIGN KEY (`id`) REFERENCES `people` (`id`) ON DELETE "
       "RESTRICT ON UPDATE RESTRICT;\r\n"
       "ALTER TABLE people DROP FOREIGN KEY fk_self;\r\n"
       "ALTER TABLE people ADD CONSTRAINT `fk_self` FOREIGN KEY (`id`) REFERENCES `people` (`id`) ON DELETE "
       "CASCADE ON UPDATE RESTRICT;\r\n"
       "ALTER TABLE people DROP FOREIGN KEY fk_self;\r\n"},
  };
  for (const auto& c : cases) {
    seen_ = 0;
    Open(c.quoteNames, 0);
    CQVMySQLDumpTable* people = People();
    CQVTableInfo* described = people->GetTableInfo();
    // A copy of the ID, used for both sides of the key below, as the table refers to itself.
    const std::u16string id = described->GetFieldByName(u"id")->GetID();
    CQVMySQLDumpForeignKeyInfo key;
    key.SetName(u"fk_self");
    key.SetReferencedTableName(u"people");
    key.SetReferencedTableID(described->GetID());
    // The pair gets IDs but no names, so the `id` in the expected statements has to be looked up
    // in the description through them.
    key.AddForeignKeyField(new CQVMySQLDumpForeignKeyFieldInfo(id, id));
    key.SetActionDelete(ActionRestrict);
    key.SetActionUpdate(ActionRestrict);
    EXPECT_EQ(people->AddForeignKeyEx(&key, 1), 1);
    CQVMySQLDumpForeignKey* added = people->GetForeignKey(0);
    ASSERT_NE(added, nullptr);
    // A changed action is written as a drop and a new add, the second and third statements
    // expected. The other action, RESTRICT on update, must be carried over.
    EXPECT_EQ(added->SetActionDelete(ActionCascade, 1), 1);
    EXPECT_EQ(added->GetActionDelete(), ActionCascade);
    // Position 0 must be the key that was just added again; the count of 0 afterwards shows that
    // the change left no second copy.
    EXPECT_EQ(people->RemoveForeignKey(0, 1), 1);
    EXPECT_EQ(Written(), c.expected) << "quote names " << c.quoteNames;
    EXPECT_EQ(people->GetForeignKeyCount(), 0);
  }
}

TEST_F(DumpSchema, CopyOptionsGoTogether) {
  CQVMySQLDumpTableInfo table;
  table.SetCopyStructure(0);
  // Data cannot be copied without the structure, so switching data on switches the structure on
  // again, and switching the structure off below switches data off.
  table.SetCopyData(1);
  EXPECT_EQ(table.GetCopyStructure(), 1);
  table.SetCopyStructure(0);
  EXPECT_EQ(table.GetCopyData(), 0);
  EXPECT_EQ(table.GetDBType(), DBTypeMySQLDump);
  // Clone returns a new object that the caller must delete. The cast after it checks that the copy
  // has the dump's own type and not that of a base class.
  std::unique_ptr<CQVObjectInfo> clone(table.Clone(0));
  EXPECT_NE(dynamic_cast<CQVMySQLDumpTableInfo*>(clone.get()), nullptr);
}

TEST(DumpDescriptions, KindsAndClones) {
  CQVMySQLDumpFieldInfo field;
  // The spaces around the name are there on purpose: the name must come back trimmed, as i.
  CQVMySQLDumpIndexInfo index(u"  i  ", 1, 0, 0, u"");
  CQVMySQLDumpIndexFieldInfo indexField;
  CQVMySQLDumpForeignKeyInfo key;
  CQVMySQLDumpForeignKeyFieldInfo keyField;
  CQVMySQLDumpDatabaseInfo database;
  EXPECT_EQ(database.GetDBType(), DBTypeMySQLDump);
  std::unique_ptr<CQVObjectInfo> d(database.Clone(0));
  EXPECT_NE(dynamic_cast<CQVMySQLDumpDatabaseInfo*>(d.get()), nullptr);
  EXPECT_EQ(field.GetDBType(), DBTypeMySQLDump);
  EXPECT_EQ(index.GetDBType(), DBTypeMySQLDump);
  EXPECT_EQ(indexField.GetDBType(), DBTypeMySQLDump);
  EXPECT_EQ(key.GetDBType(), DBTypeMySQLDump);
  EXPECT_EQ(keyField.GetDBType(), DBTypeMySQLDump);
  EXPECT_EQ(index.GetName(), u"i");
  // The copies are asked for their kind through base class pointers, so a class that did not
  // override Clone would show up as a live description.
  std::unique_ptr<CQVObjectInfo> f(field.Clone(0));
  std::unique_ptr<CQVObjectInfo> i(index.Clone(0));
  std::unique_ptr<CQVObjectInfo> k(key.Clone(0));
  std::unique_ptr<CQVIndexFieldInfo> fi(indexField.Clone());
  std::unique_ptr<CQVForeignKeyFieldInfo> kf(keyField.Clone());
  EXPECT_EQ(f->GetDBType(), DBTypeMySQLDump);
  EXPECT_EQ(i->GetDBType(), DBTypeMySQLDump);
  EXPECT_EQ(k->GetDBType(), DBTypeMySQLDump);
  EXPECT_EQ(fi->GetDBType(), DBTypeMySQLDump);
  EXPECT_EQ(kf->GetDBType(), DBTypeMySQLDump);
}

TEST(DumpDescriptions, IndexEqualityAndValidation) {
  CQVMySQLDumpIndexInfo a(u"i", 0, 1, 0, u"");
  CQVMySQLDumpIndexInfo b(u"i", 0, 1, 0, u"");
  // Has the same values as the index a, so it can differ from it by its kind alone.
  CQVMySQLIndexInfo live(u"i", 0, 1, 0, u"");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  // The cast makes this a comparison with the base type, which has to look at the kind before the
  // values.
  EXPECT_FALSE(a == static_cast<CQVObjectInfo&>(live)) << "a live index is of another kind";
  b.SetFullText(1);
  EXPECT_FALSE(a == b);

  // MySQL allows 64 characters in an index name; 65 is the first length that is too long.
  CQVMySQLDumpIndexInfo longName(std::u16string(65, u'n'), 0, 0, 0, u"");
  EXPECT_EQ(longName.GetCorrect(), ErrNameTooLong);

  CQVMySQLDumpTableInfo table;
  table.SetName(u"t");
  // The table owns the column now. The returned pointer is used to name it and, later, to switch
  // its selection.
  CQVFieldInfo* column = table.AddField(std::make_unique<CQVMySQLDumpFieldInfo>());
  column->SetName(u"c");
  auto index = std::make_unique<CQVMySQLDumpIndexInfo>(u"k", 0, 0, 0, u"");
  index->AddIndexField(new CQVMySQLDumpIndexFieldInfo(column->GetID(), 1, 0, 0));
  // No column has this ID. Such an item is not reported as an error, as the ErrNone below shows.
  index->AddIndexField(new CQVMySQLDumpIndexFieldInfo(u"{not-described}", 1, 0, 0));
  CQVIndexInfo* added = table.AddIndex(std::move(index));
  EXPECT_EQ(added->GetCorrect(), ErrNone);
  // The index itself stays selected, but a column it needs would not be copied, so its check fails
  // until the column is selected again.
  column->SetSelected(0);
  EXPECT_EQ(added->GetCorrect(), ErrIndexFieldSkipped);
  column->SetSelected(1);
  CQVDatabaseInfo database;
  // The forbidden characters come from the database description, so the check on the name needs
  // the table to be tied to one. The list has a slash, which a/b runs into.
  database.SetGarbageSymbols(u"|'\"\\:/*<>");
  table.SetDatabaseInfo(&database);
  added->SetName(u"a/b");
  EXPECT_EQ(added->GetCorrect(), ErrForbiddenSymbol);
  // The database is declared after the table and so destroyed first; this keeps the table from
  // holding a pointer to it while it is destroyed itself.
  table.SetDatabaseInfo(nullptr);
}

}  // namespace
