#include "mysql/row_layout.h"

#include <algorithm>
#include <initializer_list>

#include "core/field_info.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "mysql/field_info.h"

namespace {

constexpr char16_t kSridPrefix[] = u"SRID=";

bool IsOneOf(const std::u16string& name, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names)
    if (qv::EqualsNoCase(name, n)) return true;
  return false;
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
    return !positions.empty() &&
           std::all_of(positions.begin(), positions.end(), [&](int p) { return layout.columns[p].selected; });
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
    const bool pageable = !positions.empty() && std::all_of(positions.begin(), positions.end(),
                                                            [&](int p) { return IsPageKeyType(layout.columns[p]); });
    if (isPrimary && !primarySeen) {
      primarySeen = true;
      if (pageable) pagePrimary = positions;
    } else if (!isPrimary && pageUnique.empty() && noneNullable(positions) && pageable) {
      pageUnique = positions;
    }
    if (layout.chunkKey < 0 && positions.size() == 1 && layout.columns[positions[0]].dataType == DataTypeNumber) {
      layout.chunkKey = positions[0];
      const MySQLRowColumn& key = layout.columns[positions[0]];
      layout.chunkKeyContinues = IsMySQLExactNumberType(key.sqlType) && (isPrimary || !key.nullable);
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

bool IsMySQLExactNumberType(const std::u16string& type) {
  return IsOneOf(type, {u"TINYINT", u"SMALLINT", u"MEDIUMINT", u"INT", u"INTEGER", u"BIGINT", u"DECIMAL", u"YEAR"});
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

}  // namespace qv
