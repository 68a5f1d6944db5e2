// A cursor over the result of any row-returning statement on a MySQL connection.
//
// The whole result is kept on the client; columns are handed out one at a time as typed
// values in the one value slot of the cursor, typed from the result's own column metadata.
// The cursor takes no lock of its own: its statement runs through ExecuteStoreResult, which
// locks, and reading a stored result does not touch the client handle.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

#include "core/recordset_query.h"
#include "core/variant.h"

class CQVMySQLDatabaseConnection;

class QV_EXPORT CQVMySQLRecordsetQuery : public CQVRecordsetQuery {
 public:
  CQVMySQLRecordsetQuery();
  ~CQVMySQLRecordsetQuery() override;
  CQVMySQLRecordsetQuery(const CQVMySQLRecordsetQuery&) = delete;
  CQVMySQLRecordsetQuery& operator=(const CQVMySQLRecordsetQuery&) = delete;

  // Rows of the result; -1 before a result exists.
  long GetRecordCount() override;
  int GetFieldCount() override;
  // Column `position` of the current row, in the cursor's one value slot: every call
  // overwrites it. Binary large objects come as bytes, everything else as text in the
  // session's character set. Outside the columns or off the rows: engine number 7.
  CQVVariant* GetFieldValue(int position) override;
  // Moves `offset` rows on (offset >= 1) or, from the first row, to the row `offset` away
  // from the current one (offset < 1). 0 when that runs past the end.
  int MoveOffset(long offset) override;
  int MoveNext() override;
  // A stored result has no way back: always 0.
  int MovePrev() override;
  // Back to the first row: with keep result 0 the statement runs again, else the stored
  // rows are rewound.
  int MoveFirst() override;
  int GetEOF() override;
  CQVDatabaseConnection* GetDatabaseConnection() override;

  // Runs the statement on the connection (releasing any previous result) and moves onto its
  // first row. A statement the server refuses, or one without a result set, throws -6.
  void Create(CQVMySQLDatabaseConnection* connection, const std::u16string& statement, int keepResult);
  // Rows moved over since the first row (1 on the first row).
  long GetAbsolutePos();
  MYSQL* GetMySQL();

  // The column type name of a result column, from its type and, for the large-object
  // kinds, whether it holds bytes (HoldsBytes); empty text for types without a name here.
  static std::u16string GetSQLType(const MYSQL_FIELD* field);
  // The field's BLOB_FLAG bit (16) and BINARY_FLAG bit (128).
  static unsigned IsBlob(const MYSQL_FIELD* field);
  static unsigned IsBinary(const MYSQL_FIELD* field);
  // True for bytes rather than text: the binary flag with the binary character set (63). The
  // server sets the binary flag also on text columns of a binary collation (utf8mb4_bin),
  // whose values are text in the session's character set all the same.
  static bool HoldsBytes(const MYSQL_FIELD* field);

 protected:
  // Back before the first row: runs the statement again (keep result 0) or rewinds.
  void Reset();

 private:
  struct ResultFree {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
  };

  void TakeResult(MYSQL_RES* result);
  // One row on; false at the end.
  bool Fetch();

  CQVMySQLDatabaseConnection* connection_ = nullptr;
  std::unique_ptr<MYSQL_RES, ResultFree> result_;
  MYSQL_ROW row_ = nullptr;
  MYSQL_FIELD* fields_ = nullptr;
  unsigned long* lengths_ = nullptr;
  int fieldCount_ = 0;
  std::vector<int> kinds_;
  int eof_ = 1;
  int keepResult_ = 0;
  CQVVariant value_;
  std::u16string statement_;
  long position_ = 0;
};

namespace qv {
// The DataTypes kind of a MySQL column type name (BOOL boolean; the numeric types and YEAR
// numbers; DATE, TIME, DATETIME and TIMESTAMP dates; the BLOB kinds, BINARY and VARBINARY
// binary; every other name, an empty one included, text).
QV_EXPORT int MySQLTypeNameDataType(const std::u16string& typeName);
}  // namespace qv
