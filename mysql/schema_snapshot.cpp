#include "mysql/schema_snapshot.h"

#include <mysql.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/clone_as.h"
#include "core/database_connection_info.h"
#include "base/format.h"
#include "base/text.h"
#include "core/variant.h"
#include "engine/mysql_exception.h"
#include "mysql/char_set_text.h"
#include "mysql/database_connection.h"
#include "mysql/field.h"
#include "mysql/field_info.h"
#include "mysql/index.h"
#include "mysql/recordset_query.h"
#include "mysql/table.h"
#include "mysql/table_info.h"
#include "mysql/table_set.h"
#include "mysql/query.h"

namespace {

constexpr char16_t kGarbageReplace[] = u"_";
constexpr char16_t kVersionText[] = u"%d.%d.%d";
constexpr char16_t kShowCharacterSets[] = u"SHOW CHARACTER SET;";
// All collations at once, grouped here by their character set (column 1): the same arrays,
// in the same order, as one "SHOW COLLATION WHERE `Charset` = '%s';" per character set.
constexpr char16_t kShowCollations[] = u"SHOW COLLATION;";

// The structure of every table of the current database, one statement per kind, in the
// texts SHOW FULL COLUMNS, SHOW INDEX and SHOW TABLE STATUS give for one table: the server
// builds those from the same schema tables.
constexpr char16_t kSchemaColumns[] =
    u"SELECT TABLE_NAME, ORDINAL_POSITION, COLUMN_NAME, COLUMN_TYPE, COLLATION_NAME, IS_NULLABLE, "
    u"COLUMN_KEY, COLUMN_DEFAULT, EXTRA, COLUMN_COMMENT, DATA_TYPE "
    u"FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE()";
// CARDINALITY makes the server open each table as SHOW INDEX does, so a table it cannot open
// is missing here as it fails there. The rows come in the order SHOW INDEX gives them.
constexpr char16_t kSchemaIndexes[] =
    u"SELECT TABLE_NAME, NON_UNIQUE, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, COLLATION, SUB_PART, "
    u"PACKED, NULLABLE, INDEX_TYPE, COMMENT, CARDINALITY "
    u"FROM INFORMATION_SCHEMA.STATISTICS WHERE TABLE_SCHEMA = DATABASE()";
// Every column of TABLES, as SHOW TABLE STATUS asks for them, so each table is opened the same
// way and one the server cannot open has no engine here either.
constexpr char16_t kSchemaTables[] =
    u"SELECT TABLE_NAME, ENGINE, TABLES.* FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = DATABASE()";

// From this version on the schema's COLUMN_DEFAULT writes a literal default as a quoted
// literal and a NULL default as the word NULL, where SHOW FULL COLUMNS gives the value itself
// and SQL NULL; older servers (and MySQL) give both alike, but are not read in bulk.
constexpr CQVMySQLVersion kBulkVersion{10, 2, 7};
constexpr CQVMySQLVersion kCharSetVersion{4, 1, 0};
constexpr CQVMySQLVersion kViewVersion{5, 0, 0};

struct ResultFree {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using Result = std::unique_ptr<MYSQL_RES, ResultFree>;

// One cell of a stored result; nullopt for SQL NULL.
using Cell = std::optional<std::u16string>;

// The rows of a statement's stored result, decoded from the session's character set.
std::vector<std::vector<Cell>> ReadRows(CQVMySQLDatabaseConnection* connection, const std::u16string& statement) {
  Result result(connection->ExecuteStoreResult(statement));
  const unsigned fields = mysql_num_fields(result.get());
  std::vector<std::vector<Cell>> rows;
  rows.reserve(static_cast<size_t>(mysql_num_rows(result.get())));
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    std::vector<Cell>& cells = rows.emplace_back();
    cells.reserve(fields);
    for (unsigned i = 0; i < fields; ++i) {
      if (row[i])
        cells.emplace_back(qv::DecodeText(std::string_view(row[i], lengths[i]), connection->GetCharSet()));
      else
        cells.emplace_back(std::nullopt);
    }
  }
  return rows;
}

const std::u16string& TextOf(const Cell& cell) {
  static const std::u16string empty;
  return cell ? *cell : empty;
}

// The column kinds whose literal defaults the schema writes quoted, as the server's own
// quoted-literal form. Defaults of the large-object kinds are expressions, which both
// readings write alike; any other kind with a quoted default is left to the per-table reading.
constexpr const char16_t* kQuotedLiteralKinds[] = {u"char",  u"varchar", u"binary", u"varbinary", u"enum",
                                                   u"set",   u"date",    u"time",   u"datetime",  u"timestamp",
                                                   u"inet4", u"inet6",   u"uuid"};
constexpr const char16_t* kExpressionDefaultKinds[] = {
    u"tinytext",        u"text",         u"mediumtext",        u"longtext", u"tinyblob",   u"blob",    u"mediumblob",
    u"longblob",        u"json",         u"geometry",          u"point",    u"linestring", u"polygon", u"multipoint",
    u"multilinestring", u"multipolygon", u"geometrycollection"};

template <size_t N>
bool IsOneOf(const std::u16string& kind, const char16_t* const (&kinds)[N]) {
  for (const char16_t* k : kinds)
    if (qv::EqualsNoCase(kind, k)) return true;
  return false;
}

// The value of the server's quoted-literal form: an apostrophe, the text with a zero, line
// feed and carriage return written \0 \n \r, a backslash doubled and an apostrophe doubled,
// and an apostrophe. nullopt when the text is not of that form.
std::optional<std::u16string> UnquoteLiteral(const std::u16string& quoted) {
  if (quoted.size() < 2 || quoted.front() != u'\'' || quoted.back() != u'\'') return std::nullopt;
  std::u16string value;
  value.reserve(quoted.size() - 2);
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    const char16_t c = quoted[i];
    if (c != u'\\' && c != u'\'') {
      value += c;
      continue;
    }
    if (i + 2 >= quoted.size()) return std::nullopt;  // an escape cut short by the closing quote
    const char16_t next = quoted[++i];
    if (c == u'\'') {
      if (next != u'\'') return std::nullopt;
      value += u'\'';
    } else if (next == u'0') {
      value += u'\0';
    } else if (next == u'n') {
      value += u'\n';
    } else if (next == u'r') {
      value += u'\r';
    } else if (next == u'\\') {
      value += u'\\';
    } else {
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace

namespace qv {

std::optional<Cell> MySQLShowColumnsDefault(const Cell& schema, const std::u16string& dataType) {
  if (!schema || *schema == u"NULL") return Cell();                // no default, or the default NULL
  if (schema->empty() || schema->front() != u'\'') return schema;  // a number, a bit value, an expression
  if (IsOneOf(dataType, kExpressionDefaultKinds)) return schema;
  if (!IsOneOf(dataType, kQuotedLiteralKinds)) return std::nullopt;
  std::optional<std::u16string> value = UnquoteLiteral(*schema);
  if (!value) return std::nullopt;
  return Cell(std::move(*value));
}

}  // namespace qv

// The schema rows of every table of the current database, by exact table name.
class CQVMySQLSchemaSnapshot::BulkRows {
 public:
  struct Column {
    long position = 0;
    std::u16string name, type, collation, nullText, key, extra, comment;
    Cell defaultText;  // as SHOW FULL COLUMNS gives it
  };
  struct Table {
    std::vector<Column> columns;
    std::vector<CQVMySQLIndexRow> indexRows;
    std::vector<std::u16string> indexSequence;  // Seq_in_index of each index row
    Cell engine;
    bool listed = false;    // the schema has a TABLES row for it
    bool doubtful = false;  // a row did not map onto the per-table texts
  };

  explicit BulkRows(CQVMySQLDatabaseConnection* connection);
  const Table* Find(const std::u16string& name) const;

 private:
  std::unordered_map<std::u16string, Table> tables_;
};

CQVMySQLSchemaSnapshot::BulkRows::BulkRows(CQVMySQLDatabaseConnection* connection) {
  for (auto& row : ReadRows(connection, kSchemaTables)) {
    if (row.size() < 2 || !row[0]) continue;
    Table& table = tables_[*row[0]];
    table.listed = true;
    table.engine = std::move(row[1]);
  }
  for (auto& row : ReadRows(connection, kSchemaColumns)) {
    if (row.size() < 11 || !row[0]) continue;
    Table& table = tables_[*row[0]];
    Column column;
    column.position = std::strtol(qv::ToAscii(TextOf(row[1])).c_str(), nullptr, 10);
    column.name = TextOf(row[2]);
    column.type = TextOf(row[3]);
    column.collation = TextOf(row[4]);
    column.nullText = TextOf(row[5]);
    column.key = TextOf(row[6]);
    column.extra = TextOf(row[8]);
    column.comment = TextOf(row[9]);
    std::optional<Cell> dflt = qv::MySQLShowColumnsDefault(row[7], TextOf(row[10]));
    if (dflt)
      column.defaultText = std::move(*dflt);
    else
      table.doubtful = true;
    table.columns.push_back(std::move(column));
  }
  for (auto& row : ReadRows(connection, kSchemaIndexes)) {
    if (row.size() < 11 || !row[0]) continue;
    Table& table = tables_[*row[0]];
    CQVMySQLIndexRow index;
    index.nonUnique = TextOf(row[1]);
    index.keyName = TextOf(row[2]);
    index.columnName = TextOf(row[4]);
    index.collation = TextOf(row[5]);
    index.subPart = TextOf(row[6]);
    index.packed = TextOf(row[7]);
    index.nullable = TextOf(row[8]);
    index.indexType = TextOf(row[9]);
    index.comment = TextOf(row[10]);
    table.indexRows.push_back(std::move(index));
    table.indexSequence.push_back(TextOf(row[3]));
  }
  for (auto& [name, table] : tables_) {
    std::stable_sort(table.columns.begin(), table.columns.end(),
                     [](const Column& a, const Column& b) { return a.position < b.position; });
    // SHOW INDEX lists each index's columns in sequence, 1, 2, ...: anything else means the
    // rows did not arrive in its order.
    long expected = 1;
    for (size_t i = 0; i < table.indexRows.size(); ++i) {
      const long sequence = std::strtol(qv::ToAscii(table.indexSequence[i]).c_str(), nullptr, 10);
      if (sequence == 1) {
        expected = 2;
        continue;
      }
      if (i == 0 || sequence != expected || table.indexRows[i].keyName != table.indexRows[i - 1].keyName) {
        table.doubtful = true;
        break;
      }
      ++expected;
    }
  }
}

const CQVMySQLSchemaSnapshot::BulkRows::Table* CQVMySQLSchemaSnapshot::BulkRows::Find(
    const std::u16string& name) const {
  const auto found = tables_.find(name);
  return found == tables_.end() ? nullptr : &found->second;
}

CQVMySQLSchemaSnapshot::CQVMySQLSchemaSnapshot(CQVMySQLDatabaseConnection* connection, Reading reading)
    : connection_(qv::RequireArgument(connection)), reading_(reading) {}

CQVMySQLSchemaSnapshot::~CQVMySQLSchemaSnapshot() = default;

bool CQVMySQLSchemaSnapshot::ReadsStructureInBulk(const CQVMySQLVersion& version) { return version >= kBulkVersion; }

std::unique_ptr<CQVMySQLDatabaseInfo> CQVMySQLSchemaSnapshot::Read(int withViews, int namesOnly) {
  auto database = std::make_unique<CQVMySQLDatabaseInfo>();
  database->SetGarbageSymbols(connection_->GetSpecialSymbols());
  database->SetGarbageReplace(kGarbageReplace);
  const CQVMySQLVersion version = connection_->GetVersion();
  if (!namesOnly && version >= kCharSetVersion) ReadCharSets(*database);
  ReadTables(*database, namesOnly);
  if (!namesOnly) {
    database->SetVersion(qv::Format(kVersionText, version.major, version.minor, version.patch));
    if (withViews && version >= kViewVersion) ReadViews(*database);
  }
  return database;
}

void CQVMySQLSchemaSnapshot::ReadCharSets(CQVMySQLDatabaseInfo& database) {
  std::vector<std::u16string> names;
  CQVMySQLRecordsetQuery charSets;
  charSets.Create(connection_, kShowCharacterSets, 0);
  for (; !charSets.GetEOF(); charSets.MoveNext()) {
    const char16_t* name = charSets.GetFieldValue(0)->GetWideString();
    names.push_back(name ? name : u"");
  }
  std::unordered_map<std::u16string, std::vector<std::u16string>> collations;
  CQVMySQLRecordsetQuery rows;
  rows.Create(connection_, kShowCollations, 0);
  if (rows.GetFieldCount() >= 2) {
    for (; !rows.GetEOF(); rows.MoveNext()) {
      const char16_t* name = rows.GetFieldValue(0)->GetWideString();
      std::u16string collation = name ? name : u"";
      const char16_t* charSet = rows.GetFieldValue(1)->GetWideString();
      if (charSet) collations[qv::ToLower(charSet)].push_back(std::move(collation));
    }
  }
  // The per-set statement compares the set's name in the schema's case-insensitive collation.
  for (const std::u16string& name : names) {
    auto found = collations.find(qv::ToLower(name));
    database.AddCharSet(name, found == collations.end() ? std::vector<std::u16string>() : found->second);
  }
}

void CQVMySQLSchemaSnapshot::ReadTables(CQVMySQLDatabaseInfo& database, int namesOnly) {
  CQVMySQLTableSet tables;
  tables.Create(connection_);
  CQVDatabaseConnectionInfo* settings = connection_->GetDatabaseConnectionInfo();
  const CQVDatabaseConnectionInfo::TableNameMap* wanted = settings ? settings->GetTableNames() : nullptr;

  std::vector<std::u16string> names;
  for (; !tables.GetEOF(); tables.MoveNext()) {
    std::u16string name = tables.GetTableName();
    if (wanted && !wanted->empty() && wanted->find(name) == wanted->end()) continue;
    names.push_back(std::move(name));
  }

  // The schema rows only save statements: where they cannot be read, or do not describe a
  // table beyond doubt, the per-table reading decides.
  std::unique_ptr<BulkRows> rows;
  if (!namesOnly && reading_ == Reading::Bulk && !names.empty() && ReadsStructureInBulk(connection_->GetVersion())) {
    try {
      rows = std::make_unique<BulkRows>(connection_);
    } catch (const CQVMySQLException&) {
      rows.reset();
    }
  }

  for (const std::u16string& name : names) {
    std::unique_ptr<CQVMySQLTableInfo> table;
    if (rows) {
      try {
        table = ReadTableFromRows(tables, *rows, name);
      } catch (const CQVMySQLException&) {
        table.reset();
      }
    }
    if (!table) table = ReadTable(tables, name, namesOnly);
    database.AddTable(std::move(table));
  }
}

void CQVMySQLSchemaSnapshot::ReadViews(CQVMySQLDatabaseInfo& database) {
  // Views enter the description as query descriptions, one per view of the current database.
  qv::ReadMySQLViews(*connection_, database);
}

std::unique_ptr<CQVMySQLTableInfo> CQVMySQLSchemaSnapshot::ReadTable(CQVMySQLTableSet& tables,
                                                                     const std::u16string& name, int namesOnly) {
  CQVMySQLTable table;
  try {
    table.Create(&tables, name, u"", namesOnly);
  } catch (const CQVMySQLException&) {
    // The table is described by what its reading completed before the failure.
  }
  table.GetTableInfo();
  return std::unique_ptr<CQVMySQLTableInfo>(table.DetachTableInfo());
}

std::unique_ptr<CQVMySQLTableInfo> CQVMySQLSchemaSnapshot::ReadTableFromRows(CQVMySQLTableSet& tables,
                                                                             const BulkRows& rows,
                                                                             const std::u16string& name) {
  const BulkRows::Table* rowsOf = rows.Find(name);
  // Not in the schema, not opened by it, or rows in doubt: the per-table reading decides.
  if (!rowsOf || !rowsOf->listed || !rowsOf->engine || rowsOf->columns.empty() || rowsOf->doubtful) return nullptr;

  CQVMySQLTable table;
  table.Create(&tables, name, u"", 1);  // bound to its set, nothing read
  // The foreign keys, character set and collation come from SHOW CREATE TABLE, per table as
  // ever; a failure there leaves the table with what the schema rows gave, as it would leave
  // it with what the statements before it read.
  try {
    table.CreateQueryForeignKeysAndCharset();
  } catch (const CQVMySQLException&) {
  }
  std::unique_ptr<CQVMySQLTableInfo> info(table.GetTableInfo());
  table.DetachTableInfo();
  info->SetTableType(*rowsOf->engine);

  // The live objects the table builds from its SHOW FULL COLUMNS and SHOW INDEX rows
  // (CreateQueryFields, CreateQueryIndexes), and their descriptions as GetTableInfo takes
  // them. The server tests compare every table read this way with its per-table reading.
  for (size_t i = 0; i < rowsOf->columns.size(); ++i) {
    const BulkRows::Column& c = rowsOf->columns[i];
    CQVVariant defaultValue;
    if (c.defaultText) defaultValue.SetWideString(*c.defaultText, qv::MySQLColumnTypeDataType(c.type));
    CQVMySQLField field;
    field.Create(&table, static_cast<int>(i), c.name, c.type, c.nullText, c.key, c.extra, &defaultValue, c.collation,
                 c.comment);
    info->AddField(qv::CloneAs(field.GetFieldInfo(), 0));
  }
  std::unique_ptr<CQVMySQLIndex> index;
  int indexCount = 0;
  auto takeIndex = [&] {
    if (index) info->AddIndex(qv::CloneAs(index->GetIndexInfo(), 0));
    index.reset();
  };
  for (size_t i = 0; i < rowsOf->indexRows.size(); ++i) {
    if (rowsOf->indexSequence[i] == u"1") {
      takeIndex();
      index = std::make_unique<CQVMySQLIndex>();
      index->Attach(&table, indexCount++);
    }
    if (index) index->AddRow(qv::MySQLTableIndexRow(rowsOf->indexRows[i]));
  }
  takeIndex();
  // The server names the columns of an index; the description links them by ID.
  info->UpdateAllIDs();
  return info;
}
