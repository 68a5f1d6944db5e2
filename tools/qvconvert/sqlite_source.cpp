#include "tools/qvconvert/sqlite_source.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "core/database_info.h"
#include "core/table_info.h"
#include "core/text.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/sqlite_field_info.h"
#include "tools/qvconvert/sqlite_foreign_key_info.h"
#include "tools/qvconvert/sqlite_index_info.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

// Longest text a key column may hold as VARCHAR: 768 characters of four bytes fill the
// 3072-byte key limit of InnoDB.
constexpr long kLongestKeyText = 768;
constexpr long kDefaultKeyText = 255;
constexpr long kLongestVarchar = 16383;

// A prepared statement that is finalized on every path.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
      throw ToolError(std::string("SQLite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(int position, const std::string& text) {
    sqlite3_bind_text(stmt_, position, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw ToolError(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  bool IsNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  long long Int(int column) { return sqlite3_column_int64(stmt_, column); }
  sqlite3_stmt* Get() { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

std::string QuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The numbers in "NAME(p)" or "NAME(p, s)"; -1 where there is none.
void TypeArguments(const std::string& declared, long& precision, long& scale) {
  precision = scale = -1;
  const size_t open = declared.find('(');
  if (open == std::string::npos) return;
  if (std::sscanf(declared.c_str() + open + 1, "%ld , %ld", &precision, &scale) < 1) precision = -1;
}

ForeignActions ActionOf(const std::string& text) {
  const std::string action = Upper(text);
  if (action == "CASCADE") return ActionCascade;
  if (action == "SET NULL") return ActionSetNull;
  if (action == "SET DEFAULT") return ActionSetDefault;
  if (action == "RESTRICT") return ActionRestrict;
  return ActionNoAction;
}

// The default as SQLite stores its text: a quoted string, a number, NULL, CURRENT_TIMESTAMP
// or an expression. Expressions have no MySQL counterpart here and are left out.
bool DefaultText(const std::string& stored, bool dateTime, std::string& text) {
  if (stored.empty() || Upper(stored) == "NULL") return false;
  if (stored.size() >= 2 && stored.front() == '\'' && stored.back() == '\'') {
    for (size_t i = 1; i + 1 < stored.size(); ++i) {
      text += stored[i];
      if (stored[i] == '\'' && stored[i + 1] == '\'') ++i;
    }
    return true;
  }
  const std::string upper = Upper(stored);
  if (upper == "CURRENT_TIMESTAMP") {
    text = "CURRENT_TIMESTAMP";
    return dateTime;
  }
  char* end = nullptr;
  std::strtod(stored.c_str(), &end);
  if (end && *end == '\0') {
    text = stored;
    return true;
  }
  return false;
}

// Rows of one table over a connection of its own, so readers may run on several threads.
class SqliteRowReader : public RowReader {
 public:
  SqliteRowReader(sqlite3* db, const std::string& sql, int columns) : db_(db), columns_(columns) {
    statement_ = std::make_unique<Statement>(db_, sql);
  }
  ~SqliteRowReader() override {
    statement_.reset();
    sqlite3_close(db_);
  }

  bool Next(std::vector<CQVVariant>& row) override {
    if (!statement_->Step()) return false;
    sqlite3_stmt* stmt = statement_->Get();
    row.resize(static_cast<size_t>(columns_));
    char number[40];
    for (int i = 0; i < columns_; ++i) {
      CQVVariant& value = row[static_cast<size_t>(i)];
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
          std::snprintf(number, sizeof number, "%lld", static_cast<long long>(sqlite3_column_int64(stmt, i)));
          value.SetString(number, CharSetUTF8, DataTypeNumber);
          break;
        case SQLITE_FLOAT:
          // Seventeen digits bring every double back bit for bit.
          std::snprintf(number, sizeof number, "%.17g", sqlite3_column_double(stmt, i));
          value.SetString(number, CharSetUTF8, DataTypeNumber);
          break;
        case SQLITE_TEXT: {
          const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
          value.SetString(text ? text : "", static_cast<unsigned>(sqlite3_column_bytes(stmt, i)), CharSetUTF8,
                          DataTypeString);
          break;
        }
        case SQLITE_BLOB: {
          const void* bytes = sqlite3_column_blob(stmt, i);
          value.SetBinary(bytes ? bytes : "", static_cast<unsigned>(sqlite3_column_bytes(stmt, i)), DataTypeBinary);
          break;
        }
        default:
          value = CQVVariant();
          break;
      }
    }
    return true;
  }

 private:
  sqlite3* db_;
  int columns_;
  std::unique_ptr<Statement> statement_;
};

}  // namespace

SqliteSource::SqliteSource(const std::string& path) : path_(path) { db_ = Open(path); }

SqliteSource::~SqliteSource() {
  database_.reset();
  sqlite3_close(db_);
}

sqlite3* SqliteSource::Open(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    throw ToolError("cannot open sqlite:" + path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw ToolError("cannot open sqlite:" + path + ": not a regular file");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw ToolError("cannot open sqlite:" + path + ": " + message);
  }
  // A file that is not a database fails here, on its first read.
  char* error = nullptr;
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    sqlite3_close(db);
    throw ToolError("cannot read sqlite:" + path + ": " + message);
  }
  return db;
}

void SqliteSource::ClassifyType(const std::string& declared, bool indexed, long longest, CQVSqliteFieldInfo& column) {
  const std::string type = Upper(declared);
  long precision, scale;
  TypeArguments(type, precision, scale);
  CQVSqliteFieldInfo::MySQLChoice choice;
  std::u16string generic;
  DataTypes kind = DataTypeString;
  long length = 0;

  auto keyText = [&](const char16_t* shortType, const char16_t* longType) {
    const long needed = std::max(kDefaultKeyText, longest);
    if (indexed && needed <= kLongestKeyText) {
      choice = {shortType, static_cast<int>(needed), -1};
    } else {
      choice = {longType, 0, -1};
    }
  };

  if (Has(type, "INT")) {
    generic = u"INTEGER";
    kind = DataTypeNumber;
    if (type.rfind("TINYINT", 0) == 0)
      choice = {u"TINYINT", 0, -1};
    else if (type.rfind("SMALLINT", 0) == 0)
      choice = {u"SMALLINT", 0, -1};
    else if (type.rfind("MEDIUMINT", 0) == 0)
      choice = {u"MEDIUMINT", 0, -1};
    else
      choice = {u"BIGINT", 0, -1};  // SQLite integers are 64-bit
  } else if (Has(type, "CHAR") || Has(type, "CLOB") || Has(type, "TEXT")) {
    if (precision > 0 && precision <= kLongestVarchar && !Has(type, "CLOB")) {
      generic = u"TEXT";
      length = precision;
      choice = {u"VARCHAR", static_cast<int>(std::max(precision, longest)), -1};
      if (choice.length > kLongestVarchar) keyText(u"VARCHAR", u"LONGTEXT");
    } else {
      generic = u"MEMO";
      keyText(u"VARCHAR", u"LONGTEXT");
    }
  } else if (type.empty() || Has(type, "BLOB")) {
    generic = u"LONGBINARY";
    kind = DataTypeBinary;
    keyText(u"VARBINARY", u"LONGBLOB");
  } else if (Has(type, "REAL") || Has(type, "FLOA") || Has(type, "DOUB")) {
    generic = u"DOUBLE";
    kind = DataTypeNumber;
    choice = {u"DOUBLE", 0, -1};
  } else if (Has(type, "BOOL")) {
    generic = u"BOOLEAN";
    kind = DataTypeNumber;
    choice = {u"TINYINT", 0, -1};
  } else if (Has(type, "DATETIME") || Has(type, "TIMESTAMP")) {
    generic = u"DATETIME";
    kind = DataTypeDateTime;
    choice = {u"DATETIME", 0, -1};
  } else if (Has(type, "DATE")) {
    generic = u"DATETIME";
    kind = DataTypeDateTime;
    choice = {u"DATE", 0, -1};
  } else if (Has(type, "TIME")) {
    generic = u"TIME";
    kind = DataTypeDateTime;
    choice = {u"TIME", 0, -1};
  } else if ((Has(type, "DEC") || Has(type, "NUMERIC")) && precision > 0 && precision <= 65) {
    generic = u"DECIMAL";
    kind = DataTypeNumber;
    const long s = std::clamp(scale < 0 ? 0L : scale, 0L, std::min(30L, precision));
    choice = {u"DECIMAL", static_cast<int>(precision), static_cast<int>(s)};
  } else {
    // NUMERIC affinity without precision holds integers and reals alike.
    generic = u"DOUBLE";
    kind = DataTypeNumber;
    choice = {u"DOUBLE", 0, -1};
  }
  column.SetSQLType(generic);
  column.SetSQLLength(length);
  column.SetSQLScale(choice.scale > 0 ? choice.scale : 0);
  column.SetValueKind(kind);
  column.SetMySQLChoice(choice);
}

long SqliteSource::Longest(const std::string& table, const std::string& column) {
  Statement statement(db_, "SELECT max(length(" + QuoteIdentifier(column) + ")) FROM " + QuoteIdentifier(table));
  return statement.Step() && !statement.IsNull(0) ? static_cast<long>(statement.Int(0)) : 0;
}

std::unique_ptr<CQVTableInfo> SqliteSource::ReadTable(const std::string& name) {
  auto table = std::make_unique<CQVTableInfo>();
  table->SetName(qv::Utf8ToUtf16(name));
  table->SetSrcName(qv::Utf8ToUtf16(name));

  struct Column {
    std::string name, type, defaultText;
    bool notNull = false, hasDefault = false;
    int pk = 0;
  };
  std::vector<Column> columns;
  {
    Statement statement(db_, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid");
    statement.Bind(1, name);
    while (statement.Step())
      columns.push_back({statement.Text(0), statement.Text(1), statement.Text(3), statement.Int(2) != 0,
                         !statement.IsNull(3), static_cast<int>(statement.Int(4))});
  }
  if (columns.empty()) throw ToolError("SQLite table \"" + name + "\" has no columns");

  // Primary key, then the other indexes; expression and partial indexes have no MySQL form.
  std::vector<std::pair<int, std::string>> keyColumns;
  for (const Column& c : columns)
    if (c.pk > 0) keyColumns.push_back({c.pk, c.name});
  std::sort(keyColumns.begin(), keyColumns.end());

  struct Index {
    std::string name;
    bool unique;
    std::vector<std::string> columns;
  };
  std::vector<Index> indexes;
  {
    Statement list(db_, "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1) ORDER BY seq DESC");
    list.Bind(1, name);
    while (list.Step()) {
      if (list.Text(2) == "pk") continue;
      Index index{list.Text(0), list.Int(1) != 0, {}};
      bool expression = false;
      Statement info(db_, "SELECT cid, name FROM pragma_index_info(?1) ORDER BY seqno");
      info.Bind(1, index.name);
      while (info.Step()) {
        if (info.Int(0) < 0) expression = true;
        index.columns.push_back(info.Text(1));
      }
      if (expression || list.Int(3) != 0 || index.columns.empty()) {
        Warnings::Add("index `" + index.name + "` of table `" + name + "`",
                      "left out: it has expressions or a WHERE clause, which MySQL indexes do not");
        continue;
      }
      indexes.push_back(std::move(index));
    }
  }
  std::set<std::string> indexed;
  for (const auto& k : keyColumns) indexed.insert(Upper(k.second));
  for (const Index& index : indexes)
    for (const std::string& c : index.columns) indexed.insert(Upper(c));

  const bool rowidAlias = keyColumns.size() == 1;
  for (const Column& c : columns) {
    auto field = std::make_unique<CQVSqliteFieldInfo>();
    field->SetName(qv::Utf8ToUtf16(c.name));
    field->SetSrcName(qv::Utf8ToUtf16(c.name));
    field->SetSrcTypeString(qv::Utf8ToUtf16(c.type));
    const bool isIndexed = indexed.count(Upper(c.name)) > 0;
    ClassifyType(c.type, isIndexed, isIndexed ? Longest(name, c.name) : 0, *field);
    field->SetNULLable(c.notNull || c.pk > 0 ? 0 : 1);
    // INTEGER PRIMARY KEY is the rowid: SQLite numbers new rows itself.
    if (rowidAlias && c.pk == 1 && Upper(c.type) == "INTEGER") field->SetAutoIncrement(1);
    std::string text;
    if (c.hasDefault && DefaultText(c.defaultText, field->GetDataType() == DataTypeDateTime, text))
      field->SetDefault(qv::Utf8ToUtf16(text), std::u16string());
    else if (c.hasDefault && Upper(c.defaultText) != "NULL")
      Warnings::Add("column `" + name + "`.`" + c.name + "`",
                    "its default " + c.defaultText + " is left out: an SQLite expression has no MySQL form here");
    table->AddField(std::move(field));
  }

  auto columnId = [&](const std::string& column) -> std::u16string {
    CQVSourceFildInfo* field = table->GetFieldByName(qv::Utf8ToUtf16(column));
    return field ? field->GetID() : std::u16string();
  };
  auto addIndex = [&](const std::u16string& indexName, bool primary, bool unique,
                      const std::vector<std::string>& names) {
    auto index = std::make_unique<CQVSqliteIndexInfo>();
    index->SetName(indexName);
    index->SetSrcName(indexName);
    index->SetPrimaryKey(primary);
    index->SetUnique(unique);
    for (const std::string& n : names) {
      auto* item = new CQVIndexFieldInfo(columnId(n));
      item->SetFieldName(qv::Utf8ToUtf16(n));
      index->AddIndexField(item);
    }
    table->AddIndex(std::move(index));
  };
  if (!keyColumns.empty()) {
    std::vector<std::string> names;
    for (const auto& k : keyColumns) names.push_back(k.second);
    addIndex(u"PRIMARY", true, true, names);
  }
  for (const Index& index : indexes) addIndex(qv::Utf8ToUtf16(index.name), false, index.unique, index.columns);

  {
    Statement list(db_,
                   "SELECT id, \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1) "
                   "ORDER BY id, seq");
    list.Bind(1, name);
    std::map<long long, std::unique_ptr<CQVSqliteForeignKeyInfo>> keys;
    while (list.Step()) {
      auto& key = keys[list.Int(0)];
      if (!key) {
        key = std::make_unique<CQVSqliteForeignKeyInfo>();
        key->SetName(qv::MadeUpName(qv::Utf8ToUtf16("fk_" + name), qv::Utf8ToUtf16("_" + std::to_string(list.Int(0) + 1))));
        key->SetReferencedTableName(qv::Utf8ToUtf16(list.Text(1)));
        key->SetActionUpdate(ActionOf(list.Text(4)));
        key->SetActionDelete(ActionOf(list.Text(5)));
      }
      auto* pair = new CQVForeignKeyFieldInfo();
      pair->SetFieldName(qv::Utf8ToUtf16(list.Text(2)));
      pair->SetFieldID(columnId(list.Text(2)));
      // An empty "to" names the referenced table's primary key, filled in by Describe.
      pair->SetReferencedFieldName(list.IsNull(3) ? std::u16string() : qv::Utf8ToUtf16(list.Text(3)));
      key->AddForeignKeyField(pair);
    }
    for (auto& entry : keys) table->AddForeignKey(std::move(entry.second));
  }
  return table;
}

CQVDatabaseInfo* SqliteSource::Describe(const std::vector<std::string>& tables) {
  std::vector<std::string> all;
  {
    Statement statement(db_,
                        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                        "ORDER BY rowid");
    while (statement.Step()) all.push_back(statement.Text(0));
  }
  std::vector<std::string> chosen;
  if (tables.empty()) {
    chosen = all;
  } else {
    for (const std::string& wanted : tables) {
      auto found = std::find_if(all.begin(), all.end(), [&](const std::string& t) { return Upper(t) == Upper(wanted); });
      if (found == all.end()) throw ToolError("no table \"" + wanted + "\" in sqlite:" + path_);
      chosen.push_back(*found);
    }
  }

  {
    // What the conversion has no MySQL form for is named, not dropped in silence.
    Statement statement(db_, "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY rowid");
    while (statement.Step())
      if (std::find(chosen.begin(), chosen.end(), statement.Text(1)) != chosen.end())
        Warnings::Add("trigger `" + statement.Text(0) + "`", "left out: SQLite trigger bodies are not converted");
    Statement checks(db_, "SELECT name, sql FROM sqlite_master WHERE type = 'table'");
    while (checks.Step()) {
      const std::string sql = Upper(checks.Text(1));
      if (std::find(chosen.begin(), chosen.end(), checks.Text(0)) == chosen.end()) continue;
      for (size_t at = sql.find("CHECK"); at != std::string::npos; at = sql.find("CHECK", at + 5)) {
        const bool word = (at == 0 || !(std::isalnum(static_cast<unsigned char>(sql[at - 1])) || sql[at - 1] == '_'));
        size_t next = at + 5;
        while (next < sql.size() && std::isspace(static_cast<unsigned char>(sql[next]))) ++next;
        if (word && next < sql.size() && sql[next] == '(') {
          Warnings::Add("table `" + checks.Text(0) + "`", "its CHECK constraints are left out: SQLite conditions are not converted");
          break;
        }
      }
    }
  }

  database_ = std::make_unique<CQVDatabaseInfo>();
  std::string base = path_.substr(path_.find_last_of('/') + 1);
  database_->SetName(qv::Utf8ToUtf16(base.substr(0, base.find('.'))));
  for (const std::string& name : chosen) database_->AddTable(ReadTable(name));

  // Referenced tables and columns by ID, now that every table is there. A key to a table
  // left out of the transfer is left out too.
  for (int t = 0; t < database_->GetTableCount(); ++t) {
    CQVTableInfo* table = database_->GetTable(t);
    for (int k = table->GetForeignKeyCount() - 1; k >= 0; --k) {
      CQVForeignKeyInfo* key = table->GetForeignKey(k);
      CQVTableInfo* referenced = database_->GetTableByName(key->GetReferencedTableName());
      if (!referenced) {
        Warnings::Add("foreign key `" + qv::Utf16ToUtf8(key->GetName()) + "` of table `" +
                          qv::Utf16ToUtf8(table->GetName()) + "`",
                      "left out: it references table `" + qv::Utf16ToUtf8(key->GetReferencedTableName()) +
                          "`, which is not copied");
        table->RemoveForeignKey(k);
        continue;
      }
      key->SetReferencedTableID(referenced->GetID());
      CQVIndexInfo* primary = referenced->GetPrimaryKeyIndex();
      bool complete = true;
      for (int p = 0; p < key->GetForeignKeyFieldCount(); ++p) {
        CQVForeignKeyFieldInfo* pair = key->GetForeignKeyField(p);
        if (pair->GetReferencedFieldName().empty() && primary && p < primary->GetIndexFieldCount())
          pair->SetReferencedFieldName(primary->GetIndexField(p)->GetFieldName());
        CQVSourceFildInfo* column = referenced->GetFieldByName(pair->GetReferencedFieldName());
        if (!column || pair->GetFieldID().empty()) complete = false;
        else pair->SetReferencedFieldID(column->GetID());
      }
      if (!complete) throw ToolError("foreign key of table \"" + qv::Utf16ToUtf8(table->GetName()) +
                                     "\" names a column that does not exist");
    }
  }
  return database_.get();
}

long SqliteSource::CountRows(CQVTableInfo* table) {
  Statement statement(db_, "SELECT count(*) FROM " + QuoteIdentifier(qv::Utf16ToUtf8(table->GetSrcName())));
  return statement.Step() ? static_cast<long>(statement.Int(0)) : 0;
}

std::unique_ptr<RowReader> SqliteSource::OpenRows(CQVTableInfo* table) {
  std::string sql = "SELECT ";
  for (int i = 0; i < table->GetFieldCount(); ++i) {
    if (i) sql += ", ";
    sql += QuoteIdentifier(qv::Utf16ToUtf8(table->GetField(i)->GetSrcName()));
  }
  sql += " FROM " + QuoteIdentifier(qv::Utf16ToUtf8(table->GetSrcName()));
  sqlite3* db = Open(path_);
  try {
    return std::make_unique<SqliteRowReader>(db, sql, table->GetFieldCount());
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
}

std::vector<Source::View> SqliteSource::GetViews() {
  std::vector<View> views;
  Statement statement(db_, "SELECT name, sql FROM sqlite_master WHERE type = 'view' ORDER BY rowid");
  while (statement.Step()) views.push_back({statement.Text(0), statement.Text(1)});
  return views;
}
