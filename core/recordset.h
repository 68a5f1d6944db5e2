// Abstract row cursor over one table: reads rows chunk by chunk and writes rows singly or in
// bulk.
//
// Every operation is non-const and takes or returns plain pointers; results stay owned by
// the object that returns them unless said otherwise; the declaration order of the virtual
// operations is the host contract. core/database_connection.h states these conventions in full.
// Values returned by GetFieldValue belong to the cursor and stay valid until its next move.
#pragma once

#include <string>
#include <vector>

#include "base/qv_defs.h"

class CQVDatabaseConnection;
class CQVFilterInfo;
class CQVTable;
class CQVTableSet;
class CQVVariant;

// Kind of change a row statement applies (getDiffQuery).
enum QUERY_TYPE : int {
  QueryInsert = 0,
  QueryUpdate = 1,
  QueryDelete = 2,
  // Undoes the last update of the row.
  QueryReverseUpdate = 3,
};

class QV_EXPORT CQVRecordset {
 public:
  virtual ~CQVRecordset();

  // Window form: reads count rows from offset, ordered by the expression when it is not
  // empty. The filter may be null. Base: does nothing.
  virtual void Create(CQVTable* table, CQVFilterInfo* filter, long offset, int count, const std::u16string& order);
  // Counting form: counts the rows a transfer will deliver. The filter may be null.
  virtual void Create(CQVTable* table, CQVFilterInfo* filter, int flag) = 0;
  // Next auto-increment value of the table. Base: 0.
  virtual long GetAutoincrementValue();
  virtual long GetRecordCount() = 0;
  // 1 when a further chunk of rows is ready.
  virtual int GetNextRecordset(CQVTable* table, CQVFilterInfo* filter, int chunked) = 0;
  virtual int SetSort(const std::u16string& fieldName, int ascending) = 0;
  virtual int SetSort(int position, int ascending) = 0;
  virtual int GetFieldCount() = 0;
  virtual int MoveOffset(long offset) = 0;
  virtual int MoveNext() = 0;
  virtual int MovePrev() = 0;
  virtual int MoveFirst() = 0;
  virtual int GetEOF() = 0;
  virtual int Edit() = 0;
  // 1 while editing, adding or bulk adding.
  virtual int IsEditMode() = 0;
  virtual int DeleteRecord() = 0;
  virtual int AddNew() = 0;
  // Fills the row array (one value per column) with the column defaults and enters bulk adding.
  virtual int AddBulk(CQVVariant* row) = 0;
  // With write 0 the pending change is dropped, otherwise it is written.
  virtual int Update(int write) = 0;
  virtual CQVVariant* GetFieldValue(const std::u16string& fieldName) = 0;
  virtual CQVVariant* GetFieldValue(int position) = 0;
  virtual int SetFieldValue(const std::u16string& fieldName, CQVVariant* value) = 0;
  virtual int SetFieldValue(int position, CQVVariant* value) = 0;
  virtual CQVDatabaseConnection* GetDatabaseConnection() = 0;
  virtual CQVTableSet* GetTableSet() = 0;
  virtual CQVTable* GetTable() = 0;
  // Literal statement that repeats or reverses the last change. Base: empty text.
  virtual std::u16string getDiffQuery(QUERY_TYPE kind);
  // The bulk rows: each entry points to an array of values, one per column in table order.
  // The vector is copied; the row arrays are not (they stay the caller's). Returns 0.
  virtual int SetEntries(std::vector<CQVVariant*> entries);
  // Forgets the bulk rows without freeing them.
  virtual void ClearEntries();
  // Base: does nothing.
  virtual void RefreshRecordset();
  // Rows per chunk. Base: does nothing.
  virtual void SetQuantizationParameters(unsigned rowsPerChunk);
  // Base: 0.
  virtual int QueryReserved1();

  // The bulk rows last handed over with SetEntries.
  const std::vector<CQVVariant*>& GetEntries() const { return entries_; }

 protected:
  std::vector<CQVVariant*> entries_;
};
