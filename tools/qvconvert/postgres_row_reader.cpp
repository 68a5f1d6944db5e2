/*
 * Reads a PostgreSQL table through a cursor in a read-only transaction that has taken over an
 * exported snapshot, so that several readers see the same state of the data. The constructor
 * connects and sets the snapshot, Open declares the cursor for the whole table or one key range,
 * and Next hands out rows from the current batch and fetches another when it is used up. Open has
 * to come before Next, since the FETCH needs its cursor. The row and byte counts run on from one
 * Open to the next.
 */
#include "tools/qvconvert/postgres_row_reader.h"

#include <algorithm>
#include <cctype>

#include "tools/qvconvert/tool_error.h"

namespace {

constexpr char kBegin[] = "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";
constexpr char kSetSnapshot[] = "SET TRANSACTION SNAPSHOT '%s'";
constexpr char kDeclare[] = "DECLARE qv_rows NO SCROLL CURSOR FOR ";
constexpr char kFetch[] = "FETCH FORWARD %s FROM qv_rows";

// A snapshot name as pg_export_snapshot() makes it: hexadecimal digits and hyphens. It goes
// into SET TRANSACTION SNAPSHOT as a literal, which takes no parameter.
bool IsSnapshotName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

// Replaces the first %s only and does not look into the inserted value, so a %s within a column
// name stays as it is.
std::string Fill(const std::string& pattern, const std::string& value) {
  const size_t at = pattern.find("%s");
  return at == std::string::npos ? pattern : pattern.substr(0, at) + value + pattern.substr(at + 2);
}

}  // namespace

std::string PostgresRowReader::QuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    // A double quote in the name is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string PostgresRowReader::TableName(const Table& table) {
  return std::string(table.only ? "ONLY " : "") + QuoteIdentifier(table.schema) + "." + QuoteIdentifier(table.name);
}

std::string PostgresRowReader::SelectStatement(const Table& table, const std::optional<std::string>& from,
                                               const std::optional<std::string>& below) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += Fill(table.columns[i].mapping.select, QuoteIdentifier(table.columns[i].name));
  }
  sql += " FROM " + TableName(table);
  // The parentheses keep an OR in the condition together when the key range is joined to it with
  // AND.
  if (!table.condition.empty()) sql += " WHERE (" + table.condition + ")";
  if ((from || below) && !table.key.empty()) {
    // The bounds are integers the server gave; anything else would change the statement.
    for (const std::optional<std::string>& bound : {from, below})
      if (bound && (bound->empty() || bound->find_first_not_of("-0123456789") != std::string::npos))
        throw ToolError("a key range bound that is no integer");
    // Ranges use the first key column, lower bound included and upper one excluded, so
    // neighbouring ranges neither overlap nor leave a gap: from 100 below 200 gives "id" >= 100
    // AND "id" < 200.
    const std::string key = QuoteIdentifier(table.key[0]);
    sql += table.condition.empty() ? " WHERE " : " AND ";
    if (from) sql += key + " >= " + *from;
    if (from && below) sql += " AND ";
    if (below) sql += key + " < " + *below;
  }
  for (size_t k = 0; k < table.key.size(); ++k) sql += (k ? ", " : " ORDER BY ") + QuoteIdentifier(table.key[k]);
  return sql;
}

PostgresRowReader::PostgresRowReader(const DatabaseUrl& url, const std::string& snapshot, const Table& table,
                                     int maxRows, long long batchBytes)
    : table_(table),
      connection_(std::make_unique<PostgresConnection>(url)),
      maxRows_(std::max(1, maxRows)),
      batchBytes_(std::max(1LL, batchBytes)) {
  if (!IsSnapshotName(snapshot)) throw ToolError("PostgreSQL gave a snapshot name that is not one");
  connection_->Execute(kBegin);
  // The server accepts a snapshot only at REPEATABLE READ or stricter and before the transaction's
  // first query, so nothing may run between BEGIN and this.
  connection_->Execute(Fill(kSetSnapshot, snapshot));
  fetchRows_ = std::min(fetchRows_, maxRows_);
}

void PostgresRowReader::Open(const std::optional<std::string>& from, const std::optional<std::string>& below) {
  // The cursor's name is fixed, so the former one must be closed before DECLARE can use it again;
  // the transaction and its snapshot stay.
  if (open_) connection_->Execute("CLOSE qv_rows");
  batch_.reset();
  connection_->Execute(kDeclare + SelectStatement(table_, from, below));
  open_ = true;
  done_ = false;
}

// Closing the connection ends the transaction and its cursor; a read-only one has nothing to
// commit.
PostgresRowReader::~PostgresRowReader() = default;

// Names a row for an error message by its number and key, such as: row 3 (id) = (7). Needs the
// batch that holds the row.
std::string PostgresRowReader::RowText(int row) const {
  if (table_.key.empty()) return "row " + std::to_string(rowNumber_);
  std::string names, values;
  for (const std::string& key : table_.key) {
    for (size_t c = 0; c < table_.columns.size(); ++c)
      if (table_.columns[c].name == key) {
        names += (names.empty() ? "" : ", ") + key;
        values +=
            (values.empty() ? "" : ", ") +
            (batch_->IsNull(row, static_cast<int>(c)) ? std::string("NULL") : batch_->Text(row, static_cast<int>(c)));
      }
  }
  return "row " + std::to_string(rowNumber_) + " (" + names + ") = (" + values + ")";
}

bool PostgresRowReader::Next(std::vector<CQVVariant>& row) {
  if (done_) return false;
  if (!batch_ || position_ >= batch_->Rows()) {
    // The average size of the rows so far sets the next fetch: 1048576 batch bytes at 4096 a row
    // give 256 rows, held between 1 and maxRows_. Rows of nothing but NULLs count as one byte,
    // which avoids a division by zero.
    if (rowNumber_ > 0) {
      const long long perRow = std::max(1LL, bytesRead_ / rowNumber_);
      fetchRows_ = static_cast<int>(std::clamp(batchBytes_ / perRow, 1LL, static_cast<long long>(maxRows_)));
    }
    batch_.emplace(connection_->Query(Fill(kFetch, std::to_string(fetchRows_))));
    position_ = 0;
    // An empty batch marks the cursor's end; done_ then answers further calls without a FETCH
    // until Open clears it.
    if (batch_->Rows() == 0) {
      done_ = true;
      batch_.reset();
      return false;
    }
  }
  const int r = position_++;
  ++rowNumber_;
  const size_t columns = table_.columns.size();
  row.resize(columns);
  for (size_t c = 0; c < columns; ++c) {
    const int column = static_cast<int>(c);
    if (batch_->IsNull(r, column)) {
      row[c] = CQVVariant();
      continue;
    }
    bytesRead_ += static_cast<long long>(batch_->Length(r, column));
    const std::string problem =
        PostgresTypes::Convert(table_.columns[c].mapping, batch_->Value(r, column), batch_->Length(r, column), row[c]);
    if (!problem.empty())
      throw ToolError("table \"" + table_.name + "\", column \"" + table_.columns[c].name + "\", " + RowText(r) + ": " +
                      problem);
    // Tests the server's text, not the converted value, and only in columns that zeros_ reports as
    // floating; without zeros_ nothing is counted.
    if (zeros_ && zeros_->Floating(c) && NegativeZeros::Is(batch_->Value(r, column), batch_->Length(r, column)))
      zeros_->Count(c);
  }
  return true;
}
