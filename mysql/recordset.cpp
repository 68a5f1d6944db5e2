/*
 * Reads table rows from a MySQL session into an in-memory chunk, moves a cursor over them, and
 * writes rows back through prepared statements. A Create call attaches the table and starts a
 * read, GetNextRecordset fetches further chunks, and ReadColumn converts a cell of the current row
 * into values_. The state in mode_ ties this together: 0 is browsing, 1 editing, 2 a new row, 4 a
 * bulk insert and 3 a deleted row. Edit, AddNew or AddBulk must come before SetFieldValue, and
 * Update ends the mode. Session calls made directly here run under the connection's lock.
 */
#include "mysql/recordset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "core/field_info.h"
#include "base/format.h"
#include "core/index_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/char_set_text.h"
#include "mysql/client_errors.h"
#include "mysql/database_connection.h"
#include "mysql/database_connection_info.h"
#include "mysql/failed_statement_log.h"
#include "mysql/field.h"
#include "mysql/index.h"
#include "mysql/name_quoting.h"
#include "mysql/param_binding.h"
#include "mysql/row_statements.h"
#include "mysql/table.h"

namespace {

constexpr char16_t kBegin[] = u"BEGIN";
constexpr char16_t kCommit[] = u"COMMIT";
constexpr char16_t kRollback[] = u"ROLLBACK";
constexpr char16_t kCurrentDatabase[] = u"SELECT DATABASE()";

// Frees a result on every way out of a scope, exceptions included. An unbuffered result left open
// would block the session for the next statement.
struct ResultFree {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFree>;

}  // namespace

CQVMySQLRecordset::CQVMySQLRecordset() {
  for (auto& slot : slots_) slot = std::make_unique<ParamSlot>();
}

// An open stream is freed under the connection's lock, so the connection object has to outlive
// this one while a stream is open.
CQVMySQLRecordset::~CQVMySQLRecordset() { FreeRes(1); }

MYSQL* CQVMySQLRecordset::GetMySQL() const { return connection_ ? connection_->GetMySQL() : nullptr; }

// Built afresh from the table at each call, so it shows the table as it is now, whereas layout_
// stays as it was when last stored. A missing field is passed on as null instead of being left
// out, which keeps the positions aligned with the table's.
qv::MySQLRowLayout CQVMySQLRecordset::CurrentLayout() const {
  std::vector<CQVFieldInfo*> columns;
  std::vector<CQVIndexInfo*> indexes;
  if (!table_) return {};
  for (int i = 0; i < table_->GetFieldCount(); ++i) {
    CQVMySQLField* field = table_->GetField(i);
    columns.push_back(field ? field->GetFieldInfo() : nullptr);
  }
  for (int i = 0; i < table_->GetIndexCount(); ++i) {
    CQVMySQLIndex* index = table_->GetIndex(i);
    indexes.push_back(index ? index->GetIndexInfo() : nullptr);
  }
  qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(table_->GetTableName(), columns, indexes);
  for (int i = 0; i < static_cast<int>(layout.columns.size()); ++i) layout.columns[i].name = table_->GetFieldName(i);
  return layout;
}

// Both members are set only after the checks have passed, so a failed attach leaves the former
// table and connection in place.
void CQVMySQLRecordset::AttachTable(CQVTable* table) {
  auto* mysqlTable = dynamic_cast<CQVMySQLTable*>(table);
  qv::RequireArgument(mysqlTable);
  CQVMySQLDatabaseConnection* connection = mysqlTable->GetDatabaseConnection();
  if (!connection) throw CQVMySQLException(EngineErrors::NotConnected);
  table_ = mysqlTable;
  connection_ = connection;
}

// Sizes the per-column buffers to the table's current layout and drops edited values. The fetched
// rows in rows_ are left alone, so this can run after the fetch and before the first MoveNext.
void CQVMySQLRecordset::AllocateRowBuffers() {
  try {
    layout_ = CurrentLayout();
    fieldCount_ = static_cast<unsigned>(layout_.columns.size());
    values_.assign(fieldCount_, CQVVariant());
    beforeEdit_.clear();
    dataTypes_.resize(fieldCount_);
    readKinds_.resize(fieldCount_);
    for (unsigned i = 0; i < fieldCount_; ++i) {
      const qv::MySQLRowColumn& column = layout_.columns[i];
      // BIT is tested before the binary type, so a BIT column described as binary is still read as
      // a number. The order of these tests decides how ReadColumn treats the cell.
      dataTypes_[i] = column.dataType;
      // A FLOAT(M,D) keeps the server's text: the column rounds a value to D decimals on the
      // way in, and the shortest text of its float may lie beyond the column's range (1e+06
      // for 999999.9999 in FLOAT(10,4)).
      readKinds_[i] = qv::EqualsNoCase(column.sqlType, u"BIT")                           ? ReadBit
                      : column.dataType == DataTypeBinary                                ? ReadBytes
                      : qv::EqualsNoCase(column.sqlType, u"TIMESTAMP")                   ? ReadTimestamp
                      : qv::EqualsNoCase(column.sqlType, u"FLOAT") && column.length <= 0 ? ReadFloat
                                                                                         : ReadText;
    }
    kept_.before.assign(fieldCount_, std::u16string());
    kept_.after.assign(fieldCount_, std::u16string());
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}

// Afterwards OnRow is false and the move methods return 0 until a read sets resultHoldsRows_
// again.
void CQVMySQLRecordset::ReleaseChunk() {
  rows_.Clear();
  currentRow_ = -1;
  eof_ = 1;
  position_ = 0;
  resultHoldsRows_ = false;
}

// Drops whatever belongs to one read: the chunk, the paging key and the stream. Prepared
// statements outlive a read and go only when `all` is nonzero. fieldCount_ keeps its value while
// values_ becomes empty, and the writing methods detect this difference.
void CQVMySQLRecordset::FreeRes(int all) {
  ReleaseChunk();
  values_.clear();
  beforeEdit_.clear();
  dataTypes_.clear();
  kept_.before.clear();
  kept_.after.clear();
  keyColumn_ = -1;
  keyContinues_ = false;
  keyLast_.clear();
  CloseStream();
  streamEnded_ = false;
  readStarted_ = false;
  pageKey_.clear();
  lastValues_.clear();
  if (all)
    for (int slot = 0; slot < kSlotCount; ++slot) CloseSlot(slot);
}

void CQVMySQLRecordset::CloseSlot(int slot) {
  ParamSlot& s = *slots_[slot];
  s.Close();
  s.binds.clear();
  s.lengths.clear();
  s.texts.clear();
  s.numbers.clear();
  s.paramTypes.clear();
  s.setColumns.clear();
  s.whereColumns.clear();
}

void CQVMySQLRecordset::ChunkRows::Clear() {
  bytes.clear();
  offsets.clear();
  lengths.clear();
  fields = 0;
  rows = 0;
}

MYSQL_RES* CQVMySQLRecordset::StartSelect(const std::u16string& statement) {
  // The character set is noted when the statement is sent, and the cells are later decoded with
  // it, even if they are read much later from the chunk.
  charSet_ = connection_->GetCharSet();
  if (statement.empty()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  MYSQL* handle = connection_->GetMySQL();
  if (!handle) throw CQVMySQLException(EngineErrors::NotConnected);
  std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
  const std::string sql = qv::EncodeText(statement, charSet_);
  if (mysql_real_query(handle, sql.data(), sql.size()) != 0) {
    CQVMySQLException error(qv::DecodeText(mysql_error(handle), charSet_), mysql_errno(handle));
    const unsigned code = mysql_errno(handle);
    // Only errors reported by the server are logged with their statement. A client-side failure
    // such as a lost connection says nothing about the text.
    if (code != 0 && !qv::IsClientError(code))
      qv::LogFailedStatement(connection_->GetDatabaseConnectionInfo(), statement);
    throw error;
  }
  // The rows are not buffered by the client: the caller owns the result and must read or free it
  // before the session can take another statement. The result is also null for a statement that
  // yields no result set; the error number is then 0.
  MYSQL_RES* result = mysql_use_result(handle);
  if (!result) throw CQVMySQLException(qv::DecodeText(mysql_error(handle), charSet_), mysql_errno(handle));
  return result;
}

// Appends rows to the chunk, which the caller must have emptied. A limit of 0 for rows or bytes
// means no limit. The result is true when the loop stopped at a limit without seeing the end, so
// there may be no row left: 200 rows read with a limit of 200 still return true.
bool CQVMySQLRecordset::FetchRows(MYSQL_RES* result, unsigned long rows, size_t bytes, bool drain) {
  MYSQL* handle = connection_->GetMySQL();
  std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
  chunkCut_ = false;
  bool more = true;
  try {
    rows_.fields = mysql_num_fields(result);
    for (;;) {
      // The size is tested before the next row is fetched, so a chunk can exceed the bound by its
      // last row and holds at least one row if there is any. With a bound of 1000 and rows of 400
      // bytes it stops after three rows, at 1200.
      const bool full = bytes && rows_.rows > 0 && rows_.bytes.size() >= bytes;
      if (full || (rows && static_cast<unsigned long>(rows_.rows) >= rows)) {
        // Without drain the unread rows stay in the result, and a later call on the same result
        // goes on from there.
        if (!drain) break;
        // The chunk is full: the rest of the statement's rows are read and dropped.
        chunkCut_ = full;
        while (mysql_fetch_row(result)) {
        }
        more = false;
        break;
      }
      MYSQL_ROW row = mysql_fetch_row(result);
      if (!row) {
        more = false;
        break;
      }
      // The lengths are needed because a value may contain zero bytes; they are valid only for the
      // row just fetched.
      const unsigned long* lengths = mysql_fetch_lengths(result);
      for (unsigned c = 0; c < rows_.fields; ++c) {
        // Cells are appended row by row, so with 3 fields the cell in row 1, field 2 has index 1 *
        // 3 + 2 = 5. NULL and the empty text both have length 0; only the kNull offset tells them
        // apart.
        rows_.lengths.push_back(row[c] ? lengths[c] : 0);
        if (!row[c]) {
          rows_.offsets.push_back(ChunkRows::kNull);
          continue;
        }
        rows_.offsets.push_back(rows_.bytes.size());
        rows_.bytes.insert(rows_.bytes.end(), row[c], row[c] + lengths[c]);
      }
      ++rows_.rows;
    }
  } catch (const std::bad_alloc&) {
    rows_.Clear();
    qv::ThrowOutOfMemory();
  }
  // The end of the rows, or a session lost on the way: a partial chunk is no chunk.
  if (!more && mysql_errno(handle) != 0) {
    CQVMySQLException error(qv::DecodeText(mysql_error(handle), charSet_), mysql_errno(handle));
    rows_.Clear();
    throw error;
  }
  return more;
}

// The member is cleared first, so the result cannot be freed a second time. Freeing an unbuffered
// result reads its remaining rows off the session, hence the lock.
void CQVMySQLRecordset::CloseStream() {
  if (!stream_) return;
  MYSQL_RES* stream = stream_;
  stream_ = nullptr;
  if (connection_) {
    std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
    mysql_free_result(stream);
  } else {
    mysql_free_result(stream);
  }
}

void CQVMySQLRecordset::RunSelect(const std::u16string& statement) {
  // A stream still open from an earlier read would keep the session busy and make the new
  // statement fail.
  CloseStream();
  ReleaseChunk();
  mode_ = 0;
  {
    // The rows stream from the server straight into the chunk's own store; when this returns
    // the session is free for other statements.
    ResultPtr result(StartSelect(statement));
    FetchRows(result.get(), 0, 0, true);
  }
  AllocateRowBuffers();
}

// ---- Reading ----------------------------------------------------------------------------

void CQVMySQLRecordset::Create(CQVTable* table, CQVFilterInfo* filter, int) {
  // Without SQL text in the filter only a count is run, and the rows come later through
  // GetNextRecordset. With such a text it is run itself, its rows are all stored, and the cursor
  // stands on the first of them.
  AttachTable(table);
  FreeRes(1);
  // Stays false until the statement has succeeded, so GetNextRecordset returns 0 after a failed
  // Create.
  created_ = false;
  layout_ = CurrentLayout();
  const int sort = sortColumn_ >= 0 && sortColumn_ < static_cast<int>(layout_.columns.size()) ? sortColumn_ : -1;
  const std::u16string sql = qv::MySQLFilterSQL(filter);
  std::u16string statement;
  if (sql.empty()) {
    statement = qv::MySQLCountStatement(layout_, qv::MySQLFilterClause(filter), sort, sortAscending_);
  } else {
    statement = sql;
    if (sort >= 0)
      statement += qv::Format(u" ORDER BY `%s` %s", qv::QuoteName(layout_.columns[sort].name).c_str(),
                              sortAscending_ ? u"ASC" : u"DESC");
  }
  RunSelect(statement);
  created_ = true;
  // A new read starts: its first chunk is the first window of the table.
  rowsRead_ = 0;
  recordCount_ = 0;
  if (sql.empty()) {
    unsigned long length = 0;
    const char* count = rows_.rows > 0 && rows_.fields > 0 ? rows_.Value(0, 0, length) : nullptr;
    // Values in the chunk lie side by side without a terminator, so the digits are copied into a
    // string before strtol reads them.
    if (count) recordCount_ = std::strtol(std::string(count, length).c_str(), nullptr, 10);
    // The count row is no row of the table: the cursor stands before the first chunk.
    ReleaseChunk();
  } else {
    resultHoldsRows_ = true;
    if (MoveNext()) recordCount_ = rows_.rows;
  }
}

void CQVMySQLRecordset::Create(CQVTable* table, CQVFilterInfo* filter, long offset, int count,
                               const std::u16string& order) {
  // Reads one window at once and puts the cursor on its first row. When the filter brings its own
  // SQL text, offset, count and order are not used. The record count here is the number of rows
  // fetched, not the size of the table.
  AttachTable(table);
  FreeRes(1);
  created_ = false;
  layout_ = CurrentLayout();
  const std::u16string sql = qv::MySQLFilterSQL(filter);
  const std::u16string statement =
      sql.empty() ? qv::MySQLWindowStatement(layout_, qv::MySQLFilterClause(filter), offset, count, order) : sql;
  RunSelect(statement);
  created_ = true;
  resultHoldsRows_ = true;
  recordCount_ = 0;
  rowsRead_ = 0;
  if (MoveNext()) {
    recordCount_ = rows_.rows;
    rowsRead_ = recordCount_;
  }
}

// After the counting Create this is the server's count; a read without chunks replaces it with the
// number of rows fetched, while chunked reads leave it alone.
long CQVMySQLRecordset::GetRecordCount() { return recordCount_; }

int CQVMySQLRecordset::GetNextRecordset(CQVTable* table, CQVFilterInfo* filter, int chunked) {
  // Fetches the next chunk and returns 1 with the cursor on its first row, or 0 when there are no
  // more rows. There are three ways: an open stream is read further, a read paged by key sends a
  // new statement for each chunk, and otherwise one statement is sent whose rows may become the
  // stream.
  if (!created_) return 0;
  // Without this test a call after the last chunk would send the statement again.
  if (chunked && streamEnded_) {
    // The one statement of a streamed read has delivered every row.
    ReleaseChunk();
    return 0;
  }
  if (stream_) {
    // A streamed read goes on where its last chunk ended.
    ReleaseChunk();
    mode_ = 0;
    // With a chunk size of 100 and 200 rows, the second chunk is full and the stream stays open;
    // the third call finds no row, closes it and returns 0. With 250 rows the third chunk already
    // meets the end.
    const bool more = FetchRows(stream_, chunkSize_, chunkBytes_, false);
    if (!more) {
      CloseStream();
      streamEnded_ = true;
    }
    resultHoldsRows_ = true;
    if (!MoveNext()) return 0;
    rowsRead_ += rows_.rows;
    return 1;
  }
  if (table && table != table_) AttachTable(table);
  // A filter with its own SQL text had its rows stored by Create, so no further chunk exists.
  if (!qv::MySQLFilterSQL(filter).empty()) return 0;
  layout_ = CurrentLayout();

  if (chunked && !readStarted_) {
    // The key is chosen for the first chunk and kept for the whole read.
    readStarted_ = true;
    keyColumn_ = layout_.chunkKey;
    keyContinues_ = keyColumn_ >= 0 && layout_.chunkKeyContinues;
    keyLast_.clear();
    pageKey_ = layout_.pageKey;
    lastValues_.clear();
    pageRows_ = chunkSize_;
  }
  qv::MySQLChunkRequest request;
  request.where = qv::MySQLFilterClause(filter);
  request.sortColumn = sortColumn_;
  request.ascending = sortAscending_;
  request.chunked = chunked != 0;
  request.rowsRead = rowsRead_;
  // The smaller of the host's chunk size and the adapted page size, and at least 1. With a chunk
  // size of 1000, a page cut at 120 rows makes the next request 120; pages below half the byte
  // bound then raise it to 240, 480, 960 and 1000.
  request.chunkSize = std::max(1u, std::min(chunkSize_, pageRows_ ? pageRows_ : chunkSize_));
  request.keyColumn = chunked ? keyColumn_ : -1;
  request.keyContinues = false;
  request.pageKey = chunked ? pageKey_ : std::vector<int>();
  request.lastValues = lastValues_;
  const std::u16string statement = qv::MySQLChunkStatement(layout_, request);
  const bool paged = qv::MySQLChunksPageByKey(layout_, request);

  if (paged) {
    CloseStream();
    ReleaseChunk();
    mode_ = 0;
    {
      ResultPtr result(StartSelect(statement));
      // No row limit is passed, as the chunk size is already part of the request. Reading to the
      // end frees the session, so other statements can run between the pages.
      FetchRows(result.get(), 0, chunkBytes_, true);
    }
    AllocateRowBuffers();
    // A chunk cut at the byte bound: the next ones ask for as many rows as fitted; a chunk
    // well within it lets them grow again.
    if (chunkCut_)
      pageRows_ = static_cast<unsigned>(std::max<long>(1, rows_.rows));
    else if (rows_.bytes.size() < chunkBytes_ / 2 && pageRows_ < chunkSize_)
      pageRows_ = static_cast<unsigned>(std::min<unsigned long>(chunkSize_, pageRows_ * 2ul));
  } else {
    // One statement for the whole read: with chunks, its rows are read off the server chunk
    // by chunk as they are asked for.
    CloseStream();
    ReleaseChunk();
    mode_ = 0;
    // The guard owns the result until stream_ takes it over, so an exception while fetching does
    // not leave it open.
    ResultPtr result(StartSelect(statement));
    const bool more =
        chunked ? FetchRows(result.get(), chunkSize_, chunkBytes_, false) : FetchRows(result.get(), 0, 0, false);
    if (more)
      stream_ = result.release();
    else if (chunked)
      streamEnded_ = true;
    AllocateRowBuffers();
  }
  resultHoldsRows_ = true;
  if (!chunked) recordCount_ = 0;
  if (!MoveNext()) {
    CloseStream();
    return 0;
  }
  const long rows = rows_.rows;
  rowsRead_ += rows;
  if (!chunked) recordCount_ = rows;
  if (paged) {
    // The next chunk continues after the key values of this chunk's last row.
    lastValues_.assign(pageKey_.size(), CQVVariant());
    for (size_t k = 0; k < pageKey_.size(); ++k) {
      const int column = pageKey_[k];
      // Key positions count the table's columns, so the result must deliver its columns in the
      // same order for the cell to be the key value.
      if (static_cast<unsigned>(column) >= rows_.fields) throw CQVMySQLException(EngineErrors::InvalidArgument);
      unsigned long length = 0;
      const char* last = rows_.Value(rows - 1, static_cast<unsigned>(column), length);
      // A NULL key value is refused: in SQL a comparison with NULL is never true, and the read
      // would end early without a sign.
      qv::RequireArgument(last);
      if (layout_.columns[column].dataType == DataTypeBinary)
        lastValues_[k].SetBinary(last, static_cast<unsigned>(length), DataTypeBinary);
      else
        lastValues_[k].SetString(last, static_cast<unsigned>(length), charSet_, DataTypeString);
    }
  }
  return 1;
}

int CQVMySQLRecordset::SetSort(int position, int ascending) {
  sortColumn_ = position;
  if (!connection_ || !table_) return 1;
  sortAscending_ = ascending;
  if (position < 0 || position >= GetFieldCount()) return 0;
  // The read starts over without a filter. The chunk in hand and the prepared statements are
  // dropped, so the caller has to fetch from the beginning.
  Create(table_, nullptr, 1);
  return 1;
}

int CQVMySQLRecordset::SetSort(const std::u16string& fieldName, int ascending) {
  if (!table_) return 0;
  sortColumn_ = table_->GetFieldIndexByName(fieldName);
  if (sortColumn_ < 0) return 0;
  sortAscending_ = ascending;
  Create(table_, nullptr, 1);
  return 1;
}

int CQVMySQLRecordset::GetFieldCount() { return static_cast<int>(fieldCount_); }

// False before the first row, after the last one, and when the result was only a count.
bool CQVMySQLRecordset::OnRow() const { return resultHoldsRows_ && currentRow_ >= 0 && currentRow_ < rows_.rows; }

// Past the end the cursor is parked at the row count, so repeated calls keep returning false.
// position_ counts from 1 within the chunk and is not raised by the failing step.
bool CQVMySQLRecordset::Advance() {
  if (currentRow_ + 1 >= rows_.rows) {
    currentRow_ = rows_.rows;
    eof_ = 1;
    return false;
  }
  ++currentRow_;
  ++position_;
  eof_ = 0;
  return true;
}

int CQVMySQLRecordset::MoveNext() {
  // Moves are refused while a row is being edited or added, as the pending values belong to the
  // current position. After a deletion they are allowed and lead back to browsing.
  if (mode_ == 1 || mode_ == 2 || mode_ == 4 || !resultHoldsRows_) return 0;
  mode_ = 0;
  return Advance() ? 1 : 0;
}

// Never steps back; MoveOffset with an offset below 1 does that by starting again from the first
// row.
int CQVMySQLRecordset::MovePrev() { return 0; }

int CQVMySQLRecordset::MoveFirst() {
  if (mode_ == 1 || mode_ == 2 || mode_ == 4 || !resultHoldsRows_) return 0;
  mode_ = 0;
  currentRow_ = -1;
  position_ = 0;
  return MoveNext();
}

int CQVMySQLRecordset::MoveOffset(long offset) {
  if (mode_ == 1 || mode_ == 2 || mode_ == 4 || !resultHoldsRows_) return 0;
  long fetch = offset;
  // Going back means going to the first row and then forward. From position 5 an offset of -2
  // gives 5 - 1 - 2 = 2 steps from row 1, which is row 3; offset 0 stays on row 5. An offset
  // reaching before the start ends on the first row and still returns 1.
  if (offset < 1) {
    const long p = position_;
    if (!MoveFirst()) return 0;
    fetch = p - 1 + offset;
  }
  for (long i = 0; i < fetch; ++i)
    if (!Advance()) return 0;
  mode_ = 0;
  eof_ = 0;
  return 1;
}

int CQVMySQLRecordset::GetEOF() { return eof_; }

int CQVMySQLRecordset::IsEditMode() { return mode_ == 1 || mode_ == 2 || mode_ == 4; }

void CQVMySQLRecordset::ReadColumn(int i) {
  CQVVariant& slot = values_[i];
  const int type = dataTypes_[i];
  // A filter's own SQL text may return fewer columns than the table has; the columns beyond them
  // get a null text. Cells are matched to columns by position, not by name.
  if (!OnRow() || static_cast<unsigned>(i) >= rows_.fields) {
    slot.SetString(nullptr, CharSetASCII, type);
    return;
  }
  unsigned long length = 0;
  const char* data = rows_.Value(currentRow_, static_cast<unsigned>(i), length);
  if (!data) {
    slot.SetString(nullptr, charSet_, type);
    return;
  }
  const int kind = readKinds_[i];
  if (kind == ReadBit) {
    if (length == 0) {
      slot.SetString(nullptr, CharSetASCII, DataTypeNumber);
      return;
    }
    // Big-endian bytes; a full 64-bit value with the top bit set reads negative.
    unsigned long long bits = 0;
    // The bytes 01 02 give 1 * 256 + 2 = 258.
    for (unsigned long k = 0; k < length; ++k) bits = (bits << 8) | static_cast<unsigned char>(data[k]);
    char text[32];
    auto r = std::to_chars(text, text + sizeof(text), static_cast<long long>(bits));
    slot.SetString(text, static_cast<unsigned>(r.ptr - text), CharSetASCII, DataTypeNumber);
    return;
  }
  if (kind == ReadBytes) {
    slot.SetBinary(data, static_cast<unsigned>(length), DataTypeBinary);
    return;
  }
  if (kind == ReadFloat) {
    // The column comes as a DOUBLE (see the select list); its shortest text as a FLOAT reads
    // back as the same FLOAT.
    double wide = 0;
    const auto parsed = std::from_chars(data, data + length, wide);
    // The whole text has to parse as a number; otherwise the server's text is taken as it stands
    // at the end of the method.
    if (parsed.ec == std::errc() && parsed.ptr == data + length) {
      // A FLOAT of 0.1 arrives as 0.10000000149011612; narrowed to float, its shortest text is 0.1
      // again.
      const float value = static_cast<float>(wide);
      char text[32];
      auto r = std::to_chars(text, text + sizeof(text), value);
      // The server reads a number as a DOUBLE before it stores it as a FLOAT: the shortest
      // text of the largest FLOATs reads beyond the FLOAT range, so they keep every digit.
      double back = 0;
      if (r.ec == std::errc() && std::from_chars(text, r.ptr, back).ec == std::errc() &&
          std::fabs(back) > std::numeric_limits<float>::max())
        r = std::to_chars(text, text + sizeof(text), static_cast<double>(value));
      if (r.ec == std::errc()) {
        slot.SetString(text, static_cast<unsigned>(r.ptr - text), CharSetASCII, type);
        return;
      }
    }
  }
  if (kind == ReadTimestamp && length == 14) {
    const CQVMySQLVersion version = connection_->GetVersion();
    if (version.major == 4 && version.minor == 0) {
      // YYYYMMDDHHMMSS of 4.0 servers becomes YYYY-MM-DD HH:MM:SS.
      std::string text(data, 4);
      text += '-';
      text.append(data + 4, 2);
      text += '-';
      text.append(data + 6, 2);
      text += ' ';
      text.append(data + 8, 2);
      text += ':';
      text.append(data + 10, 2);
      text += ':';
      text.append(data + 12, 2);
      slot.SetString(text.data(), static_cast<unsigned>(text.size()), charSet_, type);
      return;
    }
  }
  slot.SetString(data, static_cast<unsigned>(length), charSet_, type);
}

CQVVariant* CQVMySQLRecordset::GetFieldValue(int position) {
  if (position < 0 || static_cast<unsigned>(position) >= fieldCount_)
    throw CQVMySQLException(EngineErrors::InvalidArgument);
  if (mode_ == 3) return nullptr;
  // While browsing, the cell is converted again at each call; in the edit modes the pending value
  // is returned. The pointer leads into values_, so a later read of the same column changes what
  // it shows, and a new chunk makes it invalid.
  if (mode_ == 0) ReadColumn(position);
  return &values_[position];
}

CQVVariant* CQVMySQLRecordset::GetFieldValue(const std::u16string& fieldName) {
  if (mode_ == 3) return nullptr;
  qv::RequireArgument(table_);
  return GetFieldValue(table_->GetFieldIndexByName(fieldName));
}

CQVDatabaseConnection* CQVMySQLRecordset::GetDatabaseConnection() { return connection_; }
CQVTableSet* CQVMySQLRecordset::GetTableSet() { return table_ ? table_->GetTableSet() : nullptr; }
CQVTable* CQVMySQLRecordset::GetTable() { return table_; }

void CQVMySQLRecordset::SetQuantizationParameters(unsigned rowsPerChunk) {
  // Zero is ignored, because FetchRows would take it as no limit at all.
  if (rowsPerChunk) chunkSize_ = rowsPerChunk;
}

void CQVMySQLRecordset::SetChunkBytes(size_t bytes) {
  if (bytes) chunkBytes_ = bytes;
}

// ---- Writing ----------------------------------------------------------------------------

int CQVMySQLRecordset::AddNew() {
  // The sizes differ after FreeRes without a completed read, when there is no buffer to fill.
  if (!table_ || values_.size() != fieldCount_) throw CQVMySQLException(EngineErrors::NotConnected);
  for (unsigned i = 0; i < fieldCount_; ++i) {
    CQVMySQLField* field = table_->GetField(static_cast<int>(i));
    values_[i] = field && field->GetDefault() ? *field->GetDefault() : CQVVariant();
  }
  mode_ = 2;
  return 1;
}

int CQVMySQLRecordset::AddBulk(CQVVariant* row) {
  // The row is the caller's array and must have room for fieldCount_ values, which are overwritten
  // with the defaults. It is not remembered here: Update later sends the rows listed in entries_.
  qv::RequireArgument(row);
  if (!table_) throw CQVMySQLException(EngineErrors::NotConnected);
  for (unsigned i = 0; i < fieldCount_; ++i) {
    CQVMySQLField* field = table_->GetField(static_cast<int>(i));
    row[i] = field && field->GetDefault() ? *field->GetDefault() : CQVVariant();
  }
  mode_ = 4;
  return 1;
}

int CQVMySQLRecordset::Edit() {
  if (mode_ != 0 || !table_) return 0;
  try {
    beforeEdit_.assign(fieldCount_, CQVVariant());
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
  // The values before the edit are kept for the WHERE part of the update. The selection is cleared
  // as well, so the host has to select the columns to write after this call; SetFieldValue does
  // not select them.
  for (unsigned i = 0; i < fieldCount_; ++i) {
    if (OnRow()) {
      ReadColumn(static_cast<int>(i));
      beforeEdit_[i] = values_[i];
    }
    if (CQVMySQLField* field = table_->GetField(static_cast<int>(i)))
      if (CQVFieldInfo* info = field->GetFieldInfo()) info->SetSelected(0);
  }
  mode_ = 1;
  return 1;
}

int CQVMySQLRecordset::SetFieldValue(int position, CQVVariant* value) {
  if (mode_ != 1 && mode_ != 2 && mode_ != 4) return 0;
  if (position < 0 || static_cast<unsigned>(position) >= fieldCount_ || !value)
    throw CQVMySQLException(EngineErrors::InvalidArgument);
  CQVVariant& slot = values_[position];
  slot = *value;
  const std::u16string& sqlType = layout_.columns[position].sqlType;
  if (!value->IsNull() && (qv::EqualsNoCase(sqlType, u"time") || qv::EqualsNoCase(sqlType, u"datetime") ||
                           qv::EqualsNoCase(sqlType, u"timestamp"))) {
    // At most six fraction digits: the server refuses more.
    const char16_t* wide = value->GetWideString();
    const std::u16string text = wide ? wide : u"";
    const size_t dot = text.find(u'.');
    const size_t colon = text.find(u':');
    // In "12:30:45.1234567" the dot is at 8 and the size 16 exceeds 15, so the first 15 characters
    // remain: "12:30:45.123456". The colon has to stand before the dot, which leaves a date
    // written with dots, such as "31.12.2024 10:00:00", untouched.
    if (dot != std::u16string::npos && colon != std::u16string::npos && colon < dot && text.size() > dot + 7)
      slot.SetWideString(text.substr(0, dot + 7), dataTypes_[position]);
  }
  // The copied value brought its own type along; the slot must carry the column's type.
  slot.SetType(dataTypes_[position]);
  return 1;
}

int CQVMySQLRecordset::SetFieldValue(const std::u16string& fieldName, CQVVariant* value) {
  if (mode_ != 1 && mode_ != 2 && mode_ != 4) return 0;
  qv::RequireArgument(table_);
  return SetFieldValue(table_->GetFieldIndexByName(fieldName), value);
}

int CQVMySQLRecordset::Update(int write) {
  if (mode_ != 1 && mode_ != 2 && mode_ != 4) return 0;
  const int mode = mode_;
  // The mode ends before anything is written, so a failed write also leaves the object browsing.
  // With write 0 the pending values are given up and the result is 0.
  mode_ = 0;
  if (!write) return 0;
  switch (mode) {
    case 1:
      if (!OnRow()) return 0;
      UpdateCurrentRow();
      break;
    case 2: InsertSingle(); break;
    default: InsertBulk(entries_); break;
  }
  return 1;
}

void CQVMySQLRecordset::InsertSingle() {
  if (!connection_ || !table_) throw CQVMySQLException(EngineErrors::NotConnected);
  MYSQL* handle = connection_->GetMySQL();
  if (!handle) throw CQVMySQLException(EngineErrors::NotConnected);
  std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
  ParamSlot& s = *slots_[0];
  const int charSet = connection_->GetCharSet();
  // Slot 0 is shared with the kept bulk insert, so changing between the two prepares the statement
  // anew. layout_ is replaced together with the statement, because the binding below must follow
  // the columns it was prepared for.
  if (!s.Usable(handle) || s.kind != ParamSlot::SlotSingleInsert) {
    const qv::MySQLRowLayout layout = CurrentLayout();
    qv::PrepareSlot(s, handle, qv::MySQLInsertStatement(layout, connection_->GetVersion()), charSet);
    s.kind = ParamSlot::SlotSingleInsert;
    s.paramTypes.clear();
    for (const auto& c : layout.columns) s.paramTypes.push_back(qv::MySQLParamFieldType(c.sqlType));
    layout_ = layout;
  }
  if (s.binds.size() != qv::ParamsPerRow(layout_) || values_.size() != fieldCount_)
    throw CQVMySQLException(EngineErrors::InvalidArgument);
  const int defaults = qv::InsertDefaults(connection_->GetVersion());
  // A column may take more than one parameter, so j advances by what BindColumn reports and not by
  // one.
  size_t j = 0;
  for (unsigned c = 0; c < fieldCount_; ++c)
    j += qv::BindColumn(s, j, values_[c], layout_.columns[c], s.paramTypes[c], charSet, defaults);
  qv::ExecuteSlot(s, charSet);
}

void CQVMySQLRecordset::InsertBulk(const std::vector<CQVVariant*>& rows) {
  if (!connection_ || !table_) throw CQVMySQLException(EngineErrors::NotConnected);
  // No rows, no statement: nothing is written.
  if (rows.empty()) return;
  for (CQVVariant* row : rows) qv::RequireArgument(row);
  MYSQL* handle = connection_->GetMySQL();
  if (!handle) throw CQVMySQLException(EngineErrors::NotConnected);
  // The parameters of the rows add up: 100 rows with 12 parameters each need 1200. The total is
  // checked before anything is prepared.
  if (fieldCount_ == 0 || rows.size() * qv::ParamsPerRow(CurrentLayout()) > qv::kMaxParameters)
    throw CQVMySQLException(EngineErrors::InvalidArgument);
  std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
  const int charSet = connection_->GetCharSet();
  // The 100-row statement stays in slot 0 for the next bulk; any other size runs in slot 2
  // for this call only.
  const bool kept = rows.size() == kKeptBulkRows;
  ParamSlot& s = *slots_[kept ? 0 : 2];
  if (!kept || !s.Usable(handle) || s.kind != ParamSlot::SlotBulkInsert || s.rows != rows.size()) {
    const qv::MySQLRowLayout layout = CurrentLayout();
    qv::PrepareSlot(s, handle, qv::MySQLBulkInsertStatement(layout, connection_->GetVersion(), rows.size()), charSet);
    s.kind = ParamSlot::SlotBulkInsert;
    s.rows = rows.size();
    s.paramTypes.clear();
    for (const auto& c : layout.columns) s.paramTypes.push_back(qv::MySQLParamFieldType(c.sqlType));
    layout_ = layout;
  }
  if (s.binds.size() != rows.size() * qv::ParamsPerRow(layout_)) throw CQVMySQLException(EngineErrors::InvalidArgument);
  const int defaults = qv::InsertDefaults(connection_->GetVersion());
  size_t j = 0;
  // Binding goes row by row and by column within a row, with j running on across rows; the
  // parameter types repeat for each row.
  for (CQVVariant* row : rows)
    for (unsigned c = 0; c < fieldCount_; ++c)
      j += qv::BindColumn(s, j, row[c], layout_.columns[c], s.paramTypes[c], charSet, defaults);
  if (kept) {
    qv::ExecuteSlot(s, charSet);
    return;
  }
  try {
    qv::ExecuteSlot(s, charSet);
  } catch (...) {
    // The one-off statement and its buffers are released on failure as on success, so slot 2 holds
    // nothing between calls.
    CloseSlot(2);
    throw;
  }
  CloseSlot(2);
}

void CQVMySQLRecordset::UpdateCurrentRow() {
  if (!connection_ || !table_) throw CQVMySQLException(EngineErrors::NotConnected);
  MYSQL* handle = connection_->GetMySQL();
  if (!handle) throw CQVMySQLException(EngineErrors::NotConnected);
  // SET takes the edited values and WHERE the ones from before the edit, so the row is still found
  // when a key column itself was changed.
  const qv::MySQLRowLayout layout = CurrentLayout();
  if (layout.columns.size() != fieldCount_ || beforeEdit_.size() != fieldCount_)
    throw CQVMySQLException(EngineErrors::InvalidArgument);
  const qv::MySQLUpdatePlan plan = qv::MySQLUpdateStatement(layout, connection_->GetVersion());
  // Nothing selected to write: the update has no SET list.
  if (plan.setColumns.empty() || plan.whereColumns.empty()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
  const int charSet = connection_->GetCharSet();
  ParamSlot& s = *slots_[1];
  // The statement follows the selection: a changed selection prepares a new one.
  if (!s.Usable(handle) || s.kind != ParamSlot::SlotUpdate || s.text != plan.statement) {
    qv::PrepareSlot(s, handle, plan.statement, charSet);
    s.kind = ParamSlot::SlotUpdate;
    s.paramTypes.clear();
    for (const auto& c : layout.columns) s.paramTypes.push_back(qv::MySQLParamFieldType(c.sqlType));
    s.setColumns = plan.setColumns;
    s.whereColumns = plan.whereColumns;
  }
  // Each WHERE column takes one parameter, a SET column possibly more: two WHERE columns and three
  // SET columns, one of which takes two, make 2 + 4 = 6.
  size_t params = s.whereColumns.size();
  for (int c : s.setColumns) params += qv::ParamsOf(layout.columns[c]);
  if (s.binds.size() != params) throw CQVMySQLException(EngineErrors::InvalidArgument);
  size_t j = 0;
  // SET parameters are bound before the WHERE parameters, as the clauses stand in that order in
  // the statement.
  for (int c : s.setColumns) j += qv::BindColumn(s, j, values_[c], layout.columns[c], s.paramTypes[c], charSet);
  for (int c : s.whereColumns) qv::BindValue(s, j++, beforeEdit_[c], layout.columns[c], s.paramTypes[c], charSet);
  qv::ExecuteSlot(s, charSet);
}

int CQVMySQLRecordset::DeleteRecord() {
  if (mode_ != 0 || !OnRow() || !connection_) return 0;
  // The statement is built from values_, which while browsing may hold only the columns that were
  // asked for.
  for (unsigned i = 0; i < fieldCount_; ++i) ReadColumn(static_cast<int>(i));
  const std::u16string statement = qv::MySQLDeleteStatement(CurrentLayout(), values_.data());
  {
    // The lock is held from BEGIN to COMMIT so that no other thread using it gets a statement into
    // this transaction. On MySQL, BEGIN also commits a transaction that was already open on the
    // session.
    std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
    connection_->Execute(kBegin);
    try {
      connection_->Execute(statement);
    } catch (...) {
      // The transaction begun here ends here, also when the statement fails.
      try {
        // A failing rollback is swallowed so that the caller sees the error of the DELETE itself.
        connection_->Execute(kRollback);
      } catch (const CQVMySQLException&) {
      }
      throw;
    }
    connection_->Execute(kCommit);
  }
  // GetFieldValue now returns null and a second delete is refused until the cursor moves.
  mode_ = 3;
  // The rows behind the deleted one move up: after 100 rows read and one deleted, the row that was
  // 101st is the 100th, so 99 rows lie before it.
  if (rowsRead_ > 0) --rowsRead_;
  return 1;
}

long CQVMySQLRecordset::GetAutoincrementValue() {
  if (!connection_ || !table_) throw CQVMySQLException(EngineErrors::NotConnected);
  std::u16string database;
  if (CQVDatabaseConnectionInfo* settings = connection_->GetDatabaseConnectionInfo())
    database = settings->GetDatabaseName();
  if (database.empty()) {
    // Connected without a database name: the one selected since.
    ResultPtr current(connection_->ExecuteStoreResult(kCurrentDatabase));
    MYSQL_ROW row = mysql_fetch_row(current.get());
    unsigned long* lengths = mysql_fetch_lengths(current.get());
    // The server answers NULL when no database is selected; the name then stays empty.
    if (row && row[0]) database = qv::DecodeText(std::string_view(row[0], lengths[0]), connection_->GetCharSet());
  }
  ResultPtr result(connection_->ExecuteStoreResult(qv::MySQLAutoIncrementStatement(database, table_->GetTableName())));
  MYSQL_ROW row = mysql_fetch_row(result.get());
  if (!row) {
    MYSQL* handle = connection_->GetMySQL();
    if (!handle) throw CQVMySQLException();
    throw CQVMySQLException(qv::DecodeText(mysql_error(handle), connection_->GetCharSet()), mysql_errno(handle));
  }
  if (!row[0]) return 0;
  // Unlike values in the chunk, a cell of a client-library row ends with a zero byte, so it can be
  // parsed in place.
  return std::strtol(row[0], nullptr, 10);
}

// Makes the next insert prepare its statement from the table's current layout. The update slot
// needs no such call, as it compares its statement text at each use.
void CQVMySQLRecordset::RefreshRecordset() { CloseSlot(0); }

std::u16string CQVMySQLRecordset::getDiffQuery(QUERY_TYPE kind) {
  // Only builds text and sends nothing. The result is empty when the buffers do not match the
  // table's columns, or when an update is asked for without a preceding Edit.
  if (!table_ || values_.size() != fieldCount_ || fieldCount_ == 0) return {};
  const qv::MySQLRowLayout layout = CurrentLayout();
  if (layout.columns.size() != fieldCount_) return {};
  switch (kind) {
    case QueryInsert: return qv::MySQLDiffInsert(layout, values_.data());
    case QueryUpdate:
      if (beforeEdit_.size() != fieldCount_) return {};
      // kept_ links the two directions: it is passed by address here and read by the reverse
      // update, so the update text has to be requested first. A new read resets it to empty texts.
      return qv::MySQLDiffUpdate(layout, beforeEdit_.data(), values_.data(), &kept_);
    case QueryDelete: return qv::MySQLDiffDelete(layout, values_.data());
    case QueryReverseUpdate: return qv::MySQLDiffReverseUpdate(layout, kept_);
    default: return {};
  }
}
