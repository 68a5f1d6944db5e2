// The statements that make the target's rows at some keys what the source's rows are, built
// from the source's rows, and their writing over the target's connections.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/variant.h"
#include "tools/qvconvert/enum_error_values.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/sync_context.h"
#include "tools/qvconvert/sync_entry_groups.h"

namespace qvsync {

// The statements that make the target's rows at some keys what the source's rows are:
// deletes of the rows at keys where the source has none, moves of rows whose key changed
// (the target's row at the old key takes the source's row at the new one), and upserts of the
// source's rows.
struct RowChange {
  struct Move {
    std::u16string update, drop;
    // The old key's condition and the new row's values, for moves made many at a time.
    std::u16string where;
    std::vector<std::u16string> values;
  };
  struct Upsert {
    std::u16string statement;
    std::vector<std::u16string> rows;  // "(v1, v2, ...)" each
    std::vector<std::vector<std::u16string>> values;
    // For a row holding an ENUM's error value, which strict mode refuses: its statement alone
    // (an INSERT IGNORE whose warnings are checked).
    std::optional<EnumErrorValues::Statement> errorValue;
  };
  std::vector<std::u16string> deletes;
  std::vector<Move> moves;
  std::vector<Upsert> upserts;
  bool Empty() const { return deletes.empty() && moves.empty() && upserts.empty(); }
};

// The source's rows at the keys of `groups`, read with `lock`, as the statements that make the
// target's rows there the same. `moved`: entries whose key changed (src, dest) that become
// moves when the source has a row at src and none at dest. The source's rows are read with their
// key texts as the triggers write them; a key whose text no row gives back (a text key that
// equals its row's in another letter case, say) is deleted as well before the upsert, which
// gives the same rows.
RowChange CollectRows(SqlSession& source, const TableShape& table, const std::vector<KeyGroup>& groups,
                      const char16_t* lock, const std::vector<std::pair<std::u16string, std::u16string>>& moved);

// Runs the statements: the deletes and the moves on the first connection, then the upserts
// spread over the connections (all of them with `parallel`), then the rows holding an ENUM's
// error value on the first connection, each in a transaction of its own after a try on a
// temporary table like the target's (whose table may have no transactions): a row whose
// warnings are more than those of index 0 is refused (ToolError) and nothing of it written. Each statement commits on its
// own; every one of them makes rows of the target what the source has, so a run stopped
// between them leaves nothing the entries, still in history_store, do not mend. An upsert that
// fails beside the others (two of them blocking each other on a unique value, say) is run
// again alone, then row by row; a failure there ends the sync.
Counts WriteRows(std::vector<SqlSession>& targets, const TableShape& table, const RowChange& change, bool parallel);

// The statements, one a line, for --dry-run.
void PrintRows(const RowChange& change);

// The keys of the target's rows, other than `keys`, that hold a unique value one of the
// change's rows is to take. Such a row is not what the source has at its key (the source holds
// the value elsewhere): an upsert would update it into the new row, or have it deleted to make
// room, and whatever pointed at it through a foreign key would be left behind. Its key is
// synced with the others instead.
std::vector<std::u16string> UniqueHolders(SqlSession& target, const TableShape& table, const RowChange& change,
                                          const std::unordered_set<std::u16string>& keys);

// The condition selecting the rows whose `columns` hold one of the tuples (values as read).
std::u16string TuplesCondition(const std::vector<std::u16string>& columns,
                               const std::vector<std::vector<CQVVariant>>& tuples);

}  // namespace qvsync
