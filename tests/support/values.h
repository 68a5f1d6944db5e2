// Column values for the tests, built the way a host fills them in.
#pragma once

#include <string>

#include "core/enums.h"
#include "core/variant.h"

namespace qvtest {

// A text as UTF-16, of the given kind.
inline CQVVariant Text(const std::u16string& text, int kind = DataTypeString) {
  CQVVariant v;
  v.SetWideString(text, kind);
  return v;
}

// Bytes of a binary column.
inline CQVVariant Bytes(const std::string& bytes) {
  CQVVariant v;
  v.SetBinary(bytes.data(), static_cast<unsigned>(bytes.size()), DataTypeBinary);
  return v;
}

// NULL of the given kind.
inline CQVVariant Null(int kind) {
  CQVVariant v;
  v.SetType(kind);
  return v;
}

}  // namespace qvtest
