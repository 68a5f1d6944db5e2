// Abstract cursor over the result of any statement.
//
// Every operation is non-const and takes or returns plain pointers; results stay owned by
// the object that returns them unless said otherwise; the declaration order of the virtual
// operations is the host contract. core/database_connection.h states these conventions in full.
// The value returned by GetFieldValue belongs to the cursor and stays valid until its next call.
#pragma once

#include "base/qv_defs.h"

class CQVDatabaseConnection;
class CQVVariant;

class QV_EXPORT CQVRecordsetQuery {
 public:
  virtual ~CQVRecordsetQuery();

  virtual long GetRecordCount() = 0;
  virtual int GetFieldCount() = 0;
  virtual CQVVariant* GetFieldValue(int position) = 0;
  virtual int MoveOffset(long offset) = 0;
  virtual int MoveNext() = 0;
  virtual int MovePrev() = 0;
  virtual int MoveFirst() = 0;
  virtual int GetEOF() = 0;
  virtual CQVDatabaseConnection* GetDatabaseConnection() = 0;
};
