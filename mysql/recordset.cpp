#include "mysql/recordset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <errmsg.h>
#include <initializer_list>
#include <limits>
#include <mutex>

#include "core/field_info.h"
#include "core/filter_info.h"
#include "base/format.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/char_set_text.h"
#include "mysql/database_connection.h"
#include "mysql/database_connection_info.h"
#include "mysql/failed_statement_log.h"
#include "mysql/field.h"
#include "mysql/field_info.h"
#include "mysql/index.h"
#include "mysql/name_quoting.h"
#include "mysql/table.h"
#include "mysql/value_literal.h"

// ---- Statement texts -------------------------------------------------------------------

namespace {

constexpr char16_t kSelect[] = u"SELECT %s FROM `%s`";
constexpr char16_t kSelectCount[] = u"SELECT count(*) FROM `%s`";
constexpr char16_t kWhere[] = u" WHERE %s";
constexpr char16_t kOrderByColumn[] = u" ORDER BY `%s` %s";
constexpr char16_t kOrderByExpression[] = u" ORDER BY %s ASC";
constexpr char16_t kLimitWindow[] = u" LIMIT %d, %d";
constexpr char16_t kOrderByKeyWindow[] = u" ORDER BY %s LIMIT %d, %d";
constexpr char16_t kKeyContinuation[] = u" WHERE %s ORDER BY %s LIMIT %d";
constexpr char16_t kInsert[] = u"INSERT INTO `%s` (%s) VALUES (%s);";
constexpr char16_t kBulkInsert[] = u"INSERT INTO `%s` (%s) VALUES";
constexpr char16_t kUpdate[] = u"UPDATE `%s` SET %s WHERE %s;";
constexpr char16_t kUpdateOne[] = u"UPDATE `%s` SET %s WHERE %s LIMIT 1;";
constexpr char16_t kDelete[] = u"DELETE FROM `%s` WHERE ";
constexpr char16_t kDiffInsert[] = u"INSERT INTO %s (%s) VALUES (%s);";
constexpr char16_t kDiffUpdate[] = u"UPDATE %s SET %s WHERE %s;";
constexpr char16_t kDiffDelete[] = u"DELETE FROM `%s` WHERE %s;";
// A spatial value travels as its well-known text, preceded by its spatial reference system
// when that is not 0 ("SRID=4326;POINT(1 2)"), so a value keeps its SRID from read to write.
constexpr char16_t kSpatialSelect[] =
    u"IF(ST_SRID(%s) = 0, ST_AsText(%s), CONCAT('SRID=', ST_SRID(%s), ';', ST_AsText(%s)))";
constexpr char16_t kSpatialMarker[] = u"ST_GeomFromText(?, ?)";
constexpr char16_t kOldSpatialMarker[] = u"GeomFromText(?, ?)";
constexpr char16_t kSridPrefix[] = u"SRID=";
// The server writes a FLOAT with six significant digits, fewer than its value needs; as a
// DOUBLE it comes with all of them.
constexpr char16_t kFloatSelect[] = u"%s + 0e0";
// A FLOAT(M,D) or DOUBLE(M,D) value within the largest magnitude the column takes.
constexpr char16_t kFixedFloatSelect[] = u"LEAST(GREATEST(%s, -%s), %s)";
constexpr char16_t kAutoIncrement[] =
    u"SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE table_schema='%s' AND table_name='%s'";

bool IsOneOf(const std::u16string& name, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names)
    if (qv::EqualsNoCase(name, n)) return true;
  return false;
}

std::u16string Quoted(const std::u16string& name) { return u"`" + qv::QuoteName(name) + u"`"; }

// Key values of exact types: a chunk can continue after the last one without missing or
// repeating a row.
bool IsExactNumberType(const std::u16string& type) {
  return IsOneOf(type, {u"TINYINT", u"SMALLINT", u"MEDIUMINT", u"INT", u"INTEGER", u"BIGINT", u"DECIMAL", u"YEAR"});
}

// Key columns a chunk can continue after: their values, as read, compare with the column as
// the column orders. Not FLOAT or DOUBLE (values read rounded), BIT (read as a number, stored
// as bytes), ENUM and SET (ordered by their numbers, compared as text), nor spatial values.
bool IsPageKeyType(const qv::MySQLRowColumn& column) {
  if (qv::IsMySQLGeometryType(column.sqlType)) return false;
  return !IsOneOf(column.sqlType, {u"FLOAT", u"DOUBLE", u"REAL", u"DOUBLE PRECISION", u"BIT", u"ENUM", u"SET"});
}

// The column of the table an index column stands for: by ID, else by name.
int ColumnOfIndexItem(CQVIndexFieldInfo* item, const std::vector<CQVFieldInfo*>& columns,
                      const qv::MySQLRowLayout& layout) {
  if (!item) return -1;
  const std::u16string& id = item->GetFieldID();
  if (!id.empty()) {
    for (size_t i = 0; i < columns.size(); ++i)
      if (columns[i] && columns[i]->GetID() == id) return static_cast<int>(i);
  }
  const std::u16string name = item->GetFieldName();
  if (name.empty()) return -1;
  for (size_t i = 0; i < layout.columns.size(); ++i)
    if (qv::EqualsNoCase(layout.columns[i].name, name)) return static_cast<int>(i);
  return -1;
}

// A spatial column takes two parameters: its well-known text and its SRID.
std::u16string Marker(const qv::MySQLRowColumn& column, const CQVMySQLVersion& version) {
  if (!qv::IsMySQLGeometryType(column.sqlType)) return u"?";
  return version.major * 10 + version.minor < 57 ? kOldSpatialMarker : kSpatialMarker;
}

// A generated column takes none: the server computes its value.
size_t ParamsOf(const qv::MySQLRowColumn& column) {
  if (column.generated) return 0;
  return qv::IsMySQLGeometryType(column.sqlType) ? 2 : 1;
}

size_t ParamsPerRow(const qv::MySQLRowLayout& layout) {
  size_t count = 0;
  for (const auto& c : layout.columns) count += ParamsOf(c);
  return count;
}

// The columns a row statement writes: every one the server does not compute.
std::u16string ColumnList(const qv::MySQLRowLayout& layout) {
  std::u16string list;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (layout.columns[i].generated) continue;
    if (!list.empty()) list += u",";
    list += Quoted(layout.columns[i].name);
  }
  return list;
}

std::u16string MarkerGroup(const qv::MySQLRowLayout& layout, const CQVMySQLVersion& version) {
  std::u16string group;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (layout.columns[i].generated) continue;
    if (!group.empty()) group += u",";
    group += Marker(layout.columns[i], version);
  }
  return group;
}

// The largest magnitude of a FLOAT(M,D) or DOUBLE(M,D) column, "9999.99" for (6,2); empty for
// a column without them. A value the server rounded there (999999.9999 stored in FLOAT(10,4)
// is the float 1000000) is read back at most this, which the column takes again as the same value.
std::u16string FixedFloatLimit(const qv::MySQLRowColumn& column) {
  if (column.length <= 0 || column.scale < 0 || column.scale > column.length || column.length > 255) return {};
  std::u16string limit(static_cast<size_t>(column.length - column.scale), u'9');
  if (limit.empty()) limit = u"0";
  if (column.scale > 0) limit += u"." + std::u16string(static_cast<size_t>(column.scale), u'9');
  return limit;
}

// The columns by which a row is found when the table has no key: every column whose values
// compare as they were read (spatial values do not).
std::vector<int> AllComparableColumns(const qv::MySQLRowLayout& layout) {
  std::vector<int> columns;
  for (size_t i = 0; i < layout.columns.size(); ++i)
    if (!qv::IsMySQLGeometryType(layout.columns[i].sqlType)) columns.push_back(static_cast<int>(i));
  return columns;
}

bool IsNullLiteral(const std::u16string& text) { return text == u"NULL"; }

}  // namespace

namespace qv {

MySQLRowLayout MakeMySQLRowLayout(const std::u16string& table, const std::vector<CQVFieldInfo*>& columns,
                                  const std::vector<CQVIndexInfo*>& indexes) {
  MySQLRowLayout layout;
  layout.table = table;
  layout.columns.reserve(columns.size());
  for (CQVFieldInfo* f : columns) {
    MySQLRowColumn c;
    if (f) {
      c.name = f->GetName();
      c.sqlType = f->GetSQLType();
      c.dataType = f->GetDataType();
      c.nullable = f->GetNULLable() != 0;
      c.autoIncrement = f->GetAutoIncrement() != 0;
      c.isUnsigned = f->GetUnsigned() != 0;
      c.selected = f->GetSelected() != 0;
      c.length = f->GetSQLLength();
      c.scale = f->GetSQLScale();
      if (auto* mysqlColumn = dynamic_cast<CQVMySQLFieldInfo*>(f)) c.generated = mysqlColumn->IsGenerated();
      // A date or time never begins with a letter: such a default is an expression.
      const CQVVariant* d = f->GetDefault();
      const char16_t* text = d ? d->GetWideString() : nullptr;
      if (c.dataType == DataTypeDateTime && text &&
          ((text[0] >= u'a' && text[0] <= u'z') || (text[0] >= u'A' && text[0] <= u'Z')))
        c.expressionDefault = text;
    }
    layout.columns.push_back(std::move(c));
  }

  // The column positions of an index, or nothing when one of its columns is unknown.
  auto positionsOf = [&](CQVIndexInfo* index) {
    std::vector<int> positions;
    for (int k = 0; k < index->GetIndexFieldCount(); ++k) {
      const int p = ColumnOfIndexItem(index->GetIndexField(k), columns, layout);
      if (p < 0) return std::vector<int>();
      positions.push_back(p);
    }
    return positions;
  };
  auto allSelected = [&](const std::vector<int>& positions) {
    return !positions.empty() && std::all_of(positions.begin(), positions.end(),
                                             [&](int p) { return layout.columns[p].selected; });
  };
  auto noneNullable = [&](const std::vector<int>& positions) {
    return std::none_of(positions.begin(), positions.end(), [&](int p) { return layout.columns[p].nullable; });
  };

  // The key that finds a row: only a whole index identifies one, so an index counts only
  // when every one of its columns is selected.
  std::vector<int> primary, uniqueNotNull, unique;
  std::vector<int> pagePrimary, pageUnique;
  bool primarySeen = false;
  for (CQVIndexInfo* index : indexes) {
    if (!index) continue;
    const bool isPrimary = index->GetPrimaryKey() != 0;
    if (!isPrimary && !index->GetUnique()) continue;
    const std::vector<int> positions = positionsOf(index);
    // Paging takes the primary key, else the first unique index over NOT NULL columns, each
    // only when all of its columns compare exactly.
    const bool pageable = !positions.empty() && std::all_of(positions.begin(), positions.end(), [&](int p) {
      return IsPageKeyType(layout.columns[p]);
    });
    if (isPrimary && !primarySeen) {
      primarySeen = true;
      if (pageable) pagePrimary = positions;
    } else if (!isPrimary && pageUnique.empty() && noneNullable(positions) && pageable) {
      pageUnique = positions;
    }
    if (layout.chunkKey < 0 && positions.size() == 1 &&
        layout.columns[positions[0]].dataType == DataTypeNumber) {
      layout.chunkKey = positions[0];
      const MySQLRowColumn& key = layout.columns[positions[0]];
      layout.chunkKeyContinues = IsExactNumberType(key.sqlType) && (isPrimary || !key.nullable);
    }
    if (!allSelected(positions)) continue;
    if (isPrimary) {
      if (primary.empty()) primary = positions;
    } else if (noneNullable(positions)) {
      if (uniqueNotNull.empty()) uniqueNotNull = positions;
    } else if (unique.empty()) {
      unique = positions;
    }
  }
  if (!primary.empty()) {
    layout.keyColumns = primary;
    layout.keyUnique = true;
  } else if (!uniqueNotNull.empty()) {
    layout.keyColumns = uniqueNotNull;
    layout.keyUnique = true;
  } else {
    layout.keyColumns = unique;
  }
  std::sort(layout.keyColumns.begin(), layout.keyColumns.end());
  layout.pageKey = !pagePrimary.empty() ? pagePrimary : pageUnique;
  return layout;
}

MySQLRowLayout MakeMySQLRowLayout(CQVTableInfo& table) {
  std::vector<CQVFieldInfo*> columns;
  std::vector<CQVIndexInfo*> indexes;
  for (int i = 0; i < table.GetFieldCount(); ++i) columns.push_back(table.GetField(i));
  for (int i = 0; i < table.GetIndexCount(); ++i) indexes.push_back(table.GetIndex(i));
  return MakeMySQLRowLayout(table.GetName(), columns, indexes);
}

bool IsMySQLGeometryType(const std::u16string& typeName) {
  return IsOneOf(typeName, {u"GEOMETRY", u"POINT", u"LINESTRING", u"POLYGON", u"MULTIPOINT", u"MULTILINESTRING",
                            u"MULTIPOLYGON", u"GEOMETRYCOLLECTION"});
}

int MySQLParamFieldType(const std::u16string& t) {
  if (IsOneOf(t, {u"BOOL", u"BIT", u"TINYINT"})) return MYSQL_TYPE_TINY;
  if (IsOneOf(t, {u"DECIMAL"})) return MYSQL_TYPE_DECIMAL;
  if (IsOneOf(t, {u"BIGINT"})) return MYSQL_TYPE_LONGLONG;
  if (IsOneOf(t, {u"SMALLINT", u"YEAR"})) return MYSQL_TYPE_SHORT;
  if (IsOneOf(t, {u"INT", u"INTEGER"})) return MYSQL_TYPE_LONG;
  if (IsOneOf(t, {u"MEDIUMINT"})) return MYSQL_TYPE_INT24;
  if (IsOneOf(t, {u"FLOAT"})) return MYSQL_TYPE_FLOAT;
  if (IsOneOf(t, {u"DOUBLE"})) return MYSQL_TYPE_DOUBLE;
  if (IsOneOf(t, {u"DATE"})) return MYSQL_TYPE_DATE;
  if (IsOneOf(t, {u"TIME"})) return MYSQL_TYPE_TIME;
  if (IsOneOf(t, {u"DATETIME"})) return MYSQL_TYPE_DATETIME;
  if (IsOneOf(t, {u"TIMESTAMP"})) return MYSQL_TYPE_TIMESTAMP;
  if (IsOneOf(t, {u"TINYBLOB"})) return MYSQL_TYPE_TINY_BLOB;
  if (IsOneOf(t, {u"MEDIUMBLOB"})) return MYSQL_TYPE_MEDIUM_BLOB;
  if (IsOneOf(t, {u"BLOB"})) return MYSQL_TYPE_BLOB;
  if (IsOneOf(t, {u"LONGBLOB"})) return MYSQL_TYPE_LONG_BLOB;
  if (IsOneOf(t, {u"BINARY", u"CHAR"})) return MYSQL_TYPE_STRING;
  if (IsOneOf(t, {u"ENUM"})) return MYSQL_TYPE_ENUM;
  if (IsOneOf(t, {u"SET"})) return MYSQL_TYPE_SET;
  if (IsMySQLGeometryType(t)) return MYSQL_TYPE_GEOMETRY;
  return MYSQL_TYPE_VAR_STRING;
}

MySQLSpatialText SplitSpatialText(const std::u16string& text) {
  MySQLSpatialText result;
  const size_t prefix = std::char_traits<char16_t>::length(kSridPrefix);
  const size_t end = text.find(u';');
  if (text.size() > prefix && end != std::u16string::npos && end > prefix &&
      EqualsNoCase(text.substr(0, prefix), kSridPrefix)) {
    unsigned long srid = 0;
    bool digits = true;
    for (size_t k = prefix; k < end && digits; ++k) {
      digits = text[k] >= u'0' && text[k] <= u'9' && srid <= 0xFFFFFFFFul / 10;
      if (digits) srid = srid * 10 + static_cast<unsigned long>(text[k] - u'0');
    }
    if (digits && srid <= 0xFFFFFFFFul) {
      result.srid = srid;
      result.wkt = text.substr(end + 1);
      return result;
    }
  }
  result.wkt = text;
  return result;
}

std::u16string MySQLSelectList(const MySQLRowLayout& layout) {
  // Every column by name: * leaves INVISIBLE columns out, and the values would not be where
  // the layout has them.
  std::u16string list;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (i) list += u", ";
    const MySQLRowColumn& c = layout.columns[i];
    const std::u16string name = Quoted(c.name);
    const bool isFloat = EqualsNoCase(c.sqlType, u"FLOAT");
    const std::u16string limit =
        isFloat || EqualsNoCase(c.sqlType, u"DOUBLE") ? FixedFloatLimit(c) : std::u16string();
    if (IsMySQLGeometryType(c.sqlType)) {
      list += Format(kSpatialSelect, name.c_str(), name.c_str(), name.c_str(), name.c_str());
    } else if (!limit.empty()) {
      const std::u16string value = isFloat ? Format(kFloatSelect, name.c_str()) : name;
      list += Format(kFixedFloatSelect, value.c_str(), limit.c_str(), limit.c_str());
    } else if (isFloat) {
      list += Format(kFloatSelect, name.c_str());
    } else {
      list += name;
    }
  }
  return list.empty() ? u"*" : list;
}

std::u16string MySQLFilterClause(CQVFilterInfo* filter) {
  if (!filter || filter->GetConditionCount() == 0) return {};
  return filter->BuildQuery();
}

std::u16string MySQLFilterSQL(CQVFilterInfo* filter) {
  if (!filter || !filter->GetUseSQLQuery()) return {};
  return filter->GetSQLQuery();
}

std::u16string MySQLCountStatement(const MySQLRowLayout& layout, const std::u16string& where, int sortColumn,
                                   int ascending) {
  std::u16string s = Format(kSelectCount, QuoteName(layout.table).c_str());
  if (!where.empty()) s += Format(kWhere, where.c_str());
  if (sortColumn >= 0 && sortColumn < static_cast<int>(layout.columns.size()))
    s += Format(kOrderByColumn, QuoteName(layout.columns[sortColumn].name).c_str(), ascending ? u"ASC" : u"DESC");
  return s;
}

std::u16string MySQLWindowStatement(const MySQLRowLayout& layout, const std::u16string& where, long offset,
                                    int count, const std::u16string& order) {
  std::u16string s = Format(kSelect, MySQLSelectList(layout).c_str(), QuoteName(layout.table).c_str());
  if (!where.empty()) s += Format(kWhere, where.c_str());
  if (!order.empty()) s += Format(kOrderByExpression, order.c_str());
  s += Format(kLimitWindow, offset, count);
  return s;
}

namespace {

// The page key of a request: its own, else the single key column of the older form.
std::vector<int> RequestPageKey(const MySQLRowLayout& layout, const MySQLChunkRequest& request) {
  const int columns = static_cast<int>(layout.columns.size());
  std::vector<int> key;
  if (!request.pageKey.empty()) {
    for (int p : request.pageKey)
      if (p < 0 || p >= columns) return {};
    return request.pageKey;
  }
  if (request.keyColumn >= 0 && request.keyColumn < columns && request.keyContinues) key.push_back(request.keyColumn);
  return key;
}

// The literal of a key value as read: bytes as a hex literal, exact numbers unquoted, every
// other value as a quoted string, which the server compares in the column's collation.
std::u16string KeyLiteral(const MySQLRowColumn& column, const CQVVariant& value) {
  if (value.IsNull()) return u"NULL";
  if (column.dataType == DataTypeBinary) return HexLiteral(value);
  if (IsExactNumberType(column.sqlType)) {
    CQVVariant number;
    const char16_t* text = value.GetWideString();
    number.SetWideString(text ? text : u"", DataTypeNumber);
    return NumberLiteral(number);
  }
  CQVVariant text;
  const char16_t* wide = value.GetWideString();
  text.SetWideString(wide ? wide : u"", DataTypeString);
  return QuotedLiteral(text);
}

}  // namespace

bool MySQLChunksPageByKey(const MySQLRowLayout& layout, const MySQLChunkRequest& request) {
  const int columns = static_cast<int>(layout.columns.size());
  const bool sorted = request.sortColumn >= 0 && request.sortColumn < columns;
  return request.chunked && !sorted && !RequestPageKey(layout, request).empty();
}

std::u16string MySQLChunkStatement(const MySQLRowLayout& layout, const MySQLChunkRequest& request) {
  const int columns = static_cast<int>(layout.columns.size());
  const bool sorted = request.sortColumn >= 0 && request.sortColumn < columns;
  const int key = request.keyColumn >= 0 && request.keyColumn < columns ? request.keyColumn : -1;
  std::u16string s = Format(kSelect, MySQLSelectList(layout).c_str(), QuoteName(layout.table).c_str());
  const int chunk = static_cast<int>(std::min<unsigned>(request.chunkSize, 0x7fffffff));

  if (MySQLChunksPageByKey(layout, request)) {
    const std::vector<int> pageKey = RequestPageKey(layout, request);
    std::vector<std::u16string> names, last;
    std::u16string order;
    for (size_t k = 0; k < pageKey.size(); ++k) {
      names.push_back(Quoted(layout.columns[pageKey[k]].name));
      if (k) order += u", ";
      order += names.back();
    }
    if (!request.lastValues.empty() && request.lastValues.size() == pageKey.size()) {
      for (size_t k = 0; k < pageKey.size(); ++k)
        last.push_back(KeyLiteral(layout.columns[pageKey[k]], request.lastValues[k]));
    } else if (request.pageKey.empty() && !request.lastKey.empty()) {
      CQVVariant value;
      value.SetWideString(request.lastKey, DataTypeNumber);
      last.push_back(NumberLiteral(value));
    }
    if (!last.empty()) {
      // After the last key read: a > x, or a = x and b > y, and so on; the leading a >= x
      // gives the server the start of the range.
      std::u16string condition;
      if (names.size() == 1) {
        condition = names[0] + u" > " + last[0];
      } else {
        condition = names[0] + u" >= " + last[0] + u" AND (";
        for (size_t k = 0; k < names.size(); ++k) {
          if (k) condition += u" OR ";
          for (size_t e = 0; e < k; ++e) condition += names[e] + u" = " + last[e] + u" AND ";
          condition += names[k] + u" > " + last[k];
        }
        condition += u")";
      }
      if (!request.where.empty()) condition = u"(" + request.where + u") AND " + condition;
      return s + Format(kKeyContinuation, condition.c_str(), order.c_str(), chunk);
    }
    if (!request.where.empty()) s += Format(kWhere, request.where.c_str());
    return s + Format(kOrderByKeyWindow, order.c_str(), 0, chunk);
  }

  // One statement for the whole read.
  if (!request.where.empty()) s += Format(kWhere, request.where.c_str());
  if (sorted) {
    s += Format(kOrderByColumn, QuoteName(layout.columns[request.sortColumn].name).c_str(),
                request.ascending ? u"ASC" : u"DESC");
    // Rows of equal sort values keep one order.
    if (request.chunked && key >= 0 && key != request.sortColumn) s += u", " + Quoted(layout.columns[key].name);
  }
  return s;
}

std::u16string MySQLInsertStatement(const MySQLRowLayout& layout, const CQVMySQLVersion& version) {
  return Format(kInsert, QuoteName(layout.table).c_str(), ColumnList(layout).c_str(),
                MarkerGroup(layout, version).c_str());
}

std::u16string MySQLBulkInsertStatement(const MySQLRowLayout& layout, const CQVMySQLVersion& version,
                                        size_t rows) {
  std::u16string s = Format(kBulkInsert, QuoteName(layout.table).c_str(), ColumnList(layout).c_str());
  const std::u16string group = u" (" + MarkerGroup(layout, version) + u")";
  s.reserve(s.size() + rows * (group.size() + 1) + 1);
  for (size_t r = 0; r < rows; ++r) {
    if (r) s += u",";
    s += group;
  }
  s += u";";
  return s;
}

MySQLUpdatePlan MySQLUpdateStatement(const MySQLRowLayout& layout, const CQVMySQLVersion& version) {
  MySQLUpdatePlan plan;
  std::u16string set, where;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    const MySQLRowColumn& c = layout.columns[i];
    if (!c.selected || c.generated) continue;
    if (!set.empty()) set += u",";
    set += Quoted(c.name) + u"=" + Marker(c, version);
    plan.setColumns.push_back(static_cast<int>(i));
  }
  const bool byKey = !layout.keyColumns.empty();
  plan.whereColumns = byKey ? layout.keyColumns : AllComparableColumns(layout);
  for (int p : plan.whereColumns) {
    const MySQLRowColumn& c = layout.columns[p];
    if (!where.empty()) where += u" AND ";
    // A nullable column is compared NULL-safe, so a NULL before-edit value finds its row.
    where += Quoted(c.name) + (c.nullable ? u"<=>?" : u"=?");
  }
  const bool one = !(byKey && layout.keyUnique);
  plan.statement = Format(one ? kUpdateOne : kUpdate, QuoteName(layout.table).c_str(), set.c_str(), where.c_str());
  return plan;
}

std::u16string MySQLDeleteStatement(const MySQLRowLayout& layout, const CQVVariant* values) {
  const bool byKey = !layout.keyColumns.empty();
  const std::vector<int> columns = byKey ? layout.keyColumns : AllComparableColumns(layout);
  std::u16string s = Format(kDelete, QuoteName(layout.table).c_str());
  for (size_t k = 0; k < columns.size(); ++k) {
    const int p = columns[k];
    if (k) s += u" AND ";
    s += Quoted(layout.columns[p].name);
    s += values[p].IsNull() ? std::u16string(u" IS NULL") : u"=" + ValueLiteral(values[p]);
  }
  if (!(byKey && layout.keyUnique)) s += u" LIMIT 1";
  s += u";";
  return s;
}

std::u16string MySQLDiffInsert(const MySQLRowLayout& layout, const CQVVariant* values) {
  std::u16string list;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (layout.columns[i].generated) continue;
    if (!list.empty()) list += u",";
    list += ValueLiteral(values[i]);
  }
  return Format(kDiffInsert, Quoted(layout.table).c_str(), ColumnList(layout).c_str(), list.c_str());
}

std::u16string MySQLDiffUpdate(const MySQLRowLayout& layout, const CQVVariant* before, const CQVVariant* after,
                               MySQLKeptTexts* kept) {
  const size_t n = layout.columns.size();
  std::u16string set, where;
  MySQLKeptTexts texts;
  texts.before.resize(n);
  texts.after.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const MySQLRowColumn& c = layout.columns[i];
    const std::u16string name = Quoted(c.name);
    if (!where.empty()) where += u" AND ";
    where += before[i].IsNull() ? name + u" IS NULL" : name + u" = " + ValueLiteral(before[i]);
    texts.before[i] = ValueLiteral(before[i]);
    if (c.autoIncrement || c.generated) {
      texts.after[i] = ValueLiteral(after[i]);
      continue;
    }
    if (!set.empty()) set += u",";
    if (after[i].IsNull()) {
      set += name + u" = NULL ";
    } else {
      texts.after[i] = ValueLiteral(after[i]);
      set += name + u"=" + texts.after[i];
    }
  }
  if (kept) *kept = std::move(texts);
  return Format(kDiffUpdate, Quoted(layout.table).c_str(), set.c_str(), where.c_str());
}

std::u16string MySQLDiffDelete(const MySQLRowLayout& layout, const CQVVariant* values) {
  std::u16string where;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (i) where += u" AND ";
    const std::u16string name = Quoted(layout.columns[i].name);
    where += values[i].IsNull() ? name + u" IS NULL" : name + u" = " + ValueLiteral(values[i]);
  }
  return Format(kDiffDelete, QuoteName(layout.table).c_str(), where.c_str());
}

std::u16string MySQLDiffReverseUpdate(const MySQLRowLayout& layout, const MySQLKeptTexts& kept) {
  const size_t n = layout.columns.size();
  if (kept.before.size() != n || kept.after.size() != n) return {};
  std::u16string set, where;
  for (size_t i = 0; i < n; ++i) {
    const MySQLRowColumn& c = layout.columns[i];
    const std::u16string name = Quoted(c.name);
    if (!where.empty()) where += u" AND ";
    const std::u16string& now = kept.after[i];
    where += now.empty() || IsNullLiteral(now) ? name + u" IS NULL" : name + u" = " + now;
    if (c.autoIncrement || c.generated) continue;
    if (!set.empty()) set += u",";
    const std::u16string& was = kept.before[i];
    set += was.empty() || IsNullLiteral(was) ? name + u" = NULL " : name + u"=" + was;
  }
  return Format(kDiffUpdate, Quoted(layout.table).c_str(), set.c_str(), where.c_str());
}

std::u16string MySQLAutoIncrementStatement(const std::u16string& database, const std::u16string& table) {
  return Format(kAutoIncrement, QuoteInString(database).c_str(), QuoteInString(table).c_str());
}

}  // namespace qv

// ---- The cursor --------------------------------------------------------------------------

namespace {

constexpr char16_t kBegin[] = u"BEGIN";
constexpr char16_t kCommit[] = u"COMMIT";
constexpr char16_t kRollback[] = u"ROLLBACK";
constexpr char16_t kCurrentDatabase[] = u"SELECT DATABASE()";

// Prepared statements take at most this many parameter markers.
constexpr size_t kMaxParameters = 65535;

struct ResultFree {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFree>;

bool IsClientError(unsigned code) {
  return (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) || (code >= CER_MIN_ERROR && code <= CER_MAX_ERROR);
}

// A value's text as plain ASCII (numbers, booleans); other characters become '?', which no
// number holds.
void AsciiText(const CQVVariant& value, std::string& out) {
  out.clear();
  unsigned length = 0;
  const char* data = value.GetData(length);
  if (!data) return;
  if (value.GetCharSet() == CharSetUTF16) {
    const auto* units = reinterpret_cast<const char16_t*>(data);
    for (unsigned i = 0; i < length / 2; ++i) out.push_back(units[i] < 0x80 ? static_cast<char>(units[i]) : '?');
  } else {
    out.assign(data, length);
  }
}

// An integer text: optional sign and digits only, blanks around allowed. TRUE and FALSE (any
// case) read as 1 and 0.
bool ReadInteger(std::string text, long long& signedValue, unsigned long long& unsignedValue, bool& negative) {
  size_t b = text.find_first_not_of(" \t\r\n");
  size_t e = text.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  text = text.substr(b, e - b + 1);
  if (qv::EqualsNoCase(qv::FromAscii(text), u"TRUE")) text = "1";
  if (qv::EqualsNoCase(qv::FromAscii(text), u"FALSE")) text = "0";
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') ++first;
  negative = first < last && *first == '-';
  if (negative) {
    auto r = std::from_chars(first, last, signedValue);
    return r.ec == std::errc() && r.ptr == last;
  }
  auto r = std::from_chars(first, last, unsignedValue);
  if (r.ec != std::errc() || r.ptr != last || first == last) return false;
  signedValue = unsignedValue > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                    ? 0
                    : static_cast<long long>(unsignedValue);
  return true;
}

// A decimal number text with a point (a decimal comma already replaced); false for anything
// else (inf, nan, hex), which goes to the server as text for it to judge.
bool ReadDouble(const std::string& text, double& value) {
  if (!qv::IsPlainNumber(qv::FromAscii(text))) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first < last && *first == '+') ++first;
  auto r = std::from_chars(first, last, value);
  return r.ec == std::errc() && r.ptr == last;
}

// How an insert treats a value slot that still holds a computed column default.
constexpr int kNoDefaults = 0;         // not an insert: values are values
constexpr int kNullDefaults = 1;       // bound as NULL
constexpr int kIndicatorDefaults = 2;  // the server is told to use the default

// MariaDB from 10.2 on takes parameter indicators (the array form of prepared statements).
int InsertDefaults(const CQVMySQLVersion& version) {
  return version.major > 10 || (version.major == 10 && version.minor >= 2) ? kIndicatorDefaults : kNullDefaults;
}

bool IsByteType(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
      return true;
    default:
      return false;
  }
}

CQVMySQLException StatementError(MYSQL_STMT* statement, int charSet) {
  return CQVMySQLException(qv::DecodeText(mysql_stmt_error(statement), charSet), mysql_stmt_errno(statement));
}

}  // namespace

// One prepared statement with everything its parameters point at. The buffers are sized
// when the statement is prepared and only refilled per execution, so the pointers the binds
// hold stay valid.
struct CQVMySQLRecordset::ParamSlot {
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
  std::vector<Number> numbers;     // numeric buffers, one per parameter
  std::vector<char> indicators;    // per parameter: STMT_INDICATOR_DEFAULT where the default goes
  std::vector<char*> pointers;     // array form: the address of each text's bytes
  bool usesDefault = false;        // this execution has a parameter that takes the column default
  bool arrayMode = false;          // the statement runs with indicators (array size 1)
  std::vector<int> paramTypes;     // the parameter type of each column
  std::vector<int> setColumns;     // update: the columns of the SET list
  std::vector<int> whereColumns;   // update: the columns of the WHERE list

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

CQVMySQLRecordset::CQVMySQLRecordset() {
  for (auto& slot : slots_) slot = std::make_unique<ParamSlot>();
}

CQVMySQLRecordset::~CQVMySQLRecordset() { FreeRes(1); }

MYSQL* CQVMySQLRecordset::GetMySQL() const { return connection_ ? connection_->GetMySQL() : nullptr; }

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

void CQVMySQLRecordset::AttachTable(CQVTable* table) {
  auto* mysqlTable = dynamic_cast<CQVMySQLTable*>(table);
  if (!mysqlTable) throw CQVMySQLException(7);
  CQVMySQLDatabaseConnection* connection = mysqlTable->GetDatabaseConnection();
  if (!connection) throw CQVMySQLException(8);
  table_ = mysqlTable;
  connection_ = connection;
}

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
      dataTypes_[i] = column.dataType;
      // A FLOAT(M,D) keeps the server's text: the column rounds a value to D decimals on the
      // way in, and the shortest text of its float may lie beyond the column's range (1e+06
      // for 999999.9999 in FLOAT(10,4)).
      readKinds_[i] = qv::EqualsNoCase(column.sqlType, u"BIT")                           ? ReadBit
                      : column.dataType == DataTypeBinary                                 ? ReadBytes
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

void CQVMySQLRecordset::ReleaseChunk() {
  rows_.Clear();
  currentRow_ = -1;
  eof_ = 1;
  position_ = 0;
  resultHoldsRows_ = false;
}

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
  charSet_ = connection_->GetCharSet();
  if (statement.empty()) throw CQVMySQLException(7);
  MYSQL* handle = connection_->GetMySQL();
  if (!handle) throw CQVMySQLException(8);
  std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
  const std::string sql = qv::EncodeText(statement, charSet_);
  if (mysql_real_query(handle, sql.data(), sql.size()) != 0) {
    CQVMySQLException error(qv::DecodeText(mysql_error(handle), charSet_), mysql_errno(handle));
    const unsigned code = mysql_errno(handle);
    if (code != 0 && !IsClientError(code)) qv::LogFailedStatement(connection_->GetDatabaseConnectionInfo(), statement);
    throw error;
  }
  MYSQL_RES* result = mysql_use_result(handle);
  if (!result) throw CQVMySQLException(qv::DecodeText(mysql_error(handle), charSet_), mysql_errno(handle));
  return result;
}

bool CQVMySQLRecordset::FetchRows(MYSQL_RES* result, unsigned long rows, size_t bytes, bool drain) {
  MYSQL* handle = connection_->GetMySQL();
  std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
  chunkCut_ = false;
  bool more = true;
  try {
    rows_.fields = mysql_num_fields(result);
    for (;;) {
      const bool full = bytes && rows_.rows > 0 && rows_.bytes.size() >= bytes;
      if (full || (rows && static_cast<unsigned long>(rows_.rows) >= rows)) {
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
      const unsigned long* lengths = mysql_fetch_lengths(result);
      for (unsigned c = 0; c < rows_.fields; ++c) {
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
  AttachTable(table);
  FreeRes(1);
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

long CQVMySQLRecordset::GetRecordCount() { return recordCount_; }

int CQVMySQLRecordset::GetNextRecordset(CQVTable* table, CQVFilterInfo* filter, int chunked) {
  if (!created_) return 0;
  if (chunked && streamEnded_) {
    // The one statement of a streamed read has delivered every row.
    ReleaseChunk();
    return 0;
  }
  if (stream_) {
    // A streamed read goes on where its last chunk ended.
    ReleaseChunk();
    mode_ = 0;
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
    ResultPtr result(StartSelect(statement));
    const bool more = chunked ? FetchRows(result.get(), chunkSize_, chunkBytes_, false)
                              : FetchRows(result.get(), 0, 0, false);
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
      if (static_cast<unsigned>(column) >= rows_.fields) throw CQVMySQLException(7);
      unsigned long length = 0;
      const char* last = rows_.Value(rows - 1, static_cast<unsigned>(column), length);
      if (!last) throw CQVMySQLException(7);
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

bool CQVMySQLRecordset::OnRow() const {
  return resultHoldsRows_ && currentRow_ >= 0 && currentRow_ < rows_.rows;
}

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
  if (mode_ == 1 || mode_ == 2 || mode_ == 4 || !resultHoldsRows_) return 0;
  mode_ = 0;
  return Advance() ? 1 : 0;
}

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
    if (parsed.ec == std::errc() && parsed.ptr == data + length) {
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
  if (position < 0 || static_cast<unsigned>(position) >= fieldCount_) throw CQVMySQLException(7);
  if (mode_ == 3) return nullptr;
  if (mode_ == 0) ReadColumn(position);
  return &values_[position];
}

CQVVariant* CQVMySQLRecordset::GetFieldValue(const std::u16string& fieldName) {
  if (mode_ == 3) return nullptr;
  if (!table_) throw CQVMySQLException(7);
  return GetFieldValue(table_->GetFieldIndexByName(fieldName));
}

CQVDatabaseConnection* CQVMySQLRecordset::GetDatabaseConnection() { return connection_; }
CQVTableSet* CQVMySQLRecordset::GetTableSet() { return table_ ? table_->GetTableSet() : nullptr; }
CQVTable* CQVMySQLRecordset::GetTable() { return table_; }

void CQVMySQLRecordset::SetQuantizationParameters(unsigned rowsPerChunk) {
  if (rowsPerChunk) chunkSize_ = rowsPerChunk;
}

void CQVMySQLRecordset::SetChunkBytes(size_t bytes) {
  if (bytes) chunkBytes_ = bytes;
}

// ---- Writing ----------------------------------------------------------------------------

int CQVMySQLRecordset::AddNew() {
  if (!table_ || values_.size() != fieldCount_) throw CQVMySQLException(8);
  for (unsigned i = 0; i < fieldCount_; ++i) {
    CQVMySQLField* field = table_->GetField(static_cast<int>(i));
    values_[i] = field && field->GetDefault() ? *field->GetDefault() : CQVVariant();
  }
  mode_ = 2;
  return 1;
}

int CQVMySQLRecordset::AddBulk(CQVVariant* row) {
  if (!row) throw CQVMySQLException(7);
  if (!table_) throw CQVMySQLException(8);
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
  if (position < 0 || static_cast<unsigned>(position) >= fieldCount_ || !value) throw CQVMySQLException(7);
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
    if (dot != std::u16string::npos && colon != std::u16string::npos && colon < dot && text.size() > dot + 7)
      slot.SetWideString(text.substr(0, dot + 7), dataTypes_[position]);
  }
  slot.SetType(dataTypes_[position]);
  return 1;
}

int CQVMySQLRecordset::SetFieldValue(const std::u16string& fieldName, CQVVariant* value) {
  if (mode_ != 1 && mode_ != 2 && mode_ != 4) return 0;
  if (!table_) throw CQVMySQLException(7);
  return SetFieldValue(table_->GetFieldIndexByName(fieldName), value);
}

int CQVMySQLRecordset::Update(int write) {
  if (mode_ != 1 && mode_ != 2 && mode_ != 4) return 0;
  const int mode = mode_;
  mode_ = 0;
  if (!write) return 0;
  switch (mode) {
    case 1:
      if (!OnRow()) return 0;
      UpdateCurrentRow();
      break;
    case 2:
      InsertSingle();
      break;
    default:
      InsertBulk(entries_);
      break;
  }
  return 1;
}

namespace {

// Binds one value as parameter j of a slot. The bind points either at the value's own bytes
// (text already in the session's character set, binary data) or at the slot's buffer j.
template <class Slot>
void BindValue(Slot& s, size_t j, const CQVVariant& value, const qv::MySQLRowColumn& column, int paramType,
               int charSet, int defaults = kNoDefaults) {
  MYSQL_BIND& b = s.binds[j];
  std::memset(&b, 0, sizeof(b));
  b.length = &s.lengths[j];
  s.lengths[j] = 0;
  std::string& text = s.texts[j];
  auto& number = s.numbers[j];
  unsigned length = 0;
  const char* data = value.GetData(length);
  if (!data) {
    b.buffer_type = MYSQL_TYPE_NULL;
    return;
  }
  if (defaults != kNoDefaults && !column.expressionDefault.empty()) {
    const char16_t* given = value.GetWideString();
    if (given && qv::EqualsNoCase(given, column.expressionDefault)) {
      // The server computes such a default; it cannot be sent as a value. Servers that take
      // parameter indicators are told to use the column's default, older ones get NULL, which
      // a TIMESTAMP column turns into the current time.
      b.buffer_type = MYSQL_TYPE_NULL;
      if (defaults == kIndicatorDefaults) {
        s.indicators[j] = STMT_INDICATOR_DEFAULT;
        b.u.indicator = &s.indicators[j];
        s.usesDefault = true;
      }
      return;
    }
  }
  auto bindBytes = [&](const char* bytes, size_t size, enum_field_types type) {
    b.buffer_type = type;
    b.buffer = const_cast<char*>(bytes);
    b.buffer_length = static_cast<unsigned long>(size);
    s.lengths[j] = static_cast<unsigned long>(size);
  };
  // The value's text in the session's character set, converted only when it is in another.
  auto bindText = [&](enum_field_types type) {
    const int from = value.GetCharSet();
    if (from == charSet) {
      bindBytes(data, length, type);
      return;
    }
    if (from == CharSetUTF16)
      text = qv::EncodeText(std::u16string_view(reinterpret_cast<const char16_t*>(data), length / 2), charSet);
    else
      text = qv::EncodeText(qv::DecodeText(std::string_view(data, length), from), charSet);
    bindBytes(text.data(), text.size(), type);
  };
  auto bindNumber = [&](enum_field_types type, void* buffer, bool isUnsigned) {
    b.buffer_type = type;
    b.buffer = buffer;
    b.is_unsigned = isUnsigned;
  };

  if (value.GetType() == DataTypeBinary && paramType != MYSQL_TYPE_GEOMETRY) {
    bindBytes(data, length, MYSQL_TYPE_BLOB);
    return;
  }
  switch (paramType) {
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
      bindBytes(data, length, static_cast<enum_field_types>(paramType));
      return;
    case MYSQL_TYPE_DECIMAL: {
      AsciiText(value, text);
      for (char& c : text)
        if (c == ',') c = '.';
      // Numbers outside plain decimal notation reach the server as the text they are.
      if (!qv::IsPlainNumber(qv::FromAscii(text))) {
        bindText(MYSQL_TYPE_STRING);
        return;
      }
      bindBytes(text.data(), text.size(), MYSQL_TYPE_STRING);
      return;
    }
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG: {
      AsciiText(value, text);
      long long v = 0;
      unsigned long long u = 0;
      bool negative = false;
      if (!ReadInteger(text, v, u, negative)) {
        // Not an integer: the server converts or, in strict mode, refuses the text.
        bindText(MYSQL_TYPE_STRING);
        return;
      }
      const bool bit = qv::EqualsNoCase(column.sqlType, u"BIT");
      if (bit) {
        // A BIT value reads as the signed form of its 64 bits; either form writes them back.
        number.longLong = negative ? v : static_cast<long long>(u);
        bindNumber(MYSQL_TYPE_LONGLONG, &number.longLong, true);
        return;
      }
      if (!negative && u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        number.longLong = static_cast<long long>(u);
        bindNumber(MYSQL_TYPE_LONGLONG, &number.longLong, true);
        return;
      }
      // The narrowest buffer of the column's kind that holds the value; the server checks
      // the column's range.
      const bool unsignedColumn = column.isUnsigned && !negative;
      auto fits = [&](long long low, long long high) { return v >= low && v <= high; };
      if (paramType == MYSQL_TYPE_TINY && (unsignedColumn ? fits(0, 255) : fits(-128, 127))) {
        number.tiny = static_cast<signed char>(v);
        bindNumber(MYSQL_TYPE_TINY, &number.tiny, unsignedColumn);
      } else if ((paramType == MYSQL_TYPE_TINY || paramType == MYSQL_TYPE_SHORT) &&
                 (unsignedColumn ? fits(0, 65535) : fits(-32768, 32767))) {
        number.shortValue = static_cast<short>(v);
        bindNumber(MYSQL_TYPE_SHORT, &number.shortValue, unsignedColumn);
      } else if (paramType != MYSQL_TYPE_LONGLONG &&
                 (unsignedColumn ? fits(0, 4294967295LL) : fits(-2147483648LL, 2147483647LL))) {
        number.longValue = static_cast<int>(v);
        bindNumber(MYSQL_TYPE_LONG, &number.longValue, unsignedColumn);
      } else {
        number.longLong = v;
        bindNumber(MYSQL_TYPE_LONGLONG, &number.longLong, false);
      }
      return;
    }
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: {
      AsciiText(value, text);
      for (char& c : text)
        if (c == ',') c = '.';
      double d = 0;
      if (!ReadDouble(text, d)) {
        bindText(MYSQL_TYPE_STRING);
        return;
      }
      // A FLOAT(M,D) value goes as a double: its largest value (999999.9999 for (10,4)) is
      // no float, and its nearest float lies outside the column's range.
      if (paramType == MYSQL_TYPE_FLOAT && column.length <= 0) {
        float f = 0;
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        std::from_chars(first, text.data() + text.size(), f);
        number.floatValue = f;
        bindNumber(MYSQL_TYPE_FLOAT, &number.floatValue, false);
      } else {
        number.doubleValue = d;
        bindNumber(MYSQL_TYPE_DOUBLE, &number.doubleValue, false);
      }
      return;
    }
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_VAR_STRING:
      bindText(MYSQL_TYPE_VAR_STRING);
      return;
    default:
      bindText(MYSQL_TYPE_STRING);
      return;
  }
}

// Binds a spatial value as parameters j (its well-known text) and j + 1 (its SRID) of a slot;
// a NULL value binds both as NULL.
template <class Slot>
void BindSpatial(Slot& s, size_t j, const CQVVariant& value, int charSet) {
  for (size_t k = j; k < j + 2; ++k) {
    std::memset(&s.binds[k], 0, sizeof(MYSQL_BIND));
    s.binds[k].length = &s.lengths[k];
    s.lengths[k] = 0;
    s.binds[k].buffer_type = MYSQL_TYPE_NULL;
  }
  unsigned length = 0;
  const char* data = value.GetData(length);
  if (!data) return;
  std::u16string text;
  if (value.GetType() == DataTypeBinary)
    text = qv::DecodeText(std::string_view(data, length), charSet);
  else if (const char16_t* wide = value.GetWideString())
    text = wide;
  const qv::MySQLSpatialText spatial = qv::SplitSpatialText(text);
  s.texts[j] = qv::EncodeText(spatial.wkt, charSet);
  MYSQL_BIND& wkt = s.binds[j];
  wkt.buffer_type = MYSQL_TYPE_STRING;
  wkt.buffer = s.texts[j].data();
  wkt.buffer_length = static_cast<unsigned long>(s.texts[j].size());
  s.lengths[j] = static_cast<unsigned long>(s.texts[j].size());
  MYSQL_BIND& srid = s.binds[j + 1];
  s.numbers[j + 1].longLong = static_cast<long long>(spatial.srid);
  srid.buffer_type = MYSQL_TYPE_LONGLONG;
  srid.buffer = &s.numbers[j + 1].longLong;
  srid.is_unsigned = true;
}

// Binds the value of one column from parameter j on; returns the number of parameters bound.
template <class Slot>
size_t BindColumn(Slot& s, size_t j, const CQVVariant& value, const qv::MySQLRowColumn& column, int paramType,
                  int charSet, int defaults = kNoDefaults) {
  if (column.generated) return 0;
  if (paramType == MYSQL_TYPE_GEOMETRY) {
    BindSpatial(s, j, value, charSet);
    return 2;
  }
  BindValue(s, j, value, column, paramType, charSet, defaults);
  return 1;
}

}  // namespace

namespace {

// Prepares `text` on the session into a slot sized for its parameters.
template <class Slot>
void PrepareSlot(Slot& s, MYSQL* handle, const std::u16string& text, int charSet) {
  s.Close();
  s.statement = mysql_stmt_init(handle);
  if (!s.statement) qv::ThrowOutOfMemory();
  const std::string sql = qv::EncodeText(text, charSet);
  if (mysql_stmt_prepare(s.statement, sql.data(), sql.size()) != 0) {
    CQVMySQLException error = StatementError(s.statement, charSet);
    s.Close();
    throw error;
  }
  const size_t count = mysql_stmt_param_count(s.statement);
  try {
    s.binds.assign(count, MYSQL_BIND{});
    s.lengths.assign(count, 0);
    s.texts.resize(count);
    s.numbers.resize(count);
    s.indicators.assign(count, STMT_INDICATOR_NONE);
    s.pointers.assign(count, nullptr);
  } catch (const std::bad_alloc&) {
    s.Close();
    qv::ThrowOutOfMemory();
  }
  s.handle = handle;
  s.text = text;
}

// Binds and runs a prepared slot; afterwards only the buffers' contents are dropped (their
// room is kept for the next execution). A statement of a lost session is closed, so the next
// call prepares again.
template <class Slot>
void ExecuteSlot(Slot& s, int charSet) {
  // Indicators need the array form of the statement, with one row.
  if (s.usesDefault != s.arrayMode) {
    unsigned int size = s.usesDefault ? 1 : 0;
    mysql_stmt_attr_set(s.statement, STMT_ATTR_ARRAY_SIZE, &size);
    s.arrayMode = s.usesDefault;
  }
  if (s.usesDefault) {
    // In the array form NULL and DEFAULT are both indicators of a typed parameter.
    for (size_t j = 0; j < s.binds.size(); ++j) {
      MYSQL_BIND& b = s.binds[j];
      if (b.buffer_type != MYSQL_TYPE_NULL) {
        // Texts and bytes are passed by the address of their pointer in the array form.
        if (IsByteType(b.buffer_type)) {
          s.pointers[j] = static_cast<char*>(b.buffer);
          b.buffer = &s.pointers[j];
        }
        continue;
      }
      if (!b.u.indicator) {
        s.indicators[j] = STMT_INDICATOR_NULL;
        b.u.indicator = &s.indicators[j];
      }
      b.buffer_type = MYSQL_TYPE_STRING;
    }
  }
  s.usesDefault = false;
  const bool failed = mysql_stmt_bind_param(s.statement, s.binds.data()) != 0 || mysql_stmt_execute(s.statement) != 0;
  for (auto& t : s.texts) t.clear();
  std::fill(s.indicators.begin(), s.indicators.end(), static_cast<char>(STMT_INDICATOR_NONE));
  if (failed) {
    CQVMySQLException error = StatementError(s.statement, charSet);
    if (IsClientError(mysql_stmt_errno(s.statement))) s.Close();
    throw error;
  }
}

}  // namespace

void CQVMySQLRecordset::InsertSingle() {
  if (!connection_ || !table_) throw CQVMySQLException(8);
  MYSQL* handle = connection_->GetMySQL();
  if (!handle) throw CQVMySQLException(8);
  std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
  ParamSlot& s = *slots_[0];
  const int charSet = connection_->GetCharSet();
  if (!s.Usable(handle) || s.kind != SlotSingleInsert) {
    const qv::MySQLRowLayout layout = CurrentLayout();
    PrepareSlot(s, handle, qv::MySQLInsertStatement(layout, connection_->GetVersion()), charSet);
    s.kind = SlotSingleInsert;
    s.paramTypes.clear();
    for (const auto& c : layout.columns) s.paramTypes.push_back(qv::MySQLParamFieldType(c.sqlType));
    layout_ = layout;
  }
  if (s.binds.size() != ParamsPerRow(layout_) || values_.size() != fieldCount_) throw CQVMySQLException(7);
  const int defaults = InsertDefaults(connection_->GetVersion());
  size_t j = 0;
  for (unsigned c = 0; c < fieldCount_; ++c)
    j += BindColumn(s, j, values_[c], layout_.columns[c], s.paramTypes[c], charSet, defaults);
  ExecuteSlot(s, charSet);
}

void CQVMySQLRecordset::InsertBulk(const std::vector<CQVVariant*>& rows) {
  if (!connection_ || !table_) throw CQVMySQLException(8);
  // No rows, no statement: nothing is written.
  if (rows.empty()) return;
  for (CQVVariant* row : rows)
    if (!row) throw CQVMySQLException(7);
  MYSQL* handle = connection_->GetMySQL();
  if (!handle) throw CQVMySQLException(8);
  if (fieldCount_ == 0 || rows.size() * ParamsPerRow(CurrentLayout()) > kMaxParameters) throw CQVMySQLException(7);
  std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
  const int charSet = connection_->GetCharSet();
  // The 100-row statement stays in slot 0 for the next bulk; any other size runs in slot 2
  // for this call only.
  const bool kept = rows.size() == kKeptBulkRows;
  ParamSlot& s = *slots_[kept ? 0 : 2];
  if (!kept || !s.Usable(handle) || s.kind != SlotBulkInsert || s.rows != rows.size()) {
    const qv::MySQLRowLayout layout = CurrentLayout();
    PrepareSlot(s, handle, qv::MySQLBulkInsertStatement(layout, connection_->GetVersion(), rows.size()), charSet);
    s.kind = SlotBulkInsert;
    s.rows = rows.size();
    s.paramTypes.clear();
    for (const auto& c : layout.columns) s.paramTypes.push_back(qv::MySQLParamFieldType(c.sqlType));
    layout_ = layout;
  }
  if (s.binds.size() != rows.size() * ParamsPerRow(layout_)) throw CQVMySQLException(7);
  const int defaults = InsertDefaults(connection_->GetVersion());
  size_t j = 0;
  for (CQVVariant* row : rows)
    for (unsigned c = 0; c < fieldCount_; ++c)
      j += BindColumn(s, j, row[c], layout_.columns[c], s.paramTypes[c], charSet, defaults);
  if (kept) {
    ExecuteSlot(s, charSet);
    return;
  }
  try {
    ExecuteSlot(s, charSet);
  } catch (...) {
    CloseSlot(2);
    throw;
  }
  CloseSlot(2);
}

void CQVMySQLRecordset::UpdateCurrentRow() {
  if (!connection_ || !table_) throw CQVMySQLException(8);
  MYSQL* handle = connection_->GetMySQL();
  if (!handle) throw CQVMySQLException(8);
  const qv::MySQLRowLayout layout = CurrentLayout();
  if (layout.columns.size() != fieldCount_ || beforeEdit_.size() != fieldCount_) throw CQVMySQLException(7);
  const qv::MySQLUpdatePlan plan = qv::MySQLUpdateStatement(layout, connection_->GetVersion());
  // Nothing selected to write: the update has no SET list.
  if (plan.setColumns.empty() || plan.whereColumns.empty()) throw CQVMySQLException(7);
  std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
  const int charSet = connection_->GetCharSet();
  ParamSlot& s = *slots_[1];
  // The statement follows the selection: a changed selection prepares a new one.
  if (!s.Usable(handle) || s.kind != SlotUpdate || s.text != plan.statement) {
    PrepareSlot(s, handle, plan.statement, charSet);
    s.kind = SlotUpdate;
    s.paramTypes.clear();
    for (const auto& c : layout.columns) s.paramTypes.push_back(qv::MySQLParamFieldType(c.sqlType));
    s.setColumns = plan.setColumns;
    s.whereColumns = plan.whereColumns;
  }
  size_t params = s.whereColumns.size();
  for (int c : s.setColumns) params += ParamsOf(layout.columns[c]);
  if (s.binds.size() != params) throw CQVMySQLException(7);
  size_t j = 0;
  for (int c : s.setColumns) j += BindColumn(s, j, values_[c], layout.columns[c], s.paramTypes[c], charSet);
  for (int c : s.whereColumns) BindValue(s, j++, beforeEdit_[c], layout.columns[c], s.paramTypes[c], charSet);
  ExecuteSlot(s, charSet);
}

int CQVMySQLRecordset::DeleteRecord() {
  if (mode_ != 0 || !OnRow() || !connection_) return 0;
  for (unsigned i = 0; i < fieldCount_; ++i) ReadColumn(static_cast<int>(i));
  const std::u16string statement = qv::MySQLDeleteStatement(CurrentLayout(), values_.data());
  {
    std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
    connection_->Execute(kBegin);
    try {
      connection_->Execute(statement);
    } catch (...) {
      // The transaction begun here ends here, also when the statement fails.
      try {
        connection_->Execute(kRollback);
      } catch (const CQVMySQLException&) {
      }
      throw;
    }
    connection_->Execute(kCommit);
  }
  mode_ = 3;
  if (rowsRead_ > 0) --rowsRead_;
  return 1;
}

long CQVMySQLRecordset::GetAutoincrementValue() {
  if (!connection_ || !table_) throw CQVMySQLException(8);
  std::u16string database;
  if (CQVDatabaseConnectionInfo* settings = connection_->GetDatabaseConnectionInfo())
    database = settings->GetDatabaseName();
  if (database.empty()) {
    // Connected without a database name: the one selected since.
    ResultPtr current(connection_->ExecuteStoreResult(kCurrentDatabase));
    MYSQL_ROW row = mysql_fetch_row(current.get());
    unsigned long* lengths = mysql_fetch_lengths(current.get());
    if (row && row[0]) database = qv::DecodeText(std::string_view(row[0], lengths[0]), connection_->GetCharSet());
  }
  ResultPtr result(
      connection_->ExecuteStoreResult(qv::MySQLAutoIncrementStatement(database, table_->GetTableName())));
  MYSQL_ROW row = mysql_fetch_row(result.get());
  if (!row) {
    MYSQL* handle = connection_->GetMySQL();
    if (!handle) throw CQVMySQLException();
    throw CQVMySQLException(qv::DecodeText(mysql_error(handle), connection_->GetCharSet()), mysql_errno(handle));
  }
  if (!row[0]) return 0;
  return std::strtol(row[0], nullptr, 10);
}

void CQVMySQLRecordset::RefreshRecordset() { CloseSlot(0); }

std::u16string CQVMySQLRecordset::getDiffQuery(QUERY_TYPE kind) {
  if (!table_ || values_.size() != fieldCount_ || fieldCount_ == 0) return {};
  const qv::MySQLRowLayout layout = CurrentLayout();
  if (layout.columns.size() != fieldCount_) return {};
  switch (kind) {
    case QueryInsert:
      return qv::MySQLDiffInsert(layout, values_.data());
    case QueryUpdate:
      if (beforeEdit_.size() != fieldCount_) return {};
      return qv::MySQLDiffUpdate(layout, beforeEdit_.data(), values_.data(), &kept_);
    case QueryDelete:
      return qv::MySQLDiffDelete(layout, values_.data());
    case QueryReverseUpdate:
      return qv::MySQLDiffReverseUpdate(layout, kept_);
    default:
      return {};
  }
}
