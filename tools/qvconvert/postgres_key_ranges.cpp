/*
 * Decides whether a table is worth reading in key ranges and opens those ranges on the readers.
 * Make returns early, with no bounds and so a single read, whenever a condition for splitting
 * fails; Open turns a part number into the pair of bounds around it.
 */
#include "tools/qvconvert/postgres_key_ranges.h"

#include "base/text.h"
#include "tools/qvconvert/key_range_parts.h"

namespace {

// reltuples is -1 for a table never analyzed on newer servers; greatest makes that 0 rows, which
// means one read.
constexpr char kEstimate[] =
    "SELECT greatest(c.reltuples, 0)::bigint, pg_table_size(c.oid) FROM pg_class c "
    "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = $2";

}  // namespace

PostgresKeyRanges::Plan PostgresKeyRanges::Make(PostgresConnection& connection, const PostgresRowReader::Table& table,
                                                int chunk) {
  Plan plan;
  plan.rows = chunk;
  if (table.key.size() != 1) return plan;
  const PostgresRowReader::Column* key = nullptr;
  for (const PostgresRowReader::Column& column : table.columns)
    if (column.name == table.key[0]) key = &column;
  if (!key || key->mapping.form != PostgresTypes::Form::Integer) return plan;
  PostgresResult estimate = connection.Query(kEstimate, {table.schema, table.name});
  if (estimate.Rows() != 1) return plan;
  const long long rows = estimate.Int(0, 0), bytes = estimate.Int(0, 1);
  plan.rows = KeyRangeRows(chunk, rows, bytes);
  // Splitting needs at least two ranges' worth of rows: at 50000 rows a range, 99999 rows stay one
  // read.
  if (rows < 2LL * plan.rows) return plan;
  const std::string name = PostgresRowReader::QuoteIdentifier(key->name);
  PostgresResult range = connection.Query("SELECT min(" + name + ")::text, max(" + name + ")::text FROM " +
                                          PostgresRowReader::QuoteIdentifier(table.schema) + "." +
                                          PostgresRowReader::QuoteIdentifier(table.name));
  // min() gives one row even for an empty table, with NULL in it.
  if (range.Rows() != 1 || range.IsNull(0, 0)) return plan;
  for (const std::u16string& bound :
       KeyRangeBounds(qv::Utf8ToUtf16(range.Text(0, 0)), qv::Utf8ToUtf16(range.Text(0, 1)), rows, plan.rows))
    plan.bounds.push_back(qv::Utf16ToUtf8(bound));
  return plan;
}

PostgresKeyRanges::PostgresKeyRanges(std::vector<std::unique_ptr<PostgresRowReader>> readers,
                                     std::vector<std::string> bounds)
    : readers_(std::move(readers)), bounds_(std::move(bounds)) {}

RowReader& PostgresKeyRanges::Open(size_t reader, size_t part) {
  PostgresRowReader& r = *readers_[reader];
  // With bounds 100 and 200, part 0 reads keys below 100, part 1 those from 100 to 199, part 2 the
  // rest.
  const std::optional<std::string> from = part == 0 ? std::nullopt : std::optional<std::string>(bounds_[part - 1]);
  const std::optional<std::string> below =
      part < bounds_.size() ? std::optional<std::string>(bounds_[part]) : std::nullopt;
  r.Open(from, below);
  return r;
}
