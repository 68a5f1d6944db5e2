// The row cursor as a host sees it: made by its exported factory and driven through the
// engine-neutral base class only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/recordset.h"
#include "base/text.h"
#include "core/variant.h"
#include "engine/QVCoreMySQL"
#include "mysql/database_connection.h"
#include "mysql/table.h"
#include "mysql/table_set.h"
#include "tests/support/connection_support.h"
#include "tests/support/engine_host.h"
#include "tests/support/test_server.h"

namespace {

// The literal is above the largest signed 32-bit value, hence the cast. The factory functions
// below return it when the slot they are given is in the wrong state.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);

class RecordsetHost : public qvtest::EngineHost {};

TEST_F(RecordsetHost, FactorySlots) {
  CQVRecordset* cursor = nullptr;
  ASSERT_EQ(GetDBRecordSet(&cursor), 0);
  ASSERT_NE(cursor, nullptr);
  CQVRecordset* first = cursor;
  // A slot that already holds a cursor is refused and left as it was, so the first cursor is
  // neither replaced nor leaked.
  EXPECT_EQ(GetDBRecordSet(&cursor), kFail);
  EXPECT_EQ(cursor, first);
  // A cursor that was never created has no rows and no values.
  EXPECT_EQ(cursor->GetNextRecordset(nullptr, nullptr, 1), 0);
  EXPECT_EQ(cursor->MoveNext(), 0);
  EXPECT_EQ(cursor->GetEOF(), 1);
  EXPECT_EQ(cursor->IsEditMode(), 0);
  EXPECT_EQ(cursor->getDiffQuery(QueryInsert), u"");
  EXPECT_EQ(FreeDBRecordSet(&cursor), 0);
  EXPECT_EQ(cursor, nullptr);
  // The successful free set the slot to null, so a second free finds nothing to release and
  // reports failure instead of freeing twice.
  EXPECT_EQ(FreeDBRecordSet(&cursor), kFail);
  EXPECT_EQ(FreeDBRecordSet(nullptr), kFail);
}

TEST_F(RecordsetHost, WriteAndReadThroughTheBaseClass) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase scratch("qvrowsapi");
  MYSQL* raw = qvtest::ConnectRaw();
  ASSERT_EQ(mysql_select_db(raw, scratch.name().c_str()), 0);
  qvtest::RawExec(raw, "CREATE TABLE h (id INT NOT NULL PRIMARY KEY, t VARCHAR(20), b VARBINARY(4))");
  mysql_close(raw);

  CQVMySQLDatabaseConnectionInfo settings = qvtest::ServerSettings(u"utf8mb4", scratch.wname());
  CQVDatabaseConnection* connection = nullptr;
  ASSERT_EQ(GetDBConnect(&connection), 0);
  connection->Create(&settings);
  CQVMySQLTableSet tableSet;
  tableSet.Create(connection);
  CQVMySQLTable table;
  table.Create(&tableSet, u"h", u"", 0);

  CQVRecordset* cursor = nullptr;
  ASSERT_EQ(GetDBRecordSet(&cursor), 0);
  try {
    // A chunk size below the five rows written. The loop at the end counts rows rather than
    // chunks, so it holds however the rows are split.
    cursor->SetQuantizationParameters(2);
    cursor->Create(&table, nullptr, 0);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    std::vector<std::vector<CQVVariant>> rows(5, std::vector<CQVVariant>(3));
    std::vector<CQVVariant*> entries;
    for (int r = 0; r < 5; ++r) {
      // AddBulk gets the row's storage before the values are set, so what is assigned afterwards
      // is what the row carries. The variants stay owned by rows; entries holds bare pointers into
      // it, so rows must outlive Update.
      ASSERT_EQ(cursor->AddBulk(rows[r].data()), 1);
      EXPECT_EQ(cursor->IsEditMode(), 1);
      // Gives "1" for r = 0 up to "5" for r = 4. Adding to the character works for single digits,
      // so more than nine rows would need real number formatting.
      rows[r][0].SetWideString(std::u16string(1, u'1' + r), DataTypeNumber);
      rows[r][1].SetWideString(u"\u00e9t\u00e9 \U0001F600", DataTypeString);
      // A zero byte, a byte that is not valid UTF-8, a quote and a backslash. The length is passed
      // because the leading zero byte would end a C string at once.
      rows[r][2].SetBinary("\x00\xff\x27\x5c", 4, DataTypeBinary);
      entries.push_back(rows[r].data());
    }
    cursor->SetEntries(entries);
    ASSERT_EQ(cursor->Update(1), 1);
    cursor->ClearEntries();

    // The record count was 0 when the cursor was first created on the empty table; creating it
    // again counts the five rows now stored.
    cursor->Create(&table, nullptr, 0);
    EXPECT_EQ(cursor->GetRecordCount(), 5);
    EXPECT_EQ(cursor->GetTable(), &table);
    EXPECT_EQ(cursor->GetDatabaseConnection(), connection);
    EXPECT_EQ(cursor->GetTableSet(), &tableSet);
    int read = 0;
    while (cursor->GetNextRecordset(&table, nullptr, 1)) {
      for (; !cursor->GetEOF(); cursor->MoveNext(), ++read) {
        EXPECT_EQ(std::u16string(cursor->GetFieldValue(u"t")->GetWideString()), u"\u00e9t\u00e9 \U0001F600");
        unsigned length = 0;
        const char* bytes = cursor->GetFieldValue(2)->GetData(length);
        EXPECT_EQ(std::string(bytes, length), std::string("\x00\xff\x27\x5c", 4));
        EXPECT_EQ(cursor->GetFieldValue(2)->GetType(), DataTypeBinary);
      }
    }
    EXPECT_EQ(read, 5);
  } catch (const CQVException& e) {
    ADD_FAILURE() << e.GetErrNumber() << ": " << qv::Utf16ToUtf8(e.GetErrString());
  }
  // Outside the try block, so the cursor and then the connection it used are released after a
  // caught exception too.
  EXPECT_EQ(FreeDBRecordSet(&cursor), 0);
  EXPECT_EQ(FreeDBConnect(&connection), 0);
}

}  // namespace
