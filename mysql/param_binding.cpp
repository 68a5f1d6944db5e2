#include "mysql/param_binding.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>

#include "base/text.h"
#include "core/variant.h"
#include "mysql/char_set_text.h"
#include "mysql/client_errors.h"
#include "mysql/value_literal.h"

namespace {

// The client field type of each type name a column can have; any other name binds as
// MYSQL_TYPE_VAR_STRING.
struct ParamTypeRow {
  const char16_t* name;
  enum_field_types type;
};
constexpr ParamTypeRow kParamTypes[] = {
    {u"BOOL", MYSQL_TYPE_TINY},           {u"BIT", MYSQL_TYPE_TINY},           {u"TINYINT", MYSQL_TYPE_TINY},
    {u"DECIMAL", MYSQL_TYPE_DECIMAL},     {u"BIGINT", MYSQL_TYPE_LONGLONG},    {u"SMALLINT", MYSQL_TYPE_SHORT},
    {u"YEAR", MYSQL_TYPE_SHORT},          {u"INT", MYSQL_TYPE_LONG},           {u"INTEGER", MYSQL_TYPE_LONG},
    {u"MEDIUMINT", MYSQL_TYPE_INT24},     {u"FLOAT", MYSQL_TYPE_FLOAT},        {u"DOUBLE", MYSQL_TYPE_DOUBLE},
    {u"DATE", MYSQL_TYPE_DATE},           {u"TIME", MYSQL_TYPE_TIME},          {u"DATETIME", MYSQL_TYPE_DATETIME},
    {u"TIMESTAMP", MYSQL_TYPE_TIMESTAMP}, {u"TINYBLOB", MYSQL_TYPE_TINY_BLOB}, {u"MEDIUMBLOB", MYSQL_TYPE_MEDIUM_BLOB},
    {u"BLOB", MYSQL_TYPE_BLOB},           {u"LONGBLOB", MYSQL_TYPE_LONG_BLOB}, {u"BINARY", MYSQL_TYPE_STRING},
    {u"CHAR", MYSQL_TYPE_STRING},         {u"ENUM", MYSQL_TYPE_ENUM},          {u"SET", MYSQL_TYPE_SET},
};

// A value's text as plain ASCII (numbers, booleans); other characters become '?', which no
// number holds.
void AsciiText(const CQVVariant& value, std::string& out) {
  out.clear();
  unsigned length = 0;
  const char* data = value.GetData(length);
  if (!data) return;
  if (value.GetCharSet() == CharSetUTF16) {
    const auto* units = reinterpret_cast<const char16_t*>(data);
    for (unsigned i = 0; i < length / 2; ++i) out.push_back(units[i] < 0x80 ? static_cast<char>(units[i]) : '?');
  } else {
    out.assign(data, length);
  }
}

// An integer text: optional sign and digits only, blanks around allowed. TRUE and FALSE (any
// case) read as 1 and 0.
bool ReadInteger(std::string text, long long& signedValue, unsigned long long& unsignedValue, bool& negative) {
  size_t b = text.find_first_not_of(" \t\r\n");
  size_t e = text.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  text = text.substr(b, e - b + 1);
  if (qv::EqualsNoCase(qv::FromAscii(text), u"TRUE")) text = "1";
  if (qv::EqualsNoCase(qv::FromAscii(text), u"FALSE")) text = "0";
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') ++first;
  negative = first < last && *first == '-';
  if (negative) {
    auto r = std::from_chars(first, last, signedValue);
    return r.ec == std::errc() && r.ptr == last;
  }
  auto r = std::from_chars(first, last, unsignedValue);
  if (r.ec != std::errc() || r.ptr != last || first == last) return false;
  signedValue = unsignedValue > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                    ? 0
                    : static_cast<long long>(unsignedValue);
  return true;
}

// A decimal number text with a point (a decimal comma already replaced); false for anything
// else (inf, nan, hex), which goes to the server as text for it to judge.
bool ReadDouble(const std::string& text, double& value) {
  if (!qv::IsPlainNumber(qv::FromAscii(text))) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first < last && *first == '+') ++first;
  auto r = std::from_chars(first, last, value);
  return r.ec == std::errc() && r.ptr == last;
}

bool IsByteType(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_LONG_BLOB: return true;
    default: return false;
  }
}

}  // namespace

namespace qv {

int MySQLParamFieldType(const std::u16string& t) {
  for (const ParamTypeRow& row : kParamTypes)
    if (EqualsNoCase(t, row.name)) return row.type;
  if (IsMySQLGeometryType(t)) return MYSQL_TYPE_GEOMETRY;
  return MYSQL_TYPE_VAR_STRING;
}

size_t ParamsOf(const MySQLRowColumn& column) {
  if (column.generated) return 0;
  return qv::IsMySQLGeometryType(column.sqlType) ? 2 : 1;
}

size_t ParamsPerRow(const MySQLRowLayout& layout) {
  size_t count = 0;
  for (const auto& c : layout.columns) count += ParamsOf(c);
  return count;
}

int InsertDefaults(const CQVMySQLVersion& version) {
  return version.major > 10 || (version.major == 10 && version.minor >= 2) ? kIndicatorDefaults : kNullDefaults;
}

CQVMySQLException StatementError(MYSQL_STMT* statement, int charSet) {
  return CQVMySQLException(qv::DecodeText(mysql_stmt_error(statement), charSet), mysql_stmt_errno(statement));
}

void BindValue(ParamSlot& s, size_t j, const CQVVariant& value, const MySQLRowColumn& column, int paramType,
               int charSet, int defaults) {
  MYSQL_BIND& b = s.binds[j];
  std::memset(&b, 0, sizeof(b));
  b.length = &s.lengths[j];
  s.lengths[j] = 0;
  std::string& text = s.texts[j];
  auto& number = s.numbers[j];
  unsigned length = 0;
  const char* data = value.GetData(length);
  if (!data) {
    b.buffer_type = MYSQL_TYPE_NULL;
    return;
  }
  if (defaults != kNoDefaults && !column.expressionDefault.empty()) {
    const char16_t* given = value.GetWideString();
    if (given && qv::EqualsNoCase(given, column.expressionDefault)) {
      // The server computes such a default; it cannot be sent as a value. Servers that take
      // parameter indicators are told to use the column's default, older ones get NULL, which
      // a TIMESTAMP column turns into the current time.
      b.buffer_type = MYSQL_TYPE_NULL;
      if (defaults == kIndicatorDefaults) {
        s.indicators[j] = STMT_INDICATOR_DEFAULT;
        b.u.indicator = &s.indicators[j];
        s.usesDefault = true;
      }
      return;
    }
  }
  auto bindBytes = [&](const char* bytes, size_t size, enum_field_types type) {
    b.buffer_type = type;
    b.buffer = const_cast<char*>(bytes);
    b.buffer_length = static_cast<unsigned long>(size);
    s.lengths[j] = static_cast<unsigned long>(size);
  };
  // The value's text in the session's character set, converted only when it is in another.
  auto bindText = [&](enum_field_types type) {
    const int from = value.GetCharSet();
    if (from == charSet) {
      bindBytes(data, length, type);
      return;
    }
    if (from == CharSetUTF16)
      text = qv::EncodeText(std::u16string_view(reinterpret_cast<const char16_t*>(data), length / 2), charSet);
    else
      text = qv::EncodeText(qv::DecodeText(std::string_view(data, length), from), charSet);
    bindBytes(text.data(), text.size(), type);
  };
  auto bindNumber = [&](enum_field_types type, void* buffer, bool isUnsigned) {
    b.buffer_type = type;
    b.buffer = buffer;
    b.is_unsigned = isUnsigned;
  };

  if (value.GetType() == DataTypeBinary && paramType != MYSQL_TYPE_GEOMETRY) {
    bindBytes(data, length, MYSQL_TYPE_BLOB);
    return;
  }
  switch (paramType) {
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_LONG_BLOB: bindBytes(data, length, static_cast<enum_field_types>(paramType)); return;
    case MYSQL_TYPE_DECIMAL: {
      AsciiText(value, text);
      for (char& c : text)
        if (c == ',') c = '.';
      // Numbers outside plain decimal notation reach the server as the text they are.
      if (!qv::IsPlainNumber(qv::FromAscii(text))) {
        bindText(MYSQL_TYPE_STRING);
        return;
      }
      bindBytes(text.data(), text.size(), MYSQL_TYPE_STRING);
      return;
    }
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG: {
      AsciiText(value, text);
      long long v = 0;
      unsigned long long u = 0;
      bool negative = false;
      if (!ReadInteger(text, v, u, negative)) {
        // Not an integer: the server converts or, in strict mode, refuses the text.
        bindText(MYSQL_TYPE_STRING);
        return;
      }
      const bool bit = qv::EqualsNoCase(column.sqlType, u"BIT");
      if (bit) {
        // A BIT value reads as the signed form of its 64 bits; either form writes them back.
        number.longLong = negative ? v : static_cast<long long>(u);
        bindNumber(MYSQL_TYPE_LONGLONG, &number.longLong, true);
        return;
      }
      if (!negative && u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        number.longLong = static_cast<long long>(u);
        bindNumber(MYSQL_TYPE_LONGLONG, &number.longLong, true);
        return;
      }
      // The narrowest buffer of the column's kind that holds the value; the server checks
      // the column's range.
      const bool unsignedColumn = column.isUnsigned && !negative;
      auto fits = [&](long long low, long long high) { return v >= low && v <= high; };
      if (paramType == MYSQL_TYPE_TINY && (unsignedColumn ? fits(0, 255) : fits(-128, 127))) {
        number.tiny = static_cast<signed char>(v);
        bindNumber(MYSQL_TYPE_TINY, &number.tiny, unsignedColumn);
      } else if ((paramType == MYSQL_TYPE_TINY || paramType == MYSQL_TYPE_SHORT) &&
                 (unsignedColumn ? fits(0, 65535) : fits(-32768, 32767))) {
        number.shortValue = static_cast<short>(v);
        bindNumber(MYSQL_TYPE_SHORT, &number.shortValue, unsignedColumn);
      } else if (paramType != MYSQL_TYPE_LONGLONG &&
                 (unsignedColumn ? fits(0, 4294967295LL) : fits(-2147483648LL, 2147483647LL))) {
        number.longValue = static_cast<int>(v);
        bindNumber(MYSQL_TYPE_LONG, &number.longValue, unsignedColumn);
      } else {
        number.longLong = v;
        bindNumber(MYSQL_TYPE_LONGLONG, &number.longLong, false);
      }
      return;
    }
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: {
      AsciiText(value, text);
      for (char& c : text)
        if (c == ',') c = '.';
      double d = 0;
      if (!ReadDouble(text, d)) {
        bindText(MYSQL_TYPE_STRING);
        return;
      }
      // A FLOAT(M,D) value goes as a double: its largest value (999999.9999 for (10,4)) is
      // no float, and its nearest float lies outside the column's range.
      if (paramType == MYSQL_TYPE_FLOAT && column.length <= 0) {
        float f = 0;
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        std::from_chars(first, text.data() + text.size(), f);
        number.floatValue = f;
        bindNumber(MYSQL_TYPE_FLOAT, &number.floatValue, false);
      } else {
        number.doubleValue = d;
        bindNumber(MYSQL_TYPE_DOUBLE, &number.doubleValue, false);
      }
      return;
    }
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_VAR_STRING: bindText(MYSQL_TYPE_VAR_STRING); return;
    default: bindText(MYSQL_TYPE_STRING); return;
  }
}

void BindSpatial(ParamSlot& s, size_t j, const CQVVariant& value, int charSet) {
  for (size_t k = j; k < j + 2; ++k) {
    std::memset(&s.binds[k], 0, sizeof(MYSQL_BIND));
    s.binds[k].length = &s.lengths[k];
    s.lengths[k] = 0;
    s.binds[k].buffer_type = MYSQL_TYPE_NULL;
  }
  unsigned length = 0;
  const char* data = value.GetData(length);
  if (!data) return;
  std::u16string text;
  if (value.GetType() == DataTypeBinary)
    text = qv::DecodeText(std::string_view(data, length), charSet);
  else if (const char16_t* wide = value.GetWideString())
    text = wide;
  const qv::MySQLSpatialText spatial = qv::SplitSpatialText(text);
  s.texts[j] = qv::EncodeText(spatial.wkt, charSet);
  MYSQL_BIND& wkt = s.binds[j];
  wkt.buffer_type = MYSQL_TYPE_STRING;
  wkt.buffer = s.texts[j].data();
  wkt.buffer_length = static_cast<unsigned long>(s.texts[j].size());
  s.lengths[j] = static_cast<unsigned long>(s.texts[j].size());
  MYSQL_BIND& srid = s.binds[j + 1];
  s.numbers[j + 1].longLong = static_cast<long long>(spatial.srid);
  srid.buffer_type = MYSQL_TYPE_LONGLONG;
  srid.buffer = &s.numbers[j + 1].longLong;
  srid.is_unsigned = true;
}

size_t BindColumn(ParamSlot& s, size_t j, const CQVVariant& value, const MySQLRowColumn& column, int paramType,
                  int charSet, int defaults) {
  if (column.generated) return 0;
  if (paramType == MYSQL_TYPE_GEOMETRY) {
    BindSpatial(s, j, value, charSet);
    return 2;
  }
  BindValue(s, j, value, column, paramType, charSet, defaults);
  return 1;
}

void PrepareSlot(ParamSlot& s, MYSQL* handle, const std::u16string& text, int charSet) {
  s.Close();
  s.statement = mysql_stmt_init(handle);
  if (!s.statement) qv::ThrowOutOfMemory();
  const std::string sql = qv::EncodeText(text, charSet);
  if (mysql_stmt_prepare(s.statement, sql.data(), sql.size()) != 0) {
    CQVMySQLException error = StatementError(s.statement, charSet);
    s.Close();
    throw error;
  }
  const size_t count = mysql_stmt_param_count(s.statement);
  try {
    s.binds.assign(count, MYSQL_BIND{});
    s.lengths.assign(count, 0);
    s.texts.resize(count);
    s.numbers.resize(count);
    s.indicators.assign(count, STMT_INDICATOR_NONE);
    s.pointers.assign(count, nullptr);
  } catch (const std::bad_alloc&) {
    s.Close();
    qv::ThrowOutOfMemory();
  }
  s.handle = handle;
  s.text = text;
}

void ExecuteSlot(ParamSlot& s, int charSet) {
  // Indicators need the array form of the statement, with one row.
  if (s.usesDefault != s.arrayMode) {
    unsigned int size = s.usesDefault ? 1 : 0;
    mysql_stmt_attr_set(s.statement, STMT_ATTR_ARRAY_SIZE, &size);
    s.arrayMode = s.usesDefault;
  }
  if (s.usesDefault) {
    // In the array form NULL and DEFAULT are both indicators of a typed parameter.
    for (size_t j = 0; j < s.binds.size(); ++j) {
      MYSQL_BIND& b = s.binds[j];
      if (b.buffer_type != MYSQL_TYPE_NULL) {
        // Texts and bytes are passed by the address of their pointer in the array form.
        if (IsByteType(b.buffer_type)) {
          s.pointers[j] = static_cast<char*>(b.buffer);
          b.buffer = &s.pointers[j];
        }
        continue;
      }
      if (!b.u.indicator) {
        s.indicators[j] = STMT_INDICATOR_NULL;
        b.u.indicator = &s.indicators[j];
      }
      b.buffer_type = MYSQL_TYPE_STRING;
    }
  }
  s.usesDefault = false;
  const bool failed = mysql_stmt_bind_param(s.statement, s.binds.data()) != 0 || mysql_stmt_execute(s.statement) != 0;
  for (auto& t : s.texts) t.clear();
  std::fill(s.indicators.begin(), s.indicators.end(), static_cast<char>(STMT_INDICATOR_NONE));
  if (failed) {
    CQVMySQLException error = StatementError(s.statement, charSet);
    if (IsClientError(mysql_stmt_errno(s.statement))) s.Close();
    throw error;
  }
}

}  // namespace qv
