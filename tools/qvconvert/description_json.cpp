#include "tools/qvconvert/description_json.h"

#include <nlohmann/json.hpp>

#include "core/database_info.h"
#include "core/field_info.h"
#include "core/foreign_key_info.h"
#include "core/index_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "core/variant.h"
#include "mysql/description_functions.h"
#include "tools/qvconvert/mysql_structure.h"
#include "tools/qvconvert/warnings.h"
#include "tools/qvconvert/source.h"

namespace {

std::string U8(const std::u16string& text) { return qv::Utf16ToUtf8(text); }

const char* ActionName(ForeignActions action) {
  switch (action) {
    case ActionRestrict: return "RESTRICT";
    case ActionCascade: return "CASCADE";
    case ActionSetNull: return "SET NULL";
    case ActionSetDefault: return "SET DEFAULT";
    default: return "NO ACTION";
  }
}

std::string ColumnName(CQVTableInfo* table, const std::u16string& id) {
  CQVSourceFildInfo* field = table ? table->GetFieldByID(id) : nullptr;
  return field ? U8(field->GetName()) : std::string();
}

}  // namespace

std::string DescriptionJson::Write(Source& source, CQVDatabaseInfo* database, const std::string& name) {
  const MySQLStructure structure(database, source.IsMySQL());
  nlohmann::ordered_json root;
  root["name"] = database->GetName().empty() ? name : U8(database->GetName());
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  for (int t = 0; t < database->GetTableCount(); ++t) {
    CQVTableInfo* table = database->GetTable(t);
    nlohmann::ordered_json out;
    out["name"] = U8(table->GetName());
    out["rows"] = source.CountRows(table);
    const std::u16string engine = table->GetTableType();
    out["engine"] = engine.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(U8(engine));
    nlohmann::ordered_json columns = nlohmann::ordered_json::array();
    for (int i = 0; i < table->GetFieldCount(); ++i) {
      CQVFieldInfo* field = table->GetField(i);
      nlohmann::ordered_json column;
      column["name"] = U8(field->GetName());
      // The type as declared, without the column's attributes (NULL, AUTO_INCREMENT, ...).
      const std::optional<std::u16string> typeText = QVMySQLBuildTypeString(field);
      const std::u16string declared = typeText ? *typeText : field->GetSrcTypeString();
      // A SQLite column may be declared without a type at all.
      column["declared_type"] =
          declared.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(U8(declared));
      // The MySQL column type a copy or dump creates.
      if (CQVTableInfo* made = structure.GetTable(t))
        if (CQVFieldInfo* target = made->GetField(i)) {
          const std::optional<std::u16string> mysqlType = QVMySQLBuildTypeString(target);
          column["mysql_type"] = U8(mysqlType ? *mysqlType : target->GetSQLTypeString());
        }
      if (const auto comment = QVMySQLGetFieldComment(field); comment && !comment->empty())
        column["comment"] = U8(*comment);
      column["type"] = U8(field->GetSQLType());
      if (field->GetSQLLength() > 0) column["length"] = field->GetSQLLength();
      if (field->HaveScale()) column["scale"] = field->GetSQLScale();
      column["nullable"] = field->GetNULLable() != 0;
      CQVVariant* value = field->GetDefault();
      if (value && !value->IsNull() && value->GetWideString())
        column["default"] = U8(value->GetWideString());
      else
        column["default"] = nullptr;
      if (field->GetAutoIncrement()) column["auto_increment"] = true;
      columns.push_back(column);
    }
    out["columns"] = columns;
    nlohmann::ordered_json indexes = nlohmann::ordered_json::array();
    for (int i = 0; i < table->GetIndexCount(); ++i) {
      CQVIndexInfo* index = table->GetIndex(i);
      nlohmann::ordered_json item;
      nlohmann::ordered_json names = nlohmann::ordered_json::array();
      for (int k = 0; k < index->GetIndexFieldCount(); ++k)
        names.push_back(ColumnName(table, index->GetIndexField(k)->GetFieldID()));
      if (index->GetPrimaryKey()) {
        out["primary_key"] = names;
        continue;
      }
      item["name"] = U8(index->GetName());
      item["unique"] = index->GetUnique() != 0;
      if (QVMySQLGetFullText(index)) item["fulltext"] = true;
      if (QVMySQLGetSpatial(index)) item["spatial"] = true;
      item["columns"] = names;
      // A column indexed by its first characters only: their number, by column.
      nlohmann::ordered_json prefixes = nlohmann::ordered_json::object();
      for (int k = 0; k < index->GetIndexFieldCount(); ++k)
        if (CQVIndexFieldInfo* field = index->GetIndexField(k); QVMySQLGetSubPart(field) > 0)
          prefixes[ColumnName(table, field->GetFieldID())] = QVMySQLGetSubPart(field);
      if (!prefixes.empty()) item["prefix_lengths"] = prefixes;
      indexes.push_back(item);
    }
    if (!out.contains("primary_key")) out["primary_key"] = nullptr;
    out["indexes"] = indexes;
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (int i = 0; i < table->GetForeignKeyCount(); ++i) {
      CQVForeignKeyInfo* key = table->GetForeignKey(i);
      CQVTableInfo* referenced = database->GetTableByID(key->GetReferencedTableID());
      nlohmann::ordered_json item;
      item["name"] = U8(key->GetName());
      nlohmann::ordered_json from = nlohmann::ordered_json::array(), to = nlohmann::ordered_json::array();
      for (int p = 0; p < key->GetForeignKeyFieldCount(); ++p) {
        from.push_back(ColumnName(table, key->GetForeignKeyField(p)->GetFieldID()));
        to.push_back(ColumnName(referenced, key->GetForeignKeyField(p)->GetReferencedFieldID()));
      }
      item["columns"] = from;
      item["references"] = U8(key->GetReferencedTableName());
      item["referenced_columns"] = to;
      item["on_update"] = ActionName(key->GetActionUpdate());
      item["on_delete"] = ActionName(key->GetActionDelete());
      keys.push_back(item);
    }
    out["foreign_keys"] = keys;
    tables.push_back(out);
  }
  root["tables"] = tables;
  nlohmann::ordered_json views = nlohmann::ordered_json::array();
  for (const Source::View& view : source.GetViews()) views.push_back({{"name", view.name}, {"sql", view.statement}});
  root["views"] = views;
  // What a copy of this source would warn about (the description and its conversion above
  // gave them).
  root["warnings"] = Warnings::List();
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
