// Abstract user function that an engine creates on its server.
//
// Every operation is non-const and takes or returns plain pointers; results stay owned by
// the object that returns them unless said otherwise; the declaration order of the virtual
// operations is the host contract. core/database_connection.h states these conventions in full.
#pragma once

#include <string>

#include "base/qv_defs.h"

class CQVDatabaseConnection;

class QV_EXPORT CQVFunction {
 public:
  virtual ~CQVFunction();

  // Creates the function on the connection given with SetDBConnection.
  virtual void Write() = 0;
  // The connection is borrowed.
  virtual void SetDBConnection(CQVDatabaseConnection* connection) = 0;

  // The name of the function to create; empty until the host sets it.
  const std::u16string& GetName() const { return name_; }
  void SetName(const std::u16string& name) { name_ = name; }

 private:
  std::u16string name_;
};
