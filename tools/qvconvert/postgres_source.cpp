/*
 * Turns the catalogs of a PostgreSQL database into a description with MySQL types and opens
 * readers for the rows. The constructor begins one read-only transaction and exports its snapshot;
 * the catalog queries and counts run inside it, and row readers with connections of their own take
 * the same snapshot. Describe has to come before the rows and the getters: it reads table after
 * table, fills the lists of pending keys, checks, comments and counters under source names, and
 * links the foreign keys at the end. The getters then look each table up by its source name and
 * answer with the names the description holds at that moment.
 */
#include "tools/qvconvert/postgres_source.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "core/database_info.h"
#include "core/foreign_key_field_info.h"
#include "core/index_field_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "tools/qvconvert/negative_zeros.h"
#include "tools/qvconvert/postgres_key_ranges.h"
#include "tools/qvconvert/postgres_field_info.h"
#include "tools/qvconvert/postgres_foreign_key_info.h"
#include "tools/qvconvert/postgres_index_info.h"
#include "tools/qvconvert/prefetch_row_reader.h"
#include "tools/qvconvert/target_names.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

// The server gives its version as one number, major times 10000 plus minor: 11.0 is 110000, and
// 10.23 is 100023, which falls below.
constexpr int kOldestServer = 110000;  // indnkeyatts (covering indexes) came with 11
constexpr char kBegin[] = "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";
// An exported snapshot can be taken only while the transaction that exported it is open, so
// connection_ has to stay in its transaction until the last row reader has connected.
constexpr char kExportSnapshot[] = "SELECT pg_export_snapshot()";
constexpr char kSchemaExists[] = "SELECT 1 FROM pg_namespace WHERE nspname = $1";
// The kinds are r table, p partitioned table, v view, m materialized view and f foreign table.
// ListTables reads the columns by position, and the view's text in the last one is NULL for the
// other kinds.
constexpr char kListRelations[] =
    "SELECT c.oid, c.relname, c.relkind, c.relispartition, "
    "CASE WHEN c.relkind IN ('v','m') THEN pg_get_viewdef(c.oid) END "
    "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relkind IN ('r','p','v','m','f') ORDER BY c.relname";
// Internal triggers are passed over: PostgreSQL makes them itself to enforce foreign keys, and
// those are carried over as keys.
constexpr char kListTriggers[] =
    "SELECT c.relname, t.tgname FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND NOT t.tgisinternal "
    "ORDER BY c.relname, t.tgname";
// A dependency of type 'a' ties a sequence to a serial column and 'i' to an identity column; such
// sequences are dealt with at their column, so only the unowned ones are listed.
constexpr char kListSequences[] =
    "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relkind = 'S' AND NOT EXISTS (SELECT 1 FROM pg_depend d "
    "WHERE d.classid = 'pg_class'::regclass AND d.objid = c.oid AND d.deptype IN ('a','i')) ORDER BY c.relname";
// A dependency of type 'e' marks a routine that belongs to an extension; only the database's own
// routines are listed. The argument types tell overloads of one name apart.
constexpr char kListRoutines[] =
    "SELECT p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')' FROM pg_proc p "
    "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = $1 AND NOT EXISTS (SELECT 1 FROM pg_depend d "
    "WHERE d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e') ORDER BY 1";
// System columns have numbers below 1. Dropped columns keep their catalog row and number, so the
// numbers can have gaps and are no positions. The cast through regclass gives
// pg_get_serial_sequence a name quoted as it needs, and %s stands for the generated flag, which
// depends on the server.
constexpr char kColumns[] =
    "SELECT a.attnum, a.attname, a.attnotnull, a.atttypid, format_type(a.atttypid, a.atttypmod), "
    "pg_get_expr(d.adbin, d.adrelid), a.attidentity, %s, col_description(a.attrelid, a.attnum), "
    "pg_get_serial_sequence(a.attrelid::regclass::text, a.attname) "
    "FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
    "WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
constexpr char kType[] =
    "SELECT t.typtype, t.typname, n.nspname, t.typcategory, t.typbasetype, t.typtypmod, t.typnotnull, "
    "format_type(t.typbasetype, t.typtypmod) FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace "
    "WHERE t.oid = $1";
constexpr char kEnumLabels[] = "SELECT enumlabel FROM pg_enum WHERE enumtypid = $1 ORDER BY enumsortorder";
constexpr char kDomainChecks[] =
    "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE contypid = $1 AND contype = 'c' "
    "ORDER BY conname";
// The primary key sorts first, and ReadTable relies on that when it picks the order of the rows.
// indkey is a list of column numbers split by blanks, of which the first indnkeyatts are key
// columns and the rest INCLUDE columns.
constexpr char kIndexes[] =
    "SELECT ic.relname, i.indisprimary, i.indisunique, i.indnkeyatts, i.indnatts, i.indkey::text, "
    "i.indpred IS NOT NULL, i.indexprs IS NOT NULL, am.amname, pg_get_indexdef(i.indexrelid), i.indisexclusion, %s "
    "FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid JOIN pg_am am ON am.oid = ic.relam "
    "WHERE i.indrelid = $1 ORDER BY i.indisprimary DESC, ic.relname";
// Unnesting both arrays together pairs the first referencing column with the first referenced one,
// and so on. The order by name and position keeps the rows of one key together, which the grouping
// in ReadTable needs.
constexpr char kForeignKeys[] =
    "SELECT c.conname, fn.nspname, fc.relname, c.confupdtype, c.confdeltype, c.confmatchtype, c.convalidated, "
    "a.attname, fa.attname FROM pg_constraint c JOIN pg_class fc ON fc.oid = c.confrelid "
    "JOIN pg_namespace fn ON fn.oid = fc.relnamespace "
    "CROSS JOIN LATERAL unnest(c.conkey, c.confkey) WITH ORDINALITY AS k(col, ref, pos) "
    "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.col "
    "JOIN pg_attribute fa ON fa.attrelid = c.confrelid AND fa.attnum = k.ref "
    "WHERE c.conrelid = $1 AND c.contype = 'f' ORDER BY c.conname, k.pos";
// The referencing columns of a table's foreign keys, which MySQL indexes.
constexpr char kForeignKeyColumns[] =
    "SELECT DISTINCT a.attname FROM pg_constraint c CROSS JOIN LATERAL unnest(c.conkey) AS k(col) "
    "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.col "
    "WHERE c.conrelid = $1 AND c.contype = 'f' AND c.convalidated";
constexpr char kChecks[] =
    "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = $1 AND contype IN ('c','x') "
    "ORDER BY conname";
constexpr char kTableComment[] = "SELECT obj_description($1::oid, 'pg_class')";
// The last value is NULL as long as the sequence has given no number; ReadTable then begins at
// seqstart.
constexpr char kSequenceNext[] =
    "SELECT pg_sequence_last_value($1::regclass), s.seqincrement, s.seqstart FROM pg_sequence s "
    "WHERE s.seqrelid = $1::regclass";
// MySQL names hold 64 characters; made-up names are cut to as many bytes.
constexpr size_t kLongestName = 64;
// Readers of one table's key ranges side by side.
constexpr size_t kRangeReaders = 3;
// Rows per FETCH: a batch of about this many bytes, at most the chunk.
constexpr long long kBatchBytes = 16 << 20;

std::u16string W(const std::string& text) { return qv::Utf8ToUtf16(text); }
std::string U8(const std::u16string& text) { return qv::Utf16ToUtf8(text); }

// Replaces the first %s only, and gives a pattern without one back unchanged. A pattern with two
// places therefore takes two calls: "%s = 0 AND %s" filled with x is "x = 0 AND %s" after the
// first.
std::string Fill(const std::string& pattern, const std::string& value) {
  const size_t at = pattern.find("%s");
  return at == std::string::npos ? pattern : pattern.substr(0, at) + value + pattern.substr(at + 2);
}

// The rows of a floating-point column (%s twice) that hold -0, which compares equal to 0 and
// only its text tells apart.
constexpr char kCountNegativeZeros[] = "count(*) FILTER (WHERE %s = 0 AND %s::text = '-0')";

// Which columns of a table read are floating-point ones.
std::vector<bool> FloatingColumns(const PostgresRowReader::Table& reading) {
  // One flag per column in the order of reading.columns, which is also the order of the table's
  // fields, so an index into one fits the others.
  std::vector<bool> floating;
  for (const PostgresRowReader::Column& column : reading.columns)
    floating.push_back(column.mapping.form == PostgresTypes::Form::Float);
  return floating;
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values, and bytes of UTF-8 text can be negative as char,
  // hence the cast. In the C locale only ASCII letters change.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The codes are those of pg_constraint. 'a' (NO ACTION) and 'd' (SET DEFAULT) both end in the
// default branch; ReadTable warns of the second.
ForeignActions ActionOf(char code) {
  switch (code) {
    case 'r': return ActionRestrict;
    case 'c': return ActionCascade;
    case 'n': return ActionSetNull;
    default: return ActionNoAction;
  }
}

// MariaDB keeps comments in three-byte UTF-8: a character beyond U+FFFF (an emoji) becomes '?'.
void WarnWideCharacters(const std::string& object, const std::string& comment) {
  // In UTF-8 only the first byte of a four-byte character is 0xF0 or more, and only characters
  // beyond U+FFFF take four bytes: U+1F600 is F0 9F 98 80. One such byte settles it, so an object
  // gets one warning at most.
  for (unsigned char c : comment)
    if (c >= 0xF0) {
      Warnings::Add(object, "its comment holds characters beyond U+FFFF, which MariaDB keeps as '?' in comments");
      return;
    }
}

// A column with what the catalog says of it.
struct ColumnRow {
  // The catalog's attnum, by which indexes name their columns; it is not the index in the list of
  // columns.
  int number = 0;
  std::string name, typeOid, formatted, defaultExpression, identity, generated, comment, sequence;
  // hasDefault is kept apart from the default's text, so that a column without a default is told
  // by the catalog's NULL and not by an empty string.
  bool notNull = false, hasDefault = false;
};

}  // namespace

PostgresSource::PostgresSource(const DatabaseUrl& url, int chunk)
    : url_(url), chunk_(chunk), connection_(std::make_unique<PostgresConnection>(url)) {
  // Checked before any catalog query, because those name catalog columns that older servers do not
  // have.
  if (connection_->ServerVersion() < kOldestServer)
    throw ToolError("PostgreSQL " + url_.Display() + " is older than 11, which qvconvert reads");
  // The transaction has to begin before the export: at REPEATABLE READ its later statements see
  // the snapshot of its first one, so the catalogs, the counts and the exported snapshot agree.
  connection_->Execute(kBegin);
  PostgresResult snapshot = connection_->Query(kExportSnapshot);
  snapshot_ = snapshot.Text(0, 0);
}

PostgresSource::~PostgresSource() = default;

// Sorts the relations of every schema named into tables to copy and things left out; `warn`
// decides whether the latter are reported. A missing schema ends the run. So do two tables whose
// names are equal without regard to case, such as "Orders" and "orders", or one name in two
// schemas, because a MySQL server may not tell them apart.
std::vector<PostgresSource::TableEntry> PostgresSource::ListTables(bool warn) {
  std::vector<TableEntry> tables;
  // Filled anew on each call, since both TableNames and Describe come through here.
  views_.clear();
  for (const std::string& schema : url_.GetSchemas()) {
    if (connection_->Query(kSchemaExists, {schema}).Rows() == 0)
      throw ToolError("no schema \"" + schema + "\" in " + url_.Display());
    PostgresResult list = connection_->Query(kListRelations, {schema});
    for (int r = 0; r < list.Rows(); ++r) {
      const std::string name = list.Text(r, 1);
      const char kind = list.Text(r, 2)[0];
      if (kind == 'v' || kind == 'm') {
        // Remembered even without warnings: Describe uses the list to tell a view that was asked
        // for from a name that does not exist.
        views_.push_back(name);
        if (warn)
          Warnings::Add((kind == 'v' ? "view " : "materialized view ") + name,
                        "PostgreSQL SQL, left out: " + list.Text(r, 4));
      } else if (kind == 'f') {
        if (warn) Warnings::Add("foreign table " + name, "its rows live on another server; left out");
      } else if (list.Flag(r, 3)) {
        // A partition is not listed as a table of its own: its root is read without ONLY, which
        // already gives the partition's rows, so they would arrive twice.
        if (warn) Warnings::Add("partition " + name, "its rows travel with the partitioned table it belongs to");
      } else {
        tables.push_back({schema, name, list.Text(r, 0), kind == 'p'});
      }
    }
  }
  // One MySQL database holds the tables of every schema named.
  for (size_t i = 0; i < tables.size(); ++i)
    for (size_t j = i + 1; j < tables.size(); ++j)
      if (Upper(tables[i].name) == Upper(tables[j].name))
        throw ToolError("tables \"" + tables[i].schema + "." + tables[i].name + "\" and \"" + tables[j].schema + "." +
                        tables[j].name + "\" would share one name in MySQL");
  return tables;
}

// Triggers are reported for the chosen tables only, while sequences and routines belong to no
// table here and are reported for the whole schema.
void PostgresSource::WarnOtherObjects(const std::vector<TableEntry>& chosen) {
  for (const std::string& schema : url_.GetSchemas()) {
    PostgresResult triggers = connection_->Query(kListTriggers, {schema});
    for (int r = 0; r < triggers.Rows(); ++r) {
      const std::string table = triggers.Text(r, 0);
      if (std::none_of(chosen.begin(), chosen.end(), [&](const TableEntry& t) { return t.name == table; })) continue;
      Warnings::Add("trigger " + table + "." + triggers.Text(r, 1), "a PostgreSQL function; left out");
    }
    PostgresResult sequences = connection_->Query(kListSequences, {schema});
    for (int r = 0; r < sequences.Rows(); ++r)
      Warnings::Add("sequence " + sequences.Text(r, 0), "no column owns it; left out");
    PostgresResult routines = connection_->Query(kListRoutines, {schema});
    for (int r = 0; r < routines.Rows(); ++r)
      Warnings::Add("function " + routines.Text(r, 0), "PostgreSQL code; left out");
  }
}

std::vector<std::string> PostgresSource::TableNames() {
  std::vector<std::string> names;
  // Without warnings, because Describe lists the same relations again and reports them then.
  for (const TableEntry& entry : ListTables(false)) names.push_back(entry.name);
  return names;
}

// Chooses the tables, locks them, reads each one and only then links the keys between them. The
// result belongs to database_ and stays valid until the next call replaces it.
CQVDatabaseInfo* PostgresSource::Describe(const std::vector<std::string>& tables) {
  std::vector<TableEntry> all = ListTables();
  std::vector<TableEntry> chosen;
  // No names given means every table.
  if (tables.empty()) {
    chosen = all;
  } else {
    for (const std::string& wanted : tables) {
      // The exact name is tried first, then one that differs in case. The second search cannot be
      // ambiguous, since ListTables refuses two tables whose names differ only in case.
      auto found = std::find_if(all.begin(), all.end(), [&](const TableEntry& t) { return t.name == wanted; });
      if (found == all.end())
        found =
            std::find_if(all.begin(), all.end(), [&](const TableEntry& t) { return Upper(t.name) == Upper(wanted); });
      if (found == all.end()) {
        // A view named is left out with the warning every PostgreSQL view gets.
        if (std::any_of(views_.begin(), views_.end(), [&](const std::string& v) { return Upper(v) == Upper(wanted); }))
          continue;
        throw ToolError("no table \"" + wanted + "\" in " + url_.Display());
      }
      chosen.push_back(*found);
    }
  }
  WarnOtherObjects(chosen);
  // As pg_dump: no one drops or alters a table while its rows are read (writers go on).
  for (const TableEntry& entry : chosen)
    connection_->Execute("LOCK TABLE " + std::string(entry.partitioned ? "" : "ONLY ") +
                         PostgresRowReader::QuoteIdentifier(entry.schema) + "." +
                         PostgresRowReader::QuoteIdentifier(entry.name) + " IN ACCESS SHARE MODE");

  database_ = std::make_unique<CQVDatabaseInfo>();
  database_->SetName(W(url_.GetDatabase()));
  // Each PostgresRowReader keeps a reference to its entry in this map, so no reader may be alive
  // when the description is made again.
  readings_.clear();
  keys_.clear();
  checks_.clear();
  comments_.clear();
  autoIncrements_.clear();
  for (const TableEntry& entry : chosen)
    if (std::unique_ptr<CQVTableInfo> table = ReadTable(entry)) database_->AddTable(std::move(table));
  // Waits for all tables, because a key may reference a table that is read after its own, or its
  // own.
  LinkForeignKeys();

  // Comes after LinkForeignKeys, which gives some keys a new name; the names checked are the ones
  // MySQL will get.
  TargetNames::Refuse(ObjectNameProblems(database_.get(), checks_));
  return database_.get();
}

// Builds one table in an order the steps depend on: catalog columns, then indexes and key columns,
// which influence the types, then the fields, and last what refers to fields by ID. Along the way
// it adds to readings_, keys_, checks_, comments_ and autoIncrements_. Returns null for a table
// that cannot be carried over.
std::unique_ptr<CQVTableInfo> PostgresSource::ReadTable(const TableEntry& entry) {
  const std::string& tableName = entry.name;
  auto table = std::make_unique<CQVTableInfo>();
  table->SetName(W(tableName));
  table->SetSrcName(W(tableName));
  // Schema, name and `only` are set at once, because the query for the longest value below already
  // reads the table through this entry. The columns and the key are added further down.
  PostgresRowReader::Table& reading = readings_[tableName];
  reading.schema = entry.schema;
  reading.name = tableName;
  // A partitioned table holds no rows itself, so ONLY would read nothing from it; a plain table
  // without ONLY would also give the rows of tables that inherit from it.
  reading.only = !entry.partitioned;
  if (const std::string* condition = conditions_.For(tableName)) reading.condition = *condition;

  std::vector<ColumnRow> columns;
  {
    // attgenerated came with PostgreSQL 12. Older servers get an empty string in its place, so the
    // positions of the columns after it stay the same.
    const bool generated = connection_->ServerVersion() >= 120000;
    PostgresResult rows = connection_->Query(Fill(kColumns, generated ? "a.attgenerated" : "''"), {entry.oid});
    for (int r = 0; r < rows.Rows(); ++r) {
      ColumnRow c;
      c.number = static_cast<int>(rows.Int(r, 0));
      c.name = rows.Text(r, 1);
      c.notNull = rows.Flag(r, 2);
      c.typeOid = rows.Text(r, 3);
      c.formatted = rows.Text(r, 4);
      c.hasDefault = !rows.IsNull(r, 5);
      c.defaultExpression = rows.Text(r, 5);
      c.identity = rows.Text(r, 6);
      c.generated = rows.Text(r, 7);
      c.comment = rows.Text(r, 8);
      c.sequence = rows.Text(r, 9);
      columns.push_back(std::move(c));
    }
  }
  if (columns.empty()) {
    // PostgreSQL has tables without columns; MySQL has none.
    Warnings::Add("table " + tableName, "has no columns, which a MySQL table needs; left out");
    // The entry was made above, before the columns were known; it goes again so that ReadingOf
    // finds only tables that were described.
    readings_.erase(tableName);
    return nullptr;
  }
  // Looks a column up by its catalog number. Null means that the number belongs to no ordinary
  // column, such as a system column with a negative number.
  auto columnName = [&](int number) -> const ColumnRow* {
    for (const ColumnRow& c : columns)
      if (c.number == number) return &c;
    return nullptr;
  };

  // Indexes first: a text column in a key gets a type the key holds whole.
  struct Index {
    std::string name;
    bool primary, unique;
    std::vector<std::string> columns;
  };
  std::vector<Index> indexes;
  {
    // indnullsnotdistinct came with PostgreSQL 15; before that a unique index treated NULLs as
    // distinct, so a constant false says the same.
    const bool nullsDistinct = connection_->ServerVersion() >= 150000;
    PostgresResult rows =
        connection_->Query(Fill(kIndexes, nullsDistinct ? "i.indnullsnotdistinct" : "false"), {entry.oid});
    for (int r = 0; r < rows.Rows(); ++r) {
      Index index{rows.Text(r, 0), rows.Flag(r, 1), rows.Flag(r, 2), {}};
      const std::string object = "index " + tableName + "." + index.name;
      const std::string definition = rows.Text(r, 9);
      // Tested before the partial and expression cases, as an exclusion constraint's index may be
      // either of them too and should give one warning.
      if (rows.Flag(r, 10)) {
        Warnings::Add(object, "an exclusion constraint, which MySQL has not; left out: " + definition);
        continue;
      }
      if (rows.Flag(r, 6) || rows.Flag(r, 7)) {
        Warnings::Add(object, std::string(rows.Flag(r, 6) ? "a partial index" : "an expression index") +
                                  ", which MySQL has not; left out: " + definition);
        continue;
      }
      const std::string method = rows.Text(r, 8);
      if (method != "btree" && method != "hash") {
        Warnings::Add(object, "a " + method + " index, which MySQL has not; left out: " + definition);
        continue;
      }
      // With indkey "2 5 7" and two key columns the loop takes the columns numbered 2 and 5; 7 is
      // an INCLUDE column, which takes no part in the order of the index.
      const long keyColumns = rows.Int(r, 3);
      std::istringstream numbers(rows.Text(r, 5));
      int number;
      for (long k = 0; k < keyColumns && numbers >> number; ++k)
        if (const ColumnRow* c = columnName(number)) index.columns.push_back(c->name);
      if (rows.Int(r, 4) > keyColumns)
        Warnings::Add(object, "its INCLUDE columns are left out; the key columns stay indexed");
      if (rows.Flag(r, 11)) Warnings::Add(object, "NULLS NOT DISTINCT: MySQL lets rows share NULL in a unique key");
      // MySQL gives every primary key this name. The warnings above were made with the PostgreSQL
      // name, which is the one the user knows.
      if (index.primary) index.name = "PRIMARY";
      indexes.push_back(std::move(index));
    }
  }
  // Names of all columns that will be in some MySQL index. PostgresTypes::Map gets this as a flag,
  // so the set has to be complete before the first column is mapped.
  std::set<std::string> indexed;
  for (const Index& index : indexes) indexed.insert(index.columns.begin(), index.columns.end());
  {
    // The referencing ends of foreign keys are keys too: MySQL indexes them, so a text column
    // there needs a type an index holds.
    PostgresResult rows = connection_->Query(kForeignKeyColumns, {entry.oid});
    for (int r = 0; r < rows.Rows(); ++r) indexed.insert(rows.Text(r, 0));
  }

  // Checks of the domains of the columns, translated once the columns are known.
  struct DomainCheck {
    std::string column, name, definition;
  };
  // Gathered while the types are resolved, with the column each check applies to, since one domain
  // may serve several columns.
  std::vector<DomainCheck> domainChecks;
  std::set<std::string> names;
  for (const ColumnRow& c : columns) names.insert(c.name);

  int autoIncrements = 0;
  for (const ColumnRow& c : columns) {
    const std::string object = "column " + tableName + "." + c.name;
    // The type, through its domains down to the base type.
    PostgresTypes::Type type;
    bool domainNotNull = false;
    // Each round that finds a domain replaces the type by the one beneath it. For a domain over a
    // domain over varchar(20) the third round finds the base type, and `formatted` is then
    // "character varying(20)". The limit on the depth makes the walk end in any case.
    std::string oid = c.typeOid;
    std::string formatted = c.formatted;
    for (int depth = 0;; ++depth) {
      PostgresResult t = connection_->Query(kType, {oid});
      if (t.Rows() != 1 || depth > 32)
        throw ToolError("PostgreSQL column \"" + c.name + "\" has a type that cannot be read");
      if (t.Text(0, 0) == "d") {
        // NOT NULL on any domain along the way binds the column, so the flag is kept from round to
        // round, as are the checks of every level.
        domainNotNull = domainNotNull || t.Flag(0, 6);
        PostgresResult checks = connection_->Query(kDomainChecks, {oid});
        for (int k = 0; k < checks.Rows(); ++k) domainChecks.push_back({c.name, checks.Text(k, 0), checks.Text(k, 1)});
        oid = t.Text(0, 4);
        formatted = t.Text(0, 7);
        continue;
      }
      type.kind = t.Text(0, 0)[0];
      type.name = t.Text(0, 1);
      type.schema = t.Text(0, 2);
      type.category = t.Text(0, 3)[0];
      type.formatted = formatted;
      break;
    }
    if (type.kind == 'e') {
      // By now oid is that of the base type, so a domain over an enum finds its labels too. They
      // come in the enum's own order, which matters because MySQL sorts an ENUM by the position of
      // its labels.
      PostgresResult labels = connection_->Query(kEnumLabels, {oid});
      for (int k = 0; k < labels.Rows(); ++k) type.labels.push_back(labels.Text(k, 0));
    }
    // Stays 0 for a column outside all keys and for other types. Measuring reads the whole table,
    // so it is done only where the length can decide the type.
    long longest = 0;
    const bool isIndexed = indexed.count(c.name) > 0;
    if (isIndexed && (type.name == "text" || type.name == "varchar" || type.name == "bpchar" || type.name == "bytea")) {
      // length counts characters for text and bytes for bytea. The table's condition is not
      // applied, so the result covers every row.
      PostgresResult m = connection_->Query("SELECT max(length(" + PostgresRowReader::QuoteIdentifier(c.name) +
                                            ")) FROM " + PostgresRowReader::TableName(reading));
      longest = m.Rows() ? static_cast<long>(m.Int(0, 0)) : 0;
    }
    PostgresTypes::Mapping mapping = PostgresTypes::Map(type, isIndexed, longest);
    if (!mapping.warning.empty()) Warnings::Add(object, mapping.warning);

    auto field = std::make_unique<CQVPostgresFieldInfo>();
    field->SetName(W(c.name));
    field->SetSrcName(W(c.name));
    field->SetSrcTypeString(W(c.formatted));
    field->SetSQLType(mapping.generic);
    field->SetSQLLength(mapping.genericLength);
    // PostgreSQL allows a negative numeric scale; the generic description gets 0 for it, while the
    // MySQL choice is passed on as it is.
    field->SetSQLScale(mapping.choice.scale > 0 ? mapping.choice.scale : 0);
    field->SetValueKind(mapping.kind);
    field->SetMySQLChoice(mapping.choice);
    field->SetGrade(mapping.grade);
    field->SetNULLable(c.notNull || domainNotNull ? 0 : 1);
    if (!mapping.warning.empty()) field->SetWarned(true);
    if (!c.comment.empty()) {
      WarnWideCharacters(object, c.comment);
      // Stored under the source's names; GetComments puts in the names that are valid when it is
      // called.
      comments_.push_back({W(tableName), W(c.name), W(c.comment)});
    }
    // 's' is a stored generated column. The catalog keeps its expression where a default would be,
    // which is why the branch for defaults below leaves such columns out.
    if (c.generated == "s")
      Warnings::Add(object,
                    "a generated column: its values are copied, its expression (" + c.defaultExpression + ") is not");

    // Serial and identity columns number their rows: AUTO_INCREMENT, from the sequence's next value.
    const bool numbered = !c.sequence.empty() && (!c.identity.empty() || c.defaultExpression.rfind("nextval(", 0) == 0);
    // MySQL allows one AUTO_INCREMENT column per table, so the first integer one wins; any later
    // numbered column falls to the next branch and gets a warning.
    if (numbered && mapping.form == PostgresTypes::Form::Integer && autoIncrements == 0) {
      ++autoIncrements;
      field->SetAutoIncrement(1);
      if (c.identity == "a")
        Warnings::Add(object,
                      "GENERATED ALWAYS AS IDENTITY becomes AUTO_INCREMENT, which also takes the values a "
                      "statement gives");
      PostgresResult s = connection_->Query(kSequenceNext, {c.sequence});
      if (s.Rows() == 1) {
        const long long increment = s.Int(0, 1);
        // The sequence holds the last value given. With last value 40 and increment 5 the next is
        // 45; a sequence never used that starts at 100 gives 100. A next value of 1 is not
        // recorded, because AUTO_INCREMENT begins there by itself.
        const long long next = s.IsNull(0, 0) ? s.Int(0, 2) : s.Int(0, 0) + increment;
        if (increment < 0)
          Warnings::Add(object, "its sequence counts down; MySQL's AUTO_INCREMENT counts up from the highest value");
        else if (next > 1)
          autoIncrements_.push_back({W(tableName), static_cast<unsigned long long>(next)});
      }
    } else if (numbered) {
      Warnings::Add(object,
                    "numbered by a sequence, which MySQL's AUTO_INCREMENT gives one integer column of a "
                    "table only; its sequence is left out");
    } else if (c.hasDefault && c.generated != "s") {
      std::optional<std::string> text;
      // An explicit default of NULL, such as NULL::character varying, says the same as no default
      // and is dropped without a warning.
      if (Upper(c.defaultExpression).rfind("NULL", 0) != 0) {
        text = PostgresTypes::DefaultText(c.defaultExpression, mapping);
        // MySQL takes no literal default for TEXT and JSON columns, so even a default that could
        // be translated is left out for these types, as it is for binary ones.
        if (!text || mapping.kind == DataTypeBinary || mapping.choice.type == u"LONGTEXT" ||
            mapping.choice.type == u"JSON") {
          Warnings::Add(object, "default " + c.defaultExpression + " has no MySQL form here; left out");
          text.reset();
        }
      }
      if (text) field->SetDefault(W(*text), std::u16string());
    }
    table->AddField(std::move(field));
    // Added in step with the field above: column i of the reading and field i of the table are the
    // same column, and WarnOfValues counts on it.
    reading.columns.push_back({c.name, mapping});
  }

  // By exact name: PostgreSQL may hold columns whose names differ only in case.
  auto columnField = [&](const std::string& name) -> CQVFieldInfo* {
    for (int i = 0; i < table->GetFieldCount(); ++i)
      if (table->GetField(i)->GetSrcName() == W(name)) return table->GetField(i);
    return nullptr;
  };
  // An empty ID stands for a column that was not found; LinkForeignKeys takes that as an error.
  auto columnId = [&](const std::string& name) -> std::u16string {
    CQVFieldInfo* field = columnField(name);
    return field ? field->GetID() : std::u16string();
  };
  // MySQL keeps an auto-increment column first in a key.
  for (int i = 0; i < table->GetFieldCount(); ++i) {
    CQVFieldInfo* field = table->GetField(i);
    if (!field->GetAutoIncrement()) continue;
    const std::string name = U8(field->GetName());
    // Only the first column of an index counts: a key on (tenant, id) does not serve an
    // AUTO_INCREMENT column id, which then gets an index of its own.
    if (std::none_of(indexes.begin(), indexes.end(),
                     [&](const Index& x) { return !x.columns.empty() && x.columns[0] == name; })) {
      Warnings::Add("column " + tableName + "." + name,
                    "gets an index of its own: MySQL keeps an AUTO_INCREMENT column in a key");
      // Has to happen before the loop below, which makes the table's indexes from this list. The
      // index is not unique, so it is passed over as an order for the rows.
      indexes.push_back({name, false, false, {name}});
    }
  }
  for (const Index& index : indexes) {
    auto made = std::make_unique<CQVPostgresIndexInfo>();
    made->SetName(W(index.name));
    made->SetSrcName(W(index.name));
    made->SetPrimaryKey(index.primary);
    made->SetUnique(index.unique || index.primary);
    for (const std::string& n : index.columns) {
      auto* item = new CQVIndexFieldInfo(columnId(n));
      item->SetFieldName(W(n));
      made->AddIndexField(item);
    }
    table->AddIndex(std::move(made));
  }
  // The rows come in the order of the primary key, else of a unique key without NULLs.
  for (const Index& index : indexes) {
    // The list begins with the primary key, if there is one, so that is taken before any unique
    // index. Partial unique indexes were left out above and cannot be chosen by mistake.
    if (!index.unique && !index.primary) continue;
    bool notNull = true;
    for (const std::string& n : index.columns) {
      // Asks the field and not the catalog column, so NOT NULL that comes from a domain counts as
      // well. A unique index with a nullable column may hold several rows with NULL there and
      // gives no definite order.
      CQVFieldInfo* field = columnField(n);
      notNull = notNull && field && !field->GetNULLable();
    }
    if (notNull && !index.columns.empty()) {
      reading.key = index.columns;
      break;
    }
  }

  {
    PostgresResult rows = connection_->Query(kForeignKeys, {entry.oid});
    for (int r = 0; r < rows.Rows(); ++r) {
      const std::string name = rows.Text(r, 0);
      // Each row is one column pair of a key. A new key begins where the table or the name differs
      // from the last pending key; the rows after it only add their pairs.
      if (keys_.empty() || keys_.back().table != tableName || keys_.back().name != name) {
        const std::string object = "foreign key " + tableName + "." + name;
        const char onUpdate = rows.Text(r, 3)[0], onDelete = rows.Text(r, 4)[0];
        // The rows of one key follow each other, so the inner loop stops at the last row of this
        // key and the outer loop goes on with the next. Without it each further column of the key
        // would be taken for a new one.
        if (!rows.Flag(r, 6)) {
          Warnings::Add(object, "NOT VALID: rows may break it; left out");
          while (r + 1 < rows.Rows() && rows.Text(r + 1, 0) == name) ++r;
          continue;
        }
        if (onUpdate == 'd' || onDelete == 'd')
          Warnings::Add(object, "SET DEFAULT, which InnoDB refuses, becomes NO ACTION");
        if (rows.Text(r, 5) == "f") Warnings::Add(object, "MATCH FULL: MySQL matches as MATCH SIMPLE");
        // The referenced schema is kept only here, as the key in the description holds just the
        // table's name; LinkForeignKeys needs both.
        keys_.push_back({tableName, name, rows.Text(r, 1), rows.Text(r, 2), {}, {}});
        auto key = std::make_unique<CQVPostgresForeignKeyInfo>();
        key->SetName(W(name));
        key->SetSrcName(W(name));
        key->SetReferencedTableName(W(rows.Text(r, 2)));
        key->SetActionUpdate(ActionOf(onUpdate));
        key->SetActionDelete(ActionOf(onDelete));
        table->AddForeignKey(std::move(key));
      }
      // The key in keys_ and the one in the table are added together, so the last of each is the
      // key this row belongs to.
      CQVForeignKeyInfo* key = table->GetForeignKey(table->GetForeignKeyCount() - 1);
      auto* pair = new CQVForeignKeyFieldInfo();
      pair->SetFieldName(W(rows.Text(r, 7)));
      pair->SetFieldID(columnId(rows.Text(r, 7)));
      pair->SetReferencedFieldName(W(rows.Text(r, 8)));
      key->AddForeignKeyField(pair);
      keys_.back().columns.push_back(rows.Text(r, 7));
      keys_.back().referencedColumns.push_back(rows.Text(r, 8));
    }
  }

  {
    PostgresResult rows = connection_->Query(kChecks, {entry.oid});
    for (int r = 0; r < rows.Rows(); ++r) {
      const std::string name = rows.Text(r, 0), definition = rows.Text(r, 1);
      if (definition.rfind("EXCLUDE", 0) == 0) continue;  // warned with its index
      // Only tried out here, so that a check with no MySQL form is reported now. The PostgreSQL
      // text is stored, and GetChecks translates it again with the names of that moment.
      if (PostgresTypes::TranslateCheck(definition, names))
        checks_.push_back({tableName, name, definition, ""});
      else
        Warnings::Add("check " + tableName + "." + name, "not in words MySQL reads the same; left out: " + definition);
    }
    for (const DomainCheck& check : domainChecks) {
      // The column is added because one domain's check may apply to several columns: "positive" on
      // column qty becomes "positive_qty".
      std::string name = check.name + "_" + check.column;
      if (name.size() > kLongestName) {
        // Steps back while the first byte to be cut off is a continuation byte, so no character is
        // split: if a two-byte character takes bytes 63 and 64, the cut moves from 64 to 63.
        size_t cut = kLongestName;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut);
      }
      // A domain's check speaks of VALUE and not of a column, so the column's name goes along.
      if (PostgresTypes::TranslateCheck(check.definition, names, check.column))
        checks_.push_back({tableName, name, check.definition, check.column});
      else
        Warnings::Add("check " + tableName + "." + check.column + " (domain " + check.name + ")",
                      "not in words MySQL reads the same; left out: " + check.definition);
    }
  }

  PostgresResult comment = connection_->Query(kTableComment, {entry.oid});
  if (comment.Rows() == 1 && !comment.IsNull(0, 0)) {
    WarnWideCharacters("table " + tableName, comment.Text(0, 0));
    // An empty column name marks the comment of the table itself.
    comments_.push_back({W(tableName), u"", W(comment.Text(0, 0))});
  }
  return table;
}

namespace {

// PostgreSQL lets the ends of a foreign key differ in type where InnoDB does not:
// - an integer column may reference one of another width (int to bigint), which InnoDB refuses:
//   both ends take the wider type, which holds every value of either;
// - a varchar may reference a char(n): MySQL's CHAR keeps its values padded in the index, so
//   under the NO PAD collation 'ab' finds no 'ab' there and the key's check fails. Values of
//   char(n) arrive without their trailing blanks, so that end becomes a VARCHAR of the same
//   length, which holds them as they are.
void MatchKeyEnds(CQVPostgresFieldInfo* child, CQVPostgresFieldInfo* parent) {
  // The caller passes the results of dynamic_cast, which are null for fields of another class;
  // such a pair is left as it is.
  if (!child || !parent) return;
  static const std::u16string kWidths[] = {u"TINYINT", u"SMALLINT", u"MEDIUMINT", u"INT", u"BIGINT"};
  const auto width = [](const CQVPostgresFieldInfo* c) {
    for (int i = 0; i < 5; ++i)
      if (c->GetMySQLChoice().type == kWidths[i]) return i;
    return -1;
  };
  // The position in kWidths gives the order of width, and -1 means no integer type. For SMALLINT
  // (1) referencing BIGINT (4) the child is the narrower one and becomes BIGINT.
  const int a = width(child), b = width(parent);
  if (a >= 0 && b >= 0 && a != b) {
    CQVPostgresFieldInfo* narrower = a < b ? child : parent;
    auto choice = narrower->GetMySQLChoice();
    choice.type = kWidths[std::max(a, b)];
    narrower->SetMySQLChoice(choice);
    return;
  }
  const std::u16string &c = child->GetMySQLChoice().type, &r = parent->GetMySQLChoice().type;
  if ((c == u"CHAR" && r == u"VARCHAR") || (c == u"VARCHAR" && r == u"CHAR")) {
    CQVPostgresFieldInfo* padded = c == u"CHAR" ? child : parent;
    // Copied, changed and set again, so that the length and everything else of the choice stays.
    auto choice = padded->GetMySQLChoice();
    choice.type = u"VARCHAR";
    padded->SetMySQLChoice(choice);
  }
}

}  // namespace

// Replaces the names in the foreign keys by IDs, drops keys whose table is not copied, gives
// clashing keys a new name and lines up the types of both ends.
void PostgresSource::LinkForeignKeys() {
  // Referenced tables and columns by ID, now that every table is there. A key to a table left
  // out of the transfer is left out too. InnoDB names foreign keys once per database, where
  // PostgreSQL names them per table: a name taken already gets its table's name in front.
  std::set<std::string> used;
  for (int t = 0; t < database_->GetTableCount(); ++t) {
    CQVTableInfo* table = database_->GetTable(t);
    // Runs backwards because RemoveForeignKey may take out key k: the keys still to be visited
    // have lower numbers and do not move.
    for (int k = table->GetForeignKeyCount() - 1; k >= 0; --k) {
      CQVForeignKeyInfo* key = table->GetForeignKey(k);
      CQVTableInfo* referenced = database_->GetTableByName(key->GetReferencedTableName());
      // Looked up by the key's present name, so this has to come before the renaming below.
      const PendingKey* pending = nullptr;
      for (const PendingKey& p : keys_)
        if (W(p.table) == table->GetName() && W(p.name) == key->GetName()) pending = &p;
      // The description finds tables by name alone. If a key references archive.customers while
      // public.customers is the one copied, the name matches but the schema does not, and the key
      // must not be tied to the wrong table.
      const bool sameSchema =
          referenced && pending && readings_[U8(referenced->GetName())].schema == pending->referencedSchema;
      if (!referenced || !sameSchema) {
        Warnings::Add("foreign key " + U8(table->GetName()) + "." + U8(key->GetName()),
                      "references table \"" + U8(key->GetReferencedTableName()) + "\", which is not copied; left out");
        table->RemoveForeignKey(k);
        continue;
      }
      key->SetReferencedTableID(referenced->GetID());
      // Compared in upper case, as names that differ only in case count as taken. The first key to
      // claim a name keeps it.
      if (!used.insert(Upper(U8(key->GetName()))).second) {
        // A second "fk_user" on the table orders becomes "orders_fk_user"; if that is taken too,
        // "orders_fk_user_2", and so on.
        std::string name = U8(table->GetName()) + "_" + U8(key->GetName());
        for (int n = 2; used.count(Upper(name)); ++n)
          name = U8(table->GetName()) + "_" + U8(key->GetName()) + "_" + std::to_string(n);
        if (name.size() > kLongestName) {
          size_t cut = kLongestName;
          while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
          name = name.substr(0, cut);
        }
        used.insert(Upper(name));
        Warnings::Add(
            "foreign key " + U8(table->GetName()) + "." + U8(key->GetName()),
            "its name is taken by a key of another table, as MySQL names keys once per database; becomes " + name);
        // Only the target's name changes; the source name set in ReadTable stays.
        key->SetName(W(name));
      }
      for (int p = 0; p < key->GetForeignKeyFieldCount(); ++p) {
        CQVForeignKeyFieldInfo* pair = key->GetForeignKeyField(p);
        CQVSourceFildInfo* column = nullptr;
        for (int i = 0; i < referenced->GetFieldCount() && !column; ++i)
          if (referenced->GetField(i)->GetSrcName() == pair->GetReferencedFieldName()) column = referenced->GetField(i);
        // Both ends must exist: the referenced column is searched here by its exact source name,
        // and the referencing one got its ID in ReadTable.
        if (!column || pair->GetFieldID().empty())
          throw ToolError("foreign key \"" + U8(key->GetName()) + "\" names a column that does not exist");
        pair->SetReferencedFieldID(column->GetID());
        MatchKeyEnds(dynamic_cast<CQVPostgresFieldInfo*>(table->GetFieldByID(pair->GetFieldID())),
                     dynamic_cast<CQVPostgresFieldInfo*>(column));
      }
    }
  }
}

// Searches by source name, as readings_ is keyed by it and the table may have another name by now;
// the present name serves only where no source name is set.
const PostgresRowReader::Table& PostgresSource::ReadingOf(CQVTableInfo* table) const {
  auto found = readings_.find(U8(table->GetSrcName().empty() ? table->GetName() : table->GetSrcName()));
  if (found == readings_.end()) throw ToolError("table \"" + U8(table->GetName()) + "\" was not described");
  return found->second;
}

// Counts with the same ONLY and the same condition as the readers, and in the same snapshot, so
// the number fits the rows they deliver.
long PostgresSource::CountRows(CQVTableInfo* table) {
  const PostgresRowReader::Table& reading = ReadingOf(table);
  PostgresResult count = connection_->Query("SELECT count(*) FROM " + PostgresRowReader::TableName(reading) +
                                            (reading.condition.empty() ? "" : " WHERE (" + reading.condition + ")"));
  return static_cast<long>(count.Int(0, 0));
}

// Reads a table with several readers over ranges of its key where a plan allows it, else with one
// over the whole table. Either way the rows pass through a prefetching reader and then through the
// one that reports negative zeros at the end.
std::unique_ptr<RowReader> PostgresSource::OpenRows(CQVTableInfo* table) {
  // Called on the transfer's worker threads: everything here uses connections of its own.
  const PostgresRowReader::Table& reading = ReadingOf(table);
  // One set of counts for the whole table, shared by all its readers, which hold plain pointers to
  // it.
  auto zeros = std::make_shared<NegativeZeros>(table, FloatingColumns(reading));
  auto first = std::make_unique<PostgresRowReader>(url_, snapshot_, reading, chunk_, kBatchBytes);
  first->SetNegativeZeros(zeros.get());
  // Planned over the first reader's own connection: connection_ must not be used here, as other
  // threads may be opening tables at the same time.
  PostgresKeyRanges::Plan plan = PostgresKeyRanges::Make(first->Connection(), reading, chunk_);
  std::unique_ptr<RowReader> rows;
  // Bounds lie between ranges, so n of them make n + 1 ranges. With one bound there are two
  // ranges, and two readers are made instead of kRangeReaders.
  if (!plan.bounds.empty()) {
    std::vector<std::unique_ptr<PostgresRowReader>> readers;
    readers.push_back(std::move(first));
    // A server that refuses more connections (its max_connections, a user's limit) gets fewer readers.
    while (readers.size() < std::min(kRangeReaders, plan.bounds.size() + 1)) {
      // The first reader is already connected, so a refusal here leaves at least one; the ranges
      // are then shared among the readers there are.
      try {
        readers.push_back(std::make_unique<PostgresRowReader>(url_, snapshot_, reading, plan.rows, kBatchBytes));
        readers.back()->SetNegativeZeros(zeros.get());
      } catch (const ToolError&) {
        break;
      }
    }
    rows = std::make_unique<PrefetchRowReader>(
        std::make_unique<PostgresKeyRanges>(std::move(readers), std::move(plan.bounds)),
        static_cast<size_t>(plan.rows));
  } else {
    // The single reader is opened here, without bounds, for all rows; the range readers are handed
    // over unopened.
    first->Open();
    rows = std::make_unique<PrefetchRowReader>(std::move(first), static_cast<size_t>(chunk_));
  }
  // The readers are gone before the counts they write.
  return NegativeZeros::WarnAtEnd(std::move(rows), std::move(zeros));
}

// Counts the negative zeros without a transfer: one query per table with floating-point columns,
// under the same condition as the rows. Before Describe there is nothing to count.
void PostgresSource::WarnOfValues() {
  if (!database_) return;
  for (int t = 0; t < database_->GetTableCount(); ++t) {
    CQVTableInfo* table = database_->GetTable(t);
    const PostgresRowReader::Table& reading = ReadingOf(table);
    const std::vector<bool> floating = FloatingColumns(reading);
    std::string counts;
    std::vector<size_t> columns;
    for (size_t c = 0; c < floating.size(); ++c) {
      if (!floating[c]) continue;
      const std::string column = PostgresRowReader::QuoteIdentifier(reading.columns[c].name);
      // Filled twice, once for each place. A column x gives count(*) FILTER (WHERE "x" = 0 AND
      // "x"::text = '-0').
      counts += (counts.empty() ? "" : ", ") + Fill(Fill(kCountNegativeZeros, column), column);
      // Maps the results back to columns: if only the second and third column of a table are
      // floating-point, the list is {1, 2}, and result 0 belongs to column 1.
      columns.push_back(c);
    }
    if (columns.empty()) continue;
    std::string statement = "SELECT " + counts + " FROM " + PostgresRowReader::TableName(reading);
    if (!reading.condition.empty()) statement += " WHERE (" + reading.condition + ")";
    PostgresResult result = connection_->Query(statement);
    if (result.Rows() != 1) continue;
    for (size_t i = 0; i < columns.size(); ++i) {
      const long long rows = result.Int(0, static_cast<int>(i));
      if (rows > 0)
        NegativeZeros::WarnColumn(table->GetName(), table->GetField(static_cast<int>(columns[i]))->GetName(), rows);
    }
  }
}

// Null before Describe, and for a table the description does not hold; the getters skip what
// belongs to it.
CQVTableInfo* PostgresSource::TableBySourceName(const std::u16string& name) const {
  if (!database_) return nullptr;
  for (int t = 0; t < database_->GetTableCount(); ++t)
    if (database_->GetTable(t)->GetSrcName() == name) return database_->GetTable(t);
  return nullptr;
}

// Translates the stored checks on each call, so that a table or column renamed since Describe
// appears in the condition under its new name.
std::vector<Source::Check> PostgresSource::GetChecks() {
  std::vector<Check> checks;
  for (const PendingCheck& pending : checks_) {
    CQVTableInfo* table = TableBySourceName(W(pending.table));
    if (!table) continue;
    // The columns under the names the description gives them now.
    std::map<std::string, std::string> names;
    for (int i = 0; i < table->GetFieldCount(); ++i)
      names[U8(table->GetField(i)->GetSrcName())] = U8(table->GetField(i)->GetName());
    if (std::optional<std::u16string> condition =
            PostgresTypes::TranslateCheck(pending.definition, names, pending.column))
      checks.push_back({table->GetName(), W(pending.name), *condition});
  }
  return checks;
}

std::vector<Source::Comment> PostgresSource::GetComments() {
  std::vector<Comment> comments;
  for (const Comment& comment : comments_) {
    CQVTableInfo* table = TableBySourceName(comment.table);
    if (!table) continue;
    std::u16string column;
    // Does not run for a table's comment, whose column is empty, and ends as soon as the column is
    // found.
    for (int i = 0; i < table->GetFieldCount() && !comment.column.empty() && column.empty(); ++i)
      if (table->GetField(i)->GetSrcName() == comment.column) column = table->GetField(i)->GetName();
    // A comment on a column the description no longer holds is dropped, so that it is not mistaken
    // for the table's own.
    if (!comment.column.empty() && column.empty()) continue;
    comments.push_back({table->GetName(), column, comment.text});
  }
  return comments;
}

// The next values were worked out in ReadTable; only the table's name is brought up to date here.
std::vector<Source::AutoIncrement> PostgresSource::GetAutoIncrements() {
  std::vector<AutoIncrement> values;
  for (const AutoIncrement& value : autoIncrements_)
    if (CQVTableInfo* table = TableBySourceName(value.table)) values.push_back({table->GetName(), value.next});
  return values;
}

// Goes through all names before it returns, so the user learns of every problem in one run.
// Primary keys are passed over, as MySQL names them itself.
std::vector<std::string> PostgresSource::ObjectNameProblems(CQVDatabaseInfo* database,
                                                            const std::vector<PendingCheck>& checks) {
  std::vector<std::string> problems;
  auto check = [&](const std::string& object, const std::u16string& name) {
    if (std::string why = TargetNames::Problem(U8(name)); !why.empty()) {
      Warnings::Add(object, why);
      problems.push_back(object + ": " + why);
    }
  };
  for (int t = 0; t < database->GetTableCount(); ++t) {
    CQVTableInfo* table = database->GetTable(t);
    const std::string name = U8(table->GetName());
    for (int i = 0; i < table->GetIndexCount(); ++i)
      if (!table->GetIndex(i)->GetPrimaryKey())
        check("index " + name + "." + U8(table->GetIndex(i)->GetName()), table->GetIndex(i)->GetName());
    for (int i = 0; i < table->GetForeignKeyCount(); ++i)
      check("foreign key " + name + "." + U8(table->GetForeignKey(i)->GetName()), table->GetForeignKey(i)->GetName());
  }
  for (const PendingCheck& c : checks) check("check " + c.table + "." + c.name, W(c.name));
  return problems;
}
