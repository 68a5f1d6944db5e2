/*
 * Runs one SQL statement on a connection and walks its rows forwards, handing out each column as a
 * typed value. Create executes the statement, TakeResult caches the column descriptions and value
 * kinds of the result, and Fetch is the single step that moves the row, its lengths, the position
 * and the end flag together. The other moves are built on Fetch and Reset. Depending on the
 * keepResult argument, going back either rewinds the stored result or executes the statement
 * again.
 */
#include "mysql/recordset_query.h"

#include "core/enums.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/database_connection.h"

namespace {

// The server's number of the binary character set.
constexpr unsigned kBinaryCharSetNumber = 63;

struct TypeKind {
  const char16_t* name;
  int kind;
};

constexpr TypeKind kTypeKinds[] = {
    {u"BOOL", DataTypeBoolean},    {u"BIT", DataTypeNumber},        {u"DECIMAL", DataTypeNumber},
    {u"BIGINT", DataTypeNumber},   {u"TINYINT", DataTypeNumber},    {u"SMALLINT", DataTypeNumber},
    {u"INT", DataTypeNumber},      {u"MEDIUMINT", DataTypeNumber},  {u"FLOAT", DataTypeNumber},
    {u"DOUBLE", DataTypeNumber},   {u"YEAR", DataTypeNumber},       {u"DATE", DataTypeDateTime},
    {u"TIME", DataTypeDateTime},   {u"DATETIME", DataTypeDateTime}, {u"TIMESTAMP", DataTypeDateTime},
    {u"TINYBLOB", DataTypeBinary}, {u"MEDIUMBLOB", DataTypeBinary}, {u"LONGBLOB", DataTypeBinary},
    {u"BLOB", DataTypeBinary},     {u"BINARY", DataTypeBinary},     {u"VARBINARY", DataTypeBinary},
};

}  // namespace

namespace qv {
// Types not in the table count as strings, so ENUM, CHAR and TEXT need no entry, nor does the
// empty name GetSQLType gives for a type it does not list.
int MySQLTypeNameDataType(const std::u16string& typeName) {
  for (const TypeKind& entry : kTypeKinds)
    if (EqualsNoCase(typeName, entry.name)) return entry.kind;
  return DataTypeString;
}
}  // namespace qv

CQVMySQLRecordsetQuery::CQVMySQLRecordsetQuery() = default;
CQVMySQLRecordsetQuery::~CQVMySQLRecordsetQuery() = default;

// Takes ownership of the result and may be given null. The row, lengths and field pointers point
// into the result's memory, so they are replaced together with it. The cursor then stands before
// the first row, with the end flag set until a Fetch succeeds.
void CQVMySQLRecordsetQuery::TakeResult(MYSQL_RES* result) {
  result_.reset(result);
  row_ = nullptr;
  lengths_ = nullptr;
  fieldCount_ = result ? static_cast<int>(mysql_num_fields(result)) : 0;
  fields_ = result ? mysql_fetch_fields(result) : nullptr;
  // Each column's value kind, found once per result rather than once per value.
  kinds_.clear();
  for (int i = 0; i < fieldCount_; ++i) kinds_.push_back(qv::MySQLTypeNameDataType(GetSQLType(&fields_[i])));
  position_ = 0;
  eof_ = 1;
}

void CQVMySQLRecordsetQuery::Create(CQVMySQLDatabaseConnection* connection, const std::u16string& statement,
                                    int keepResult) {
  qv::RequireArgument(connection);
  connection_ = connection;
  statement_ = statement;
  keepResult_ = keepResult;
  // The old result is released before the statement runs, so two full results are not held at
  // once.
  TakeResult(nullptr);
  TakeResult(connection_->ExecuteStoreResult(statement_));
  MoveNext();
}

// The position counts rows from 1 and is not raised by a failed fetch: after the last of 5 rows it
// stays 5.
bool CQVMySQLRecordsetQuery::Fetch() {
  row_ = result_ ? mysql_fetch_row(result_.get()) : nullptr;
  if (!row_) {
    lengths_ = nullptr;
    eof_ = 1;
    return false;
  }
  lengths_ = mysql_fetch_lengths(result_.get());
  ++position_;
  eof_ = 0;
  return true;
}

// Returns -1 when there is no result at all, which keeps that case apart from a result with 0
// rows.
long CQVMySQLRecordsetQuery::GetRecordCount() {
  if (!result_) return -1;
  return static_cast<long>(mysql_num_rows(result_.get()));
}

int CQVMySQLRecordsetQuery::GetFieldCount() { return fieldCount_; }

// The returned pointer refers to the one value slot of the cursor, so the next call overwrites it.
// Throws when no row is current, as after Reset or past the end.
CQVVariant* CQVMySQLRecordsetQuery::GetFieldValue(int position) {
  if (!row_ || position < 0 || position >= fieldCount_) throw CQVMySQLException(EngineErrors::InvalidArgument);
  const MYSQL_FIELD* field = &fields_[position];
  const int kind = kinds_[static_cast<size_t>(position)];
  const char* data = row_[position];
  const unsigned length = static_cast<unsigned>(lengths_[position]);
  // This type is tested first and given its kind explicitly, because GetSQLType has no name for it
  // and the cached kind is therefore string.
  if (field->type == MYSQL_TYPE_GEOMETRY) {
    // A spatial value comes in the server's own form (SRID and well-known binary): bytes, which
    // written back as such give the same value.
    value_.SetBinary(data, length, DataTypeBinary);
  } else if (IsBlob(field) && HoldsBytes(field)) {
    value_.SetBinary(data, length, kind);
  } else if (HoldsBytes(field) && (field->type == MYSQL_TYPE_VAR_STRING || field->type == MYSQL_TYPE_STRING ||
                                   field->type == MYSQL_TYPE_VARCHAR)) {
    // BINARY and VARBINARY columns carry bytes too. Decoded as text in the session's
    // character set, every byte sequence that is not valid there would be lost.
    value_.SetBinary(data, length, DataTypeBinary);
  } else {
    value_.SetString(data, length, connection_->GetCharSet(), kind);
  }
  return &value_;
}

// Leaves the cursor before the first row, so a fetch must follow before values are read. Without a
// kept result the statement runs again, and its rows may differ from the earlier ones.
void CQVMySQLRecordsetQuery::Reset() {
  if (!keepResult_) {
    TakeResult(nullptr);
    if (connection_) TakeResult(connection_->ExecuteStoreResult(statement_));
  } else if (result_) {
    mysql_data_seek(result_.get(), 0);
  }
  row_ = nullptr;
  lengths_ = nullptr;
  position_ = 0;
}

int CQVMySQLRecordsetQuery::MoveNext() { return Fetch() ? 1 : 0; }

int CQVMySQLRecordsetQuery::MovePrev() { return 0; }

int CQVMySQLRecordsetQuery::MoveFirst() {
  Reset();
  return MoveNext();
}

// A positive offset steps on from the current row. Zero or a negative one starts over from the
// first row, since rows are only read forwards: on row 5, offset -2 gives 5 - 1 - 2 = 2 steps from
// row 1, ending on row 3. An offset reaching before the start gives a negative count, so the
// cursor stays on row 1 and 1 is returned.
int CQVMySQLRecordsetQuery::MoveOffset(long offset) {
  if (!result_) return 0;
  long rows = offset;
  if (offset < 1) {
    // Must be read before MoveFirst, which resets the position.
    const long current = position_;
    MoveFirst();
    // The first row is the one MoveFirst stands on; the rest are moved over.
    rows = current - 1 + offset;
    if (!row_) return 0;
  }
  for (long i = 0; i < rows; ++i)
    if (!Fetch()) return 0;
  eof_ = 0;
  return 1;
}

int CQVMySQLRecordsetQuery::GetEOF() { return eof_; }

CQVDatabaseConnection* CQVMySQLRecordsetQuery::GetDatabaseConnection() { return connection_; }

long CQVMySQLRecordsetQuery::GetAbsolutePos() { return position_; }

MYSQL* CQVMySQLRecordsetQuery::GetMySQL() { return connection_ ? connection_->GetMySQL() : nullptr; }

std::u16string CQVMySQLRecordsetQuery::GetSQLType(const MYSQL_FIELD* field) {
  const bool binary = HoldsBytes(field);
  switch (field->type) {
    case MYSQL_TYPE_DECIMAL: return u"DECIMAL";
    case MYSQL_TYPE_TINY: return u"TINYINT";
    case MYSQL_TYPE_SHORT: return u"SMALLINT";
    case MYSQL_TYPE_LONG: return u"INT";
    case MYSQL_TYPE_FLOAT: return u"FLOAT";
    case MYSQL_TYPE_DOUBLE: return u"DOUBLE";
    case MYSQL_TYPE_NULL: return u"TINYINT";
    case MYSQL_TYPE_TIMESTAMP: return u"TIMESTAMP";
    case MYSQL_TYPE_LONGLONG: return u"BIGINT";
    case MYSQL_TYPE_INT24: return u"MEDIUMINT";
    case MYSQL_TYPE_DATE: return u"DATE";
    case MYSQL_TYPE_TIME: return u"TIME";
    case MYSQL_TYPE_DATETIME: return u"DATETIME";
    case MYSQL_TYPE_YEAR: return u"YEAR";
    case MYSQL_TYPE_NEWDATE: return u"DATETIME";
    case MYSQL_TYPE_ENUM: return u"ENUM";
    case MYSQL_TYPE_SET: return u"SET";
    case MYSQL_TYPE_TINY_BLOB: return binary ? u"TINYBLOB" : u"TINYTEXT";
    case MYSQL_TYPE_MEDIUM_BLOB: return binary ? u"MEDIUMBLOB" : u"MEDIUMTEXT";
    case MYSQL_TYPE_LONG_BLOB: return binary ? u"LONGBLOB" : u"LONGTEXT";
    case MYSQL_TYPE_BLOB: return binary ? u"BLOB" : u"TEXT";
    case MYSQL_TYPE_VAR_STRING: return u"VARCHAR";
    case MYSQL_TYPE_STRING: return u"CHAR";
    default: return {};
  }
}

// The server sets this flag for TEXT columns as well as BLOB ones, so callers need HoldsBytes to
// tell them apart.
unsigned CQVMySQLRecordsetQuery::IsBlob(const MYSQL_FIELD* field) { return field->flags & BLOB_FLAG; }

unsigned CQVMySQLRecordsetQuery::IsBinary(const MYSQL_FIELD* field) { return field->flags & BINARY_FLAG; }

// Both tests are needed: a text column with a binary collation carries the binary flag too, but
// keeps its own character set number. Numeric and date columns can pass as well, which is why
// GetFieldValue also checks the column type.
bool CQVMySQLRecordsetQuery::HoldsBytes(const MYSQL_FIELD* field) {
  return IsBinary(field) && field->charsetnr == kBinaryCharSetNumber;
}
