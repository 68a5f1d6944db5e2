// The row layout: what the row cursor and the row statements know of a table (its columns,
// the key that finds a row, the key that orders and pages the chunks of a read), and the small
// structures that carry one chunk request, one prepared update and the texts an update keeps
// for its reverse. Built from the table's column and index descriptions, without a server.
#pragma once

#include <string>
#include <vector>

#include "core/enums.h"
#include "base/qv_defs.h"
#include "core/variant.h"

class CQVFieldInfo;
class CQVIndexInfo;
class CQVTableInfo;

namespace qv {

// One column of a table as the row statements see it.
struct MySQLRowColumn {
  std::u16string name;
  std::u16string sqlType;  // the type name (GetSQLType), e.g. INT, VARCHAR, GEOMETRY
  int dataType = DataTypeString;
  bool nullable = true;
  bool autoIncrement = false;
  bool isUnsigned = false;
  bool selected = true;
  // The default of a date or time column that the server computes (CURRENT_TIMESTAMP and the
  // like), as the column reports it; empty for a plain default. A value slot that still holds
  // it makes an insert take the column's default.
  std::u16string expressionDefault;
  // The server computes the column (VIRTUAL or STORED): it is read, but never written.
  bool generated = false;
  // The type's length and scale (GetSQLLength, GetSQLScale): FLOAT(10,4) has 10 and 4.
  long length = 0, scale = 0;
};

// What the row statements need to know of a table: its name, its columns in table order, the
// key by which an update or delete finds a row, and the column that orders the chunks.
struct MySQLRowLayout {
  std::u16string table;
  std::vector<MySQLRowColumn> columns;
  // Positions of the key columns among the selected columns: those of the primary key; else
  // the NOT NULL columns of the unique indexes; else every column of the unique indexes.
  // Empty when the table has no key among its selected columns: a row is then found by all
  // of its columns.
  std::vector<int> keyColumns;
  // Whether the key columns find at most one row: a primary key, or a unique index whose
  // columns cannot be NULL. Otherwise an update or delete touches at most one row (LIMIT 1).
  bool keyUnique = false;
  // The first primary or unique index of exactly one column of a numeric type: its position,
  // or -1. Chunks are ordered by it.
  int chunkKey = -1;
  // Whether later chunks may continue after the last key value of the one before: the key is
  // an integer or DECIMAL column (exact values) that cannot be NULL.
  bool chunkKeyContinues = false;
  // The key a chunked read pages by, composite keys too: the primary key, else the first unique
  // index over NOT NULL columns, when every one of its columns compares exactly as its value is
  // read (not FLOAT, DOUBLE, BIT, ENUM, SET or spatial); positions in index order. Empty: the
  // table is read by one streamed statement.
  std::vector<int> pageKey;
};

// The layout of a table from its column and index descriptions. An index column is matched
// to its table column by ID, else by name (ignoring case).
QV_EXPORT MySQLRowLayout MakeMySQLRowLayout(const std::u16string& table, const std::vector<CQVFieldInfo*>& columns,
                                            const std::vector<CQVIndexInfo*>& indexes);
QV_EXPORT MySQLRowLayout MakeMySQLRowLayout(CQVTableInfo& table);

// True for the spatial type names (GEOMETRY, POINT, LINESTRING, POLYGON, the MULTI... kinds
// and GEOMETRYCOLLECTION), whose values travel as well-known text: "POINT(1 2)", or with
// the SRID in front when it is not 0, "SRID=4326;POINT(1 2)".
QV_EXPORT bool IsMySQLGeometryType(const std::u16string& typeName);

// A spatial value's text taken apart: the well-known text and the SRID (0 when the text
// names none).
struct MySQLSpatialText {
  std::u16string wkt;
  unsigned long srid = 0;
};
QV_EXPORT MySQLSpatialText SplitSpatialText(const std::u16string& text);

// Key values of exact types (the integer types, DECIMAL, YEAR): a chunk can continue after the
// last one read without missing or repeating a row.
bool IsMySQLExactNumberType(const std::u16string& typeName);

// One chunk of a read.
struct MySQLChunkRequest {
  std::u16string where;  // filter clause, empty for none
  int sortColumn = -1;   // -1: none
  int ascending = 1;
  bool chunked = true;  // false: the whole table in one result
  long rowsRead = 0;    // rows delivered by the chunks before
  unsigned chunkSize = 100;
  // The column that orders the chunks (-1: none), and whether chunks continue after its last
  // value (see MySQLRowLayout).
  int keyColumn = -1;
  bool keyContinues = false;
  // The key value the previous chunk ended with (its text as the server sent it); empty for
  // the first chunk.
  std::u16string lastKey;
  // The key the chunks page by (positions in key order, see MySQLRowLayout::pageKey) and the
  // values the previous chunk ended with, one per key column, as they were read (binary
  // columns as bytes); no values for the first chunk. An empty pageKey with keyColumn set and
  // keyContinues stands for that one column, with lastKey as its value.
  std::vector<int> pageKey;
  std::vector<CQVVariant> lastValues;
};

// The prepared UPDATE of the current row and which columns its markers stand for.
struct MySQLUpdatePlan {
  std::u16string statement;
  std::vector<int> setColumns;    // positions bound first, with the new values
  std::vector<int> whereColumns;  // positions bound after them, with the before-edit values
};

// The texts an update keeps per column for its reverse: the before-edit literal ("NULL" for
// NULL) and the new literal (empty for a NULL new value; auto-increment columns keep theirs).
struct MySQLKeptTexts {
  std::vector<std::u16string> before;
  std::vector<std::u16string> after;
};

}  // namespace qv
