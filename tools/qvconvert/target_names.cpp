/*
 * Works out the names a database description takes to MySQL: the user's renames are applied to the
 * source names, the results are checked, and what MySQL cannot hold is either reported or
 * replaced. Apply drives it in three stages: it collects the new table and column names in maps
 * beside the description, checks them with Problem, and only then writes them into the description
 * and everything that refers to them. Bad table and column names come back as a list, which Refuse
 * turns into one error; bad index and foreign-key names are replaced by made-up ones instead.
 */
#include "tools/qvconvert/target_names.h"

#include <cstdio>
#include <map>
#include <set>

#include "core/database_info.h"
#include "core/field_info.h"
#include "core/foreign_key_field_info.h"
#include "core/foreign_key_info.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

// Counted in characters, not bytes. The message in Problem spells the number out, so the two
// change together.
constexpr size_t kLongestName = 64;
constexpr char kRenameHint[] = " (map it with --rename OLD=NEW)";

// The name the description had at its source: renames and the checks start from it, since
// the description's own name may already be trimmed.
std::u16string SourceName(CQVObjectInfo* object) {
  const std::u16string& source = object->GetSrcName();
  return source.empty() ? object->GetName() : source;
}

// Asks qv::Trim, so white space here means exactly what Trim would strip.
bool IsSpace(char16_t c) { return qv::Trim(std::u16string_view(&c, 1)).empty(); }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

TargetNames::TargetNames(Renames renames) : renames_(std::move(renames)) {}

// Returns an empty string for a usable name, otherwise a phrase that reads on after the object's
// name. The order matters: the well-formedness check comes before the conversion, so a high
// surrogate is followed by its low one, and the empty check comes before front() and back().
std::string TargetNames::Problem(const std::string& utf8) {
  if (utf8.empty()) return "is empty";
  if (!qv::IsWellFormedUtf8(utf8)) return "is no well-formed UTF-8";
  const std::u16string name = qv::Utf8ToUtf16(utf8);
  size_t characters = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < name.size()) {
      // Joins a surrogate pair for the message: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // U+1F600.
      const unsigned point = 0x10000u + ((c - 0xd800u) << 10) + (name[i + 1] - 0xdc00u);
      char text[16];
      std::snprintf(text, sizeof text, "U+%X", point);
      return std::string("holds the character ") + text +
             ", outside the Basic Multilingual Plane, which MySQL names cannot hold";
    }
    if (c == 0) return "holds the character U+0000, which MySQL names cannot hold";
    // Pairs have returned above, so one UTF-16 unit is one character here; 64 of them pass, 65 do
    // not.
    ++characters;
  }
  if (characters > kLongestName)
    return "is " + std::to_string(characters) + " characters long; MySQL names hold at most 64";
  if (IsSpace(name.back())) return "ends with white space, which MySQL names cannot";
  if (IsSpace(name.front())) return "begins with white space, which the conversion would lose";
  return {};
}

// Changes the description in place, even when it returns problems. A rename that matches nothing
// throws before any name is set.
std::vector<std::string> TargetNames::Apply(CQVDatabaseInfo* database) const {
  // The new name of each table, and of each column by table, keyed by their source names.
  std::map<CQVTableInfo*, std::u16string> tableNames;
  std::map<CQVTableInfo*, std::map<CQVFieldInfo*, std::u16string>> columnNames;
  for (int t = 0; t < database->GetTableCount(); ++t) {
    CQVTableInfo* table = database->GetTable(t);
    tableNames[table] = SourceName(table);
    for (int c = 0; c < table->GetFieldCount(); ++c)
      columnNames[table][table->GetField(c)] = SourceName(table->GetField(c));
  }
  // Looks among source names, ignoring case, so renames do not chain: with A=B and B=A the two
  // tables swap names.
  auto findTable = [&](std::u16string_view name) -> CQVTableInfo* {
    for (int t = 0; t < database->GetTableCount(); ++t)
      if (qv::EqualsNoCase(SourceName(database->GetTable(t)), name)) return database->GetTable(t);
    return nullptr;
  };
  for (const auto& [from, to] : renames_) {
    const std::u16string old = qv::Utf8ToUtf16(from), renamed = qv::Utf8ToUtf16(to);
    // A whole-name table match wins: with a table "a.b", the rename a.b=x never reaches column b
    // of table a.
    if (CQVTableInfo* table = findTable(old)) {
      tableNames[table] = renamed;
      continue;
    }
    // TABLE.COLUMN, where the table's name may hold dots of its own.
    bool found = false;
    // Tries each dot as the separator, from the left: "a.b.c" is first column "b.c" of table "a",
    // then column "c" of table "a.b". A table without that column does not end the search.
    for (size_t dot = old.find(u'.'); dot != std::u16string::npos && !found; dot = old.find(u'.', dot + 1)) {
      CQVTableInfo* table = findTable(std::u16string_view(old).substr(0, dot));
      if (!table) continue;
      const std::u16string column = old.substr(dot + 1);
      for (int c = 0; c < table->GetFieldCount() && !found; ++c)
        if (qv::EqualsNoCase(SourceName(table->GetField(c)), column)) {
          columnNames[table][table->GetField(c)] = renamed;
          found = true;
        }
    }
    if (!found) throw ToolError("--rename " + from + "=" + to + ": the source has no table or column \"" + from + "\"");
  }

  std::vector<std::string> problems;
  // Each problem goes both to the warnings and into the returned list.
  auto report = [&](const std::string& object, const std::string& what) {
    Warnings::Add(object, what);
    problems.push_back(object + ": " + what);
  };
  // Holds lower-cased names, so Orders and ORDERS clash; the later one is reported. A name that
  // already failed Problem is not entered.
  std::set<std::u16string> seenTables;
  for (int t = 0; t < database->GetTableCount(); ++t) {
    CQVTableInfo* table = database->GetTable(t);
    const std::string tableName = qv::Utf16ToUtf8(tableNames[table]);
    const std::string tableObject = "table " + Quoted(tableName);
    if (std::string why = Problem(tableName); !why.empty())
      report(tableObject, why + kRenameHint);
    else if (!seenTables.insert(qv::ToLower(tableNames[table])).second)
      report(tableObject, "is the name of another table too" + std::string(kRenameHint));
    std::set<std::u16string> seenColumns;
    for (int c = 0; c < table->GetFieldCount(); ++c) {
      const std::u16string& name = columnNames[table][table->GetField(c)];
      const std::string object = "column " + Quoted(tableName + "." + qv::Utf16ToUtf8(name));
      if (std::string why = Problem(qv::Utf16ToUtf8(name)); !why.empty())
        report(object, why + kRenameHint);
      else if (!seenColumns.insert(qv::ToLower(name)).second)
        report(object, "is the name of another column of the table too" + std::string(kRenameHint));
    }
  }

  // The new names, where the description refers to them: tables, columns, index items and
  // both ends of the foreign keys.
  for (int t = 0; t < database->GetTableCount(); ++t) {
    CQVTableInfo* table = database->GetTable(t);
    table->SetName(tableNames[table]);
    auto& columns = columnNames[table];
    for (auto& [column, name] : columns) column->SetName(name);
    // Finds the column by ID, since its name may just have changed; an item whose ID matches no
    // column keeps the name it had.
    auto nameOf = [&](CQVTableInfo* owner, const std::u16string& id, const std::u16string& fallback) {
      CQVSourceFildInfo* field = owner ? owner->GetFieldByID(id) : nullptr;
      return field ? field->GetName() : fallback;
    };
    for (int i = 0; i < table->GetIndexCount(); ++i) {
      CQVIndexInfo* index = table->GetIndex(i);
      for (int k = 0; k < index->GetIndexFieldCount(); ++k) {
        CQVIndexFieldInfo* item = index->GetIndexField(k);
        item->SetFieldName(nameOf(table, item->GetFieldID(), item->GetFieldName()));
      }
    }
  }
  // Needs a second pass over the tables: a foreign key may point at a later table, whose columns
  // must have their new names by now.
  for (int t = 0; t < database->GetTableCount(); ++t) {
    CQVTableInfo* table = database->GetTable(t);
    const std::string tableName = qv::Utf16ToUtf8(table->GetName());
    // Index and key names travel too: one MySQL cannot hold gets a name of the table's.
    for (int i = 0; i < table->GetIndexCount(); ++i) {
      CQVIndexInfo* index = table->GetIndex(i);
      const std::string name = qv::Utf16ToUtf8(index->GetName());
      // A primary key is left alone, as MySQL calls it PRIMARY whatever name it is given.
      if (index->GetPrimaryKey() || Problem(name).empty()) continue;
      std::string made = "index_" + std::to_string(i + 1);
      // Only a warning: the name is not added to the problems, so it does not stop the run. The
      // third index of a table becomes index_3.
      Warnings::Add("index " + Quoted(name) + " of table " + Quoted(tableName), Problem(name) + "; named " + made);
      index->SetName(qv::Utf8ToUtf16(made));
    }
    for (int k = 0; k < table->GetForeignKeyCount(); ++k) {
      CQVForeignKeyInfo* key = table->GetForeignKey(k);
      // An unnamed key lands here too, since Problem rejects an empty name; the replacement is
      // made without a warning.
      if (!Problem(qv::Utf16ToUtf8(key->GetName())).empty() || key->GetName() != qv::Trim(key->GetName())) {
        std::string made = "fk_" + tableName + "_" + std::to_string(k + 1);
        // The table's name can make the new name too long: with 64 characters, fk_..._1 has 69.
        // Then positions serve instead, fk_3_1 for the first key of the third table.
        if (!Problem(made).empty()) made = "fk_" + std::to_string(t + 1) + "_" + std::to_string(k + 1);
        key->SetName(qv::Utf8ToUtf16(made));
      }
      // When the referenced table is not in the description, the key keeps its referenced names
      // and only its own columns are updated.
      CQVTableInfo* referenced = database->GetTableByID(key->GetReferencedTableID());
      if (referenced) key->SetReferencedTableName(referenced->GetName());
      for (int p = 0; p < key->GetForeignKeyFieldCount(); ++p) {
        CQVForeignKeyFieldInfo* pair = key->GetForeignKeyField(p);
        if (CQVSourceFildInfo* field = table->GetFieldByID(pair->GetFieldID())) pair->SetFieldName(field->GetName());
        if (CQVSourceFildInfo* field = referenced ? referenced->GetFieldByID(pair->GetReferencedFieldID()) : nullptr)
          pair->SetReferencedFieldName(field->GetName());
      }
    }
  }
  return problems;
}

// Does nothing for an empty list. The message says nothing was written, so this has to run before
// the target receives anything.
void TargetNames::Refuse(const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  std::string message = std::to_string(problems.size()) + (problems.size() == 1 ? " name" : " names") +
                        " MySQL cannot hold; nothing was written: ";
  for (size_t i = 0; i < problems.size(); ++i) message += (i ? "; " : "") + problems[i];
  throw ToolError(message);
}
