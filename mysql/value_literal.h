// The one way the engine writes a value (CQVVariant) into SQL text, shared by the live
// statement builders and the dump writer.
//
// Two forms exist:
// - the literal text, used by statement builders (row values, key values, filter values)
//   and, through DefaultValueLiteral, by DEFAULT clauses;
// - the appending form, which adds the literal to the end of a growing buffer and escapes
//   control characters, for long multi-row statements.
//
// Whatever a value holds, its literal is exactly one SQL value: a number-typed value whose
// text is not a plain number is written as a quoted string, so no text from the data can
// change what a statement does. The unquoted words NULL and CURRENT_TIMESTAMP are written only
// by DefaultValueLiteral; everywhere else a text "NULL" is the string 'NULL'.
#pragma once

#include <string>

#include "base/qv_defs.h"

class CQVVariant;

namespace qv {

// A row, key or filter value: NULL for a value without data; a binary value as 0x and
// lowercase hex digits ('' when empty); numbers and booleans unquoted with a decimal comma
// turned into a point; every other kind as QuotedLiteral.
QV_EXPORT std::u16string ValueLiteral(const CQVVariant& value);

// The same for a DEFAULT clause, where the text NULL (any letter case) of a string value and
// the text CURRENT_TIMESTAMP (any letter case) of a quoted kind are written unquoted.
QV_EXPORT std::u16string DefaultValueLiteral(const CQVVariant& value);

// The value's bytes as 0x and two lowercase hex digits per byte, high nibble first; '' for
// no bytes.
QV_EXPORT std::u16string HexLiteral(const CQVVariant& value);

// The value's text with every "," replaced by "."; written unquoted when it then is a plain
// decimal number (or, for a boolean, TRUE/FALSE), else as QuotedLiteral of that text.
QV_EXPORT std::u16string NumberLiteral(const CQVVariant& value);

// The value's text in apostrophes, every backslash doubled and every apostrophe written \'.
QV_EXPORT std::u16string QuotedLiteral(const CQVVariant& value);

// Appending form: adds the literal at the end of `buffer`. A failed growth throws
// CQVMySQLException -3. NULL for no data; binary as in HexLiteral; numbers and booleans as in
// NumberLiteral; every other kind as AppendQuotedLiteral.
QV_EXPORT void AppendValueLiteral(const CQVVariant& value, std::u16string& buffer);
// The same literal appended as UTF-8, for statements written as UTF-8 bytes: the literal's
// bytes are the UTF-8 form of what AppendValueLiteral appends.
QV_EXPORT void AppendValueLiteralUtf8(const CQVVariant& value, std::string& buffer);
QV_EXPORT void AppendHexLiteral(const CQVVariant& value, std::u16string& buffer);
QV_EXPORT void AppendNumberLiteral(const CQVVariant& value, std::u16string& buffer);
// The text in apostrophes with zero, line feed, carriage return and character 26 written
// \0 \n \r \Z, and a backslash put before every double quote, apostrophe and backslash.
QV_EXPORT void AppendQuotedLiteral(const CQVVariant& value, std::u16string& buffer);
QV_EXPORT void AppendNullLiteral(std::u16string& buffer);

// True when `text` is a plain decimal number MySQL reads as one value: an optional sign,
// digits with at most one decimal point, and an optional exponent.
QV_EXPORT bool IsPlainNumber(const std::u16string& text);

}  // namespace qv
