// The ordered reads hand the writer exactly the rows of every table, table after table and part
// after part, whichever reader read what; the readers take the parts in order, plan each table
// once, run ahead of the writer by a bounded number of parts, and read a table of few large
// rows to a part only where the writer is, over one reader; a failure of a part or a plan comes after the rows
// before it; and the reads can be dropped while the readers still read.
#include "tools/qvconvert/ordered_row_reads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/enums.h"

namespace {

struct TableCase {
  size_t parts;
  long rows;  // per part
  size_t sideBySide;
};

// The rows of part p of table t: values "t", "p", "r" and a text whose length varies.
class PartRows : public RowReader {
 public:
  bool Next(std::vector<CQVVariant>&) override { return false; }
  bool NextValues(Sink& sink) override {
    if (failAfter >= 0 && next == failAfter) throw std::runtime_error("part lost");
    if (next >= rows) {
      if (onEnd) onEnd();
      onEnd = nullptr;
      return false;
    }
    for (const std::string& text : {std::to_string(table), std::to_string(part), std::to_string(next),
                                    std::string(static_cast<size_t>(next % 17), 'x')}) {
      CQVVariant value;
      value.SetString(text.data(), static_cast<unsigned>(text.size()), CharSetUTF8, DataTypeString);
      sink.Take(value);
    }
    ++next;
    return true;
  }
  size_t table = 0, part = 0;
  long rows = 0, next = 0, failAfter = -1;
  std::function<void()> onEnd;
};

class FakeParts : public PartedRows {
 public:
  FakeParts(size_t readers, std::vector<TableCase> tables) : tables_(std::move(tables)), rows_(readers) {
    planned_.assign(tables_.size(), 0);
    reading_ = std::vector<std::atomic<int>>(tables_.size());
  }
  size_t Readers() const override { return rows_.size(); }
  Plan PlanTable(size_t, size_t table) override {
    std::lock_guard<std::mutex> guard(lock_);
    ++planned_[table];
    if (table == failPlan) throw std::runtime_error("plan lost");
    return {tables_[table].parts, tables_[table].sideBySide};
  }
  RowReader& Open(size_t reader, size_t table, size_t part) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Each reader takes its parts in order, and no part twice.
      if (!byReader_[reader].empty()) {
        EXPECT_LT(byReader_[reader].back(), std::make_pair(table, part));
      }
      byReader_[reader].emplace_back(table, part);
      EXPECT_TRUE(opened_.emplace(table, part).second) << "part " << table << "/" << part << " was read twice";
      if (tables_[table].sideBySide == 1) loneReaders_.insert(reader);
    }
    ++openedCount;
    const int now = ++reading_[table];
    int most = mostSideBySide.load();
    while (tables_[table].sideBySide == 1 && now > most && !mostSideBySide.compare_exchange_weak(most, now)) {
    }
    PartRows& rows = rows_[reader];
    rows = PartRows();
    rows.table = table;
    rows.part = part;
    rows.rows = tables_[table].rows;
    if (table == failTable && part == failPart) rows.failAfter = failRows;
    rows.onEnd = [this, table] { --reading_[table]; };
    return rows;
  }
  size_t LoneReaders() {
    std::lock_guard<std::mutex> guard(lock_);
    return loneReaders_.size();
  }
  size_t Opened() {
    std::lock_guard<std::mutex> guard(lock_);
    return opened_.size();
  }
  std::vector<int> Planned() {
    std::lock_guard<std::mutex> guard(lock_);
    return planned_;
  }
  std::atomic<size_t> openedCount{0};
  std::atomic<int> mostSideBySide{0};
  size_t failPlan = ~size_t{0}, failTable = ~size_t{0}, failPart = 0;
  long failRows = 0;

 private:
  std::vector<TableCase> tables_;
  std::vector<PartRows> rows_;
  std::mutex lock_;
  std::vector<int> planned_;
  std::set<std::pair<size_t, size_t>> opened_;
  std::set<size_t> loneReaders_;
  std::vector<std::vector<std::pair<size_t, size_t>>> byReader_ =
      std::vector<std::vector<std::pair<size_t, size_t>>>(64);
  std::vector<std::atomic<int>> reading_;
};

// "(a,b,c,d)" for each row.
class Groups : public RowText {
 public:
  void Take(const CQVVariant& value, std::string& out) override {
    out += first_ ? '(' : ',';
    first_ = false;
    unsigned length = 0;
    const char* data = value.GetData(length);
    out.append(data, length);
  }
  void EndRow(std::string& out) override {
    out += ')';
    first_ = true;
  }

 private:
  bool first_ = true;
};

std::vector<RowTextMaker> Makers(size_t tables) {
  return std::vector<RowTextMaker>(tables, [] { return std::make_unique<Groups>(); });
}

std::string RowText(size_t t, size_t p, long r) {
  return "(" + std::to_string(t) + "," + std::to_string(p) + "," + std::to_string(r) + "," +
         std::string(static_cast<size_t>(r % 17), 'x') + ")";
}

TEST(OrderedRowReads, RowsComeTableAfterTablePartAfterPartWithinTheBounds) {
  const std::vector<TableCase> tables{{3, 2000, 0}, {0, 0, 0}, {1, 5000, 0}, {5, 10, 1}, {40, 1, 0}, {2, 9000, 0}};
  for (size_t readers : {size_t{1}, size_t{3}, size_t{12}}) {
    SCOPED_TRACE(std::to_string(readers) + " readers");
    auto owned = std::make_unique<FakeParts>(readers, tables);
    FakeParts& parts = *owned;
    OrderedRowReads reads(std::move(owned), Makers(tables.size()));
    size_t consumed = 0;  // parts read out by the writer
    for (size_t t = 0; t < tables.size(); ++t) {
      RowReader& rows = reads.Table(t);
      std::string_view text;
      long long weight = 0;
      for (size_t p = 0; p < tables[t].parts; ++p) {
        for (long r = 0; r < tables[t].rows; ++r) {
          ASSERT_TRUE(rows.NextText(text, weight)) << "table " << t << " part " << p << " row " << r;
          ASSERT_EQ(std::string(text), RowText(t, p, r));
          const long long values = static_cast<long long>(text.size()) - 5;  // less "(", ",", ")"
          ASSERT_EQ(weight, values + 4 * 16);
          // The readers run at most two readers' worth of parts ahead of the writer.
          ASSERT_LE(parts.openedCount.load(), consumed + 1 + 2 * readers);
          // A writer that takes its time: the readers would run ahead if they could.
          if (r == 0 && p % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ++consumed;
      }
      EXPECT_FALSE(rows.NextText(text, weight));
      EXPECT_FALSE(rows.NextText(text, weight)) << "a table read out stays so";
    }
    EXPECT_EQ(parts.Planned(), std::vector<int>(tables.size(), 1));
    EXPECT_EQ(parts.Opened(), consumed);
    EXPECT_LE(parts.mostSideBySide.load(), 1);
    EXPECT_EQ(parts.LoneReaders(), 1u) << "the parts of a table of large rows went to several readers";
  }
}

// Runs of rows as they lie in a batch: joined by ",", never past a row marked to stand alone,
// within the rows and the weight asked for (the first whatever its weight where asked), and
// together every row once, in order.
TEST(OrderedRowReads, RunsOfRowsStopAtMarkedRowsAndAtTheRoomAskedFor) {
  // Every row whose third value ends in 3 is marked.
  class Marked : public Groups {
   public:
    void Take(const CQVVariant& value, std::string& out) override {
      if (column_ == 0) start_ = out.size();
      unsigned length = 0;
      const char* data = value.GetData(length);
      if (column_ == 2 && length && data[length - 1] == '3') out.insert(start_, 1, '\x01');
      ++column_;
      Groups::Take(value, out);
    }
    void EndRow(std::string& out) override {
      column_ = 0;
      Groups::EndRow(out);
    }

   private:
    size_t column_ = 0, start_ = 0;
  };
  const std::vector<TableCase> tables{{3, 5000, 0}};
  OrderedRowReads reads(std::make_unique<FakeParts>(3, tables),
                        std::vector<RowTextMaker>(1, [] { return std::make_unique<Marked>(); }));
  OrderedRowReads::TableRows& rows = reads.Table(0);
  std::vector<std::string> got;
  std::string_view text;
  long long weight = 0;
  size_t step = 0;
  while (rows.Peek(text, weight)) {
    const size_t most = 1 + step % 7;
    const long long room = step % 3 == 0 ? 0 : 40 + static_cast<long long>(step % 5) * 30;
    const bool first = step % 2 == 0;
    ++step;
    long long runWeight = 0;
    const size_t run = rows.Run(most, room, first, '\x01', runWeight);
    if (text[0] == '\x01') {
      EXPECT_EQ(run, 0u);
      ASSERT_TRUE(rows.NextText(text, weight));
      got.emplace_back(text.substr(1));
      continue;
    }
    ASSERT_LE(run, most);
    if (first) {
      ASSERT_GE(run, 1u);
    }
    if (run > (first ? 1u : 0u)) {
      EXPECT_LE(runWeight, room);
    }
    if (run == 0) {
      ASSERT_TRUE(rows.NextText(text, weight));
      got.emplace_back(text);
      continue;
    }
    const std::string_view taken = rows.Take(run);
    // Split back at the row ends: every row begins with "(".
    size_t from = 0;
    for (size_t r = 0; r < run; ++r) {
      size_t end = taken.find("),(", from);
      end = r + 1 == run ? taken.size() : end + 1;
      ASSERT_NE(taken[from], '\x01');
      got.emplace_back(taken.substr(from, end - from));
      from = end + 1;
    }
  }
  ASSERT_EQ(got.size(), 15000u);
  size_t i = 0;
  for (size_t p = 0; p < 3; ++p)
    for (long r = 0; r < 5000; ++r, ++i) ASSERT_EQ(got[i], RowText(0, p, r)) << i;
}

TEST(OrderedRowReads, FailuresComeAfterTheRowsBeforeThem) {
  const std::vector<TableCase> tables{{2, 300, 0}, {4, 50, 0}, {2, 10, 0}};
  struct Case {
    const char* name;
    size_t failPlan, failTable, failPart;
    long failRows;
    size_t rowsBefore;  // the writer gets these rows, then the failure
    const char* message;
  };
  for (const Case& k : {Case{"a part", ~size_t{0}, 1, 2, 7, 600 + 2 * 50 + 7, "part lost"},
                        Case{"a part's first row", ~size_t{0}, 0, 0, 0, 0, "part lost"},
                        Case{"a plan", 2, ~size_t{0}, 0, 0, 600 + 200, "plan lost"}}) {
    SCOPED_TRACE(k.name);
    auto owned = std::make_unique<FakeParts>(4, tables);
    owned->failPlan = k.failPlan;
    owned->failTable = k.failTable;
    owned->failPart = k.failPart;
    owned->failRows = k.failRows;
    OrderedRowReads reads(std::move(owned), Makers(tables.size()));
    size_t got = 0;
    std::string failure;
    try {
      for (size_t t = 0; t < tables.size(); ++t) {
        RowReader& rows = reads.Table(t);
        std::string_view text;
        long long weight = 0;
        while (rows.NextText(text, weight)) ++got;
      }
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
    EXPECT_EQ(got, k.rowsBefore);
    EXPECT_EQ(failure, k.message);
  }
}

TEST(OrderedRowReads, TablesAreTakenInOrderAndTheReadsCanBeDroppedWhileRead) {
  const std::vector<TableCase> tables{{50, 3000, 0}, {50, 3000, 0}};
  {
    OrderedRowReads reads(std::make_unique<FakeParts>(6, tables), Makers(tables.size()));
    EXPECT_THROW(reads.Table(1), std::logic_error);
    RowReader& rows = reads.Table(0);
    std::string_view text;
    long long weight = 0;
    ASSERT_TRUE(rows.NextText(text, weight));
    // The next table only once this one is read out.
    EXPECT_THROW(reads.Table(1), std::logic_error);
    std::vector<CQVVariant> values;
    EXPECT_THROW(rows.Next(values), std::logic_error) << "the rows come as text";
  }
  // Dropped with every reader held back by the bounds, and before the writer began.
  { OrderedRowReads reads(std::make_unique<FakeParts>(6, tables), Makers(tables.size())); }
}

}  // namespace
