// The engine's one value type: raw bytes with the encoding they are in and an abstract
// data kind, plus the character-set conversion it is built on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/qv_defs.h"

class CQVSerializer;

// Encoding codes of a value. The numbers are shared with the MySQL session, which maps the
// server's character-set names onto them. Any code not listed reads as LATIN1's table.
enum CharSets : int {
  CharSetUTF8 = 1,
  CharSetLATIN1 = 2,
  CharSetLATIN2 = 3,
  CharSetLATIN5 = 4,
  CharSetLATIN7 = 5,
  CharSetARMSCII8 = 6,
  CharSetASCII = 7,  // also the code of binary data
  CharSetCP1250 = 8,
  CharSetCP1251 = 9,
  CharSetCP1256 = 10,
  CharSetCP1257 = 11,
  CharSetCP850 = 12,
  CharSetCP852 = 13,
  CharSetCP866 = 14,
  CharSetDEC8 = 15,
  CharSetGEOSTD8 = 16,
  CharSetGREEK = 17,
  CharSetHEBREW = 18,
  CharSetHP8 = 19,
  CharSetKEYBCS2 = 20,
  CharSetKOI8R = 21,
  CharSetKOI8U = 22,
  CharSetMACCE = 23,
  CharSetMACROMAN = 24,
  CharSetSWE7 = 25,
  CharSetTIS620 = 26,
  CharSetUTF16 = 1000,  // UTF-16 little-endian, in 16-bit units
};

// Converts the zero-terminated text `text` (bytes for 8-bit codes and UTF-8; 16-bit units,
// aligned as `char16_t`, for CharSetUTF16) from `fromCode` to `toCode`. Characters the target
// cannot hold become '?'. Returns a new zero-terminated buffer (one zero byte after 8-bit
// text and UTF-8, one zero unit after UTF-16) that the caller frees with `delete[]` of
// `char`; for CharSetUTF16 it can be read as `const char16_t*`. A null `text` gives null.
// With equal codes the text is copied unchanged. Throws through qv::ThrowOutOfMemory() when
// memory is exhausted. Safe to call from several threads at once.
QV_EXPORT char* ConvertCharSet(const char* text, int fromCode, int toCode);

namespace qv {
// ConvertCharSet with the result owned by a std::unique_ptr.
QV_EXPORT std::unique_ptr<char[]> ConvertCharSetUnique(const char* text, int fromCode, int toCode);
}  // namespace qv

// A value is not safe for concurrent use: reading it may rebuild its conversion cache.
class QV_EXPORT CQVVariant {
 public:
  // NULL, kind -1, code LATIN1.
  CQVVariant();
  // UTF-16 text of kind DataTypeString; a null pointer gives NULL.
  explicit CQVVariant(const char16_t* text);
  explicit CQVVariant(const std::u16string& text);
  // Zero-terminated 8-bit (or UTF-8) text in `charSet`, of `kind`; a null pointer gives NULL.
  CQVVariant(const char* text, int charSet, int kind);
  // Copies data, code and kind; the aux block is not copied.
  CQVVariant(const CQVVariant& other);
  // Takes everything, aux block and cache included; `other` is left NULL as if default made.
  CQVVariant(CQVVariant&& other) noexcept;
  // Copies data, code, kind and the aux block.
  CQVVariant& operator=(const CQVVariant& other);
  // Takes everything, aux block and cache included; `other` is left NULL as if default made.
  CQVVariant& operator=(CQVVariant&& other) noexcept;
  ~CQVVariant();

  bool IsNull() const;
  int GetType() const;
  void SetType(int kind);
  // The CharSets code of the stored bytes.
  int GetCharSet() const;
  // Bytes of data, not counting the terminator (UTF-16: 2 per unit).
  unsigned GetLength() const;
  // The stored bytes themselves (not a copy); null for a NULL value.
  const char* GetData() const;
  const char* GetData(unsigned& length) const;
  // The aux block (null when none) and its length.
  const char* GetAuxData(unsigned& length) const;

  // Replace the data (and drop the cache) with a copy of the input. A null input leaves a
  // NULL value that keeps the kind and code given. All return 1.
  int SetWideString(const char16_t* text, int kind);
  int SetWideString(const std::u16string& text, int kind);
  // With CharSetUTF16 the text is read as zero-terminated 16-bit units.
  int SetString(const char* text, int charSet, int kind);
  // As above, for 8-bit text of a known length that may hold zero bytes.
  int SetString(const char* text, unsigned length, int charSet, int kind);
  // Binary data, stored with code CharSetASCII.
  int SetBinary(const void* bytes, unsigned length, int kind);
  // Replaces only the aux block; a null pointer or zero length removes it.
  int SetAuxData(const void* bytes, unsigned length);

  // The value converted to `charSet`, zero-terminated, owned by the value and valid until
  // the next conversion or change. Null for a NULL value. For the value's own code this is
  // GetData().
  const char* GetString(int charSet) const;
  // The value as zero-terminated UTF-16: the data itself for code CharSetUTF16, else the
  // cached conversion; null for a NULL value.
  const char16_t* GetWideString() const;

  // The text read as a number (C rules, independent of the process locale). ToDouble first
  // turns every comma of the stored text into a period, changing the value; NULL gives 0.
  double ToDouble();
  float ToFloat() const;

  // Both NULL: equal; one NULL or different kinds: unequal. Numbers compare by value
  // (through ToDouble, which rewrites decimal commas in both texts) unless both texts start
  // with an exponent letter or are empty; strings, booleans and date-times compare as text in
  // this value's encoding; anything else byte for byte. Outside the numeric comparison the
  // aux blocks must match too.
  bool operator==(const CQVVariant& other) const;
  bool operator!=(const CQVVariant& other) const;

  // Keys "IsNULL", "Type" and "Value" in the store's current section; aux is not stored.
  void Serialize(CQVSerializer* serializer) const;
  void UnSerialize(CQVSerializer* serializer);

 private:
  void ResetToDefault() noexcept;
  void FreeData();
  void FreeCache() const;
  void CopyBytes(const char* bytes, size_t length);
  double ReadNumber(bool replaceCommas) const;
  size_t LeadingRunWithoutExponent() const;

  std::unique_ptr<char[]> data_;               // null when the value is NULL
  uint32_t length_ = 0;                        // bytes in data_, terminator not counted
  int charSet_ = CharSetLATIN1;                // encoding of data_
  mutable std::unique_ptr<char[]> converted_;  // data_ in another encoding, or null
  mutable int convertedCharSet_ = CharSetLATIN1;
  int type_ = -1;                // DataTypes kind; -1 when unset
  std::unique_ptr<char[]> aux_;  // auxiliary block travelling with the value
  uint32_t auxLength_ = 0;
};
