// The prefetching reader hands on exactly the rows of its source, in order, across batches,
// with every part of a value kept; a failure of the source comes after the rows before it;
// and it can be dropped while its thread still reads. A read in parts over several readers
// comes out part after part, in order, whichever reader read what. Rows asked for as text are
// made into text by the reading threads and come out the same way.
#include "tools/qvconvert/prefetch_row_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "core/enums.h"

namespace {

// Row r, column c of the test source: every kind of value the stream must carry.
CQVVariant Cell(long r, int c) {
  CQVVariant v;
  switch ((r + c) % 7) {
    case 0:
      v.SetString(nullptr, CharSetUTF8, DataTypeString);  // NULL that keeps its kind
      break;
    case 1:
      v.SetString("", 0, CharSetUTF8, DataTypeString);  // empty, not NULL
      break;
    case 2: {
      const std::string text = "r" + std::to_string(r) + " \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";
      v.SetString(text.data(), static_cast<unsigned>(text.size()), CharSetUTF8, DataTypeString);
      break;
    }
    case 3: {
      const std::string bytes(static_cast<size_t>(r % 300), static_cast<char>(r));  // zero bytes too
      v.SetBinary(bytes.data(), static_cast<unsigned>(bytes.size()), DataTypeBinary);
      break;
    }
    case 4:
      v.SetWideString(u"wide " + std::u16string(1, static_cast<char16_t>(0x4e00 + r % 100)), DataTypeString);
      break;
    case 5:
      v.SetString(std::to_string(r * 7).c_str(), CharSetLATIN1, DataTypeNumber);
      v.SetAuxData("aux", 3);
      break;
    default:
      v.SetString("1", CharSetASCII, static_cast<int>(r % 5));  // kinds that change within a column
      break;
  }
  return v;
}

class CountingSource : public RowReader {
 public:
  CountingSource(long rows, int columns, long failAfter = -1) : rows_(rows), columns_(columns), failAfter_(failAfter) {}
  bool Next(std::vector<CQVVariant>& row) override {
    if (failAfter_ >= 0 && next_ == failAfter_) throw std::runtime_error("source lost");
    if (next_ >= rows_) return false;
    row.resize(static_cast<size_t>(columns_));
    for (int c = 0; c < columns_; ++c) row[static_cast<size_t>(c)] = Cell(next_, c);
    ++next_;
    ++*read;
    return true;
  }
  std::atomic<long>* read = &ownRead_;

  // Starts again at row `first`, with `rows` rows in all.
  void Restart(long first, long rows) {
    next_ = first;
    rows_ = first + rows;
  }

 private:
  long rows_;
  int columns_;
  long failAfter_;
  long next_ = 0;
  std::atomic<long> ownRead_{0};
};

void ExpectSame(const CQVVariant& got, const CQVVariant& want, long r, int c) {
  SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
  EXPECT_EQ(got.IsNull(), want.IsNull());
  EXPECT_EQ(got.GetType(), want.GetType());
  EXPECT_EQ(got.GetCharSet(), want.GetCharSet());
  unsigned gotLength = 0, wantLength = 0;
  const char* gotData = got.GetData(gotLength);
  const char* wantData = want.GetData(wantLength);
  ASSERT_EQ(gotLength, wantLength);
  if (gotData && wantData) {
    EXPECT_EQ(std::string(gotData, gotLength), std::string(wantData, wantLength));
  }
  gotData = got.GetAuxData(gotLength);
  wantData = want.GetAuxData(wantLength);
  EXPECT_EQ(gotData != nullptr, wantData != nullptr);
  if (gotData && wantData) {
    EXPECT_EQ(std::string(gotData, gotLength), std::string(wantData, wantLength));
  }
}

TEST(PrefetchRowReader, HandsOnEveryRowInOrderWithEveryPartOfItsValues) {
  struct Case {
    long rows;
    int columns;
    size_t ahead;
  };
  for (const Case& k : {Case{0, 3, 10}, Case{1, 1, 1}, Case{1024, 5, 2000}, Case{5000, 7, 30000}, Case{3001, 2, 1}}) {
    SCOPED_TRACE(std::to_string(k.rows) + " rows");
    PrefetchRowReader reader(std::make_unique<CountingSource>(k.rows, k.columns), k.ahead);
    std::vector<CQVVariant> row;
    long r = 0;
    for (; reader.Next(row); ++r) {
      ASSERT_EQ(row.size(), static_cast<size_t>(k.columns));
      for (int c = 0; c < k.columns; ++c) ExpectSame(row[static_cast<size_t>(c)], Cell(r, c), r, c);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(r, k.rows);
    EXPECT_FALSE(reader.Next(row));
  }
}

TEST(PrefetchRowReader, AFailureOfTheSourceComesAfterTheRowsBeforeIt) {
  PrefetchRowReader reader(std::make_unique<CountingSource>(10000, 3, 2500), 4000);
  std::vector<CQVVariant> row;
  long rows = 0;
  try {
    while (reader.Next(row)) ++rows;
    FAIL() << "the failure was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "source lost");
  }
  EXPECT_EQ(rows, 2500);
}

TEST(PrefetchRowReader, ReadsAheadNoFurtherThanAskedAndStopsWhenDropped) {
  std::atomic<long> read{0};
  auto source = std::make_unique<CountingSource>(1000000, 2);
  source->read = &read;
  {
    PrefetchRowReader reader(std::move(source), 3000);
    std::vector<CQVVariant> row;
    ASSERT_TRUE(reader.Next(row));
    // The reading thread fills what it may, then waits for the caller.
    for (int i = 0; i < 200 && read.load() < 3000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(read.load(), 10000);
  }
  EXPECT_LT(read.load(), 1000000);
}

// Rows 0..rows-1 in parts of uneven sizes (empty ones too), over `readers` readers; a part may
// fail at a row. What was read and opened goes to `seen`, which outlives the parts.
struct Seen {
  std::atomic<long> read{0};
  std::mutex lock;
  std::set<size_t> opened;
};

class CountingParts : public PrefetchRowReader::Parts {
 public:
  CountingParts(std::vector<long> sizes, size_t readers, int columns, Seen& seen, long failAt = -1)
      : seen_(seen), sizes_(std::move(sizes)) {
    for (size_t r = 0; r < readers; ++r) sources_.push_back(std::make_unique<CountingSource>(0, columns, failAt));
    for (auto& source : sources_) source->read = &seen.read;
  }
  size_t Count() const override { return sizes_.size(); }
  size_t Readers() const override { return sources_.size(); }
  RowReader& Open(size_t reader, size_t part) override {
    long first = 0;
    for (size_t p = 0; p < part; ++p) first += sizes_[p];
    {
      std::lock_guard<std::mutex> guard(seen_.lock);
      seen_.opened.insert(part);
    }
    sources_[reader]->Restart(first, sizes_[part]);
    return *sources_[reader];
  }

 private:
  Seen& seen_;
  std::vector<long> sizes_;
  std::vector<std::unique_ptr<CountingSource>> sources_;
};

TEST(PrefetchRowReader, PartsComeOutInOrderWhicheverReaderReadThem) {
  struct Case {
    std::vector<long> sizes;
    size_t readers;
  };
  for (const Case& k : {Case{{}, 3}, Case{{0}, 2}, Case{{5000}, 3}, Case{{3000, 0, 1, 4500, 0, 2048, 7}, 3},
                        Case{{100, 200, 300, 400, 500, 600, 700, 800}, 8}, Case{{2000, 2000, 2000}, 1}}) {
    SCOPED_TRACE(std::to_string(k.sizes.size()) + " parts, " + std::to_string(k.readers) + " readers");
    long all = 0;
    for (long n : k.sizes) all += n;
    Seen seen;
    PrefetchRowReader reader(std::make_unique<CountingParts>(k.sizes, k.readers, 3, seen), 1000);
    std::vector<CQVVariant> row;
    long r = 0;
    for (; reader.Next(row); ++r) {
      ASSERT_EQ(row.size(), 3u);
      for (int c = 0; c < 3; ++c) ExpectSame(row[static_cast<size_t>(c)], Cell(r, c), r, c);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(r, all);
    EXPECT_FALSE(reader.Next(row));
  }
}

TEST(PrefetchRowReader, AFailingPartEndsTheReadAfterTheRowsBeforeIt) {
  // Part 2 (rows 2000..2999) fails at row 2400; parts after it may have been read already.
  Seen seen;
  PrefetchRowReader reader(
      std::make_unique<CountingParts>(std::vector<long>{1000, 1000, 1000, 1000, 1000}, 3, 2, seen, 2400), 500);
  std::vector<CQVVariant> row;
  long rows = 0;
  try {
    while (reader.Next(row)) {
      ASSERT_EQ(row.size(), 2u);
      ExpectSame(row[0], Cell(rows, 0), rows, 0);
      ++rows;
    }
    FAIL() << "the failure was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "source lost");
  }
  EXPECT_EQ(rows, 2400);
}

TEST(PrefetchRowReader, NoMorePartsInHandThanReaders) {
  Seen seen;
  {
    PrefetchRowReader reader(std::make_unique<CountingParts>(std::vector<long>(50, 3000), 3, 1, seen), 2000);
    std::vector<CQVVariant> row;
    ASSERT_TRUE(reader.Next(row));
    for (int i = 0; i < 100 && seen.read.load() < 6000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The caller is in part 0: parts 0 to 2 are read, each no further than about 2000 rows ahead.
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.opened, (std::set<size_t>{0, 1, 2}));
    EXPECT_LT(seen.read.load(), 3 * 3000);
  }
  EXPECT_LT(seen.read.load(), 50 * 3000);
}

// The text of a value for the tests: its kind, length and bytes; each row in brackets.
class TaggedText : public RowText {
 public:
  explicit TaggedText(std::atomic<int>& made) { ++made; }
  void Take(const CQVVariant& value, std::string& out) override {
    if (first_) out += '[';
    first_ = false;
    unsigned length = 0;
    const char* data = value.GetData(length);
    out += std::to_string(value.GetType()) +
           (data ? ":" + std::to_string(length) + "=" + std::string(data, length) : "~") + ";";
  }
  void EndRow(std::string& out) override {
    out += ']';
    first_ = true;
  }

 private:
  bool first_ = true;
};

std::string TaggedRow(long r, int columns, long long& weight) {
  std::atomic<int> made{0};
  TaggedText text(made);
  std::string out;
  weight = 0;
  for (int c = 0; c < columns; ++c) {
    const CQVVariant cell = Cell(r, c);
    text.Take(cell, out);
    weight += cell.GetLength() + 16;
  }
  text.EndRow(out);
  return out;
}

TEST(PrefetchRowReader, RowsAsTextAreMadeByTheReadersAndComeOutInOrder) {
  for (size_t readers : {size_t{1}, size_t{3}}) {
    SCOPED_TRACE(std::to_string(readers) + " readers");
    Seen seen;
    std::atomic<int> made{0};
    PrefetchRowReader reader(std::make_unique<CountingParts>(std::vector<long>{2500, 0, 1, 3000, 7}, readers, 4, seen),
                             1000);
    // Nothing is read before the caller's first call.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(seen.read.load(), 0);
    ASSERT_TRUE(reader.SetRowText([&made] { return std::make_unique<TaggedText>(made); }));
    std::string_view text;
    long long weight = 0;
    long r = 0;
    for (; reader.NextText(text, weight); ++r) {
      long long want = 0;
      ASSERT_EQ(text, TaggedRow(r, 4, want)) << "row " << r;
      ASSERT_EQ(weight, want) << "row " << r;
    }
    EXPECT_EQ(r, 5508);
    EXPECT_FALSE(reader.NextText(text, weight));
    EXPECT_GE(made.load(), 1);
    EXPECT_LE(made.load(), 5) << "one text for each part read at most";
    std::vector<CQVVariant> row;
    EXPECT_THROW(reader.Next(row), std::logic_error) << "rows asked for as text come only as text";
  }
}

TEST(PrefetchRowReader, RowsAsTextFailAfterTheRowsBeforeTheFailureAndOnlyBeforeTheFirstRow) {
  Seen seen;
  std::atomic<int> made{0};
  PrefetchRowReader reader(std::make_unique<CountingParts>(std::vector<long>{1000, 1000, 1000}, 2, 2, seen, 1500), 500);
  ASSERT_TRUE(reader.SetRowText([&made] { return std::make_unique<TaggedText>(made); }));
  std::string_view text;
  long long weight = 0;
  long rows = 0;
  try {
    while (reader.NextText(text, weight)) {
      long long want = 0;
      ASSERT_EQ(text, TaggedRow(rows, 2, want));
      ++rows;
    }
    FAIL() << "the failure was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "source lost");
  }
  EXPECT_EQ(rows, 1500);

  // Once rows came as values, text is no longer asked for.
  PrefetchRowReader values(std::make_unique<CountingSource>(10, 1), 100);
  std::vector<CQVVariant> row;
  ASSERT_TRUE(values.Next(row));
  EXPECT_FALSE(values.SetRowText([&made] { return std::make_unique<TaggedText>(made); }));
  EXPECT_TRUE(values.Next(row));
}

}  // namespace
