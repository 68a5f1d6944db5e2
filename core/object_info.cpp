/*
 * Stores the values common to all descriptions and moves them between objects and settings. The
 * case mode is applied when a text is read, not when it is stored, so the getters and the members
 * can differ. Serialize and UnSerialize work on the raw members, while CopyFrom reads through the
 * virtual getters and so takes over what the other object presents. ShortenName and
 * HasForbiddenSymbol are helpers for the name checks of derived classes.
 */
#include "core/object_info.h"

#include "core/database_info.h"
#include "core/section_scope.h"
#include "core/serializer.h"
#include "core/table_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "platform/guid.h"

namespace {

// Hands the checked pointer back, so both settings methods test it before any section is opened.
CQVSerializer* RequireSerializer(CQVSerializer* serializer) {
  qv::RequireArgument(serializer);
  return serializer;
}

}  // namespace

// Inside the constructor the virtual call reaches this class's CreateID, not an override. The ID
// stays empty when no GUID can be made.
CQVObjectInfo::CQVObjectInfo() { CreateID(); }

CQVObjectInfo::CQVObjectInfo(const CQVObjectInfo& other) = default;
CQVObjectInfo& CQVObjectInfo::operator=(const CQVObjectInfo& other) = default;
CQVObjectInfo::~CQVObjectInfo() = default;

int CQVObjectInfo::GetSelected() { return selected_; }
void CQVObjectInfo::SetSelected(int selected) { selected_ = selected; }
unsigned short CQVObjectInfo::GetLowerCase() { return lowerCase_; }
void CQVObjectInfo::SetLowerCase(unsigned short lowerCase) { lowerCase_ = lowerCase; }
std::u16string CQVObjectInfo::GetID() { return id_; }
void CQVObjectInfo::SetID(const std::u16string& id) { id_ = id; }

HRESULT CQVObjectInfo::CreateID() {
  std::u16string guid = qv::NewGuidString();
  // The old ID is replaced only once a new one exists.
  if (guid.empty()) return E_FAIL;
  id_ = std::move(guid);
  return S_OK;
}

// The stored spelling survives a change of case mode: "Order" reads as "ORDER" in mode 1, "order"
// in mode 2 and "Order" again in mode 0.
std::u16string CQVObjectInfo::GetName() { return ApplyCase(name_); }
void CQVObjectInfo::SetName(const std::u16string& name) { name_ = qv::Trim(name); }
std::u16string CQVObjectInfo::GetSrcName() { return srcName_; }
void CQVObjectInfo::SetSrcName(const std::u16string& srcName) { srcName_ = srcName; }
DBTypes CQVObjectInfo::GetDBType() { return DBTypeNone; }
std::u16string CQVObjectInfo::GetType() { return ApplyCase(type_); }
void CQVObjectInfo::SetType(const std::u16string& type) { type_ = qv::Trim(type); }
std::u16string CQVObjectInfo::GetTypeName() { return ApplyCase(type_); }
void CQVObjectInfo::SetTypeName(const std::u16string& type) { type_ = qv::Trim(type); }
// There is no setter for this text; in this class only UnSerialize and CopyFrom fill it.
std::u16string CQVObjectInfo::GetTypeMappedString() { return ApplyCase(typeMappedString_); }
void CQVObjectInfo::UpdateTypeMappedString() {}
std::u16string CQVObjectInfo::GetTypeMapped() { return ApplyCase(typeMapped_); }
void CQVObjectInfo::SetTypeMapped(const std::u16string& typeMapped) { typeMapped_ = qv::Trim(typeMapped); }
int CQVObjectInfo::GetLength() { return length_; }
void CQVObjectInfo::SetLength(int length) { length_ = length; }
int CQVObjectInfo::GetLengthMapped() { return lengthMapped_; }
void CQVObjectInfo::SetLengthMapped(int length) { lengthMapped_ = length; }
int CQVObjectInfo::GetScale() { return scale_; }
void CQVObjectInfo::SetScale(int scale) { scale_ = scale; }
int CQVObjectInfo::GetScaleMapped() { return scaleMapped_; }
void CQVObjectInfo::SetScaleMapped(int scale) { scaleMapped_ = scale; }
int CQVObjectInfo::GetState() { return state_; }
void CQVObjectInfo::SetState(int state) { state_ = state; }
QVTypeErrors CQVObjectInfo::GetCorrect() { return static_cast<QVTypeErrors>(correct_); }
void CQVObjectInfo::SetCorrect(int correct) { correct_ = correct; }
int CQVObjectInfo::GetDbTypeSrcLast() { return dbTypeSrcLast_; }
void CQVObjectInfo::SetDbTypeSrcLast(int dbType) { dbTypeSrcLast_ = dbType; }
int CQVObjectInfo::GetDbTypeSrcCur() { return dbTypeSrcCur_; }
void CQVObjectInfo::SetDbTypeSrcCur(int dbType) { dbTypeSrcCur_ = dbType; }
int CQVObjectInfo::GetAutoIncrMapped() { return autoIncrMapped_; }
void CQVObjectInfo::SetAutoIncrMapped(int autoIncr) { autoIncrMapped_ = autoIncr; }
int CQVObjectInfo::GetUnsignedMapped() { return unsignedMapped_; }
void CQVObjectInfo::SetUnsignedMapped(int isUnsigned) { unsignedMapped_ = isUnsigned; }
int CQVObjectInfo::GetIndexOff() { return indexOff_; }
void CQVObjectInfo::SetIndexOff(int indexOff) { indexOff_ = indexOff; }

// The members are written as stored, so the case mode does not alter the saved name; it is saved
// beside it and applied again on reading.
void CQVObjectInfo::Serialize(CQVSerializer* serializer) {
  CQVSerializer* s = RequireSerializer(serializer);
  {
    // This block ends before "Common" is opened, so the two sections lie side by side and not one
    // inside the other.
    qv::SectionScope options(s, u"Options", 1);
    s->WriteInt(u"Selected", selected_);
    s->WriteInt(u"LowerCase", lowerCase_);
    options.Leave();
  }
  qv::SectionScope common(s, u"Common", 1);
  s->WriteString(u"Name", name_, 0);
  s->WriteString(u"Type", type_, 0);
  s->WriteString(u"TypeMapped", typeMapped_, 0);
  s->WriteString(u"TypeMappedString", typeMappedString_, 0);
  s->WriteString(u"SrcName", srcName_, 0);
  s->WriteInt(u"Length", length_);
  s->WriteInt(u"LengthMapped", lengthMapped_);
  s->WriteInt(u"Scale", scale_);
  s->WriteInt(u"ScaleMapped", scaleMapped_);
  s->WriteInt(u"DataType", dataType_);
  s->WriteInt(u"State", state_);
  s->WriteInt(u"Correct", correct_);
  s->WriteInt(u"DbTypeSrcLast", dbTypeSrcLast_);
  s->WriteInt(u"DbTypeSrcCur", dbTypeSrcCur_);
  s->WriteInt(u"AutoIncrMapped", autoIncrMapped_);
  s->WriteInt(u"UnsignedMapped", unsignedMapped_);
  s->WriteInt(u"IndexOff", indexOff_);
  common.Leave();
}

// Values go straight into the members. Nothing is trimmed, and an overridden setter does not run,
// so an index, for example, sends its table no selection notice while it is loaded.
void CQVObjectInfo::UnSerialize(CQVSerializer* serializer, CQVClassFactory*) {
  CQVSerializer* s = RequireSerializer(serializer);
  // Settings may hold the source name under "Options" only; one in "Common" wins.
  std::u16string optionsSrcName;
  {
    qv::SectionScope options(s, u"Options", 0);
    optionsSrcName = s->ReadString(u"SrcName", u"", 0);
    // The fallback 1 matches a newly constructed description: without an entry it counts as
    // selected.
    selected_ = s->ReadInt(u"Selected", 1);
    lowerCase_ = static_cast<unsigned short>(s->ReadInt(u"LowerCase", 0));
    options.Leave();
  }
  qv::SectionScope common(s, u"Common", 0);
  name_ = s->ReadString(u"Name", u"", 0);
  type_ = s->ReadString(u"Type", u"", 0);
  typeMapped_ = s->ReadString(u"TypeMapped", u"", 0);
  typeMappedString_ = s->ReadString(u"TypeMappedString", u"", 0);
  srcName_ = s->ReadString(u"SrcName", optionsSrcName, 0);
  // Lengths and scales fall back to the values the object already holds, whereas the entries from
  // "DataType" on fall back to 0. State thus becomes 0 without an entry, although a new object
  // starts with 1.
  length_ = s->ReadInt(u"Length", length_);
  lengthMapped_ = s->ReadInt(u"LengthMapped", lengthMapped_);
  scale_ = s->ReadInt(u"Scale", scale_);
  scaleMapped_ = s->ReadInt(u"ScaleMapped", scaleMapped_);
  dataType_ = s->ReadInt(u"DataType", 0);
  state_ = s->ReadInt(u"State", 0);
  correct_ = s->ReadInt(u"Correct", 0);
  dbTypeSrcLast_ = s->ReadInt(u"DbTypeSrcLast", 0);
  dbTypeSrcCur_ = s->ReadInt(u"DbTypeSrcCur", 0);
  autoIncrMapped_ = s->ReadInt(u"AutoIncrMapped", 0);
  unsignedMapped_ = s->ReadInt(u"UnsignedMapped", 0);
  indexOff_ = s->ReadInt(u"IndexOff", 0);
  common.Leave();
}

// The texts arrive with the other's case mode applied. A source holding "Order" in mode 1 leaves
// "ORDER" in name_, and setting mode 0 afterwards does not bring the old spelling back.
void CQVObjectInfo::CopyFrom(CQVObjectInfo* other) {
  qv::RequireArgument(other);
  // Copying onto itself would overwrite the stored spelling with the cased one.
  if (other == this) return;
  // Read everything first: the other's getters may depend on values being overwritten.
  std::u16string name = other->GetName();
  std::u16string type = other->GetTypeName();
  std::u16string typeMapped = other->GetTypeMapped();
  std::u16string typeMappedString = other->GetTypeMappedString();
  const int length = other->GetLength();
  const int lengthMapped = other->GetLengthMapped();
  const int scale = other->GetScale();
  const int scaleMapped = other->GetScaleMapped();
  const int dataType = other->dataType_;
  const int state = other->GetState();
  // GetCorrect is virtual: for a query description this call runs its validation and does not just
  // read a stored value.
  const int correct = other->GetCorrect();
  const int dbTypeSrcLast = other->GetDbTypeSrcLast();
  const int dbTypeSrcCur = other->GetDbTypeSrcCur();
  const int selected = other->GetSelected();
  const unsigned short lowerCase = other->GetLowerCase();
  const int autoIncrMapped = other->GetAutoIncrMapped();
  const int unsignedMapped = other->GetUnsignedMapped();
  const int indexOff = other->GetIndexOff();

  name_ = std::move(name);
  type_ = std::move(type);
  typeMapped_ = std::move(typeMapped);
  typeMappedString_ = std::move(typeMappedString);
  length_ = length;
  lengthMapped_ = lengthMapped;
  scale_ = scale;
  scaleMapped_ = scaleMapped;
  dataType_ = dataType;
  state_ = state;
  correct_ = correct;
  dbTypeSrcLast_ = dbTypeSrcLast;
  dbTypeSrcCur_ = dbTypeSrcCur;
  // Set directly, so an override of SetSelected is not called and no notice goes out.
  selected_ = selected;
  lowerCase_ = lowerCase;
  autoIncrMapped_ = autoIncrMapped;
  unsignedMapped_ = unsignedMapped;
  indexOff_ = indexOff;
}

int CQVObjectInfo::GetMaxNameLength() { return -1; }
int CQVObjectInfo::GetEnabled() { return 1; }

std::u16string CQVObjectInfo::ApplyCase(const std::u16string& text) const {
  switch (lowerCase_) {
    case 1: return qv::ToUpper(text);
    case 2: return qv::ToLower(text);
    default: return text;
  }
}

// The cut is taken from the cased name and stored: with a limit of 5 and mode 1, "customer"
// becomes "CUSTO". Lengths count UTF-16 units. A name within the limit keeps its stored spelling.
bool CQVObjectInfo::ShortenName() {
  const int max = GetMaxNameLength();
  // A negative limit has to leave here, because the casts below would turn it into a huge unsigned
  // number.
  if (max < 0) return false;
  const std::u16string name = GetName();
  if (name.size() <= static_cast<size_t>(max)) return false;
  name_ = name.substr(0, static_cast<size_t>(max));
  return true;
}

bool CQVObjectInfo::HasForbiddenSymbol(const std::u16string& name, CQVTableInfo* owner, bool fullStopAllowed) {
  if (!owner) return false;
  CQVDatabaseInfo* database = owner->GetDatabaseInfo();
  if (!database) return false;
  for (char16_t c : database->GetGarbageSymbols()) {
    // With "." and "/" in the set and fullStopAllowed given, "a.b" passes and "a/b" is still
    // refused.
    if (fullStopAllowed && c == u'.') continue;
    if (name.find(c) != std::u16string::npos) return true;
  }
  return false;
}
