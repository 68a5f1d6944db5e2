/*
 * Turns rows into INSERT statements for the dump connection. Create must come first: it takes from
 * the table the statement head, the defaults and the per-column rules that every later row uses.
 * AddNew or AddBulk then fills a row with defaults and sets mode_, SetFieldValue overwrites single
 * values of values_, and Update writes the row or the base's entries_ and leaves the mode.
 * WriteBulkGroups bypasses the modes for callers that have built their groups of values
 * themselves. All statements pass through WriteStatement.
 */
#include "dump/recordset.h"

#include <new>
#include <stdexcept>

#include "core/field_info.h"
#include "core/table_info.h"
#include "dump/row_statements.h"
#include "dump/table.h"
#include "engine/messages.h"
#include "engine/mysql_exception.h"
#include "mysql/field_info.h"
#include "mysql/row_layout.h"

namespace {

constexpr int kModeNone = 0;
constexpr int kModeAdd = 2;
constexpr int kModeBulk = 4;

[[noreturn]] void Unsupported() { throw CQVMySQLException(NeutralErrors::Unsupported); }

// 1 for a spatial column, kGeneratedColumn for one the server computes, 0 otherwise.
unsigned char ColumnFlag(CQVFieldInfo* column) {
  // Generated is tested before spatial, so a generated geometry column is left out of the rows and
  // not written as a geometry.
  auto* mysqlColumn = dynamic_cast<CQVMySQLFieldInfo*>(column);
  if (mysqlColumn && mysqlColumn->IsGenerated()) return qv::kGeneratedColumn;
  return qv::IsMySQLGeometryType(column->GetSQLType()) ? 1 : 0;
}

}  // namespace

CQVMySQLDumpRecordset::CQVMySQLDumpRecordset() = default;
CQVMySQLDumpRecordset::~CQVMySQLDumpRecordset() = default;

void CQVMySQLDumpRecordset::Create(CQVTable*, CQVFilterInfo*, long, int, const std::u16string&) { Unsupported(); }

void CQVMySQLDumpRecordset::Create(CQVTable* table, CQVFilterInfo*, int) {
  qv::RequireArgument(table);
  auto* dumpTable = dynamic_cast<CQVMySQLDumpTable*>(table);
  if (!dumpTable) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  CQVMySQLDumpDatabaseConnection* connection = dumpTable->GetDatabaseConnection();
  qv::RequireArgument(connection);

  // Everything is gathered in local variables first; an exception while the columns are read
  // leaves the cursor as it was. All the vectors share one index, the position of the column in
  // the table.
  const int count = dumpTable->GetFieldCount();
  std::vector<CQVVariant> values;
  std::vector<CQVVariant> defaults;
  std::vector<int> kinds;
  std::vector<std::u16string> names;
  std::vector<std::u16string> computed;
  std::vector<unsigned char> spatial;
  std::string head;
  try {
    values.resize(static_cast<size_t>(count));
    defaults.resize(static_cast<size_t>(count));
    kinds.resize(static_cast<size_t>(count));
    names.resize(static_cast<size_t>(count));
    computed.resize(static_cast<size_t>(count));
    spatial.resize(static_cast<size_t>(count));
    CQVTableInfo* info = dumpTable->GetTableInfo();
    for (int i = 0; i < count; ++i) {
      CQVFieldInfo* column = info->GetField(i);
      kinds[i] = column->GetDataType();
      values[i].SetType(kinds[i]);
      // The default a new row starts with: the column's, NULL of its kind where it has none.
      CQVVariant* value = column->GetDefault();
      // A default that is NULL is given the column's kind, so that a new row starts with a NULL of
      // the right type.
      if (value && !value->IsNull())
        defaults[i] = *value;
      else
        defaults[i].SetType(kinds[i]);
      names[i] = dumpTable->GetFieldName(i);
      computed[i] = qv::DumpComputedDefault(column);
      spatial[i] = ColumnFlag(column);
    }
    // The rows name every column the server does not compute.
    std::vector<std::u16string> written;
    // The names in the head must match the values one to one. AppendDumpRowValues skips columns by
    // the same flag: for id, total (generated) and name, the head names id and name, and each
    // group holds two values.
    for (int i = 0; i < count; ++i)
      if (spatial[i] != qv::kGeneratedColumn) written.push_back(names[i]);
    head = qv::DumpInsertHead(dumpTable->GetTableName(), written);
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
  dumpTable_ = dumpTable;
  dumpConnection_ = connection;
  values_ = std::move(values);
  defaults_ = std::move(defaults);
  nullDefaults_.assign(defaults_.size(), 0);
  // Worked out once here, since SetDefault asks for it for every column of every row.
  for (size_t i = 0; i < defaults_.size(); ++i) nullDefaults_[i] = defaults_[i].IsNull() ? 1 : 0;
  computedDefaults_ = std::move(computed);
  spatial_ = std::move(spatial);
  dataTypes_ = std::move(kinds);
  head_ = std::move(head);
  fieldCount_ = static_cast<unsigned>(count);
  mode_ = kModeNone;
  // Comes after the members are set: if writing the comment throws, the cursor already stands on
  // the new table.
  if (connection->GetInsertComments())
    connection->WriteQuery(connection->CommentText(qv::kMsgDumpTableData, dumpTable->GetTableName()));
}

// Fills local vectors and moves them out at the end, so the caller's vectors keep their contents
// when reading a column throws. Both results are indexed by the column's position in the table, as
// AppendDumpRowValues expects them.
void CQVMySQLDumpRecordset::RulesOf(CQVMySQLDumpTable& table, std::vector<std::u16string>& computed,
                                    std::vector<unsigned char>& flags) {
  CQVTableInfo* info = table.GetTableInfo();
  const int count = table.GetFieldCount();
  std::vector<std::u16string> columnsComputed(static_cast<size_t>(count));
  std::vector<unsigned char> columnFlags(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    CQVFieldInfo* column = info->GetField(i);
    columnsComputed[static_cast<size_t>(i)] = qv::DumpComputedDefault(column);
    columnFlags[static_cast<size_t>(i)] = ColumnFlag(column);
  }
  computed = std::move(columnsComputed);
  flags = std::move(columnFlags);
}

long CQVMySQLDumpRecordset::GetAutoincrementValue() { return 0; }
long CQVMySQLDumpRecordset::GetRecordCount() { return 0; }
int CQVMySQLDumpRecordset::GetNextRecordset(CQVTable*, CQVFilterInfo*, int) { return 0; }
int CQVMySQLDumpRecordset::SetSort(const std::u16string&, int) { Unsupported(); }
int CQVMySQLDumpRecordset::SetSort(int, int) { Unsupported(); }
int CQVMySQLDumpRecordset::GetFieldCount() { return static_cast<int>(fieldCount_); }
int CQVMySQLDumpRecordset::MoveOffset(long) { Unsupported(); }
int CQVMySQLDumpRecordset::MoveNext() { Unsupported(); }
int CQVMySQLDumpRecordset::MovePrev() { Unsupported(); }
int CQVMySQLDumpRecordset::MoveFirst() { Unsupported(); }
int CQVMySQLDumpRecordset::GetEOF() { return 1; }
int CQVMySQLDumpRecordset::Edit() { Unsupported(); }
int CQVMySQLDumpRecordset::IsEditMode() { return mode_ != kModeNone ? 1 : 0; }
int CQVMySQLDumpRecordset::DeleteRecord() { Unsupported(); }

// The position must be below fieldCount_; the callers loop within it. Only a default that is not
// NULL is copied.
void CQVMySQLDumpRecordset::SetDefault(CQVVariant& slot, unsigned position) const {
  if (!nullDefaults_[position]) {
    slot = defaults_[position];
    return;
  }
  // A NULL default without a copy: the slot keeps its memory for the value that follows.
  const int kind = dataTypes_[position];
  // A slot with a value is set to NULL and loses its auxiliary block, so nothing of the previous
  // row stays behind. A slot that is already NULL is touched only when its kind differs.
  if (!slot.IsNull()) {
    slot.SetWideString(nullptr, kind);
    slot.SetAuxData(nullptr, 0);
  } else if (slot.GetType() != kind) {
    slot.SetType(kind);
  }
}

int CQVMySQLDumpRecordset::AddNew() {
  qv::RequireArgument(dumpTable_);
  // Resets every slot, so a column the caller does not set gets its default and not the value of
  // the row before.
  for (unsigned i = 0; i < fieldCount_; ++i) SetDefault(values_[i], i);
  mode_ = kModeAdd;
  return 1;
}

int CQVMySQLDumpRecordset::AddBulk(CQVVariant* row) {
  if (!row || !dumpTable_) throw CQVMySQLException(EngineErrors::InvalidArgument);
  // The row array belongs to the caller and must have at least fieldCount_ elements. Only its
  // values are set here; Update takes the rows of a bulk from entries_.
  for (unsigned i = 0; i < fieldCount_; ++i) SetDefault(row[i], i);
  mode_ = kModeBulk;
  return 1;
}

void CQVMySQLDumpRecordset::RequireAddMode() const {
  if (mode_ != kModeAdd && mode_ != kModeBulk) throw CQVMySQLException(NeutralErrors::WrongMode);
}

int CQVMySQLDumpRecordset::SetFieldValue(int position, CQVVariant* value) {
  RequireAddMode();
  if (position < 0 || position >= static_cast<int>(fieldCount_)) throw CQVMySQLException(EngineErrors::InvalidArgument);
  if (value) {
    values_[position] = *value;
  } else {
    // A null pointer becomes a NULL of the column's kind, so the slot keeps its type.
    CQVVariant none;
    none.SetType(dataTypes_[position]);
    values_[position] = none;
  }
  return 1;
}

int CQVMySQLDumpRecordset::SetFieldValue(const std::u16string& fieldName, CQVVariant* value) {
  // Also guards the use of dumpTable_ below: AddNew and AddBulk enter their modes only when there
  // is a table.
  RequireAddMode();
  const int position = dumpTable_->GetFieldIndexByName(fieldName);
  if (position < 0) throw CQVMySQLException(EngineErrors::InvalidArgument);
  return SetFieldValue(position, value);
}

CQVVariant* CQVMySQLDumpRecordset::GetFieldValue(int position) {
  if (position < 0 || position >= static_cast<int>(fieldCount_)) return nullptr;
  // Points into values_, so a later SetFieldValue or AddNew changes what the caller sees, and a
  // new Create replaces the storage behind it.
  return &values_[position];
}

CQVVariant* CQVMySQLDumpRecordset::GetFieldValue(const std::u16string& fieldName) {
  qv::RequireArgument(dumpTable_);
  const int position = dumpTable_->GetFieldIndexByName(fieldName);
  if (position < 0) throw CQVMySQLException(EngineErrors::InvalidArgument);
  return GetFieldValue(position);
}

template <class Groups>
void CQVMySQLDumpRecordset::WriteStatement(Groups groups) {
  // The connection hands over the output buffer, and the statement is put together in it: the head
  // "INSERT INTO `t` (`a`,`b`) VALUES ", the groups "(1,'x'),(2,'y')" and ";". Memory failures are
  // turned into the engine's exception inside the callback, so callers meet one kind of error.
  dumpConnection_->WriteRowStatement([&](std::string& out) {
    try {
      out += head_;
      groups(out);
      out += ';';
    } catch (const std::bad_alloc&) {
      qv::ThrowOutOfMemory();
    } catch (const std::length_error&) {
      qv::ThrowOutOfMemory();
    }
  });
}

int CQVMySQLDumpRecordset::Update(int write) {
  if (mode_ == kModeNone) throw CQVMySQLException(NeutralErrors::WrongMode);
  const int mode = mode_;
  // The mode ends before anything is written, so a dropped row or a failed write also leaves it,
  // and the next row needs a new AddNew or AddBulk.
  mode_ = kModeNone;
  if (!write) return 0;
  if (mode == kModeAdd) {
    WriteStatement([&](std::string& out) {
      qv::AppendDumpRowValues(values_.data(), fieldCount_, out, computedDefaults_.data(), spatial_.data());
    });
    return 1;
  }
  if (mode == kModeBulk) {
    // A bulk without rows has nothing to write.
    if (entries_.empty()) return 1;
    WriteStatement([&](std::string& out) {
      for (size_t r = 0; r < entries_.size(); ++r) {
        // The comma goes before every group but the first: three entries give two commas.
        if (r) out += ',';
        qv::AppendDumpRowValues(entries_[r], fieldCount_, out, computedDefaults_.data(), spatial_.data());
      }
    });
    return 1;
  }
  return 0;
}

void CQVMySQLDumpRecordset::WriteBulkGroups(std::string_view groups) {
  if (!dumpTable_) throw CQVMySQLException(EngineErrors::InvalidArgument);
  // Without a group the head would be followed directly by ";", which is no valid INSERT.
  if (groups.empty()) return;
  WriteStatement([&](std::string& out) { out.append(groups.data(), groups.size()); });
}

void CQVMySQLDumpRecordset::WriteBulkGroups(const std::function<void(std::string&)>& groups) {
  if (!dumpTable_) throw CQVMySQLException(EngineErrors::InvalidArgument);
  WriteStatement(groups);
}

CQVMySQLDumpDatabaseConnection* CQVMySQLDumpRecordset::GetDatabaseConnection() { return dumpConnection_; }
CQVTableSet* CQVMySQLDumpRecordset::GetTableSet() { return dumpTable_ ? dumpTable_->GetTableSet() : nullptr; }
CQVTable* CQVMySQLDumpRecordset::GetTable() { return dumpTable_; }
std::u16string CQVMySQLDumpRecordset::getDiffQuery(QUERY_TYPE) { return {}; }
void CQVMySQLDumpRecordset::RefreshRecordset() {}
