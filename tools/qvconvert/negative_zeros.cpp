/*
 * Reports, column by column, how many rows held a negative zero. Readers share one NegativeZeros
 * and add to its counters; the wrapper made by WarnAtEnd passes rows through and calls Warn when
 * the wrapped reader first reports its end.
 */
#include "tools/qvconvert/negative_zeros.h"

#include "base/text.h"
#include "core/field_info.h"
#include "core/table_info.h"
#include "tools/qvconvert/warnings.h"

namespace {

// Hands every row on; the first time the reader has no more, the warnings are given.
class WarningAtEnd : public RowReader {
 public:
  WarningAtEnd(std::unique_ptr<RowReader> reader, std::shared_ptr<const NegativeZeros> zeros)
      : reader_(std::move(reader)), zeros_(std::move(zeros)) {}
  // Each way of reading a row goes through Ended, so the warnings come whichever one the caller
  // uses. A reader that throws never gets there, and no warning is given.
  bool Next(std::vector<CQVVariant>& row) override { return Ended(reader_->Next(row)); }
  bool NextValues(Sink& sink) override { return Ended(reader_->NextValues(sink)); }
  bool SetRowText(RowTextMaker make) override { return reader_->SetRowText(std::move(make)); }
  bool NextText(std::string_view& text, long long& weight) override { return Ended(reader_->NextText(text, weight)); }

 private:
  // Callers may ask again after the end; warned_ keeps the warnings from being repeated by this
  // wrapper.
  bool Ended(bool more) {
    if (!more && !warned_) {
      warned_ = true;
      zeros_->Warn();
    }
    return more;
  }

  std::unique_ptr<RowReader> reader_;
  std::shared_ptr<const NegativeZeros> zeros_;
  bool warned_ = false;
};

}  // namespace

NegativeZeros::NegativeZeros(CQVTableInfo* table, const std::vector<bool>& floating)
    : table_(table->GetName()), floating_(floating), counts_(new std::atomic<long long>[floating.size()]) {
  for (size_t c = 0; c < floating_.size(); ++c) {
    // Set explicitly, since new[] without an initialiser need not zero the atomics.
    counts_[c] = 0;
    // `floating` may be longer than the table's field list; such a column gets an empty name,
    // which keeps names_ and counts_ on the same index.
    CQVFieldInfo* field = static_cast<int>(c) < table->GetFieldCount() ? table->GetField(static_cast<int>(c)) : nullptr;
    names_.push_back(field ? field->GetName() : std::u16string());
  }
}

void NegativeZeros::WarnColumn(const std::u16string& table, const std::u16string& column, long long rows) {
  Warnings::Add("column `" + qv::Utf16ToUtf8(table) + "`.`" + qv::Utf16ToUtf8(column) + "`",
                "holds -0 in " + std::to_string(rows) + (rows == 1 ? " row" : " rows") + ", which MariaDB stores as 0");
}

void NegativeZeros::Warn() const {
  for (size_t c = 0; c < floating_.size(); ++c) {
    const long long rows = counts_[c].load(std::memory_order_relaxed);
    if (rows > 0) WarnColumn(table_, names_[c], rows);
  }
}

std::unique_ptr<RowReader> NegativeZeros::WarnAtEnd(std::unique_ptr<RowReader> reader,
                                                    std::shared_ptr<const NegativeZeros> zeros) {
  return std::make_unique<WarningAtEnd>(std::move(reader), std::move(zeros));
}
