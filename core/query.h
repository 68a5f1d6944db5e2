// Abstract stored query (a view) of an engine.
//
// Every operation is non-const and takes or returns plain pointers; results stay owned by
// the object that returns them unless said otherwise; the declaration order of the virtual
// operations is the host contract. core/database_connection.h states these conventions in full.
#pragma once

#include "base/qv_defs.h"

class CQVDatabaseConnection;
class CQVQueryInfo;

class QV_EXPORT CQVQuery {
 public:
  virtual ~CQVQuery();

  // The description of the query; owned by the query object.
  virtual CQVQueryInfo* GetQueryInfo() = 0;
  // Creates the query on the connection given with SetDBConnection.
  virtual void Write() = 0;
  // The connection is borrowed.
  virtual void SetDBConnection(CQVDatabaseConnection* connection) = 0;
};
