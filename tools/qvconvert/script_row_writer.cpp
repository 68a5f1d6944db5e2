#include "tools/qvconvert/script_row_writer.h"

#include <vector>

#include "core/table.h"
#include "dump/recordset.h"
#include "dump/row_statements.h"

namespace {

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
    // A generated column has no value in the statement: the server computes it.
    if (flag == qv::kGeneratedColumn) return;
    if (written_) out += ',';
    written_ = true;
    qv::AppendDumpRowValue(value, out, column < computed_.size() ? &computed_[column] : nullptr, flag);
  }

  void EndRow(std::string& out) override {
    if (column_ == 0) out += '(';
    out += ')';
    column_ = 0;
    written_ = false;
  }

 private:
  // The cursor's, which outlives every reader of its table.
  const std::vector<std::u16string>& computed_;
  const std::vector<unsigned char>& flags_;
  size_t column_ = 0;
  bool written_ = false;
};

}  // namespace

ScriptRowWriter::ScriptRowWriter(TargetSession& session, const std::u16string& table,
                                 EngineObject<CQVRecordset> cursor, CQVMySQLDumpRecordset& dump)
    : session_(session), name_(table), table_(nullptr, [](CQVTable*) {}), cursor_(std::move(cursor)), dump_(dump) {}

std::unique_ptr<ScriptRowWriter> ScriptRowWriter::Open(TargetSession& session, const std::u16string& table) {
  EngineObject<CQVRecordset> cursor = session.NewRecordset();
  auto* dump = dynamic_cast<CQVMySQLDumpRecordset*>(cursor.get());
  if (!dump) return nullptr;
  return std::unique_ptr<ScriptRowWriter>(new ScriptRowWriter(session, table, std::move(cursor), *dump));
}

void ScriptRowWriter::Start() {
  table_ = session_.NewTable();
  table_->Create(session_.GetTableSet(), name_, u"", 0);
  cursor_->Create(table_.get(), nullptr, 0);
}

RowTextMaker ScriptRowWriter::TextMaker() const {
  const std::vector<std::u16string>& computed = dump_.GetComputedDefaults();
  const std::vector<unsigned char>& flags = dump_.GetColumnFlags();
  return [&computed, &flags] { return std::make_unique<GroupText>(computed, flags); };
}

void ScriptRowWriter::Write(std::string_view groups) { dump_.WriteBulkGroups(groups); }

void ScriptRowWriter::Write(const std::function<void(std::string&)>& groups) { dump_.WriteBulkGroups(groups); }
