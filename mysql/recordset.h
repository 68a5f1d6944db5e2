// The row cursor over one MySQL table.
//
// Reading: the counting Create tells how many rows a transfer will deliver; GetNextRecordset
// then fetches the rows chunk by chunk, each chunk at most the chunk size of rows and about
// its byte bound, and the cursor moves from row to row inside a chunk, handing out each column
// as a value in the session's character set (binary columns as bytes). When the table has a
// primary key or a unique key over NOT NULL columns (composite keys too) whose values compare
// as they are read, every chunk is one SELECT ordered by it and each chunk after the first
// continues after the last key of the one before; any other table is read by one statement
// whose rows are read off the server chunk by chunk (mysql_use_result). Reading a table thus
// costs time in proportion to its size, and rows deleted meanwhile make it skip no other row.
// While such a streamed read is open its connection runs no other statement.
//
// Writing: a single row (AddNew), a bulk of rows in one multi-row INSERT (AddBulk with the
// base's entries), a change of the current row (Edit) and the deletion of the current row
// (DeleteRecord). Inserts and updates run as server-side prepared statements with every
// value bound as a typed parameter: the single-row INSERT and the 100-row bulk INSERT stay
// prepared for the next call, a bulk of any other size is prepared for its own call. A single
// insert never runs the bulk statement and a bulk never runs the single one.
//
// Values handed out by GetFieldValue belong to the cursor and stay valid until the next move,
// chunk, Create or destruction. A cursor is used by one thread at a time; its plain
// statements go through the connection's lock, its prepared-statement writers do not, so no
// other thread may use the connection while the cursor writes.
//
// The statement texts are built from a MySQLRowLayout (mysql/row_layout.h) by the functions of
// mysql/row_statements.h, so they can be checked as text, and the values are bound by those of
// mysql/param_binding.h; the dump writer's cursor derives from this class.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

#include "core/enums.h"
#include "core/recordset.h"
#include "core/variant.h"
#include "mysql/row_layout.h"

class CQVFilterInfo;
class CQVMySQLDatabaseConnection;
class CQVMySQLTable;

namespace qv {
struct ParamSlot;
}  // namespace qv

class QV_EXPORT CQVMySQLRecordset : public CQVRecordset {
 public:
  CQVMySQLRecordset();
  // Releases everything, prepared statements included.
  ~CQVMySQLRecordset() override;
  CQVMySQLRecordset(const CQVMySQLRecordset&) = delete;
  CQVMySQLRecordset& operator=(const CQVMySQLRecordset&) = delete;

  // Window form: `count` rows from `offset`, ordered by the expression when it is not empty;
  // the cursor stands on the first row. The table must be a CQVMySQLTable (else engine
  // number 7).
  void Create(CQVTable* table, CQVFilterInfo* filter, long offset, int count, const std::u16string& order) override;
  // Counting form: the number of rows the read will deliver (GetRecordCount), and the start
  // of a new read: the next GetNextRecordset fetches the first chunk. A filter with its own
  // SQL text runs that text instead, and its rows become the rows of the cursor.
  void Create(CQVTable* table, CQVFilterInfo* filter, int flag) override;
  // The table's next auto-increment value; 0 when it has none.
  long GetAutoincrementValue() override;
  long GetRecordCount() override;
  // Fetches the next chunk (chunked non-zero) or the whole table; 1 with the cursor on its
  // first row, 0 when there are no more rows (and before any Create).
  int GetNextRecordset(CQVTable* table, CQVFilterInfo* filter, int chunked) override;
  int SetSort(const std::u16string& fieldName, int ascending) override;
  int SetSort(int position, int ascending) override;
  int GetFieldCount() override;
  int MoveOffset(long offset) override;
  int MoveNext() override;
  // Always 0: a chunk is read forwards.
  int MovePrev() override;
  int MoveFirst() override;
  int GetEOF() override;
  // Takes the current row into the edit buffer and deselects every column description of the
  // table: the columns to write and the key columns must be selected again before Update.
  // 0 when already editing or after DeleteRecord.
  int Edit() override;
  int IsEditMode() override;
  // Deletes the current row by its key (by all columns without one) in a transaction that is
  // rolled back when the statement fails. 0 without a current row.
  int DeleteRecord() override;
  // Starts a row of column defaults.
  int AddNew() override;
  // Fills the row array with the column defaults and enters bulk adding.
  int AddBulk(CQVVariant* row) override;
  // Writes the pending row (insert or update) or the bulk of the base's entries; 0 outside an
  // edit mode or with write 0, which drops the pending change.
  int Update(int write) override;
  // Null after DeleteRecord until the next move; a name that is no column throws engine
  // number 7.
  CQVVariant* GetFieldValue(const std::u16string& fieldName) override;
  CQVVariant* GetFieldValue(int position) override;
  // 0 outside an edit mode; a column that does not exist throws engine number 7.
  int SetFieldValue(const std::u16string& fieldName, CQVVariant* value) override;
  int SetFieldValue(int position, CQVVariant* value) override;
  CQVDatabaseConnection* GetDatabaseConnection() override;
  CQVTableSet* GetTableSet() override;
  CQVTable* GetTable() override;
  std::u16string getDiffQuery(QUERY_TYPE kind) override;
  // Closes the insert statement, so that the next insert prepares its own again.
  void RefreshRecordset() override;
  // Rows per chunk; 0 keeps the current size.
  void SetQuantizationParameters(unsigned rowsPerChunk) override;
  // Bytes a chunk holds at most (besides its first row); 0 keeps the current bound (64 MB by
  // default). A chunk that pages by key and reaches the bound ends there, and the chunks after
  // it ask for as many rows as fitted.
  void SetChunkBytes(size_t bytes);

  // Rows moved over in the current chunk.
  long GetAbsolutePos() const { return position_; }
  MYSQL* GetMySQL() const;
  // Frees the chunk, the value slots and the key record; with `all` also the prepared
  // statements.
  void FreeRes(int all);

 protected:
  // One prepared statement with its parameter buffers.
  using ParamSlot = qv::ParamSlot;

  // The layout of the cursor's table from its live columns and indexes, with their current
  // selection.
  qv::MySQLRowLayout CurrentLayout() const;
  // Binds the cursor to a table: keeps table and connection.
  void AttachTable(CQVTable* table);
  // Allocates the value slots, kept texts and data types for the table's columns.
  void AllocateRowBuffers();
  // Frees the current chunk (result and row), keeping the key record of the read.
  void ReleaseChunk();
  // Replaces the current result by a new one of the statement.
  void RunSelect(const std::u16string& statement);
  // Sends a SELECT whose rows are then read off the server as they come (mysql_use_result).
  MYSQL_RES* StartSelect(const std::u16string& statement);
  // Reads rows of `result` into the chunk until it holds `rows` rows or `bytes` bytes (0: no
  // limit); with `drain` the rest of the result is then read and dropped. False when the
  // result has no more rows. Under the connection's lock.
  bool FetchRows(MYSQL_RES* result, unsigned long rows, size_t bytes, bool drain);
  // Ends a streamed read: the rest of its rows are dropped.
  void CloseStream();
  // Fills value slot `position` from the current row (NULL past the end).
  void ReadColumn(int position);
  // Whether the cursor stands on a row of the chunk.
  bool OnRow() const;
  // One row on; false (and the end flag set) past the last row.
  bool Advance();
  // Writes the single row of the value slots, or `rows` rows of the entries.
  void InsertSingle();
  void InsertBulk(const std::vector<CQVVariant*>& rows);
  void UpdateCurrentRow();
  // Closes a slot's statement and frees its buffers.
  void CloseSlot(int slot);

  // Read side.
  unsigned chunkSize_ = 100;
  long recordCount_ = 0;
  long rowsRead_ = 0;
  int mode_ = 0;                                      // 0 browse, 1 editing, 2 adding, 3 row deleted, 4 adding a bulk
  CQVMySQLDatabaseConnection* connection_ = nullptr;  // borrowed from the table
  CQVMySQLTable* table_ = nullptr;                    // borrowed
  // The rows of the current chunk, read off the server as they arrive: every value's bytes
  // back to back in one buffer that is kept from chunk to chunk.
  struct ChunkRows {
    static constexpr size_t kNull = static_cast<size_t>(-1);
    std::vector<char> bytes;
    std::vector<size_t> offsets;         // per value, row by row; kNull for SQL NULL
    std::vector<unsigned long> lengths;  // per value
    unsigned fields = 0;                 // columns of the result
    long rows = 0;
    void Clear();
    // The bytes of one value (null for SQL NULL) and their length.
    const char* Value(long row, unsigned field, unsigned long& length) const {
      const size_t k = static_cast<size_t>(row) * fields + field;
      length = lengths[k];
      return offsets[k] == kNull ? nullptr : bytes.data() + offsets[k];
    }
  };
  ChunkRows rows_;
  long currentRow_ = -1;  // index of the current row; rows_.rows past the end
  unsigned fieldCount_ = 0;
  int eof_ = 1;
  // Whether a Create has run, and whether the chunk holds rows of the table (rather than a
  // row count).
  bool created_ = false;
  bool resultHoldsRows_ = false;
  int charSet_ = CharSetLATIN1;         // the session's, taken with each result
  std::vector<CQVVariant> values_;      // current values; the edit buffer
  std::vector<CQVVariant> beforeEdit_;  // the row as it was when Edit began
  std::vector<int> dataTypes_;          // DataTypes of each column
  int sortColumn_ = -1;
  int sortAscending_ = 1;
  long position_ = 0;
  qv::MySQLKeptTexts kept_;  // texts of the last update statement, for its reverse
  // The key that orders the chunks, found for the first chunk of a read, and the value the
  // last chunk ended with.
  int keyColumn_ = -1;
  bool keyContinues_ = false;
  std::u16string keyLast_;
  // A chunked read in progress: the key it pages by and the key values of the last row read,
  // or the result of its one streamed statement (open between chunks).
  bool readStarted_ = false;
  std::vector<int> pageKey_;
  std::vector<CQVVariant> lastValues_;
  MYSQL_RES* stream_ = nullptr;
  bool streamEnded_ = false;
  // Bytes a chunk holds at most; rows the next chunk that pages by key asks for.
  size_t chunkBytes_ = size_t{64} << 20;
  unsigned pageRows_ = 0;
  bool chunkCut_ = false;  // the last chunk ended at the byte bound
  // How each column's bytes become a value: text, bytes, a BIT number, a TIMESTAMP.
  enum ReadKind : unsigned char { ReadText, ReadBytes, ReadBit, ReadTimestamp, ReadFloat };
  std::vector<unsigned char> readKinds_;
  // The layout of the table as the cursor last read it.
  qv::MySQLRowLayout layout_;

  // Write side: slot 0 inserts (single row or the 100-row bulk), slot 1 updates, slot 2 runs
  // a bulk of another size for its own call.
  static constexpr int kSlotCount = 3;
  static constexpr size_t kKeptBulkRows = 100;
  std::unique_ptr<ParamSlot> slots_[kSlotCount];
};
