/*
 * Builds the text of the SQL statements that read, count, insert, update and delete the rows of
 * one table, without talking to a server. A row layout supplies the names, types and keys, and the
 * functions share no state beyond constant templates. Reads go through one select list, whose
 * columns stand in layout order. Prepared statements carry markers that the caller must bind in
 * the order they are written, while the delete and diff statements carry the values as literals.
 * The texts kept by the diff update are what its reverse is later built from.
 */
#include "mysql/row_statements.h"

#include <algorithm>
#include <vector>

#include "core/filter_info.h"
#include "base/format.h"
#include "base/text.h"
#include "core/variant.h"
#include "mysql/name_quoting.h"
#include "mysql/value_literal.h"

namespace {

// Templates with the backquotes already around a name take the result of QuoteName; those with a
// bare %s take a list, an expression or a name that has been through Quoted.
constexpr char16_t kSelect[] = u"SELECT %s FROM `%s`";
constexpr char16_t kSelectCount[] = u"SELECT count(*) FROM `%s`";
// The clause templates begin with a space, so they can be appended straight to a statement.
constexpr char16_t kWhere[] = u" WHERE %s";
constexpr char16_t kOrderByColumn[] = u" ORDER BY `%s` %s";
constexpr char16_t kOrderByExpression[] = u" ORDER BY %s ASC";
// The offset comes first, then the count: "LIMIT 200, 100" skips 200 rows and returns up to 100.
constexpr char16_t kLimitWindow[] = u" LIMIT %d, %d";
constexpr char16_t kOrderByKeyWindow[] = u" ORDER BY %s LIMIT %d, %d";
// This template brings its own WHERE, so a filter has to be merged into the condition passed to
// it, not appended through kWhere.
constexpr char16_t kKeyContinuation[] = u" WHERE %s ORDER BY %s LIMIT %d";
constexpr char16_t kInsert[] = u"INSERT INTO `%s` (%s) VALUES (%s);";
constexpr char16_t kBulkInsert[] = u"INSERT INTO `%s` (%s) VALUES";
constexpr char16_t kUpdate[] = u"UPDATE `%s` SET %s WHERE %s;";
constexpr char16_t kUpdateOne[] = u"UPDATE `%s` SET %s WHERE %s LIMIT 1;";
constexpr char16_t kDelete[] = u"DELETE FROM `%s` WHERE ";
// The table is a bare %s here and in kDiffUpdate, so it is passed through Quoted. kDiffDelete has
// the backquotes itself and takes QuoteName; mixing the two would double or drop them.
constexpr char16_t kDiffInsert[] = u"INSERT INTO %s (%s) VALUES (%s);";
constexpr char16_t kDiffUpdate[] = u"UPDATE %s SET %s WHERE %s;";
constexpr char16_t kDiffDelete[] = u"DELETE FROM `%s` WHERE %s;";
// A spatial value travels as its well-known text, preceded by its spatial reference system
// when that is not 0 ("SRID=4326;POINT(1 2)"), so a value keeps its SRID from read to write.
constexpr char16_t kSpatialSelect[] =
    u"IF(ST_SRID(%s) = 0, ST_AsText(%s), CONCAT('SRID=', ST_SRID(%s), ';', ST_AsText(%s)))";
constexpr char16_t kSpatialMarker[] = u"ST_GeomFromText(?, ?)";
constexpr char16_t kOldSpatialMarker[] = u"GeomFromText(?, ?)";
// The server writes a FLOAT with six significant digits, fewer than its value needs; as a
// DOUBLE it comes with all of them.
constexpr char16_t kFloatSelect[] = u"%s + 0e0";
// A FLOAT(M,D) or DOUBLE(M,D) value within the largest magnitude the column takes.
constexpr char16_t kFixedFloatSelect[] = u"LEAST(GREATEST(%s, -%s), %s)";
// Both names stand inside string literals here, not between backquotes, so they need the escaping
// of a string.
constexpr char16_t kAutoIncrement[] =
    u"SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE table_schema='%s' AND table_name='%s'";

std::u16string Quoted(const std::u16string& name) { return u"`" + qv::QuoteName(name) + u"`"; }

// A spatial column takes two parameters: its well-known text and its SRID.
std::u16string Marker(const qv::MySQLRowColumn& column, const CQVMySQLVersion& version) {
  if (!qv::IsMySQLGeometryType(column.sqlType)) return u"?";
  // The version is compared as one number: 5.6 gives 56 and takes the older function name, 5.7
  // gives 57 and 10.11 gives 111, which take the ST_ form.
  return version.major * 10 + version.minor < 57 ? kOldSpatialMarker : kSpatialMarker;
}

// The columns a row statement writes: every one the server does not compute.
std::u16string ColumnList(const qv::MySQLRowLayout& layout) {
  std::u16string list;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    // MarkerGroup skips the same columns. The two must stay in step, or the values of an insert
    // would land in the wrong columns.
    if (layout.columns[i].generated) continue;
    // The comma depends on the list and not on the index, since the first column may be one that
    // was skipped.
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
  // A length of 0 or less means the type was declared without (M,D). The other tests keep the
  // digit counts below from going negative or growing past 255.
  if (column.length <= 0 || column.scale < 0 || column.scale > column.length || column.length > 255) return {};
  std::u16string limit(static_cast<size_t>(column.length - column.scale), u'9');
  // With as many decimals as digits nothing is left before the point: (4,4) gives "0.9999", and
  // (5,0) gives "99999" with no point at all.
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

// Entry i of the list is column i of the layout, generated and unselected columns included, so a
// result column can be matched to its layout column by position.
std::u16string MySQLSelectList(const MySQLRowLayout& layout) {
  // Every column by name: * leaves INVISIBLE columns out, and the values would not be where
  // the layout has them.
  std::u16string list;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (i) list += u", ";
    const MySQLRowColumn& c = layout.columns[i];
    const std::u16string name = Quoted(c.name);
    const bool isFloat = EqualsNoCase(c.sqlType, u"FLOAT");
    const std::u16string limit = isFloat || EqualsNoCase(c.sqlType, u"DOUBLE") ? FixedFloatLimit(c) : std::u16string();
    // The name fills all four places of the template. For a NULL value ST_SRID is NULL, so IF
    // takes its last branch, and CONCAT with a NULL argument is NULL: the column still reads as
    // NULL.
    if (IsMySQLGeometryType(c.sqlType)) {
      list += Format(kSpatialSelect, name.c_str(), name.c_str(), name.c_str(), name.c_str());
    } else if (!limit.empty()) {
      // A FLOAT is widened first and limited afterwards: for FLOAT(6,2) the entry is
      // LEAST(GREATEST(`a` + 0e0, -9999.99), 9999.99). A DOUBLE needs only the limits.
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
  // Empty text means no filter, and callers then leave out the WHERE. The keyword itself is added
  // by kWhere, not expected from the filter.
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
  // A position outside the columns, such as -1, means no sorting.
  if (sortColumn >= 0 && sortColumn < static_cast<int>(layout.columns.size()))
    s += Format(kOrderByColumn, QuoteName(layout.columns[sortColumn].name).c_str(), ascending ? u"ASC" : u"DESC");
  return s;
}

std::u16string MySQLWindowStatement(const MySQLRowLayout& layout, const std::u16string& where, long offset, int count,
                                    const std::u16string& order) {
  std::u16string s = Format(kSelect, MySQLSelectList(layout).c_str(), QuoteName(layout.table).c_str());
  if (!where.empty()) s += Format(kWhere, where.c_str());
  // The order is inserted as an expression, unquoted and ascending, unlike a sort column, which is
  // given by position and quoted as a name.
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
    // One position outside the columns discards the whole key. Paging by the columns that remain
    // could skip rows, because they need not identify a row; with an empty key the table is read
    // by one statement instead.
    for (int p : request.pageKey)
      if (p < 0 || p >= columns) return {};
    return request.pageKey;
  }
  // The older form names a single column and counts only if keyContinues says that later chunks
  // can start after its last value.
  if (request.keyColumn >= 0 && request.keyColumn < columns && request.keyContinues) key.push_back(request.keyColumn);
  return key;
}

// The literal of a key value as read: bytes as a hex literal, exact numbers unquoted, every
// other value as a quoted string, which the server compares in the column's collation.
std::u16string KeyLiteral(const MySQLRowColumn& column, const CQVVariant& value) {
  // A comparison with NULL is never true in SQL, so a page key relies on columns that hold no
  // NULL.
  if (value.IsNull()) return u"NULL";
  // Bytes are handled first, so that they never pass through the text conversions below.
  if (column.dataType == DataTypeBinary) return HexLiteral(value);
  if (IsMySQLExactNumberType(column.sqlType)) {
    CQVVariant number;
    const char16_t* text = value.GetWideString();
    // The text is put in a fresh value marked as a number, whatever kind the value was read as,
    // because the literal function works on that value. Missing text counts as empty.
    number.SetWideString(text ? text : u"", DataTypeNumber);
    return NumberLiteral(number);
  }
  CQVVariant text;
  const char16_t* wide = value.GetWideString();
  text.SetWideString(wide ? wide : u"", DataTypeString);
  return QuotedLiteral(text);
}

}  // namespace

// Tells whether the read goes chunk by chunk in key order. A chosen sort column rules this out,
// since the last key read then says nothing about which rows are still to come.
// MySQLChunkStatement branches on this same test, so a caller asking here learns which form of
// statement it will get.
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
  // The size is unsigned but is formatted with %d, so it is capped at the largest int instead of
  // turning negative.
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
    // The stored values are used only when there is exactly one for each key column; they are
    // matched by position in key order, not table order.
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
      // With a single column the range start and the continuation are the same test, so `id` > 500
      // is enough.
      if (names.size() == 1) {
        condition = names[0] + u" > " + last[0];
      } else {
        // For a key (a, b) last read at (3, 7) this builds `a` >= 3 AND (`a` > 3 OR `a` = 3 AND
        // `b` > 7). The inner terms need no parentheses because AND binds tighter than OR.
        condition = names[0] + u" >= " + last[0] + u" AND (";
        for (size_t k = 0; k < names.size(); ++k) {
          if (k) condition += u" OR ";
          // Term k holds every earlier key column equal to its last value, so column k decides
          // only among rows that tie on those before it.
          for (size_t e = 0; e < k; ++e) condition += names[e] + u" = " + last[e] + u" AND ";
          condition += names[k] + u" > " + last[k];
        }
        condition += u")";
      }
      // Without the parentheses an OR inside the filter would escape the key condition, and rows
      // already delivered would come back.
      if (!request.where.empty()) condition = u"(" + request.where + u") AND " + condition;
      return s + Format(kKeyContinuation, condition.c_str(), order.c_str(), chunk);
    }
    if (!request.where.empty()) s += Format(kWhere, request.where.c_str());
    // The first chunk has no value to start after, but it must use the same key order as the later
    // ones, because its last row gives the point where the next chunk continues.
    return s + Format(kOrderByKeyWindow, order.c_str(), 0, chunk);
  }

  // One statement for the whole read.
  if (!request.where.empty()) s += Format(kWhere, request.where.c_str());
  // This form has no LIMIT: chunkSize is ignored and the result covers every row the filter lets
  // through.
  if (sorted) {
    s += Format(kOrderByColumn, QuoteName(layout.columns[request.sortColumn].name).c_str(),
                request.ascending ? u"ASC" : u"DESC");
    // Rows of equal sort values keep one order.
    if (request.chunked && key >= 0 && key != request.sortColumn) s += u", " + Quoted(layout.columns[key].name);
  }
  return s;
}

// A spatial column takes two markers, so there can be more parameters than columns: for `id` and a
// POINT column `pos` the values are (?,ST_GeomFromText(?, ?)), three parameters for two columns.
std::u16string MySQLInsertStatement(const MySQLRowLayout& layout, const CQVMySQLVersion& version) {
  return Format(kInsert, QuoteName(layout.table).c_str(), ColumnList(layout).c_str(),
                MarkerGroup(layout, version).c_str());
}

// The same marker group is repeated for every row, so parameters are bound row after row, each in
// column order. At least one row is required, since VALUES must be followed by a group.
std::u16string MySQLBulkInsertStatement(const MySQLRowLayout& layout, const CQVMySQLVersion& version, size_t rows) {
  std::u16string s = Format(kBulkInsert, QuoteName(layout.table).c_str(), ColumnList(layout).c_str());
  const std::u16string group = u" (" + MarkerGroup(layout, version) + u")";
  // Room for each group with its comma, plus the closing semicolon, so the text does not grow
  // piece by piece on large batches.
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
    // Skipped columns are left out of both the text and setColumns, which keeps the recorded
    // positions in line with the markers.
    if (!c.selected || c.generated) continue;
    if (!set.empty()) set += u",";
    set += Quoted(c.name) + u"=" + Marker(c, version);
    plan.setColumns.push_back(static_cast<int>(i));
  }
  const bool byKey = !layout.keyColumns.empty();
  // Each position here stands for exactly one marker, whereas a spatial column in setColumns
  // stands for two.
  plan.whereColumns = byKey ? layout.keyColumns : AllComparableColumns(layout);
  for (int p : plan.whereColumns) {
    const MySQLRowColumn& c = layout.columns[p];
    if (!where.empty()) where += u" AND ";
    // A nullable column is compared NULL-safe, so a NULL before-edit value finds its row.
    where += Quoted(c.name) + (c.nullable ? u"<=>?" : u"=?");
  }
  // Without a key that excludes duplicates, several rows can match the same values; LIMIT 1 then
  // changes one of them and leaves the others.
  const bool one = !(byKey && layout.keyUnique);
  plan.statement = Format(one ? kUpdateOne : kUpdate, QuoteName(layout.table).c_str(), set.c_str(), where.c_str());
  return plan;
}

// Values are indexed by layout position, not by key position, so the array has to cover the
// table's columns even when only the key is used.
std::u16string MySQLDeleteStatement(const MySQLRowLayout& layout, const CQVVariant* values) {
  const bool byKey = !layout.keyColumns.empty();
  const std::vector<int> columns = byKey ? layout.keyColumns : AllComparableColumns(layout);
  std::u16string s = Format(kDelete, QuoteName(layout.table).c_str());
  for (size_t k = 0; k < columns.size(); ++k) {
    const int p = columns[k];
    if (k) s += u" AND ";
    s += Quoted(layout.columns[p].name);
    // In SQL "= NULL" matches nothing, so a NULL is tested with IS NULL. Without a key, a row
    // holding 1 and NULL is found by `a`=1 AND `b` IS NULL LIMIT 1.
    s += values[p].IsNull() ? std::u16string(u" IS NULL") : u"=" + ValueLiteral(values[p]);
  }
  if (!(byKey && layout.keyUnique)) s += u" LIMIT 1";
  s += u";";
  return s;
}

std::u16string MySQLDiffInsert(const MySQLRowLayout& layout, const CQVVariant* values) {
  std::u16string list;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    // The same columns are skipped as in ColumnList, while the values array still has an entry for
    // each of them.
    if (layout.columns[i].generated) continue;
    if (!list.empty()) list += u",";
    list += ValueLiteral(values[i]);
  }
  return Format(kDiffInsert, Quoted(layout.table).c_str(), ColumnList(layout).c_str(), list.c_str());
}

// Every column takes part in the WHERE with its before-edit value, not just the key.
// Auto-increment and generated columns are compared but never set.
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
    // Stored ahead of the skip below, so the kept texts have an entry for every column and can be
    // indexed by layout position.
    texts.before[i] = ValueLiteral(before[i]);
    if (c.autoIncrement || c.generated) {
      texts.after[i] = ValueLiteral(after[i]);
      continue;
    }
    if (!set.empty()) set += u",";
    if (after[i].IsNull()) {
      // The after text stays empty here, and MySQLDiffReverseUpdate reads an empty text as NULL.
      set += name + u" = NULL ";
    } else {
      texts.after[i] = ValueLiteral(after[i]);
      set += name + u"=" + texts.after[i];
    }
  }
  // The caller may pass null when no reverse is needed; otherwise its previous texts are replaced
  // as a whole.
  if (kept) *kept = std::move(texts);
  return Format(kDiffUpdate, Quoted(layout.table).c_str(), set.c_str(), where.c_str());
}

// The row is described by all of its columns, with neither the key nor the LIMIT 1 that
// MySQLDeleteStatement uses.
std::u16string MySQLDiffDelete(const MySQLRowLayout& layout, const CQVVariant* values) {
  std::u16string where;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    if (i) where += u" AND ";
    const std::u16string name = Quoted(layout.columns[i].name);
    where += values[i].IsNull() ? name + u" IS NULL" : name + u" = " + ValueLiteral(values[i]);
  }
  return Format(kDiffDelete, QuoteName(layout.table).c_str(), where.c_str());
}

// Swaps the roles of the kept texts: the new values find the row and the old ones are set. With
// before "1" and after "2" for a column `a`, the result is SET `a`=1 WHERE `a` = 2.
std::u16string MySQLDiffReverseUpdate(const MySQLRowLayout& layout, const MySQLKeptTexts& kept) {
  const size_t n = layout.columns.size();
  // Texts kept for a different number of columns cannot be matched by position, so the result is
  // empty and the caller has no statement to run.
  if (kept.before.size() != n || kept.after.size() != n) return {};
  std::u16string set, where;
  for (size_t i = 0; i < n; ++i) {
    const MySQLRowColumn& c = layout.columns[i];
    const std::u16string name = Quoted(c.name);
    if (!where.empty()) where += u" AND ";
    // NULL can arrive in two shapes, as empty text or as the literal NULL, and both have to become
    // IS NULL.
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
