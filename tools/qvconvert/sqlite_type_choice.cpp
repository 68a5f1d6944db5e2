/*
 * Turns a declared SQLite type and the counts taken from a column's values into a MySQL type
 * stored in the column's field info. Choose sorts the declaration into a kind, and Text, Binary or
 * Numbers size the type from the values; the resulting Picked is written to the column at the end
 * of Choose. Values that do not suit the declaration give a warning. TextKey and KeepKeysApart
 * change a choice already stored, so they come after Choose. Nothing is kept between calls.
 */
#include "tools/qvconvert/sqlite_type_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "tools/qvconvert/sqlite_column_scan.h"
#include "tools/qvconvert/sqlite_field_info.h"
#include "tools/qvconvert/warnings.h"

namespace {

using Form = CQVSqliteFieldInfo::ValueForm;
using Choice = CQVSqliteFieldInfo::MySQLChoice;

constexpr int kWidestDecimal = 65;
constexpr int kWidestScale = 30;
// Integers beyond 2^53 lose digits in a DOUBLE.
constexpr long long kExactInDouble = 9007199254740992LL;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }
bool Starts(const std::string& text, const char* word) { return text.rfind(word, 0) == 0; }

// The numbers in "NAME(p)" or "NAME(p, s)"; -1 where there is none.
void TypeArguments(const std::string& declared, long& precision, long& scale) {
  precision = scale = -1;
  const size_t open = declared.find('(');
  if (open == std::string::npos) return;
  // The blanks in the format match any run of spaces, none included: "DECIMAL(10, 2)" gives 10 and
  // 2, "VARCHAR(40)" gives 40 and leaves the scale at -1, "VARCHAR(MAX)" gives no number at all.
  if (std::sscanf(declared.c_str() + open + 1, "%ld , %ld", &precision, &scale) < 1) precision = -1;
}

int DigitsOf(long long value) {
  // The magnitude is taken in unsigned arithmetic because the lowest 64-bit integer has no
  // positive counterpart in long long; it counts as 19 digits. Zero counts as 1.
  unsigned long long v =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  int digits = 1;
  while (v >= 10) v /= 10, ++digits;
  return digits;
}

std::string TypeText(const Choice& choice) {
  std::string text = qv::Utf16ToUtf8(choice.type);
  if (choice.scale >= 0 && choice.length > 0)
    text += "(" + std::to_string(choice.length) + "," + std::to_string(choice.scale) + ")";
  else if (choice.length > 0)
    text += "(" + std::to_string(choice.length) + ")";
  return text;
}

struct Picked {
  Choice choice;
  Form form;
  DataTypes kind;
};

// LONGTEXT is the fallback for a length no VARCHAR here may have. A key column is at least 255
// long: texts of up to 300 characters give VARCHAR(300), of up to 40 VARCHAR(255), and above 768
// the LONGTEXT stays. Outside a key only a declared length leads to a VARCHAR; a declaredLength of
// 0 means there is none to go by.
Picked Text(bool indexed, long declaredLength, const SqliteColumnStats& s) {
  Picked p{{u"LONGTEXT", 0, -1, {}}, Form::Text, DataTypeString};
  const long longest = static_cast<long>(s.longestText);
  if (indexed) {
    const long needed = std::max({255L, longest, declaredLength});
    if (needed <= SqliteTypeChoice::kLongestKeyText) p.choice = {u"VARCHAR", static_cast<int>(needed), -1, {}};
  } else if (declaredLength > 0) {
    const long needed = std::max(longest, declaredLength);
    if (needed <= SqliteTypeChoice::kLongestVarchar) p.choice = {u"VARCHAR", static_cast<int>(needed), -1, {}};
  }
  return p;
}

Picked Binary(bool indexed, const SqliteColumnStats& s) {
  Picked p{{u"LONGBLOB", 0, -1, {}}, Form::Binary, DataTypeBinary};
  const long needed = std::max(255L, static_cast<long>(s.longestBytes));
  if (indexed && needed <= SqliteTypeChoice::kLongestKeyBytes)
    p.choice = {u"VARBINARY", static_cast<int>(needed), -1, {}};
  return p;
}

// Integers and reals: BIGINT while every value is an integer of 64 bits, DECIMAL as wide as
// the values need, DOUBLE when no DECIMAL can hold them and no integer loses digits in it;
// else their exact texts.
Picked Numbers(const SqliteColumnStats& s, bool indexed) {
  // The lowest and highest integer mean something only when integers were counted; otherwise their
  // digits must not widen the type.
  const int integerDigits = s.integers ? std::max(DigitsOf(s.minInteger), DigitsOf(s.maxInteger)) : 0;
  if (s.reals == 0) return {{u"BIGINT", 0, -1, {}}, Form::Number, DataTypeNumber};
  const int whole = std::max(integerDigits, s.realIntegerDigits);
  if (s.fractionalReals == 0 && whole <= kWidestDecimal) {
    // Integral reals: within 18 digits they are integers of 64 bits.
    if (whole <= 18) return {{u"BIGINT", 0, -1, {}}, Form::FixedNumber, DataTypeNumber};
    // A 19-digit number may exceed 9223372036854775807, so from 19 digits on the widest DECIMAL is
    // used.
    return {{u"DECIMAL", kWidestDecimal, 0, {}}, Form::FixedNumber, DataTypeNumber};
  }
  // Integer part and fraction are sized apart, as they may come from different values: 250 and
  // 1.375 need 3 digits before the point and 3 after it, so DECIMAL(6,3).
  if (whole + s.realScale <= kWidestDecimal && s.realScale <= kWidestScale)
    return {{u"DECIMAL", std::max(1, whole + s.realScale), s.realScale, {}}, Form::FixedNumber, DataTypeNumber};
  // 9007199254740993 has no DOUBLE of its own and would arrive as 9007199254740992. Next to a real
  // too wide for DECIMAL, say of 301 digits, such an integer sends the whole column to text.
  const bool exact = s.integers == 0 || (s.minInteger >= -kExactInDouble && s.maxInteger <= kExactInDouble);
  if (exact) return {{u"DOUBLE", 0, -1, {}}, Form::Number, DataTypeNumber};
  return Text(indexed, 0, s);
}

}  // namespace

// Type and length alone are replaced in the stored choice, so the collation set earlier stays. A
// longest of 20 gives VARCHAR(255), 600 gives VARCHAR(600), 769 gives LONGTEXT.
void SqliteTypeChoice::TextKey(long longest, CQVSqliteFieldInfo& column) {
  Choice choice = column.GetMySQLChoice();
  const long needed = std::max(255L, longest);
  if (needed <= kLongestKeyText) {
    choice.type = u"VARCHAR";
    choice.length = static_cast<int>(needed);
  } else {
    choice.type = u"LONGTEXT";
    choice.length = 0;
  }
  column.SetMySQLChoice(choice);
}

void SqliteTypeChoice::Choose(const std::string& declared, const std::string& collation, const SqliteColumnStats& s,
                              bool indexed, const std::string& object, CQVSqliteFieldInfo& column) {
  const std::string type = Upper(declared);
  long precision, scale;
  TypeArguments(type, precision, scale);
  const long long numbers = s.integers + s.reals;
  const bool bytes = s.blobs > 0 || s.malformedTexts > 0;
  const bool texts = s.texts > 0;
  std::string why;  // a warning for a column whose values are not of its declared kind

  Picked p;
  // The words are searched for anywhere in the name and in the order of SQLite's affinity rules,
  // so INT wins: "FLOATING POINT" is an integer column here, as it is in SQLite.
  if (Has(type, "INT")) {
    // The widest kind present decides: a binary column can carry texts and numbers, a text column
    // can carry numbers, but not the reverse.
    if (bytes) {
      p = Binary(indexed, s);
      why = "holds BLOBs";
    } else if (texts) {
      p = Text(indexed, 0, s);
      why = "holds texts";
    } else if (s.reals > 0) {
      p = Numbers(s, indexed);
      if (s.fractionalReals > 0 || p.choice.type != u"BIGINT") why = "holds REAL values";
    } else {
      p = {{u"BIGINT", 0, -1, {}}, Form::Number, DataTypeNumber};  // SQLite integers are 64-bit
      struct Small {
        const char* name;
        const char16_t* mysql;
        long long low, high;
      };
      for (const Small& small : {Small{"TINYINT", u"TINYINT", -128, 127}, Small{"SMALLINT", u"SMALLINT", -32768, 32767},
                                 Small{"MEDIUMINT", u"MEDIUMINT", -8388608, 8388607}})
        if (Starts(type, small.name)) {
          // A column without integers keeps the declared small type. A TINYINT UNSIGNED holding
          // 200 is beyond 127, so it stays BIGINT with a warning.
          if (s.integers == 0 || (s.minInteger >= small.low && s.maxInteger <= small.high))
            p.choice.type = small.mysql;
          else
            why = "holds integers beyond the range of " + std::string(small.name);
        }
    }
  } else if (Has(type, "CHAR") || Has(type, "CLOB") || Has(type, "TEXT")) {
    if (bytes) {
      p = Binary(indexed, s);
      why = s.blobs ? "holds BLOBs" : "holds texts that are no well-formed UTF-8";
    } else {
      // 0 stands for no usable length: for CLOB, for a declaration without a number, and for one
      // above the longest VARCHAR. Outside a key, VARCHAR(40) with a text of 52 characters gives
      // VARCHAR(52) and a warning.
      const long declaredLength = Has(type, "CLOB") || precision > kLongestVarchar ? 0 : std::max(precision, 0L);
      p = Text(indexed, declaredLength, s);
      if (declaredLength > 0 && s.longestText > declaredLength)
        why = "holds texts of up to " + std::to_string(s.longestText) + " characters, longer than its declared " +
              std::to_string(declaredLength);
    }
  } else if (Has(type, "BLOB")) {
    p = Binary(indexed, s);
  } else if (Has(type, "REAL") || Has(type, "FLOA") || Has(type, "DOUB")) {
    if (bytes) {
      p = Binary(indexed, s);
      why = "holds BLOBs";
    } else if (texts) {
      p = Text(indexed, 0, s);
      why = "holds texts";
    } else {
      const bool wide = s.integers > 0 && (s.minInteger < -kExactInDouble || s.maxInteger > kExactInDouble);
      p = wide ? Numbers(s, indexed) : Picked{{u"DOUBLE", 0, -1, {}}, Form::Number, DataTypeNumber};
    }
  } else {
    // NUMERIC affinity, or none: from the values.
    const bool temporal = Has(type, "DATE") || Has(type, "TIME");
    const bool onlyTexts = numbers == 0 && !bytes;
    const long long isoTexts = s.dates + s.dateTimes + s.times;
    bool chosen = false;
    // One value of another shape rules out the temporal types. A DATE column with "2024-01-05"
    // stays DATE; one that also has "2024-01-05 10:30:00" becomes DATETIME with a warning; one
    // mixing dates with bare times matches no branch and goes on to the text types below.
    if (temporal && onlyTexts && isoTexts == s.texts) {
      const int fraction = s.fractionDigits;
      const bool dateTimeDeclared = Has(type, "DATETIME") || Has(type, "TIMESTAMP");
      if (s.times == 0 && s.dateTimes == 0 && !dateTimeDeclared && Has(type, "DATE")) {
        p = {{u"DATE", 0, -1, {}}, Form::Text, DataTypeDateTime};
        chosen = true;
      } else if (s.times == s.texts && !Has(type, "DATE")) {
        p = {{u"TIME", fraction, -1, {}}, Form::Text, DataTypeDateTime};
        chosen = true;
      } else if (s.times == 0) {
        p = {{u"DATETIME", fraction, -1, {}}, Form::Text, DataTypeDateTime};
        chosen = true;
        if (!dateTimeDeclared) why = "holds dates with times";
      }
    }
    if (!chosen) {
      if (temporal && s.texts + numbers + s.blobs > 0) why = "holds values that are no ISO dates or times";
      const bool decimalDeclared =
          (Has(type, "DEC") || Has(type, "NUMERIC")) && precision > 0 && precision <= kWidestDecimal;
      if (bytes && !Has(type, "JSON")) {
        p = Binary(indexed, s);
        if (!type.empty()) why = s.blobs ? "holds BLOBs" : "holds texts that are no well-formed UTF-8";
      } else if (texts || bytes) {
        p = Text(indexed, 0, s);
        if (Has(type, "NUM") || Has(type, "DEC") || Has(type, "BOOL")) why = "holds texts";
      } else if (numbers == 0) {
        // Nothing to go by but the declaration.
        if (temporal)
          p = {{Has(type, "DATETIME") || Has(type, "TIMESTAMP") ? u"DATETIME"
                : Has(type, "DATE")                             ? u"DATE"
                                                                : u"TIME",
                0,
                -1,
                {}},
               Form::Text,
               DataTypeDateTime};
        else if (Has(type, "BOOL"))
          p = {{u"TINYINT", 0, -1, {}}, Form::Number, DataTypeNumber};
        else if (decimalDeclared)
          p = {{u"DECIMAL",
                static_cast<int>(precision),
                static_cast<int>(std::clamp(scale, 0L, std::min(30L, precision))),
                {}},
               Form::FixedNumber,
               DataTypeNumber};
        else if (type.empty())
          p = Binary(indexed, s);
        else
          p = {{u"DOUBLE", 0, -1, {}}, Form::Number, DataTypeNumber};
      } else {
        p = Numbers(s, indexed);
        if (Has(type, "BOOL") && s.reals == 0 && s.minInteger >= -128 && s.maxInteger <= 127)
          p.choice.type = u"TINYINT";
        // A declared DECIMAL is widened only as far as the values need: DECIMAL(6,2) holding 12345
        // and 1.125 needs 5 digits before the point and 3 after it, so it becomes DECIMAL(8,3)
        // with a warning. Where Numbers had to take DOUBLE or text, its pick stands.
        if (decimalDeclared && p.choice.type != u"DOUBLE" && p.form != Form::Text) {
          const long declaredScale = std::clamp(scale, 0L, std::min(30L, precision));
          const int whole =
              std::max(s.integers ? std::max(DigitsOf(s.minInteger), DigitsOf(s.maxInteger)) : 0, s.realIntegerDigits);
          const long needScale = std::max<long>(declaredScale, s.realScale);
          const long needPrecision = std::max<long>(precision, whole + needScale);
          p = {{u"DECIMAL", static_cast<int>(needPrecision), static_cast<int>(needScale), {}},
               Form::FixedNumber,
               DataTypeNumber};
          if (needPrecision > kWidestDecimal || needScale > kWidestScale) {
            // The declared scale can push the width past 65 although the values alone fit:
            // DECIMAL(20,10) holding an integral real of 60 digits would need 70. Sized from the
            // values it is DECIMAL(65,0).
            p = Numbers(s, indexed);
            why = "holds numbers wider than its declared " + declared;
          } else if (needPrecision != precision || needScale != declaredScale) {
            why = "holds numbers wider than its declared " + declared;
          }
        }
      }
    }
  }

  // Dates share Form::Text, so the kind is tested too; they, numbers and binary columns get no
  // collation.
  if (p.form == Form::Text && p.kind == DataTypeString) {
    const std::string name = Upper(collation);
    p.choice.collation = name == "NOCASE" ? kNoCaseCollation : name == "RTRIM" ? kRtrimCollation : kBinaryCollation;
  }
  if (!why.empty())
    Warnings::Add(object, why + "; declared " + (declared.empty() ? "without a type" : declared) + ", converted as " +
                              TypeText(p.choice));
  // The generic type the engine's conversion takes; the type mapping then applies the choice.
  switch (p.kind) {
    // A DECIMAL is INTEGER to the engine; its real type comes from the choice stored below.
    case DataTypeNumber: column.SetSQLType(p.choice.type == u"DOUBLE" ? u"DOUBLE" : u"INTEGER"); break;
    case DataTypeBinary: column.SetSQLType(u"LONGBINARY"); break;
    case DataTypeDateTime: column.SetSQLType(p.choice.type == u"TIME" ? u"TIME" : u"DATETIME"); break;
    default: column.SetSQLType(u"MEMO"); break;
  }
  column.SetSQLLength(0);
  column.SetSQLScale(p.choice.scale > 0 ? p.choice.scale : 0);
  column.SetValueKind(p.kind);
  column.SetValueForm(p.form);
  column.SetMySQLChoice(p.choice);
}

void SqliteTypeChoice::KeepKeysApart(const SqliteColumnStats& stats, const std::string& object,
                                     CQVSqliteFieldInfo& column) {
  auto choice = column.GetMySQLChoice();
  // Relies on the collation Choose stored: columns of another kind or collation, and NOCASE ones
  // with plain texts only, are left untouched.
  if (choice.collation != kNoCaseCollation || stats.nonPlainTexts == 0) return;
  choice.collation = kBinaryCollation;
  column.SetMySQLChoice(choice);
  Warnings::Add(object,
                "is a NOCASE key holding characters other than printable ASCII, which MySQL's "
                "case-insensitive collations compare unlike SQLite (two keys could become one); "
                "compared as " +
                    qv::Utf16ToUtf8(kBinaryCollation) + ", case-sensitive");
}
