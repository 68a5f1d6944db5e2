// What a host reads and sets of the MySQL descriptions beyond the engine-neutral classes,
// through the shared library and the public headers only: on descriptions the server's tables
// give, on descriptions from the factories, and on what is no MySQL description (null).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "module/QVCoreMySQL.h"
#include "tests/support/test_server.h"

namespace {

std::u16string W(const std::string& s) { return qv::Utf8ToUtf16(s); }

class MySQLDescriptionFunctions : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test calls into a library that
  // did not initialise. TearDown still runs.
  void SetUp() override { ASSERT_EQ(QVMySQLInit(W(QV_LIB_DIR).c_str()), 1); }
  void TearDown() override { QVMySQLDestroy(); }
};

// Compares names exactly and returns null when none matches. The table keeps ownership of the
// index.
CQVIndexInfo* IndexNamed(CQVTableInfo* table, const std::u16string& name) {
  for (int i = 0; i < table->GetIndexCount(); ++i)
    if (table->GetIndex(i)->GetName() == name) return table->GetIndex(i);
  return nullptr;
}

TEST_F(MySQLDescriptionFunctions, WhatTheServersTablesHold) {
  QV_REQUIRE_SERVER();
  const qvtest::ServerParams& server = qvtest::Server();
  qvtest::ScratchDatabase db("qvdescfn");
  CQVDatabaseConnectionInfo* settings = nullptr;
  ASSERT_EQ(GetDBConnectInfo(&settings), 0);
  settings->SetHostName(W(server.host));
  settings->SetHostPort(static_cast<int>(server.port));
  settings->SetCharSet(u"utf8mb4");
  settings->SetUserName(W(server.user));
  settings->SetUserPass(W(server.password));
  settings->SetDatabaseName(db.wname());
  CQVDatabaseConnection* connection = nullptr;
  ASSERT_EQ(GetDBConnect(&connection), 0);
  connection->Create(settings);
  connection->SelectDB(db.wname());
  // Each column and key serves a check below: an enum value with a doubled quote, a comment, a
  // full-text key, a spatial key and a key over the first 12 characters of body.
  QVMySQLExecute(connection,
                 u"CREATE TABLE t (id INT UNSIGNED NOT NULL PRIMARY KEY, kind ENUM('a','b''c') NOT NULL DEFAULT 'a' "
                 u"COMMENT 'the kind', body TEXT, spot POINT NOT NULL, "
                 u"FULLTEXT KEY words (body), SPATIAL KEY place (spot), KEY head (body(12))) ENGINE=InnoDB");

  CQVDatabaseInfo* database = connection->GetDatabaseInfo(0, 0);
  ASSERT_NE(database, nullptr);
  CQVTableInfo* table = database->GetTableByName(u"t");
  ASSERT_NE(table, nullptr);
  auto* id = dynamic_cast<CQVFieldInfo*>(table->GetFieldByName(u"id"));
  auto* kind = dynamic_cast<CQVFieldInfo*>(table->GetFieldByName(u"kind"));
  ASSERT_TRUE(id && kind);
  // The statement gave no width; the 10 is the display width the server adds to INT UNSIGNED. The
  // "?" stands for a missing result, which keeps it apart from an empty string such as the comment
  // of id below.
  EXPECT_EQ(QVMySQLBuildTypeString(id).value_or(u"?"), u"INT(10) UNSIGNED");
  EXPECT_EQ(QVMySQLBuildTypeString(kind).value_or(u"?"), u"ENUM('a','b''c')");
  EXPECT_EQ(QVMySQLGetFieldComment(kind).value_or(u"?"), u"the kind");
  EXPECT_EQ(QVMySQLGetFieldComment(id).value_or(u"?"), u"");

  CQVIndexInfo* words = IndexNamed(table, u"words");
  CQVIndexInfo* place = IndexNamed(table, u"place");
  CQVIndexInfo* head = IndexNamed(table, u"head");
  ASSERT_TRUE(words && place && head);
  EXPECT_TRUE(QVMySQLGetFullText(words));
  EXPECT_FALSE(QVMySQLGetSpatial(words));
  EXPECT_TRUE(QVMySQLGetSpatial(place));
  EXPECT_FALSE(QVMySQLGetFullText(head));
  // The number is the prefix length from body(12). A key part without a prefix gives 0.
  EXPECT_EQ(QVMySQLGetSubPart(head->GetIndexField(0)), 12);
  EXPECT_EQ(QVMySQLGetSubPart(words->GetIndexField(0)), 0);

  // The comment statement keeps the rest of the column: the server takes it and changes only
  // the comment.
  const std::optional<std::u16string> statement = QVMySQLColumnCommentStatement(table, u"KIND", u"it's new");
  // The column is found as KIND although the table calls it kind, so letter case does not matter
  // here. The apostrophe in the new comment has to be escaped by the builder, or the server would
  // reject the statement.
  ASSERT_TRUE(statement);
  QVMySQLExecute(connection, *statement);
  CQVRecordsetQuery* cursor = nullptr;
  ASSERT_EQ(GetDBRecordQuery(&cursor), 0);
  // DATABASE() in the query relies on the SelectDB call above. The first three values show that
  // type, nullability and default outlived the comment change.
  QVMySQLOpenQuery(cursor, connection,
                   u"SELECT COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, COLUMN_COMMENT FROM information_schema.COLUMNS "
                   u"WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 't' AND COLUMN_NAME = 'kind'");
  ASSERT_FALSE(cursor->GetEOF());
  EXPECT_EQ(std::u16string(cursor->GetFieldValue(0)->GetWideString()), u"enum('a','b''c')");
  EXPECT_EQ(std::u16string(cursor->GetFieldValue(1)->GetWideString()), u"NO");
  // The default is expected as a literal with its quotes; a server that reports the bare a would
  // fail this line.
  EXPECT_EQ(std::u16string(cursor->GetFieldValue(2)->GetWideString()), u"'a'");
  EXPECT_EQ(std::u16string(cursor->GetFieldValue(3)->GetWideString()), u"it's new");
  EXPECT_EQ(FreeDBRecordQuery(&cursor), 0);
  EXPECT_FALSE(QVMySQLColumnCommentStatement(table, u"missing", u"x"));

  // Things are released in the reverse of the order they were made: cursor, connection, settings.
  EXPECT_EQ(FreeDBConnect(&connection), 0);
  EXPECT_EQ(FreeDBConnectInfo(&settings), 0);
}

TEST_F(MySQLDescriptionFunctions, DescriptionsFromTheFactories) {
  CQVFieldInfo* column = nullptr;
  ASSERT_EQ(GetDBFieldInfo(&column), 0);
  // The type name and the value list are set separately, and QVMySQLBuildTypeString joins them as
  // SET plus the list in parentheses.
  column->SetSQLType(u"SET");
  EXPECT_TRUE(QVMySQLSetSQLTypeValues(column, u"'x','y'"));
  EXPECT_EQ(QVMySQLBuildTypeString(column).value_or(u"?"), u"SET('x','y')");
  EXPECT_EQ(FreeDBFieldInfo(&column), 0);

  CQVIndexFieldInfo* item = nullptr;
  // The fourth argument, 8, is the prefix length that QVMySQLGetSubPart reads back.
  ASSERT_EQ(GetDBIndexFieldInfo(u"{id}", 1, 0, 8, &item), 0);
  EXPECT_EQ(QVMySQLGetSubPart(item), 8);
  EXPECT_TRUE(QVMySQLSetSubPart(item, 20));
  EXPECT_EQ(QVMySQLGetSubPart(item), 20);
  delete item;  // index columns have no free function: their index, or the host, deletes them

  // A query description from its factory is the one a view object takes.
  CQVQueryInfo* query = nullptr;
  ASSERT_EQ(GetDBQueryInfo(&query), 0);
  CQVMySQLQueryInfo* mysqlQuery = QVMySQLGetQueryInfo(query);
  ASSERT_NE(mysqlQuery, nullptr);
  CQVQuery* view = nullptr;
  ASSERT_EQ(GetDBQuery(mysqlQuery, &view), 0);
  // The view refers to the very description it was given, not to a copy, so the view is freed
  // first and the description after it.
  EXPECT_EQ(view->GetQueryInfo(), query);
  EXPECT_EQ(FreeDBQuery(&view), 0);
  EXPECT_EQ(FreeDBQueryInfo(&query), 0);
}

// The row layout a host reads from descriptions it made through the factories: the columns in
// table order, and the primary key as the key that finds a row and orders the chunks.
TEST_F(MySQLDescriptionFunctions, RowLayoutOfADescription) {
  CQVTableInfo* table = nullptr;
  ASSERT_EQ(GetDBTableInfo(&table), 0);
  table->SetName(u"items");
  // Makes a column and hands it to the table, which owns it from then on; the returned pointer is
  // only borrowed. The check inside is EXPECT because a fatal ASSERT returns without a value,
  // which a lambda with a result can't do.
  const auto addColumn = [&](const char16_t* name, const char16_t* type, int nullable) {
    CQVFieldInfo* column = nullptr;
    EXPECT_EQ(GetDBFieldInfo(&column), 0);
    column->SetName(name);
    column->SetSQLType(type);
    column->SetNULLable(nullable);
    return table->AddField(std::unique_ptr<CQVFieldInfo>(column));
  };
  // The plain column goes first so that the key column lands at position 1; at 0 a default value
  // could pass for a right answer.
  addColumn(u"note", u"TEXT", 1);
  CQVFieldInfo* id = addColumn(u"id", u"INT", 0);
  CQVIndexInfo* key = nullptr;
  ASSERT_EQ(GetDBIndexInfo(&key), 0);
  key->SetPrimaryKey(1);
  CQVIndexFieldInfo* item = nullptr;
  // An index column refers to its table column by ID, not by name, so the column has to exist
  // before the index is filled.
  ASSERT_EQ(GetDBIndexFieldInfo(id->GetID().c_str(), 1, 0, 0, &item), 0);
  key->AddIndexField(item);
  // The index already holds its item and the table now takes the index, so freeing the table at
  // the end is the only release needed.
  table->AddIndex(std::unique_ptr<CQVIndexInfo>(key));

  const qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(*table);
  EXPECT_EQ(layout.table, u"items");
  ASSERT_EQ(layout.columns.size(), 2u);
  EXPECT_EQ(layout.columns[0].name, u"note");
  EXPECT_EQ(layout.columns[1].name, u"id");
  // Key columns are given as positions in layout.columns, counted from 0: id is the second column,
  // hence 1. The single integer key column also serves as the chunk key.
  EXPECT_EQ(layout.keyColumns, std::vector<int>{1});
  EXPECT_TRUE(layout.keyUnique);
  EXPECT_EQ(layout.chunkKey, 1);
  EXPECT_EQ(FreeDBTableInfo(&table), 0);
}

// Without a description, getters give an empty optional, false or null, and setters return false;
// none of them throws. The sub part is 0, the same as for a key part without a prefix, so that
// value can't reveal a null argument.
TEST_F(MySQLDescriptionFunctions, NoMySQLDescriptionHoldsNone) {
  EXPECT_FALSE(QVMySQLBuildTypeString(nullptr));
  EXPECT_FALSE(QVMySQLGetFieldComment(nullptr));
  EXPECT_FALSE(QVMySQLSetSQLTypeValues(nullptr, u"'a'"));
  EXPECT_FALSE(QVMySQLGetFullText(nullptr));
  EXPECT_FALSE(QVMySQLGetSpatial(nullptr));
  EXPECT_EQ(QVMySQLGetSubPart(nullptr), 0);
  EXPECT_FALSE(QVMySQLSetSubPart(nullptr, 4));
  EXPECT_FALSE(QVMySQLColumnCommentStatement(nullptr, u"c", u"x"));
  EXPECT_EQ(QVMySQLGetQueryInfo(nullptr), nullptr);
}

}  // namespace
