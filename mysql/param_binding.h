// Parameter binding of the live row cursor's prepared statements: the slot that holds one
// prepared statement with every buffer its parameters point at, how a column's value is
// bound (as a typed number in the narrowest buffer of the column's kind, as text in the
// session's character set, as bytes, as NULL or as the column's default) and how a spatial
// value becomes its two parameters (well-known text and SRID). Preparing and running a slot
// turn the client library's failures into engine exceptions.
#pragma once

#include <mysql.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/qv_defs.h"
#include "engine/mysql_exception.h"
#include "mysql/row_layout.h"
#include "mysql/version.h"

class CQVVariant;

namespace qv {

// Prepared statements take at most this many parameter markers.
inline constexpr size_t kMaxParameters = 65535;

// The client field type a column's values are bound as, by its type name (any letter case):
// BOOL, BIT, TINYINT 1; DECIMAL 0; BIGINT 8; SMALLINT, YEAR 2; INT 3; MEDIUMINT 9; FLOAT 4;
// DOUBLE 5; DATE 10; TIME 11; DATETIME 12; TIMESTAMP 7; TINYBLOB 249; MEDIUMBLOB 250; BLOB 252;
// LONGBLOB 251; BINARY, CHAR 254; ENUM 247; SET 248; the spatial types 255; every other 253.
QV_EXPORT int MySQLParamFieldType(const std::u16string& typeName);

// The parameters a column's value takes: none for a generated column (the server computes
// it), two for a spatial one (its well-known text and its SRID), else one.
size_t ParamsOf(const MySQLRowColumn& column);
size_t ParamsPerRow(const MySQLRowLayout& layout);

// How an insert treats a value slot that still holds a computed column default.
inline constexpr int kNoDefaults = 0;         // not an insert: values are values
inline constexpr int kNullDefaults = 1;       // bound as NULL
inline constexpr int kIndicatorDefaults = 2;  // the server is told to use the default

// MariaDB from 10.2 on takes parameter indicators (the array form of prepared statements).
int InsertDefaults(const CQVMySQLVersion& version);

// The failure of a prepared statement as the engine reports it: its text and number.
CQVMySQLException StatementError(MYSQL_STMT* statement, int charSet);

// One prepared statement with everything its parameters point at. The buffers are sized
// when the statement is prepared and only refilled per execution, so the pointers the binds
// hold stay valid.
struct ParamSlot {
  enum SlotKind : int { SlotNone = 0, SlotSingleInsert, SlotBulkInsert, SlotUpdate };

  MYSQL_STMT* statement = nullptr;
  SlotKind kind = SlotNone;
  size_t rows = 0;          // row groups of a bulk statement
  MYSQL* handle = nullptr;  // the session it was prepared on
  std::u16string text;      // the statement as prepared
  std::vector<MYSQL_BIND> binds;
  std::vector<unsigned long> lengths;
  std::vector<std::string> texts;  // converted texts, one per parameter
  union Number {
    signed char tiny;
    short shortValue;
    int longValue;
    long long longLong;
    float floatValue;
    double doubleValue;
  };
  std::vector<Number> numbers;    // numeric buffers, one per parameter
  std::vector<char> indicators;   // per parameter: STMT_INDICATOR_DEFAULT where the default goes
  std::vector<char*> pointers;    // array form: the address of each text's bytes
  bool usesDefault = false;       // this execution has a parameter that takes the column default
  bool arrayMode = false;         // the statement runs with indicators (array size 1)
  std::vector<int> paramTypes;    // the parameter type of each column
  std::vector<int> setColumns;    // update: the columns of the SET list
  std::vector<int> whereColumns;  // update: the columns of the WHERE list

  ParamSlot() = default;
  ParamSlot(const ParamSlot&) = delete;
  ParamSlot& operator=(const ParamSlot&) = delete;
  ~ParamSlot() { Close(); }
  void Close() {
    // A statement of a session that has been closed or lost is only freed on the client.
    if (statement) mysql_stmt_close(statement);
    statement = nullptr;
    kind = SlotNone;
    rows = 0;
    handle = nullptr;
    text.clear();
  }
  // Whether the statement can run again on the session `current`.
  bool Usable(MYSQL* current) const { return statement && handle == current && statement->mysql == current; }
};

// Binds one value as parameter j of a slot. The bind points either at the value's own bytes
// (text already in the session's character set, binary data) or at the slot's buffer j.
void BindValue(ParamSlot& s, size_t j, const CQVVariant& value, const MySQLRowColumn& column, int paramType,
               int charSet, int defaults = kNoDefaults);

// Binds a spatial value as parameters j (its well-known text) and j + 1 (its SRID) of a slot;
// a NULL value binds both as NULL.
void BindSpatial(ParamSlot& s, size_t j, const CQVVariant& value, int charSet);

// Binds the value of one column from parameter j on; returns the number of parameters bound.
size_t BindColumn(ParamSlot& s, size_t j, const CQVVariant& value, const MySQLRowColumn& column, int paramType,
                  int charSet, int defaults = kNoDefaults);

// Prepares `text` on the session into a slot sized for its parameters.
void PrepareSlot(ParamSlot& s, MYSQL* handle, const std::u16string& text, int charSet);

// Binds and runs a prepared slot; afterwards only the buffers' contents are dropped (their
// room is kept for the next execution). A statement of a lost session is closed, so the next
// call prepares again.
void ExecuteSlot(ParamSlot& s, int charSet);

}  // namespace qv
