#include "core/field_info.h"

#include "base/format.h"
#include "core/table_info.h"

namespace {
constexpr const char16_t* kCollateSuffix = u", COLLATE %s";
}  // namespace

CQVFieldInfo::CQVFieldInfo() = default;

CQVFieldInfo::CQVFieldInfo(const CQVFieldInfo& other) : CQVSourceFildInfo(other), table_(nullptr) {}

// Assignment takes the values; the column stays in the table it belongs to.
// The base's assignment copies values only, onto themselves when `other` is this column.
CQVFieldInfo& CQVFieldInfo::operator=(const CQVFieldInfo& other) {  // NOLINT(bugprone-unhandled-self-assignment)
  CQVSourceFildInfo::operator=(other);
  return *this;
}

CQVFieldInfo::~CQVFieldInfo() = default;

void CQVFieldInfo::SetSelected(int selected) {
  selected_ = selected;
  if (table_) table_->OnSelectionChanged(selected);
}

void CQVFieldInfo::UpdateTypeMappedString() {
  std::u16string text = GetSQLTypeString();
  const std::u16string collation = GetFieldCollation();
  if (!collation.empty()) {
    // Engines whose type text already names the collation must not get it twice.
    const std::u16string suffix = qv::Format(kCollateSuffix, collation.c_str());
    if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
      text += suffix;
  }
  typeMappedString_ = std::move(text);
}

CQVTableInfo* CQVFieldInfo::GetTableInfo() { return table_; }
void CQVFieldInfo::SetTableInfo(CQVTableInfo* table) { table_ = table; }
DataTypesCategories CQVFieldInfo::GetDataTypeCategories() { return static_cast<DataTypesCategories>(-1); }
std::u16string CQVFieldInfo::GetFieldCollation() { return std::u16string(); }
void CQVFieldInfo::SetFieldCollation(const std::u16string&) {}
void CQVFieldInfo::ConvertCustomStructure(CQVFieldInfo*) {}
