/*
 * Describes an index of a dump, keeping its columns as dump columns and judging whether the
 * description can be written. Both copying constructors let the base copy everything and then run
 * ConvertColumns, so a copy holds dump columns wherever a MySQL column came in. GetCorrect judges
 * the name, the owning table and fields_ together, and operator== adds flags and packed text to
 * the base comparison.
 */
#include "dump/index_info.h"

#include <memory>

#include "core/field_info.h"
#include "core/table_info.h"
#include "dump/index_field_info.h"

namespace {

constexpr size_t kMaxNameLength = 64;

}  // namespace

CQVMySQLDumpIndexInfo::CQVMySQLDumpIndexInfo() = default;

CQVMySQLDumpIndexInfo::CQVMySQLDumpIndexInfo(const std::u16string& name, int primaryKey, int unique, int fullText,
                                             const std::u16string& packed)
    : CQVMySQLIndexInfo(name, primaryKey, unique, fullText, packed) {}

CQVMySQLDumpIndexInfo::CQVMySQLDumpIndexInfo(const CQVMySQLIndexInfo& other) : CQVMySQLIndexInfo(other) {
  ConvertColumns();
}

CQVMySQLDumpIndexInfo::CQVMySQLDumpIndexInfo(const CQVMySQLDumpIndexInfo& other) : CQVMySQLIndexInfo(other) {
  ConvertColumns();
}

CQVMySQLDumpIndexInfo::~CQVMySQLDumpIndexInfo() = default;

void CQVMySQLDumpIndexInfo::ConvertColumns() {
  for (auto& item : fields_) {
    if (item->GetDBType() == DBTypeMySQLDump) continue;
    // The new column is built from the old one before the assignment destroys it, so the source is
    // alive while it is copied. The position in fields_ stays; a column that is no MySQL column is
    // left as it is.
    if (auto* mysql = dynamic_cast<CQVMySQLIndexFieldInfo*>(item.get()))
      item = std::make_unique<CQVMySQLDumpIndexFieldInfo>(*mysql);
  }
}

DBTypes CQVMySQLDumpIndexInfo::GetDBType() { return DBTypeMySQLDump; }

QVTypeErrors CQVMySQLDumpIndexInfo::GetCorrect() {
  // The name as set: the live index's GetName puts the table's name into a primary key's.
  const std::u16string name = CQVIndexInfo::GetName();  // NOLINT(bugprone-parent-virtual-call)
  // Needs no table, so it comes first; without an owner the column and symbol checks are skipped.
  // The length counts UTF-16 units.
  if (name.size() > kMaxNameLength) return ErrNameTooLong;
  CQVTableInfo* owner = GetTableInfo();
  if (!owner) return ErrNone;
  for (const auto& item : fields_) {
    auto* column = dynamic_cast<CQVFieldInfo*>(owner->GetFieldByID(item->GetFieldID()));
    if (column && !column->GetSelected()) return ErrIndexFieldSkipped;
  }
  if (HasForbiddenSymbol(name, owner, false)) return ErrForbiddenSymbol;
  return ErrNone;
}

CQVObjectInfo* CQVMySQLDumpIndexInfo::Clone(int) { return new CQVMySQLDumpIndexInfo(*this); }

bool CQVMySQLDumpIndexInfo::operator==(CQVObjectInfo& other) {
  // The columns compare as the base compares them; the live index's == wants a live index.
  if (!CQVIndexInfo::operator==(other) || other.GetDBType() != DBTypeMySQLDump)  // NOLINT(bugprone-parent-virtual-call)
    return false;
  auto* that = dynamic_cast<CQVMySQLDumpIndexInfo*>(&other);
  return that && primaryKey_ == that->primaryKey_ && unique_ == that->unique_ && fullText_ == that->fullText_ &&
         spatial_ == that->spatial_ && packed_ == that->packed_;
}

bool CQVMySQLDumpIndexInfo::operator!=(CQVObjectInfo& other) { return !(*this == other); }
