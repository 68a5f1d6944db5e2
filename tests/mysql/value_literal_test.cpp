/*
 * Checks how values become SQL literals: the form for rows, keys and filters, the form for DEFAULT
 * clauses, and the appending form for multi-row statements in UTF-16 and UTF-8. One table of cases
 * drives the three UTF-16 forms and is then used again, partly stored anew as UTF-8, to hold the
 * UTF-8 writer to the UTF-16 one, so a case added there is covered by both tests. Longer texts are
 * compared with a separate escaper written out here. The remaining tests cover the functions for a
 * single kind of value and the rule that decides which number texts may stand unquoted.
 */
#include "mysql/value_literal.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/enums.h"
#include "base/text.h"
#include "core/variant.h"
#include "engine/mysql_exception.h"
#include "tests/support/values.h"

namespace {

using qvtest::Bytes;
using qvtest::Null;
using qvtest::Text;

std::u16string Appended(const CQVVariant& v) {
  // The buffer starts with a parenthesis so that a function that overwrites its target instead of
  // appending to it is noticed.
  std::u16string buffer = u"(";
  qv::AppendValueLiteral(v, buffer);
  return buffer;
}

// The three forms differ in two ways only. The DEFAULT form takes CURRENT_TIMESTAMP, and NULL in a
// string, as bare words. The appending form also escapes line feed, return, zero, ctrl-Z and the
// double quote, which the other two leave as they are.
struct LiteralCase {
  const char* what;
  CQVVariant value;
  std::u16string literal;   // row, key and filter values
  std::u16string dflt;      // DEFAULT clauses
  std::u16string appended;  // multi-row statements
};

// Every kind of value in the three forms.
std::vector<LiteralCase> Cases() {
  // Values with a zero character are built with an explicit length, because a plain literal would
  // end at the zero. Empty binary becomes an empty string literal, since 0x without digits is no
  // value. In a number the comma is turned into a point before the check: 3,5 passes as 3.5, while
  // 1,234.5 becomes 1.234.5, fails because of its second point and is quoted in that changed form.
  return {
      {"null string", Null(DataTypeString), u"NULL", u"NULL", u"NULL"},
      {"null number", Null(DataTypeNumber), u"NULL", u"NULL", u"NULL"},
      {"binary", Bytes(std::string("\x00\xab", 2)), u"0x00ab", u"0x00ab", u"0x00ab"},
      {"binary all digits", Bytes("\x01\x23\x45\x67\x89\xab\xcd\xef"), u"0x0123456789abcdef", u"0x0123456789abcdef",
       u"0x0123456789abcdef"},
      {"empty binary", Bytes(""), u"''", u"''", u"''"},
      {"plain text", Text(u"abc", DataTypeString), u"'abc'", u"'abc'", u"'abc'"},
      {"apostrophe and backslash", Text(u"O'Brien\\x", DataTypeString), u"'O\\'Brien\\\\x'", u"'O\\'Brien\\\\x'",
       u"'O\\'Brien\\\\x'"},
      // A stored text NULL stays a text; only a DEFAULT clause means the SQL NULL by it.
      {"text NULL lower", Text(u"null", DataTypeString), u"'null'", u"NULL", u"'null'"},
      {"text NULL upper", Text(u"NULL", DataTypeString), u"'NULL'", u"NULL", u"'NULL'"},
      {"text CURRENT_TIMESTAMP", Text(u"current_timestamp", DataTypeString), u"'current_timestamp'",
       u"current_timestamp", u"'current_timestamp'"},
      {"datetime CURRENT_TIMESTAMP", Text(u"CURRENT_TIMESTAMP", DataTypeDateTime), u"'CURRENT_TIMESTAMP'",
       u"CURRENT_TIMESTAMP", u"'CURRENT_TIMESTAMP'"},
      // NULL is a word of string defaults only; a date default NULL text is a text.
      {"datetime NULL text", Text(u"NULL", DataTypeDateTime), u"'NULL'", u"'NULL'", u"'NULL'"},
      {"line feed and return", Text(u"a\nb\rc", DataTypeString), u"'a\nb\rc'", u"'a\nb\rc'", u"'a\\nb\\rc'"},
      {"zero, ctrl-Z, double quote", Text(std::u16string(u"a\0b\x1a\"c", 6), DataTypeString),
       std::u16string(u"'a\0b\x1a\"c'", 8), std::u16string(u"'a\0b\x1a\"c'", 8), u"'a\\0b\\Z\\\"c'"},
      {"unicode beyond 16 bits", Text(u"\U0001F600\u00e9", DataTypeString), u"'\U0001F600\u00e9'",
       u"'\U0001F600\u00e9'", u"'\U0001F600\u00e9'"},
      {"datetime", Text(u"2024-02-29 13:14:15", DataTypeDateTime), u"'2024-02-29 13:14:15'", u"'2024-02-29 13:14:15'",
       u"'2024-02-29 13:14:15'"},
      {"unknown kind", Text(u"x'y", DataTypeUnknown), u"'x\\'y'", u"'x\\'y'", u"'x\\'y'"},
      {"integer", Text(u"42", DataTypeNumber), u"42", u"42", u"42"},
      {"decimal comma", Text(u"3,5", DataTypeNumber), u"3.5", u"3.5", u"3.5"},
      {"signed exponent", Text(u"-1.5e+3", DataTypeNumber), u"-1.5e+3", u"-1.5e+3", u"-1.5e+3"},
      {"leading point", Text(u".5", DataTypeNumber), u".5", u".5", u".5"},
      // Number texts that are not one plain number become strings, never SQL.
      {"number with statement", Text(u"1; DROP TABLE t", DataTypeNumber), u"'1; DROP TABLE t'", u"'1; DROP TABLE t'",
       u"'1; DROP TABLE t'"},
      {"number with quote", Text(u"1' OR '1'='1", DataTypeNumber), u"'1\\' OR \\'1\\'=\\'1'", u"'1\\' OR \\'1\\'=\\'1'",
       u"'1\\' OR \\'1\\'=\\'1'"},
      {"thousands separators", Text(u"1,234.5", DataTypeNumber), u"'1.234.5'", u"'1.234.5'", u"'1.234.5'"},
      {"empty number", Text(u"", DataTypeNumber), u"''", u"''", u"''"},
      {"number NULL text", Text(u"NULL", DataTypeNumber), u"'NULL'", u"'NULL'", u"'NULL'"},
      {"boolean digit", Text(u"1", DataTypeBoolean), u"1", u"1", u"1"},
      {"boolean word", Text(u"True", DataTypeBoolean), u"True", u"True", u"True"},
      {"boolean other word", Text(u"yes", DataTypeBoolean), u"'yes'", u"'yes'", u"'yes'"},
  };
}

TEST(ValueLiteral, EveryKindInEveryForm) {
  for (const LiteralCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qv::ValueLiteral(c.value), c.literal);
    EXPECT_EQ(qv::DefaultValueLiteral(c.value), c.dflt);
    EXPECT_EQ(Appended(c.value), u"(" + c.appended);
  }
}

// The UTF-8 form is the UTF-8 of the appending form, whether the value holds UTF-16, UTF-8
// (taken as it is when well formed) or another encoding.
TEST(ValueLiteral, Utf8FormIsTheUtf8OfTheAppendingForm) {
  std::vector<CQVVariant> values;
  for (const LiteralCase& c : Cases()) values.push_back(c.value);
  for (const LiteralCase& c : Cases()) {
    // NULL and binary values have no text that could be stored again as UTF-8; they are already in
    // the list in their first form.
    if (c.value.IsNull() || c.value.GetType() == DataTypeBinary) continue;
    const std::string utf8 = qv::Utf16ToUtf8(c.value.GetWideString());
    values.emplace_back();
    // The kind of the value is kept, so numbers and dates take their own branches in UTF-8 too.
    // The size is passed because one case contains a zero character.
    values.back().SetString(utf8.data(), static_cast<unsigned>(utf8.size()), CharSetUTF8, c.value.GetType());
  }
  values.emplace_back("\xa8\xe6'", CharSetCP1251, DataTypeString);
  // Not well formed: a cut sequence, an overlong slash, a surrogate.
  for (const char* bad : {"a\xc3", "\xc0\xaf'", "\xed\xa0\x80x"}) values.emplace_back(bad, CharSetUTF8, DataTypeString);
  // For the malformed texts no literal is spelled out; the test asks only that both writers agree
  // on the result.
  for (const CQVVariant& v : values) {
    std::u16string wide = u"(";
    qv::AppendValueLiteral(v, wide);
    std::string narrow = "(";
    qv::AppendValueLiteralUtf8(v, narrow);
    EXPECT_EQ(narrow, qv::Utf16ToUtf8(wide)) << qv::Utf16ToUtf8(wide);
  }
}

// Texts of every length up to a few blocks, with one character that is escaped at every place
// (or none), ASCII or not: each character is written as it would be alone. So are numbers
// whatever their code.
TEST(ValueLiteral, LongerTextsAreEscapedCharacterByCharacter) {
  // Working byte by byte is correct for UTF-8: every byte of a multi-byte character is 0x80 or
  // above and so never equals one of the seven escaped ASCII characters.
  auto reference = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      switch (c) {
        case '\0': out += "\\0"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case 26: out += "\\Z"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
      }
    }
    return out + "'";
  };
  // The zero needs the count constructor, as a literal holding only a zero would give an empty
  // string. The empty entry at the end is the run without an escaped character.
  const std::string escaped[] = {std::string(1, '\0'), "\n", "\r", "\x1a", "\"", "'", "\\", ""};
  for (const std::string filler : {"a", "\xc3\xa9"}) {
    // Every length up to 20 is tried, then every seventh up to 69. With the two-byte filler the
    // texts reach 138 bytes, and the escaped character falls at other byte offsets than with the
    // one-byte filler.
    for (size_t length = 0; length <= 70; length += (length < 20 ? 1 : 7)) {
      for (size_t at = 0; at <= length; at += (length < 20 ? 1 : 5)) {
        for (const std::string& special : escaped) {
          std::string text;
          // Inside the text the special character replaces a filler; at the end it is added behind
          // the last one. With length 3 and an apostrophe, place 1 gives a'a and place 3 gives
          // aaa'.
          for (size_t i = 0; i < length; ++i) text += i == at ? special : filler;
          if (at == length) text += special;
          CQVVariant v;
          v.SetString(text.data(), static_cast<unsigned>(text.size()), CharSetUTF8, DataTypeString);
          std::string out;
          qv::AppendValueLiteralUtf8(v, out);
          // ASSERT ends the test at the first difference; otherwise one fault could be reported
          // for thousands of combinations.
          ASSERT_EQ(out, reference(text)) << length << " " << at;
          std::u16string wide;
          qv::AppendValueLiteral(v, wide);
          ASSERT_EQ(qv::Utf16ToUtf8(wide), out);
        }
      }
    }
  }
  // The same rules must hold whatever encoding the number is stored in. The last case is the
  // Latin-1 superscript two: it is no ASCII digit, so it is quoted and written as its two UTF-8
  // bytes.
  for (const auto& [text, code, literal] :
       {std::tuple{"12345678901234567890", CharSetUTF8, "12345678901234567890"},
        std::tuple{"-0.5", CharSetLATIN1, "-0.5"}, std::tuple{"1e5", CharSetASCII, "1e5"},
        std::tuple{"2,5", CharSetUTF8, "2.5"}, std::tuple{"1 OR 1", CharSetLATIN1, "'1 OR 1'"},
        std::tuple{"\xb2", CharSetLATIN1, "'\xc2\xb2'"}}) {
    CQVVariant v(text, code, DataTypeNumber);
    std::string out;
    qv::AppendValueLiteralUtf8(v, out);
    EXPECT_EQ(out, literal) << text;
  }
}

TEST(ValueLiteral, TextInOtherEncodingsIsDecodedFirst) {
  // cp1251 bytes of "Ёж'": the literal is built from the decoded text.
  CQVVariant v("\xa8\xe6'", CharSetCP1251, DataTypeString);
  // Byte a8 decodes to U+0401 and e6 to U+0436; the apostrophe is then escaped in the decoded
  // text.
  EXPECT_EQ(qv::ValueLiteral(v), u"'\u0401\u0436\\''");
  CQVVariant utf8("caf\xc3\xa9 \xf0\x9f\x98\x80", CharSetUTF8, DataTypeString);
  EXPECT_EQ(qv::ValueLiteral(utf8), u"'caf\u00e9 \U0001F600'");
  std::u16string buffer;
  qv::AppendValueLiteral(utf8, buffer);
  EXPECT_EQ(buffer, u"'caf\u00e9 \U0001F600'");
}

TEST(ValueLiteral, SingleKindFunctions) {
  const CQVVariant number = Text(u"2,25", DataTypeNumber);
  EXPECT_EQ(qv::NumberLiteral(number), u"2.25");
  // Only the number form turns the comma into a point; the quoted form keeps the text as it was
  // given.
  EXPECT_EQ(qv::QuotedLiteral(number), u"'2,25'");
  EXPECT_EQ(qv::HexLiteral(Bytes("\xff")), u"0xff");
  // The quoted form always quotes, the word CURRENT_TIMESTAMP included.
  EXPECT_EQ(qv::QuotedLiteral(Text(u"CURRENT_TIMESTAMP", DataTypeDateTime)), u"'CURRENT_TIMESTAMP'");

  // All four functions append to one buffer and write just their literal, so commas and
  // parentheses are the caller's task.
  std::u16string buffer = u"VALUES (";
  qv::AppendNumberLiteral(number, buffer);
  buffer += u",";
  qv::AppendQuotedLiteral(Text(u"it's", DataTypeString), buffer);
  buffer += u",";
  qv::AppendHexLiteral(Bytes("\x10"), buffer);
  buffer += u",";
  qv::AppendNullLiteral(buffer);
  buffer += u")";
  EXPECT_EQ(buffer, u"VALUES (2.25,'it\\'s',0x10,NULL)");
}

TEST(ValueLiteral, PlainNumbers) {
  // One digit on either side of the point is enough, and a sign or leading zeros are allowed.
  for (const char16_t* yes : {u"0", u"-0", u"+12", u"1.", u"1.5", u".5", u"1e5", u"1E-5", u"007"})
    EXPECT_TRUE(qv::IsPlainNumber(yes)) << qv::Utf16ToUtf8(yes);
  // An exponent needs digits of its own, and blanks, hex and a comma are refused. The last entry
  // is a full-width digit one, so digits outside ASCII do not count.
  for (const char16_t* no :
       {u"", u"-", u".", u"e5", u"1e", u"1e+", u"1.2.3", u" 1", u"1 ", u"0x1f", u"1,5", u"NaN", u"1--1", u"\uff11"})
    EXPECT_FALSE(qv::IsPlainNumber(no)) << qv::Utf16ToUtf8(no);
}

TEST(ValueLiteral, LongAppendsKeepEverything) {
  std::u16string buffer;
  const CQVVariant v = Text(u"a'b", DataTypeString);
  for (int i = 0; i < 10000; ++i) {
    if (i) buffer += u',';
    qv::AppendValueLiteral(v, buffer);
  }
  // Each literal has 6 characters: two quotes, a, the backslash, the apostrophe and b. With 9999
  // commas between 10000 literals that makes 69999.
  EXPECT_EQ(buffer.size(), 10000u * 6 + 9999);
  // 13 characters are two literals and the comma between them.
  EXPECT_EQ(buffer.substr(0, 13), u"'a\\'b','a\\'b'");
}

}  // namespace
