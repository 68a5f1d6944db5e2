#include "tools/qvconvert/script_row_writer.h"

#include <vector>

#include "core/recordset.h"
#include "core/table.h"
#include "dump/dump_functions.h"
#include "engine/exception.h"

namespace {

// The flag of a generated column: it has no value in the statement.
constexpr unsigned char kGeneratedColumn = 2;

// The group of values of each row, as the script's row cursor writes it: the rules of each
// column are the cursor's own.
class GroupText : public RowText {
 public:
  GroupText(const std::vector<std::u16string>& computed, const std::vector<unsigned char>& flags)
      : computed_(computed), flags_(flags) {}

  void Take(const CQVVariant& value, std::string& out) override {
    if (column_ == 0) out += '(';
    const size_t column = column_++;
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
  size_t column_ = 0;
  bool written_ = false;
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

void ScriptRowWriter::Start() {
  table_ = session_.NewTable();
  table_->Create(session_.GetTableSet(), name_, u"", 0);
  cursor_->Create(table_.get(), nullptr, 0);
  QVMySQLDumpRowRules(cursor_.get(), computed_, flags_);
}

RowTextMaker ScriptRowWriter::TextMaker() const {
  const std::vector<std::u16string>& computed = computed_;
  const std::vector<unsigned char>& flags = flags_;
  return [&computed, &flags] { return std::make_unique<GroupText>(computed, flags); };
}

void ScriptRowWriter::Write(std::string_view groups) {
  if (groups.empty()) return;
  Write([&](std::string& out) { out.append(groups.data(), groups.size()); });
}

void ScriptRowWriter::Write(const std::function<void(std::string&)>& groups) {
  QVMySQLDumpWriteBulkGroups(cursor_.get(), groups);
}
