#include "tools/qvconvert/script_row_writer.h"

#include <vector>

#include "core/recordset.h"
#include "core/table.h"
#include "dump/dump_functions.h"
#include "engine/exception.h"
#include "base/text.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/enum_error_values.h"

namespace {

// The flag of a generated column: it has no value in the statement.
constexpr unsigned char kGeneratedColumn = 2;
// Around a row holding an ENUM's error value: the loading session takes index 0 for that one
// statement, then has the script's sql_mode back.
constexpr char16_t kStrictOff[] =
    u"/*!40101 SET @QV_MODE=@@SQL_MODE, SQL_MODE=REPLACE(@@SQL_MODE,'STRICT_ALL_TABLES','') */;";
constexpr char16_t kStrictBack[] = u"/*!40101 SET SQL_MODE=@QV_MODE */;";

// The group of values of each row, as the script's row cursor writes it: the rules of each
// column are the cursor's own.
class GroupText : public RowText {
 public:
  GroupText(const std::vector<std::u16string>& computed, const std::vector<unsigned char>& flags,
            const std::vector<size_t>& errorColumns, std::atomic<long long>* errorCounts)
      : computed_(computed), flags_(flags), errorColumns_(errorColumns), errorCounts_(errorCounts) {}

  void Take(const CQVVariant& value, std::string& out) override {
    if (column_ == 0) {
      start_ = out.size();
      marked_ = false;
      out += '(';
    }
    const size_t column = column_++;
    for (size_t c = 0; c < errorColumns_.size(); ++c)
      if (errorColumns_[c] == column && !value.IsNull() && TextOf(value).empty()) {
        if (!marked_) out.insert(start_, 1, ScriptRowWriter::kAloneMark);
        marked_ = true;
        errorCounts_[c].fetch_add(1, std::memory_order_relaxed);
      }
    const unsigned char flag = column < flags_.size() ? flags_[column] : 0;
    // The server computes a generated column.
    if (flag == kGeneratedColumn) return;
    if (written_) out += ',';
    written_ = true;
    QVMySQLDumpAppendRowValue(value, out, column < computed_.size() ? &computed_[column] : nullptr, flag);
  }

  void EndRow(std::string& out) override {
    if (column_ == 0) out += '(';
    out += ')';
    column_ = 0;
    written_ = false;
  }

 private:
  // The writer's, which outlives every reader of its table.
  const std::vector<std::u16string>& computed_;
  const std::vector<unsigned char>& flags_;
  const std::vector<size_t>& errorColumns_;
  std::atomic<long long>* errorCounts_;
  size_t column_ = 0;
  bool written_ = false;
  size_t start_ = 0;  // where the row's text begins in `out`
  bool marked_ = false;
};

}  // namespace

ScriptRowWriter::ScriptRowWriter(TargetSession& session, const std::u16string& table, EngineObject<CQVRecordset> cursor)
    : session_(session), name_(table), table_(nullptr, [](CQVTable*) {}), cursor_(std::move(cursor)) {}

std::unique_ptr<ScriptRowWriter> ScriptRowWriter::Open(TargetSession& session, const std::u16string& table) {
  EngineObject<CQVRecordset> cursor = session.NewRecordset();
  // Only a dump's row cursor has rules for its values (any other is "Wrong database type").
  try {
    std::vector<std::u16string> computed;
    std::vector<unsigned char> flags;
    QVMySQLDumpRowRules(cursor.get(), computed, flags);
  } catch (const CQVException&) {
    return nullptr;
  }
  return std::unique_ptr<ScriptRowWriter>(new ScriptRowWriter(session, table, std::move(cursor)));
}

void ScriptRowWriter::Prepare() {
  if (prepared_) return;
  table_ = session_.NewTable();
  table_->Create(session_.GetTableSet(), name_, u"", 0);
  QVMySQLDumpTableRowRules(table_.get(), computed_, flags_);
  prepared_ = true;
}

void ScriptRowWriter::Start() {
  Prepare();
  cursor_->Create(table_.get(), nullptr, 0);
}

RowTextMaker ScriptRowWriter::TextMaker() const {
  const std::vector<std::u16string>& computed = computed_;
  const std::vector<unsigned char>& flags = flags_;
  const std::vector<size_t>& errorColumns = errorColumns_;
  std::atomic<long long>* errorCounts = errorCounts_.get();
  return [&computed, &flags, &errorColumns, errorCounts] {
    return std::make_unique<GroupText>(computed, flags, errorColumns, errorCounts);
  };
}

void ScriptRowWriter::SetErrorValueColumns(const std::vector<size_t>& columns,
                                           const std::vector<std::u16string>& names) {
  errorColumns_ = columns;
  errorNames_ = names;
  errorCounts_ = std::make_unique<std::atomic<long long>[]>(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) errorCounts_[c] = 0;
}

void ScriptRowWriter::WriteAlone(std::string_view row) {
  CQVDatabaseConnection* script = cursor_->GetDatabaseConnection();
  QVMySQLDumpWriteQuery(script, kStrictOff);
  Write(row);
  QVMySQLDumpWriteQuery(script, kStrictBack);
}

void ScriptRowWriter::WarnErrorValues() const {
  for (size_t c = 0; c < errorColumns_.size(); ++c) {
    const long long rows = errorCounts_[c].load();
    if (rows > 0) EnumErrorValues::WarnColumn(name_, errorNames_[c], rows);
  }
}

void ScriptRowWriter::Write(std::string_view groups) {
  if (groups.empty()) return;
  Write([&](std::string& out) { out.append(groups.data(), groups.size()); });
}

void ScriptRowWriter::Write(const std::function<void(std::string&)>& groups) {
  QVMySQLDumpWriteBulkGroups(cursor_.get(), groups);
}
