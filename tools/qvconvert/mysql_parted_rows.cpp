#include "tools/qvconvert/mysql_parted_rows.h"

#include <algorithm>
#include <stdexcept>

#include "engine/exception.h"

namespace {

// Ranges of fewer rows than this (the rows are large) are read one after the other: side by
// side they would only hold more of them in memory at once.
constexpr int kFewRows = 64;
// Rows of a key range at most: small parts keep what each reader holds small (its chunk, its
// rows waiting for the writer), and many of them let every reader work near the writer.
constexpr int kPartRows = 5000;

}  // namespace

MySqlPartedRows::MySqlPartedRows(std::vector<SnapshotSessions::Lease> sessions, std::vector<Table> tables, int chunk,
                                 size_t chunkBytes, ChunkRows chunkRows)
    : tables_(std::move(tables)),
      plans_(tables_.size()),
      chunk_(chunk),
      chunkBytes_(chunkBytes),
      chunkRows_(std::move(chunkRows)) {
  if (sessions.empty()) throw std::logic_error("parted rows need a reader session");
  for (auto& session : sessions) {
    Reader reader;
    reader.session = std::move(session);
    readers_.push_back(std::move(reader));
  }
}

PartedRows::Plan MySqlPartedRows::PlanTable(size_t reader, size_t table) {
  CQVDatabaseConnection* connection = readers_[reader].session->GetConnection();
  const Table& described = tables_[table];
  TablePlan& plan = plans_[table];
  if (described.key) {
    // A server that cannot say (one without information_schema, say) has the table read in one.
    KeyRangeParts::Plan ranges;
    try {
      ranges = KeyRangeParts::Make(connection, described.name, *described.key, std::min(chunk_, kPartRows));
    } catch (const CQVException&) {
    } catch (const std::exception&) {
    }
    if (!ranges.bounds.empty()) {
      plan.bounds = std::move(ranges.bounds);
      plan.rows = ranges.rows;
      return {plan.bounds.size() + 1, static_cast<size_t>(plan.rows < kFewRows ? 1 : 0)};
    }
  }
  plan.rows = chunkRows_(connection, described.name);
  return {1, 1};
}

RowReader& MySqlPartedRows::Open(size_t reader, size_t table, size_t part) {
  Reader& own = readers_[reader];
  const TablePlan& plan = plans_[table];
  if (!own.rows || own.table != table) {
    // The reader goes on to a later table: the one before is done with.
    own.rows.reset();
    // The session stays with this reader: the rows' reader only borrows it.
    SnapshotSessions::Lease borrowed(own.session.get(), [](LiveSession*) {});
    own.rows = std::make_unique<MySqlRowReader>(std::move(borrowed), tables_[table].name, plan.rows, chunkBytes_);
    own.rows->SetCondition(tables_[table].condition);
    own.table = table;
  }
  MySqlRowReader& rows = *own.rows;
  rows.SetChunk(plan.rows);
  if (plan.bounds.empty()) {
    rows.Open();
  } else {
    rows.OpenRange(*tables_[table].key, part ? std::optional(plan.bounds[part - 1]) : std::nullopt,
                   part < plan.bounds.size() ? std::optional(plan.bounds[part]) : std::nullopt);
  }
  return rows;
}
