/*
 * Describes the source's tables for a sync and keeps what one run shares. ShapeOf reads a live
 * table and builds the column lists, key positions and SQL pieces for its rows; CascadesOf folds
 * query rows into one entry per foreign key. SyncContext calls ShapeOf on the first request for a
 * table and returns the stored shape afterwards. ChildShape uses the same store, but turns a
 * ToolError into null and a warning, so such a child does not end the run.
 */
#include "tools/qvconvert/sync_context.h"

#include <algorithm>

#include "core/field_info.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table.h"
#include "core/table_info.h"
#include "base/text.h"
#include "mysql/change_tracking.h"
#include "mysql/description_functions.h"
#include "tools/qvconvert/enum_error_values.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/sync_statements.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace qvsync {

namespace {

// Ignores case; an absent name gives columns.size(), one past the last valid position.
size_t PositionOf(const std::vector<std::u16string>& columns, const std::u16string& name) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (qv::EqualsNoCase(columns[i], name)) return i;
  return columns.size();
}

}  // namespace

TableShape ShapeOf(LiveSession& source, const std::u16string& table) {
  TableShape shape;
  shape.name = table;
  shape.quoted = Name(table);
  EngineObject<CQVTable> live = source.NewTable();
  live->Create(source.GetTableSet(), table, u"", 0);
  CQVTableInfo& info = *live->GetTableInfo();
  shape.keyColumns = qv::MySQLKeyColumnNames(info);
  if (shape.keyColumns.empty())
    throw ToolError("table " + qv::Utf16ToUtf8(table) + " has no primary key or unique index; it cannot be synced");
  // The server computes a generated column: a row is written without it, and the target
  // computes it again.
  auto generatedAt = [&](int i) {
    CQVFieldInfo* field = info.GetField(i);
    return field && field->GetName() == live->GetFieldName(i) && QVMySQLIsGeneratedColumn(field);
  };
  std::vector<std::u16string> generated;
  for (int i = 0; i < live->GetFieldCount(); ++i)
    if (generatedAt(i)) generated.push_back(live->GetFieldName(i));
  for (const std::u16string& key : shape.keyColumns)
    if (PositionOf(generated, key) < generated.size())
      throw ToolError("table " + qv::Utf16ToUtf8(table) + ": its key holds the generated column " +
                      qv::Utf16ToUtf8(key) + ", which a sync cannot write; it cannot be synced");
  for (int i = 0; i < live->GetFieldCount(); ++i) {
    if (generatedAt(i)) continue;
    // Taken from the columns kept so far, not from i: with a generated g before a and b, the list
    // is still "a, b" without a leading comma.
    const bool first = shape.columns.empty();
    shape.columns.push_back(live->GetFieldName(i));
    const std::u16string column = Name(live->GetFieldName(i));
    shape.columnList += (first ? u"" : u", ") + column;
    shape.upsertTail += (first ? kUpsertTail : u", ") + column + u" = VALUES(" + column + u")";
    // The server writes a FLOAT with six significant digits, fewer than its value may need;
    // as a DOUBLE it comes with all of them, and reads back as the same FLOAT.
    CQVFieldInfo* field = info.GetField(i);
    const bool single =
        field && field->GetName() == live->GetFieldName(i) && qv::EqualsNoCase(field->GetSQLType(), u"FLOAT");
    shape.selectList += (first ? u"" : u", ") + (single ? column + u" + 0e0" : column);
  }
  for (const std::u16string& key : shape.keyColumns) shape.keyPositions.push_back(PositionOf(shape.columns, key));
  CQVIndexInfo* key = info.GetPrimaryKeyIndex();
  shape.warmList = key ? u"COUNT(*)" : shape.columnList;
  if (!key) key = info.GetKeyIndex();
  for (int i = 0; i < info.GetIndexCount(); ++i) {
    CQVIndexInfo* index = info.GetIndex(i);
    if (index == key || !(index->GetUnique() || index->GetPrimaryKey())) continue;
    std::vector<size_t> positions;
    for (int c = 0; c < index->GetIndexFieldCount(); ++c) {
      CQVIndexFieldInfo* item = index->GetIndexField(c);
      CQVSourceFildInfo* column = item->GetFieldID().empty() ? nullptr : info.GetFieldByID(item->GetFieldID());
      positions.push_back(PositionOf(shape.columns, column ? column->GetName() : item->GetFieldName()));
    }
    // With three columns kept, a unique key over the first and a generated one has positions {0,
    // 3}; 3 is no column, so the whole key is left out.
    if (std::all_of(positions.begin(), positions.end(), [&](size_t p) { return p < shape.columns.size(); }))
      shape.uniques.push_back(std::move(positions));
  }
  // By name: the generated columns are not among the shape's.
  for (const size_t p : EnumErrorValues::Columns(&info)) {
    const size_t at = PositionOf(shape.columns, info.GetField(static_cast<int>(p))->GetName());
    if (at < shape.columns.size()) shape.errorValueColumns.push_back(at);
  }
  // Indexed by kind of change: 1 insert, 2 update, 3 delete; slot 0 keeps its default, false.
  shape.enabled[1] = info.GetSyncInsert() != 0;
  shape.enabled[2] = info.GetSyncUpdate() != 0;
  shape.enabled[3] = info.GetSyncDrop() != 0;
  shape.keyText = qv::MySQLTableKeyText(info, table, Name(table));
  return shape;
}

std::vector<Cascade> CascadesOf(SqlSession& source) {
  std::vector<Cascade> cascades;
  std::u16string last;
  for (const auto& row : source.Query(kCascadingKeys)) {
    // A key over two columns comes as two rows with the same id and becomes one Cascade whose
    // childColumns[i] pairs with parentColumns[i]. Only the previous id is compared, so the query
    // must return a key's rows next to each other.
    const std::u16string id = TextOf(row[0]) + u"\n" + TextOf(row[2]);
    if (cascades.empty() || id != last) cascades.push_back(Cascade{TextOf(row[0]), TextOf(row[1]), {}, {}});
    last = id;
    cascades.back().childColumns.push_back(TextOf(row[3]));
    cascades.back().parentColumns.push_back(TextOf(row[4]));
  }
  return cascades;
}

// Shapes are held by pointer, so a returned reference stays valid while shapes_ grows. Names
// compare exactly, case included.
const TableShape& SyncContext::Shape(const std::u16string& table) {
  for (const auto& shape : shapes_)
    if (shape->name == table) return *shape;
  shapes_.push_back(std::make_unique<TableShape>(ShapeOf(source_, table)));
  return *shapes_.back();
}

const TableShape* SyncContext::ChildShape(const std::u16string& table) {
  try {
    return &Shape(table);
  } catch (const ToolError& error) {
    // A failed ShapeOf stores nothing, so each request fails anew; keyless_ keeps the warning to
    // one per table.
    if (std::find(keyless_.begin(), keyless_.end(), table) == keyless_.end()) {
      keyless_.push_back(table);
      Warnings::Add(qv::Utf16ToUtf8(table),
                    "no primary key or unique index: rows a foreign key's cascade changes "
                    "there are not synced");
    }
    return nullptr;
  }
}

// The first request adds a zero entry, so a table without changes still appears in AllCounts.
// Entries sit in the vector itself: adding another table can move them, and a reference taken
// earlier must not be used after that.
Counts& SyncContext::CountsOf(const std::u16string& table) {
  for (auto& [name, counts] : counts_)
    if (name == table) return counts;
  return counts_.emplace_back(table, Counts{}).second;
}

}  // namespace qvsync
