/*
 * Holds a value as one owned byte buffer with an encoding code and a kind, and converts text
 * between encodings. Setters copy their input into data_; GetString converts it on request and
 * keeps a single result in converted_, so whatever changes data_ must also drop that cache. UTF-8
 * and one-byte text meet in UTF-16 units, which the lookup tables are keyed by. Numeric reading
 * and comparison can rewrite commas inside data_, even through const methods.
 */
#include "core/variant.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <new>
#include <string_view>

#include "core/char_set_tables.h"
#include "core/enums.h"
#include "core/serializer.h"
#include "base/text.h"
#include "engine/mysql_exception.h"

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xd800 && u <= 0xdbff; }
bool IsLowSurrogate(char16_t u) { return u >= 0xdc00 && u <= 0xdfff; }

// Whether a buffer that held `held` bytes (and its terminator) can take `wanted` bytes without
// keeping much more room than they need.
bool Reusable(uint32_t held, size_t wanted) {
  // Mirrors the allocation size used by CopyBytes. Held 10 gives room 12 and wanted 7 needs 10, so
  // the buffer is reused; held 1000 gives room 1002, above 2 * 10 + 64 = 84, so it is replaced.
  // After a reuse the shorter length is what counts as held, so room may understate the real
  // buffer but never exceeds it.
  const size_t room = held + 2 + (held & 1);
  const size_t need = wanted + 2 + (wanted & 1);
  return need <= room && room <= 2 * need + 64;
}

std::unique_ptr<char[]> Allocate(size_t bytes) {
  // The nothrow form gives null on failure, so exhaustion is reported through ThrowOutOfMemory and
  // not as std::bad_alloc.
  char* p = new (std::nothrow) char[bytes];
  if (!p) qv::ThrowOutOfMemory();
  return std::unique_ptr<char[]>(p);
}

// A zero-terminated UTF-16 text stored in a byte buffer.
std::u16string_view UnitsOf(const char* text) {
  const auto* units = reinterpret_cast<const char16_t*>(text);
  return std::u16string_view(units, qv::Length16(units));
}

std::unique_ptr<char[]> BufferOfUnits(std::u16string_view units) {
  auto out = Allocate((units.size() + 1) * sizeof(char16_t));
  std::memcpy(out.get(), units.data(), units.size() * sizeof(char16_t));
  std::memset(out.get() + units.size() * sizeof(char16_t), 0, sizeof(char16_t));
  return out;
}

std::unique_ptr<char[]> BufferOfBytes(std::string_view bytes) {
  auto out = Allocate(bytes.size() + 1);
  std::memcpy(out.get(), bytes.data(), bytes.size());
  out[bytes.size()] = 0;
  return out;
}

// Each byte through the code's table; bytes without a character become '?'.
std::u16string BytesToUnits(std::string_view bytes, const qv::CharSetTable& table) {
  std::u16string units(bytes.size(), u'?');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint32_t cp = table[static_cast<unsigned char>(bytes[i])];
    if (cp != 0) units[i] = static_cast<char16_t>(cp);
  }
  return units;
}

// Units back to bytes of a one-byte code. A surrogate pair is one character that no
// one-byte code holds, so it becomes a single '?'.
std::unique_ptr<char[]> UnitsToBytes(std::u16string_view units, int toCode) {
  // Each unit yields at most one byte, so this size is enough; n runs separately because a pair
  // yields one byte for two units.
  auto out = Allocate(units.size() + 1);
  size_t n = 0;
  {
    qv::ReverseTableLease reverse(toCode);
    for (size_t i = 0; i < units.size(); ++i) {
      const char16_t u = units[i];
      // The bounds test keeps a high surrogate at the very end from reading past the view; an
      // unpaired one goes through the table like any other unit. The units 'A', D83D, DE00, 'B'
      // become "A?B".
      if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
        out[n++] = '?';
        ++i;
      } else {
        out[n++] = static_cast<char>(reverse[u]);
      }
    }
  }
  out[n] = 0;
  return out;
}

// Tests equal codes first, then UTF-8 and UTF-16 sources; any other source code is treated as a
// one-byte encoding. Input ends at its first zero byte, or zero unit for UTF-16.
std::unique_ptr<char[]> Convert(const char* text, int fromCode, int toCode) {
  if (fromCode == toCode) {
    // UTF-16 is copied by units because 'A' is stored as 41 00, and a byte string would end at
    // that zero.
    if (fromCode == CharSetUTF16) return BufferOfUnits(UnitsOf(text));
    return BufferOfBytes(text);
  }
  if (fromCode == CharSetUTF8) {
    const std::u16string units = qv::Utf8ToUtf16(text);
    if (toCode == CharSetUTF16) return BufferOfUnits(units);
    return UnitsToBytes(units, toCode);
  }
  if (fromCode == CharSetUTF16) {
    const std::u16string_view units = UnitsOf(text);
    if (toCode == CharSetUTF8) return BufferOfBytes(qv::Utf16ToUtf8(units));
    return UnitsToBytes(units, toCode);
  }
  // From a one-byte code.
  const std::string_view bytes(text);
  if (toCode == CharSetUTF16) {
    // LATIN1 reaches UTF-16 through the platform's 8-bit code page.
    const qv::CharSetTable& table =
        fromCode == CharSetLATIN1 ? qv::Windows1252Table() : qv::ByteToUnicodeTable(fromCode);
    // A char array from new is aligned for ordinary types of its size, so the units can be written
    // straight into it.
    auto out = Allocate((bytes.size() + 1) * sizeof(char16_t));
    auto* units = reinterpret_cast<char16_t*>(out.get());
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint32_t cp = table[static_cast<unsigned char>(bytes[i])];
      units[i] = cp != 0 ? static_cast<char16_t>(cp) : u'?';
    }
    units[bytes.size()] = 0;
    return out;
  }
  // The Windows-1252 table serves only the UTF-16 route above; LATIN1 text bound for UTF-8 or
  // another one-byte code uses the table looked up here.
  const qv::CharSetTable& table = qv::ByteToUnicodeTable(fromCode);
  if (toCode == CharSetUTF8) return BufferOfBytes(qv::Utf16ToUtf8(BytesToUnits(bytes, table)));
  auto out = Allocate(bytes.size() + 1);
  {
    qv::ReverseTableLease reverse(toCode);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint32_t cp = table[static_cast<unsigned char>(bytes[i])];
      out[i] = cp != 0 ? static_cast<char>(reverse[static_cast<char16_t>(cp)]) : '?';
    }
  }
  out[bytes.size()] = 0;
  return out;
}

// Numbers are read with C rules whatever the process locale says.
locale_t CLocale() {
  // Created once, on first use, and kept for the life of the process; initialisation of a local
  // static is thread-safe.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (!c) qv::ThrowOutOfMemory();
  return c;
}

// UTF-16 digits as ASCII; the first non-ASCII unit ends the text, as it would end a number.
std::string NarrowForNumber(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (char16_t u : units) {
    if (u >= 0x80) break;
    out.push_back(static_cast<char>(u));
  }
  return out;
}

}  // namespace

char* ConvertCharSet(const char* text, int fromCode, int toCode) {
  return qv::ConvertCharSetUnique(text, fromCode, toCode).release();
}

namespace qv {
// The string helpers can throw std::bad_alloc from their own allocations; catching it here gives
// callers the same out-of-memory error that Allocate raises.
std::unique_ptr<char[]> ConvertCharSetUnique(const char* text, int fromCode, int toCode) {
  if (!text) return nullptr;
  try {
    return Convert(text, fromCode, toCode);
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory();
  }
}
}  // namespace qv

// ---------------------------------------------------------------------------------------

CQVVariant::CQVVariant() = default;

CQVVariant::CQVVariant(const char16_t* text) { SetWideString(text, DataTypeString); }

CQVVariant::CQVVariant(const std::u16string& text) { SetWideString(text, DataTypeString); }

CQVVariant::CQVVariant(const char* text, int charSet, int kind) { SetString(text, charSet, kind); }

// The conversion cache is left behind and rebuilt on demand. CopyBytes sets length_, so copying a
// NULL value leaves it 0.
CQVVariant::CQVVariant(const CQVVariant& other) : charSet_(other.charSet_), type_(other.type_) {
  if (other.data_) CopyBytes(other.data_.get(), other.length_);
}

CQVVariant::CQVVariant(CQVVariant&& other) noexcept
    : data_(std::move(other.data_)),
      length_(other.length_),
      charSet_(other.charSet_),
      converted_(std::move(other.converted_)),
      convertedCharSet_(other.convertedCharSet_),
      type_(other.type_),
      aux_(std::move(other.aux_)),
      auxLength_(other.auxLength_) {
  // Moving empties the pointers but not the lengths, code and kind, which would otherwise describe
  // data that is gone.
  other.ResetToDefault();
}

CQVVariant& CQVVariant::operator=(const CQVVariant& other) {
  if (this == &other) return *this;
  // Copy first, so a failed allocation leaves this value as it was.
  CQVVariant copy(other);
  // The copy constructor omits the aux block, so it is duplicated here, before the final move,
  // which cannot throw.
  std::unique_ptr<char[]> aux;
  if (other.aux_) {
    aux = Allocate(other.auxLength_);
    std::memcpy(aux.get(), other.aux_.get(), other.auxLength_);
  }
  copy.aux_ = std::move(aux);
  copy.auxLength_ = other.auxLength_;
  return *this = std::move(copy);
}

CQVVariant& CQVVariant::operator=(CQVVariant&& other) noexcept {
  // Without this test a self-move would end in ResetToDefault and wipe the value.
  if (this == &other) return *this;
  data_ = std::move(other.data_);
  length_ = other.length_;
  charSet_ = other.charSet_;
  converted_ = std::move(other.converted_);
  convertedCharSet_ = other.convertedCharSet_;
  type_ = other.type_;
  aux_ = std::move(other.aux_);
  auxLength_ = other.auxLength_;
  other.ResetToDefault();
  return *this;
}

CQVVariant::~CQVVariant() = default;

void CQVVariant::ResetToDefault() noexcept {
  data_.reset();
  length_ = 0;
  charSet_ = CharSetLATIN1;
  converted_.reset();
  convertedCharSet_ = CharSetLATIN1;
  type_ = -1;
  aux_.reset();
  auxLength_ = 0;
}

bool CQVVariant::IsNull() const { return !data_; }

int CQVVariant::GetType() const { return type_; }

void CQVVariant::SetType(int kind) { type_ = kind; }

int CQVVariant::GetCharSet() const { return charSet_; }

unsigned CQVVariant::GetLength() const { return length_; }

const char* CQVVariant::GetData() const { return data_.get(); }

const char* CQVVariant::GetData(unsigned& length) const {
  length = length_;
  return data_.get();
}

const char* CQVVariant::GetAuxData(unsigned& length) const {
  length = auxLength_;
  return aux_.get();
}

// Leaves code, kind and aux block alone. The setters assign the first two themselves, while an aux
// block survives new data until SetAuxData or an assignment replaces it.
void CQVVariant::FreeData() {
  data_.reset();
  length_ = 0;
  FreeCache();
}

// Const because readers such as GetString and ReadNumber call it. convertedCharSet_ may stay
// outdated, since GetString checks the pointer first.
void CQVVariant::FreeCache() const { converted_.reset(); }

// Builds the new buffer completely before replacing data_. The length limit keeps length plus
// terminator within 32 bits, which the sum in Reusable relies on.
void CQVVariant::CopyBytes(const char* bytes, size_t length) {
  // Two zero bytes end every buffer (a third after an odd byte count), which terminates
  // 8-bit text, UTF-16 and binary data alike.
  if (length > std::numeric_limits<uint32_t>::max() - 3) qv::ThrowOutOfMemory();
  // Four bytes take 6 and five take 8. After five bytes the zeros fill offsets 5 to 7, so the
  // 16-bit unit at offset 6 is zero; with only two zeros, a reader of units would run past the
  // buffer.
  const size_t terminator = 2 + (length & 1);
  auto buffer = Allocate(length + terminator);
  if (length) std::memcpy(buffer.get(), bytes, length);
  std::memset(buffer.get() + length, 0, terminator);
  data_ = std::move(buffer);
  length_ = static_cast<uint32_t>(length);
}

// The text must not point into this value's own buffers, because FreeData releases them before the
// text is read.
int CQVVariant::SetWideString(const char16_t* text, int kind) {
  FreeData();
  charSet_ = CharSetUTF16;
  type_ = kind;
  if (text) CopyBytes(reinterpret_cast<const char*>(text), qv::Length16(text) * sizeof(char16_t));
  return 1;
}

// Uses the string's size, so embedded zero units are kept, and an empty string gives an empty
// value, not NULL.
int CQVVariant::SetWideString(const std::u16string& text, int kind) {
  FreeData();
  charSet_ = CharSetUTF16;
  type_ = kind;
  CopyBytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
  return 1;
}

int CQVVariant::SetString(const char* text, int charSet, int kind) {
  FreeData();
  charSet_ = charSet;
  type_ = kind;
  if (text) {
    // UTF-16 is measured in units, since strlen would stop at the zero half of an ordinary letter.
    const size_t length = charSet == CharSetUTF16
                              ? qv::Length16(reinterpret_cast<const char16_t*>(text)) * sizeof(char16_t)
                              : std::strlen(text);
    CopyBytes(text, length);
  }
  return 1;
}

// The length is in bytes for every code, UTF-16 included. Zero length with a non-null pointer
// gives an empty value, not NULL.
int CQVVariant::SetString(const char* text, unsigned length, int charSet, int kind) {
  // A value refilled row after row (a cursor's value slot) keeps its buffer when the new
  // bytes fit it.
  if (text && data_ && Reusable(length_, length)) {
    // The buffer stays but its content changes, so the old conversion must go.
    FreeCache();
    std::memmove(data_.get(), text, length);
    std::memset(data_.get() + length, 0, 2 + (length & 1));
    length_ = length;
  } else {
    FreeData();
    if (text) CopyBytes(text, length);
  }
  charSet_ = charSet;
  type_ = kind;
  return 1;
}

int CQVVariant::SetBinary(const void* bytes, unsigned length, int kind) {
  return SetString(static_cast<const char*>(bytes), length, CharSetASCII, kind);
}

int CQVVariant::SetAuxData(const void* bytes, unsigned length) {
  // The new block is filled before aux_ is replaced, so a failed allocation keeps the old one.
  std::unique_ptr<char[]> aux;
  if (bytes && length) {
    aux = Allocate(length);
    std::memcpy(aux.get(), bytes, length);
  }
  aux_ = std::move(aux);
  // Tied to the pointer, so a null input with a nonzero length still records 0.
  auxLength_ = aux_ ? length : 0;
  return 1;
}

// Only one conversion is kept: asking for UTF-8 and then UTF-16 frees the UTF-8 text. A conversion
// stops at the first zero in the data, whereas the value's own code returns the whole buffer.
const char* CQVVariant::GetString(int charSet) const {
  if (!data_) return nullptr;
  if (charSet == charSet_) return data_.get();
  if (converted_ && convertedCharSet_ == charSet) return converted_.get();
  FreeCache();
  // The code is recorded only after success; if the conversion throws, converted_ is null and the
  // next call tries again.
  converted_ = qv::ConvertCharSetUnique(data_.get(), charSet_, charSet);
  convertedCharSet_ = charSet;
  return converted_.get();
}

const char16_t* CQVVariant::GetWideString() const { return reinterpret_cast<const char16_t*>(GetString(CharSetUTF16)); }

double CQVVariant::ReadNumber(bool replaceCommas) const {
  if (!data_) return 0.0;
  if (replaceCommas) {
    bool replaced = false;
    if (charSet_ == CharSetUTF16) {
      auto* units = reinterpret_cast<char16_t*>(data_.get());
      for (size_t i = 0; i < length_ / 2; ++i) {
        // Compares whole units, since a 2C byte may be half of another character, such as U+012C.
        if (units[i] == u',') {
          units[i] = u'.';
          replaced = true;
        }
      }
    } else {
      for (size_t i = 0; i < length_; ++i) {
        if (data_[i] == ',') {
          data_[i] = '.';
          replaced = true;
        }
      }
    }
    // The text changed, so a conversion made before is stale.
    if (replaced) FreeCache();
  }
  if (charSet_ == CharSetUTF16) {
    const std::string narrow = NarrowForNumber(UnitsOf(data_.get()));
    return strtod_l(narrow.c_str(), nullptr, CLocale());
  }
  return strtod_l(data_.get(), nullptr, CLocale());
}

double CQVVariant::ToDouble() { return ReadNumber(true); }

float CQVVariant::ToFloat() const {
  if (!data_) return 0.0f;
  if (charSet_ == CharSetUTF16) {
    const std::string narrow = NarrowForNumber(UnitsOf(data_.get()));
    return strtof_l(narrow.c_str(), nullptr, CLocale());
  }
  return strtof_l(data_.get(), nullptr, CLocale());
}

// Counts characters before the first E, zero or end: "12E3" gives 2, "E5" and empty text give 0.
// Equality only asks whether the result is zero. data_ must not be null.
size_t CQVVariant::LeadingRunWithoutExponent() const {
  size_t n = 0;
  if (charSet_ == CharSetUTF16) {
    const auto* units = reinterpret_cast<const char16_t*>(data_.get());
    while (n < length_ / 2 && units[n] && units[n] != u'E' && units[n] != u'e') ++n;
  } else {
    while (n < length_ && data_[n] && data_[n] != 'E' && data_[n] != 'e') ++n;
  }
  return n;
}

bool CQVVariant::operator==(const CQVVariant& other) const {
  if (!data_ || !other.data_) return !data_ && !other.data_;
  if (type_ != other.type_) return false;

  bool asText = type_ == DataTypeString || type_ == DataTypeBoolean || type_ == DataTypeDateTime;
  if (type_ == DataTypeNumber) {
    // One text with a nonzero run is enough for numeric comparison, so "1,50" equals "1.5"; "E5"
    // against an empty text is compared as text.
    if (LeadingRunWithoutExponent() != 0 || other.LeadingRunWithoutExponent() != 0) {
      const double mine = ReadNumber(true);
      return mine == other.ReadNumber(true);
    }
    asText = true;
  }

  const char* bytes = other.data_.get();
  size_t length = other.length_;
  if (asText && other.charSet_ != charSet_) {
    bytes = other.GetString(charSet_);
    // The length is measured again because other.length_ counts bytes in the other encoding: "é"
    // takes one byte in LATIN1 but two in UTF-8.
    length = charSet_ == CharSetUTF16 ? qv::Length16(reinterpret_cast<const char16_t*>(bytes)) * 2 : std::strlen(bytes);
  }
  if (length != length_ || std::memcmp(data_.get(), bytes, length) != 0) return false;

  if (auxLength_ != other.auxLength_) return false;
  // The zero test keeps null aux pointers away from memcmp.
  return auxLength_ == 0 || std::memcmp(aux_.get(), other.aux_.get(), auxLength_) == 0;
}

bool CQVVariant::operator!=(const CQVVariant& other) const { return !(*this == other); }

// The text is written as UTF-16 without its original code, so a non-null value loaded back has
// code CharSetUTF16.
void CQVVariant::Serialize(CQVSerializer* serializer) const {
  qv::RequireArgument(serializer);
  serializer->WriteInt(u"IsNULL", data_ ? 0 : 1);
  serializer->WriteInt(u"Type", type_);
  if (data_) serializer->WriteString(u"Value", GetWideString(), 0);
}

// Goes through the setters, so an aux block already present stays. An unknown kind takes
// precedence over IsNULL and gives NULL with kind -1; a stored NULL keeps its kind.
void CQVVariant::UnSerialize(CQVSerializer* serializer) {
  qv::RequireArgument(serializer);
  const int isNull = serializer->ReadInt(u"IsNULL", 0);
  const int kind = serializer->ReadInt(u"Type", -1);
  if (kind == DataTypeUnknown) {
    SetBinary(nullptr, 0, -1);
  } else if (isNull) {
    SetBinary(nullptr, 0, kind);
  } else {
    SetWideString(serializer->ReadString(u"Value", u"", 0), kind);
  }
}
