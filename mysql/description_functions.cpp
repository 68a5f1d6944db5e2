/*
 * Gives callers that hold engine-neutral pointers access to MySQL-only properties. Each accessor
 * tries a dynamic_cast and falls back to nullopt, false, 0 or null when the object is of another
 * kind. A null pointer takes the same path, because dynamic_cast of null yields null.
 */
#include "mysql/description_functions.h"

#include "core/table_info.h"
#include "mysql/condition_text_item.h"
#include "mysql/field.h"
#include "mysql/field_info.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"
#include "mysql/query_info.h"

// An empty optional means "not a MySQL column", which differs from a MySQL column whose text is
// empty.
std::optional<std::u16string> QVMySQLBuildTypeString(CQVFieldInfo* column) {
  auto* mysql = dynamic_cast<CQVMySQLFieldInfo*>(column);
  if (!mysql) return std::nullopt;
  return mysql->BuildTypeString();
}

std::optional<std::u16string> QVMySQLGetFieldComment(CQVFieldInfo* column) {
  auto* mysql = dynamic_cast<CQVMySQLFieldInfo*>(column);
  if (!mysql) return std::nullopt;
  return mysql->GetFieldComment();
}

bool QVMySQLIsGeneratedColumn(CQVFieldInfo* column) {
  auto* mysql = dynamic_cast<CQVMySQLFieldInfo*>(column);
  return mysql && mysql->IsGenerated();
}

// The result tells whether the column was a MySQL one, not whether the values were acceptable.
bool QVMySQLSetSQLTypeValues(CQVFieldInfo* column, const std::u16string& values) {
  auto* mysql = dynamic_cast<CQVMySQLFieldInfo*>(column);
  if (!mysql) return false;
  mysql->SetSQLTypeValues(values);
  return true;
}

bool QVMySQLGetFullText(CQVIndexInfo* index) {
  auto* mysql = dynamic_cast<CQVMySQLIndexInfo*>(index);
  return mysql && mysql->GetFullText();
}

bool QVMySQLGetSpatial(CQVIndexInfo* index) {
  auto* mysql = dynamic_cast<CQVMySQLIndexInfo*>(index);
  return mysql && mysql->GetSpatial();
}

// A result of 0 can also mean that the item is not a MySQL one.
int QVMySQLGetSubPart(CQVIndexFieldInfo* item) {
  auto* mysql = dynamic_cast<CQVMySQLIndexFieldInfo*>(item);
  return mysql ? mysql->GetSubPart() : 0;
}

bool QVMySQLSetSubPart(CQVIndexFieldInfo* item, int length) {
  auto* mysql = dynamic_cast<CQVMySQLIndexFieldInfo*>(item);
  if (!mysql) return false;
  mysql->SetSubPart(length);
  return true;
}

// Builds the statement from a changed copy, so the column in the table's description keeps its old
// comment. A null table, an unknown column and a non-MySQL column all end in nullopt.
std::optional<std::u16string> QVMySQLColumnCommentStatement(CQVTableInfo* table, const std::u16string& column,
                                                            const std::u16string& comment) {
  auto* field = table ? dynamic_cast<CQVMySQLFieldInfo*>(table->GetFieldByName(column)) : nullptr;
  if (!field) return std::nullopt;
  CQVMySQLFieldInfo copy(*field);
  copy.SetFieldComment(comment);
  return CQVMySQLField::MakeChangeFieldQuery(table->GetName(), &copy, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, u"", u"");
}

// The same object under its MySQL type, not a copy, so ownership stays where it was.
CQVMySQLQueryInfo* QVMySQLGetQueryInfo(CQVQueryInfo* query) { return dynamic_cast<CQVMySQLQueryInfo*>(query); }

// Allocates a new item and keeps no pointer to it.
CQVFilterItemInfo* QVMySQLCreateConditionText(const std::u16string& text) {
  return new CQVMySQLConditionTextItem(text);
}
