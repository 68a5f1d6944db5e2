/*
 * Decides how a PostgreSQL column, its values, its default and the CHECK conditions of its table
 * are expressed in MySQL. Map picks a Mapping from a type's category, kind and name. Convert then
 * follows that mapping's form, precision and scale for each value, and DefaultText uses the same
 * mapping for the column's default. TranslateCheck stands apart: it splits a condition into
 * tokens, resolves names and casts, and writes the condition again in MySQL's syntax. What cannot
 * be carried over is refused, by a problem text from Convert and by nullopt from the other two, so
 * that the caller can report it.
 */
#include "tools/qvconvert/postgres_types.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"

namespace {

// Longest text a key column may hold as VARCHAR: 768 characters of four bytes fill the
// 3072-byte key limit of InnoDB.
constexpr long kLongestKeyText = 768;
// The least width a key column gets when its values are short or the table is empty, which leaves
// room for later, longer values.
constexpr long kDefaultKeyText = 255;
// 16383 characters of four bytes make 65532 bytes, just under the 65535 bytes MySQL allows a row.
constexpr long kLongestVarchar = 16383;
// MySQL's own limits for DECIMAL: 65 digits in all, 30 of them after the point.
constexpr int kMaxDecimalPrecision = 65;
constexpr int kMaxDecimalScale = 30;
// PostgreSQL keeps microseconds unless a column says otherwise.
constexpr int kDefaultFraction = 6;

std::u16string W(const std::string& text) { return qv::Utf8ToUtf16(text); }

// The cast to unsigned char is needed because tolower is undefined for negative values, which the
// bytes of UTF-8 letters are where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The numbers in the first parentheses of format_type()'s text; -1 where there is none.
void TypeNumbers(const std::string& formatted, long& first, long& second) {
  // Both start at -1 so that a missing number can be told from 0: "numeric(10,2)" gives 10 and 2,
  // "character varying(40)" gives 40 and -1, and "text" gives -1 twice.
  first = second = -1;
  const size_t open = formatted.find('(');
  if (open == std::string::npos) return;
  if (std::sscanf(formatted.c_str() + open + 1, "%ld , %ld", &first, &second) < 1) first = -1;
}

using Mapping = PostgresTypes::Mapping;
using Form = PostgresTypes::Form;

// Fills the fields that the mappings have in common; select, warning, precision, scale and the
// enum values are left for the caller. The grade takes the same kind as the column, so a caller
// that wants DataTypeUnknown there has to set it after this call.
void Set(Mapping& m, const char16_t* generic, long genericLength, DataTypes kind, const char16_t* mysql, int length,
         int scale, const char16_t* gradeType, long gradeLength, Form form) {
  m.generic = generic;
  m.genericLength = genericLength;
  m.kind = kind;
  m.choice.type = mysql;
  m.choice.length = length;
  m.choice.scale = scale;
  m.grade = {gradeType, kind, gradeLength};
  m.form = form;
}

// Text that a key holds whole where its longest value allows, else LONGTEXT (which a key
// then holds by a prefix).
void Text(Mapping& m, bool indexed, long longest, const char16_t* gradeType, long gradeLength) {
  // With an index, a longest value of 40 gives VARCHAR(255), one of 600 gives VARCHAR(600), and
  // one of 900 passes the key limit and gives LONGTEXT. Without an index the result is LONGTEXT
  // whatever the length.
  const long needed = std::max(kDefaultKeyText, longest);
  if (indexed && needed <= kLongestKeyText)
    Set(m, u"TEXT", needed, DataTypeString, u"VARCHAR", static_cast<int>(needed), -1, gradeType, gradeLength,
        Form::Text);
  else
    Set(m, u"MEMO", 0, DataTypeString, u"LONGTEXT", 0, -1, gradeType, gradeLength, Form::Text);
}

// The server turns the value into JSON text through the select expression, so Convert can pass it
// on as plain text. A caller whose column is JSON already replaces select afterwards.
void Json(Mapping& m, const std::string& warning) {
  Set(m, u"MEMO", 0, DataTypeString, u"JSON", 0, -1, u"", -1, Form::Text);
  m.grade.kind = DataTypeUnknown;
  m.select = "to_json(%s)";
  m.warning = warning;
}

// -1 marks a character that is no hex digit, which Convert turns into a refusal.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A date or timestamp text that MySQL cannot hold: infinity, a year before 1 or after 9999.
std::string DateProblem(const char* text, size_t length) {
  const std::string_view value(text, length);
  // These words have to be caught before the search for a dash: "-infinity" has one at position 0
  // and would pass as a short year.
  if (value == "infinity" || value == "-infinity") return "value " + std::string(value) + " has no MySQL date";
  if (value.size() > 3 && value.substr(value.size() - 3) == " BC")
    return "value " + std::string(value) + " lies before year 1, which MySQL dates cannot hold";
  // The first dash ends the year, so its position is the number of year digits: 4 in 2024-05-01
  // passes, 5 in 10000-01-01 is refused. A text with no dash at all is refused as well.
  const size_t dash = value.find('-');
  if (dash == std::string_view::npos || dash > 4)
    return "value " + std::string(value) + " lies after year 9999, which MySQL dates cannot hold";
  return {};
}

// --- CHECK conditions ----------------------------------------------------------------------

struct Token {
  // Cast covers the :: together with the type after it. A minus is an Operator of its own, so -5
  // makes two tokens.
  enum Kind { Column, Number, String, Keyword, Operator, Open, Close, Cast } kind;
  // Names and strings are held without their quotes, keywords in upper case, and a cast as its
  // lower-case type name without any numbers in parentheses.
  std::string text;
};

bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Reads a text delimited by `quote` that starts at text[i] (a string literal in '...' or a
// quoted name in "..."), a doubled quote standing for one. On success `out` holds the text
// without its quotes and `i` is past the closing quote; false for an unterminated text.
bool ReadQuoted(const std::string& text, size_t& i, char quote, std::string& out) {
  out.clear();
  // The first step moves past the opening quote. In 'it''s' the doubled quote adds one quote and
  // the reading goes on, while the single one at the end stops it.
  for (++i;; ++i) {
    if (i >= text.size()) return false;
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        out += quote;
        ++i;
        continue;
      }
      ++i;
      return true;
    }
    out += text[i];
  }
}

// Splits a condition into tokens, or returns false at the first thing it does not know, in which
// case the tokens gathered so far are of no use. ((price > (0)::numeric)) becomes Open, Open,
// Column, Operator, Open, Number, Close, Cast, Close, Close.
bool Tokenize(const std::string& text, std::vector<Token>& tokens) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '(' || c == ')') {
      tokens.push_back({c == '(' ? Token::Open : Token::Close, std::string(1, c)});
      ++i;
    } else if (c == '\'' || c == '"') {
      std::string value;
      if (!ReadQuoted(text, i, c, value)) return false;
      // A quoted name keeps its case and is a Column even when it reads like a keyword, so "and"
      // in double quotes is not taken for the operator.
      tokens.push_back({c == '"' ? Token::Column : Token::String, value});
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t end = i;
      while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
      // A sign directly after the e belongs to the number: 1e-5 is one token, whereas 1-5 makes
      // three.
      if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        ++end;
        if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      }
      tokens.push_back({Token::Number, text.substr(i, end - i)});
      i = end;
    } else if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      // The cast's type: words, optional numbers in parentheses, optional [].
      size_t end = i + 2;
      // Collects names of several words, joined by single blanks: ::character varying(20) gives
      // "character varying", and the (20) is skipped below.
      std::string type;
      for (;;) {
        while (end < text.size() && text[end] == ' ') ++end;
        size_t start = end;
        // A quoted type name belongs to a user's type or an unusual one, whose effect on the value
        // is not known here.
        if (end < text.size() && text[end] == '"') return false;
        while (end < text.size() && IsIdentifierChar(text[end])) ++end;
        if (end == start) break;
        const std::string word = Lower(text.substr(start, end - start));
        // Words that continue a type name; anything else ends it.
        static const std::set<std::string> continuing = {"varying", "precision", "without", "with", "time", "zone"};
        if (!type.empty() && !continuing.count(word)) {
          // Hands the word back to the main loop: in x::text AND y, the AND ends the type and is
          // then read as a keyword.
          end = start;
          break;
        }
        type += (type.empty() ? "" : " ") + word;
      }
      if (end < text.size() && text[end] == '(') {
        const size_t close = text.find(')', end);
        if (close == std::string::npos) return false;
        end = close + 1;
      }
      // An array cast has no counterpart in a MySQL condition, so the whole text is given up.
      if (end + 1 < text.size() && text[end] == '[' && text[end + 1] == ']') return false;
      if (type.empty()) return false;
      tokens.push_back({Token::Cast, type});
      i = end;
    } else if (IsIdentifierStart(c)) {
      size_t end = i;
      while (end < text.size() && IsIdentifierChar(text[end])) ++end;
      const std::string word = text.substr(i, end - i);
      const std::string upper = qv::Utf16ToUtf8(qv::ToUpper(W(word)));
      // Other words, function names among them, become Column tokens. TranslateCheck then refuses
      // the condition when no column bears that name.
      static const std::set<std::string> keywords = {"AND", "OR", "NOT", "IS", "NULL", "TRUE", "FALSE"};
      // Unquoted names are folded to lower case, as PostgreSQL reads them.
      tokens.push_back(keywords.count(upper) ? Token{Token::Keyword, upper} : Token{Token::Column, Lower(word)});
      i = end;
    } else {
      // The operators of two characters come first; otherwise <= would be read as < followed by =.
      static const char* const operators[] = {"<>", "!=", "<=", ">=", "=", "<", ">", "-"};
      bool found = false;
      for (const char* op : operators) {
        const size_t n = std::char_traits<char>::length(op);
        if (text.compare(i, n, op) == 0) {
          tokens.push_back({Token::Operator, op});
          i += n;
          found = true;
          break;
        }
      }
      // Characters such as +, *, a comma or the [ of ARRAY[...] end up here. An IN list, which
      // PostgreSQL gives back as = ANY (ARRAY[...]), is therefore refused.
      if (!found) return false;
    }
  }
  return true;
}

// The whole text has to be consumed by strtod: "12" passes, "12abc" and the empty text do not.
bool IsNumeric(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end && *end == '\0';
}

}  // namespace

// The tests run from the general to the particular: arrays, composites and enums by category or
// kind, then the built-in types by name, and last a fallback to text with a warning. Only a type
// of pg_catalog is matched by name, so a user's type that happens to be called "date" is not
// mistaken for the built-in one. `longest` matters only for indexed columns.
PostgresTypes::Mapping PostgresTypes::Map(const Type& type, bool indexed, long longest) {
  Mapping m;
  long first, second;
  TypeNumbers(type.formatted, first, second);
  const std::string& name = type.name;
  const bool builtIn = type.schema == "pg_catalog";

  // Arrays come first because a built-in array type is also a base type of pg_catalog; further
  // down it would miss every name and end as plain text.
  if (type.category == 'A') {
    Json(m, "array type " + type.formatted + " becomes JSON");
    return m;
  }
  if (type.kind == 'c') {
    Json(m, "composite type " + type.formatted + " becomes a JSON object");
    return m;
  }
  // MySQL drops the trailing blanks of ENUM labels: a label with some keeps its values as text.
  const bool blankEnd = std::any_of(type.labels.begin(), type.labels.end(),
                                    [](const std::string& label) { return !label.empty() && label.back() == ' '; });
  if (type.kind == 'e' && !type.labels.empty() && blankEnd) {
    // PostgreSQL labels hold at most 63 bytes.
    Set(m, u"TEXT", 63, DataTypeString, u"VARCHAR", 63, -1, u"", -1, Form::Text);
    m.grade.kind = DataTypeUnknown;
    m.warning = "enum type " + type.formatted +
                " has a label ending in a blank, which a MySQL ENUM drops; its values "
                "are copied as text";
    return m;
  }
  // An enum without labels passes by here and reaches the text fallback, since a MySQL ENUM needs
  // at least one value.
  if (type.kind == 'e' && !type.labels.empty()) {
    std::string values;
    long widest = 1;
    for (const std::string& label : type.labels) {
      if (!values.empty()) values += ",";
      // The labels a and b'c give the list 'a','b''c', ready to stand between the parentheses of
      // ENUM(...).
      values += "'" + QuoteMySQLString(label) + "'";
      // Measured in UTF-16 units, not in the bytes of the label; the result goes into the generic
      // length only.
      widest = std::max(widest, static_cast<long>(W(label).size()));
    }
    Set(m, u"TEXT", widest, DataTypeString, u"ENUM", 0, -1, u"", -1, Form::Text);
    m.grade.kind = DataTypeUnknown;
    m.choice.values = W(values);
    return m;
  }
  if (builtIn && type.kind == 'b') {
    if (name == "int2") {
      Set(m, u"SMALLINT", 0, DataTypeNumber, u"SMALLINT", 0, -1, u"SMALLINT", -1, Form::Integer);
      return m;
    }
    if (name == "int4") {
      Set(m, u"INTEGER", 0, DataTypeNumber, u"INT", 0, -1, u"INT", -1, Form::Integer);
      return m;
    }
    // An oid is an unsigned number of 32 bits, whose upper half would not fit a signed INT.
    if (name == "int8" || name == "oid") {
      Set(m, u"INTEGER", 0, DataTypeNumber, u"BIGINT", 0, -1, u"BIGINT", -1, Form::Integer);
      return m;
    }
    if (name == "numeric" || name == "money") {
      int p, s;
      if (name == "money") {
        // money is a 64-bit count of cents with two decimals, at most 92233720368547758.07: 17
        // digits before the point and 2 after it.
        p = 19;
        s = 2;
        m.select = "%s::numeric";
        m.warning = "money becomes DECIMAL(19,2), without its currency symbol";
      } else if (first < 0) {
        p = kMaxDecimalPrecision;
        s = kMaxDecimalScale;
        m.warning =
            "numeric without a precision becomes DECIMAL(65,30): a value with more than 35 digits before "
            "the point or more than 30 after it is refused";
      } else {
        const long scale = second < 0 ? 0 : second;
        if (first <= kMaxDecimalPrecision && scale <= kMaxDecimalScale && second >= -1) {
          p = static_cast<int>(first);
          s = static_cast<int>(scale);
        } else {
          // A negative scale rounds to tens, hundreds, ...: the digits are all before the point.
          const long digitsBefore = second < 0 && second != -1 ? first - second : first - scale;
          s = static_cast<int>(std::min<long>(std::max<long>(second, 0), kMaxDecimalScale));
          // The precision is kept from falling below the scale, which MySQL refuses: numeric(3,40)
          // has -37 digits before the point by this count and becomes DECIMAL(30,30). At the other
          // end numeric(100,10) is cut to DECIMAL(65,10).
          p = static_cast<int>(std::min<long>(std::max<long>(digitsBefore + s, s), kMaxDecimalPrecision));
          m.warning = type.formatted + " becomes DECIMAL(" + std::to_string(p) + "," + std::to_string(s) +
                      "): a value that does not fit is refused";
        }
      }
      Set(m, u"DECIMAL", 0, DataTypeNumber, u"DECIMAL", p, s, u"DECIMAL", first < 0 ? 1000 : first, Form::Decimal);
      // Convert measures each value against these two numbers, so they have to be the same as
      // those of the column created.
      m.precision = p;
      m.scale = s;
      return m;
    }
    if (name == "float4") {
      Set(m, u"DOUBLE", 0, DataTypeNumber, u"FLOAT", 0, -1, u"FLOAT", -1, Form::Float);
      m.grade.exact = true;
      return m;
    }
    if (name == "float8") {
      Set(m, u"DOUBLE", 0, DataTypeNumber, u"DOUBLE", 0, -1, u"DOUBLE", -1, Form::Float);
      m.grade.exact = true;
      return m;
    }
    if (name == "bool") {
      Set(m, u"BOOLEAN", 0, DataTypeBoolean, u"BOOL", 0, -1, u"BOOL", -1, Form::Bool);
      return m;
    }
    if (name == "text") {
      Text(m, indexed, longest, u"LONGTEXT", -1);
      return m;
    }
    if (name == "varchar" || name == "bpchar") {
      const bool fixed = name == "bpchar";
      if (first < 0) {
        Text(m, indexed, longest, u"LONGTEXT", -1);
      } else if (fixed && first <= 255) {
        // 255 characters is the most a MySQL CHAR can have; longer ones go on to VARCHAR.
        Set(m, u"TEXT", first, DataTypeString, u"CHAR", static_cast<int>(first), -1, u"CHAR", first, Form::Text);
      } else if (first <= kLongestVarchar && !(indexed && first > kLongestKeyText)) {
        Set(m, u"TEXT", first, DataTypeString, u"VARCHAR", static_cast<int>(first), -1, u"VARCHAR", first, Form::Text);
      } else {
        // Reached when the declared length is too long for the column or its key, so the data
        // decides instead. An indexed varchar(2000) whose longest value has 300 characters becomes
        // VARCHAR(300), and one with a value of 900 becomes LONGTEXT; without an index it stays
        // VARCHAR(2000) by the branch above.
        Text(m, indexed, longest, u"VARCHAR", first);
      }
      // char(n) pads its values with blanks it ignores in comparisons; as text they have none,
      // so they arrive alike in a CHAR, a VARCHAR (n over 255, or a key a varchar references)
      // and a LONGTEXT.
      if (fixed) m.select = "%s::text";
      return m;
    }
    if (name == "name") {
      Set(m, u"TEXT", 64, DataTypeString, u"VARCHAR", 64, -1, u"VARCHAR", 64, Form::Text);
      return m;
    }
    if (name == "bytea") {
      // The same rule as in Text: a key gets a VARBINARY that holds the longest value, unless that
      // passes the key limit.
      const long needed = std::max(kDefaultKeyText, longest);
      if (indexed && needed <= kLongestKeyText)
        Set(m, u"LONGBINARY", 0, DataTypeBinary, u"VARBINARY", static_cast<int>(needed), -1, u"LONGBLOB", -1,
            Form::Bytea);
      else
        Set(m, u"LONGBINARY", 0, DataTypeBinary, u"LONGBLOB", 0, -1, u"LONGBLOB", -1, Form::Bytea);
      return m;
    }
    if (name == "date") {
      Set(m, u"DATETIME", 0, DataTypeDateTime, u"DATE", 0, -1, u"DATE", -1, Form::Date);
      return m;
    }
    if (name == "time" || name == "timetz" || name == "timestamp" || name == "timestamptz") {
      // timestamp(3) keeps 3 digits, timestamp(0) none, and a plain timestamp, where no number was
      // found, 6.
      const int fraction = first < 0 ? kDefaultFraction : static_cast<int>(first);
      const bool isTime = name == "time" || name == "timetz";
      if (isTime)
        Set(m, u"TIME", 0, DataTypeDateTime, u"TIME", fraction, -1, u"TIME", -1, Form::Time);
      else
        Set(m, u"DATETIME", 0, DataTypeDateTime, u"DATETIME", fraction, -1, u"DATETIME", -1,
            name == "timestamptz" ? Form::TimestampUtc : Form::Timestamp);
      if (name == "timetz") {
        // The server moves the time to UTC, and the cast to time then drops the offset, so Convert
        // finds nothing left to strip.
        m.select = "(%s AT TIME ZONE 'UTC')::time";
        m.warning = "time with time zone becomes TIME in UTC; the offset is not kept";
      }
      return m;
    }
    if (name == "interval") {
      Set(m, u"TEXT", 255, DataTypeString, u"VARCHAR", 255, -1, u"", -1, Form::Text);
      m.grade.kind = DataTypeUnknown;
      m.warning = "interval becomes text in PostgreSQL's own form (VARCHAR(255))";
      return m;
    }
    if (name == "uuid") {
      // 32 hex digits and four hyphens.
      Set(m, u"TEXT", 36, DataTypeString, u"CHAR", 36, -1, u"CHAR", 36, Form::Text);
      return m;
    }
    if (name == "json" || name == "jsonb") {
      Json(m, "");
      // The value is JSON already, so the to_json call that Json sets is not needed.
      m.select = "%s";
      return m;
    }
    if (name == "inet" || name == "cidr" || name == "macaddr" || name == "macaddr8") {
      // macaddr is six pairs of digits with five colons, 17 characters; macaddr8 is eight pairs
      // with seven, 23. An address takes at most 39 characters as IPv6, plus four for a mask such
      // as /128.
      const int width = name == "macaddr" ? 17 : name == "macaddr8" ? 23 : 43;
      Set(m, u"TEXT", width, DataTypeString, u"VARCHAR", width, -1, u"VARCHAR", width, Form::Text);
      return m;
    }
  }
  // Takes what no test above has claimed: built-in types that are not listed, types of other
  // schemas and enums without labels.
  Text(m, indexed, longest, u"LONGTEXT", -1);
  m.grade.kind = DataTypeUnknown;
  m.warning = "type " + type.formatted + " has no MySQL counterpart; its values are copied as text";
  return m;
}

// Puts one value into `value` in the form the mapping asks for. An empty result means success;
// otherwise it is the reason for the refusal and `value` has not been touched. `text` has to point
// to an actual value, since some forms read its first byte without looking at `length`.
std::string PostgresTypes::Convert(const Mapping& mapping, const char* text, size_t length, CQVVariant& value) {
  switch (mapping.form) {
    case Form::Integer: value.SetString(text, static_cast<unsigned>(length), CharSetUTF8, DataTypeNumber); return {};
    case Form::Float:
      // Recognises NaN, Infinity and -Infinity by their first letters, as ordinary numbers start
      // with a digit or a sign and a digit.
      if (text[0] == 'N' || text[0] == 'I' || (text[0] == '-' && text[1] == 'I'))
        return "value " + std::string(text, length) + " has no MySQL floating-point form";
      value.SetString(text, static_cast<unsigned>(length), CharSetUTF8, DataTypeNumber);
      return {};
    case Form::Bool: value.SetString(text[0] == 't' ? "1" : "0", 1, CharSetUTF8, DataTypeNumber); return {};
    // Takes the number apart and refuses it if MySQL would have to round it. With DECIMAL(5,2),
    // 123.4500 loses its spare zeros and goes in as 123.45; 0.125 is refused for its third
    // decimal, and 1234.5 because only 5 - 2 = 3 digits may stand before the point.
    case Form::Decimal: {
      const std::string_view number(text, length);
      size_t i = 0;
      std::string out;
      if (i < number.size() && (number[i] == '-' || number[i] == '+')) out += number[i++];
      // NaN and Infinity stop here, as the first character after an optional sign has to be a
      // digit.
      if (i >= number.size() || !std::isdigit(static_cast<unsigned char>(number[i])))
        return "value " + std::string(number) + " has no MySQL DECIMAL form";
      size_t intStart = i;
      while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i;
      std::string_view digits = number.substr(intStart, i - intStart);
      while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
      std::string_view fraction;
      if (i < number.size() && number[i] == '.') {
        const size_t start = ++i;
        while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i;
        fraction = number.substr(start, i - start);
      }
      if (i != number.size()) return "value " + std::string(number) + " has no MySQL DECIMAL form";
      // Zeros past the scale change nothing; other digits there would be rounded away.
      while (fraction.size() > static_cast<size_t>(mapping.scale) && fraction.back() == '0') fraction.remove_suffix(1);
      // A lone 0 before the point takes up no digit of the precision. Without this, 0.5 would not
      // fit a DECIMAL(30,30), which leaves 30 - 30 = 0 digits there.
      const size_t before = digits == "0" ? 0 : digits.size();
      if (fraction.size() > static_cast<size_t>(mapping.scale) ||
          before > static_cast<size_t>(mapping.precision - mapping.scale))
        return "value " + std::string(number) + " does not fit DECIMAL(" + std::to_string(mapping.precision) + "," +
               std::to_string(mapping.scale) + ") without change";
      out += digits;
      if (!fraction.empty()) {
        out += '.';
        out += fraction;
      }
      value.SetString(out.c_str(), static_cast<unsigned>(out.size()), CharSetUTF8, DataTypeNumber);
      return {};
    }
    case Form::Bytea: {
      // The text is \x followed by two hex digits per byte: \x4a6f has length 6 and gives (6 - 2)
      // / 2 = 2 bytes. A bare \x is a valid empty value.
      if (length < 2 || text[0] != '\\' || text[1] != 'x' || length % 2 != 0) return "bytea value not in hex form";
      std::string bytes((length - 2) / 2, '\0');
      for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexValue(text[2 + 2 * i]), low = HexValue(text[3 + 2 * i]);
        if (high < 0 || low < 0) return "bytea value not in hex form";
        bytes[i] = static_cast<char>(high * 16 + low);
      }
      value.SetBinary(bytes.data(), static_cast<unsigned>(bytes.size()), DataTypeBinary);
      return {};
    }
    case Form::Date:
    case Form::Timestamp:
    case Form::TimestampUtc: {
      std::string problem = DateProblem(text, length);
      if (!problem.empty()) return problem;
      size_t end = length;
      // The search runs backwards and stops at index 10, behind the date, so that the hyphens of
      // the date are not taken for an offset: 2024-05-01 10:00:00+00 is cut to 2024-05-01
      // 10:00:00.
      if (mapping.form == Form::TimestampUtc) {
        // The session's time zone is UTC: the text ends in +00, which MySQL does not take.
        for (size_t i = length; i > 10; --i)
          if (text[i - 1] == '+' || text[i - 1] == '-') {
            end = i - 1;
            break;
          }
      }
      value.SetString(text, static_cast<unsigned>(end), CharSetUTF8, DataTypeDateTime);
      return {};
    }
    case Form::Time:
    case Form::Text: value.SetString(text, static_cast<unsigned>(length), CharSetUTF8, DataTypeString); return {};
  }
  return {};
}

// For callers that rename nothing: each column is mapped to its own name.
std::optional<std::u16string> PostgresTypes::TranslateCheck(const std::string& definition,
                                                            const std::set<std::string>& columns,
                                                            const std::string& valueColumn) {
  std::map<std::string, std::string> same;
  for (const std::string& column : columns) same[column] = column;
  return TranslateCheck(definition, same, valueColumn);
}

// `columns` maps the PostgreSQL names to those the MySQL table uses. The steps depend on their
// order: names are resolved first, then casts are removed, and only then are the operators and
// their neighbours judged and written out. CHECK ((price > (0)::numeric)) comes out as ((price >
// (0))), with price in backticks.
std::optional<std::u16string> PostgresTypes::TranslateCheck(const std::string& definition,
                                                            const std::map<std::string, std::string>& columns,
                                                            const std::string& valueColumn) {
  std::string body = definition;
  if (body.rfind("CHECK ", 0) != 0) return std::nullopt;
  body = body.substr(6);
  // PostgreSQL has not verified the old rows against such a constraint, so the copied rows might
  // break it in MySQL.
  if (body.size() > 10 && body.compare(body.size() - 10, 10, " NOT VALID") == 0) return std::nullopt;
  std::vector<Token> tokens;
  if (!Tokenize(body, tokens)) return std::nullopt;
  for (Token& token : tokens)
    if (token.kind == Token::Column) {
      // In a domain's condition VALUE stands for the checked value. Tokenize has folded it to
      // lower case by now, hence the comparison with "value".
      const std::string& name = !valueColumn.empty() && token.text == "value" ? valueColumn : token.text;
      const auto found = columns.find(name);
      if (found == columns.end()) return std::nullopt;
      token.text = found->second;
    }

  // Casts: a literal's to a type of its own kind says nothing MySQL needs; a column's to
  // text keeps its value for a text column. Any other cast may change the value: refused.
  static const std::set<std::string> numberTypes = {"numeric",  "integer", "bigint",
                                                    "smallint", "real",    "double precision"};
  static const std::set<std::string> textTypes = {"text", "character varying", "character", "bpchar"};
  // Receives the tokens without their casts: each cast is either dropped because it changes
  // nothing, or ends the translation.
  std::vector<Token> out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (token.kind != Token::Cast) {
      out.push_back(token);
      continue;
    }
    // The operand: the token before, or one token in parentheses.
    Token* operand = nullptr;
    // In x::text the operand is the last token written; in (0)::numeric the last three are Open,
    // Number, Close and the operand is the middle one. A longer expression in parentheses leaves
    // `operand` null and is refused. The pointer leads into `out`, so nothing may be appended
    // while it is in use.
    if (!out.empty() && out.back().kind != Token::Close) {
      operand = &out.back();
    } else if (out.size() >= 3 && out[out.size() - 3].kind == Token::Open) {
      operand = &out[out.size() - 2];
    }
    if (!operand) return std::nullopt;
    const bool toNumber = numberTypes.count(token.text) > 0, toText = textTypes.count(token.text) > 0;
    if (operand->kind == Token::Number && toNumber) continue;
    if (operand->kind == Token::String && toText) continue;
    // PostgreSQL writes a negative constant as '-5'::integer. Turning the string into a Number
    // drops the quotes, so MySQL compares numbers and not text.
    if (operand->kind == Token::String && toNumber && IsNumeric(operand->text)) {
      operand->kind = Token::Number;
      continue;
    }
    if (operand->kind == Token::Column && toText) continue;
    return std::nullopt;
  }
  // Text compares in PostgreSQL by the column's collation and in MySQL by its binary one:
  // equal and unequal mean the same in both, greater and less need not.
  for (size_t i = 0; i < out.size(); ++i) {
    const Token& token = out[i];
    if (token.kind != Token::Operator || token.text == "=" || token.text == "<>" || token.text == "!=" ||
        token.text == "-")
      continue;
    // Looks for a string literal beside the operator, bare or in one pair of parentheses: name >
    // 'm' is refused, price > 5 passes. This has to follow the removal of casts, which would stand
    // between a literal and the operator, and which has already made a number of '5'::numeric.
    const bool textBefore = i > 0 && (out[i - 1].kind == Token::String ||
                                      (out[i - 1].kind == Token::Close && i > 1 && out[i - 2].kind == Token::String));
    const bool textAfter = i + 1 < out.size() &&
                           (out[i + 1].kind == Token::String ||
                            (out[i + 1].kind == Token::Open && i + 2 < out.size() && out[i + 2].kind == Token::String));
    if (textBefore || textAfter) return std::nullopt;
  }
  // Only what MySQL reads the same way; a minus only as the sign of a number.
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    const Token& token = out[i];
    // No blank follows an opening parenthesis or a minus, and none precedes a closing parenthesis;
    // the other tokens are set apart by one.
    const bool glued =
        i > 0 && (out[i - 1].kind == Token::Open || (out[i - 1].kind == Token::Operator && out[i - 1].text == "-"));
    if (!text.empty() && token.kind != Token::Close && !glued) text += ' ';
    switch (token.kind) {
      case Token::Column: {
        std::string quoted;
        // A backtick inside a name is doubled, as MySQL requires within backticks.
        for (char c : token.text) quoted += c == '`' ? std::string("``") : std::string(1, c);
        text += "`" + quoted + "`";
        break;
      }
      case Token::String: text += "'" + QuoteMySQLString(token.text) + "'"; break;
      case Token::Operator:
        if (token.text == "-") {
          // The minus counts as a sign at the start or after a parenthesis, operator or keyword,
          // with a number behind it: a > -5 passes, a - 5 is refused.
          const bool sign = (i == 0 || out[i - 1].kind == Token::Open || out[i - 1].kind == Token::Operator ||
                             out[i - 1].kind == Token::Keyword) &&
                            i + 1 < out.size() && out[i + 1].kind == Token::Number;
          if (!sign) return std::nullopt;
        }
        text += token.text == "!=" ? "<>" : token.text;
        break;
      case Token::Cast: return std::nullopt;
      // Numbers, keywords and parentheses read the same in both systems and are copied.
      default: text += token.text; break;
    }
  }
  if (text.empty()) return std::nullopt;
  return W(text);
}

// Returns the default as a bare value without quotes, or Now() for the current time; nullopt means
// the expression cannot be carried over. 'new'::character varying on a text column gives new,
// while nextval(...) is neither a quoted literal nor a number and gives nullopt.
std::optional<std::string> PostgresTypes::DefaultText(const std::string& expression, const Mapping& mapping) {
  std::string text = expression;
  // Outer parentheses around the whole expression: (-5), ('a'::text).
  while (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    int depth = 0;
    bool whole = true;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '(') ++depth;
      // Depth 0 before the last character means the first and last parentheses are no pair, as in
      // (1) + (2); removing them would break the expression.
      if (text[i] == ')' && --depth == 0 && i + 1 < text.size()) whole = false;
    }
    if (!whole) break;
    text = text.substr(1, text.size() - 2);
  }
  const std::string lower = Lower(text);
  if (lower == "now()" || lower == "current_timestamp" || lower == "transaction_timestamp()" ||
      lower == "localtimestamp" || lower.rfind("current_timestamp(", 0) == 0 ||
      lower.rfind("localtimestamp(", 0) == 0) {
    // Only columns with both date and time take the current moment. A precision as in
    // current_timestamp(3) is not passed on.
    if (mapping.form == Form::Timestamp || mapping.form == Form::TimestampUtc) return std::string("Now()");
    return std::nullopt;
  }
  if (lower == "true" || lower == "false") {
    if (mapping.form != Form::Bool) return std::nullopt;
    return std::string(lower == "true" ? "1" : "0");
  }
  std::string value;
  size_t i = 0;
  bool quoted = false;
  if (!text.empty() && text[0] == '\'') {
    quoted = true;
    if (!ReadQuoted(text, i, '\'', value)) return std::nullopt;
  } else {
    if (i < text.size() && text[i] == '-') value += text[i++];
    // Reads up to the first character that cannot belong to the number. A sign counts only
    // directly after an e, so 1e-5 is read whole, whereas 5 + 3 stops after the 5 and is refused
    // because the rest does not begin with ::.
    const size_t start = i;
    while (i < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.' || text[i] == 'e' || text[i] == 'E' ||
            ((text[i] == '+' || text[i] == '-') && i > start && (text[i - 1] == 'e' || text[i - 1] == 'E'))))
      value += text[i++];
    if (i == start || !IsNumeric(value)) return std::nullopt;
  }
  // What follows the literal may only be casts (::type), which the column's type repeats.
  const std::string rest = text.substr(i);
  if (!rest.empty() && rest.rfind("::", 0) != 0) return std::nullopt;
  if (rest.find('(') != std::string::npos && rest.find(')') == std::string::npos) return std::nullopt;
  switch (mapping.form) {
    case Form::Integer:
    case Form::Decimal:
    case Form::Float:
      // Matters for quoted literals such as '-1'::integer; an unquoted number has passed this test
      // already.
      if (!IsNumeric(value)) return std::nullopt;
      // strtod also accepts NaN and Infinity, which Convert refuses as values of such a column
      // too.
      if (mapping.form == Form::Float && !std::isfinite(std::strtod(value.c_str(), nullptr))) return std::nullopt;
      return value;
    case Form::Bool:
      if (value == "t" || value == "true") return std::string("1");
      if (value == "f" || value == "false") return std::string("0");
      return std::nullopt;
    case Form::Bytea: return std::nullopt;
    case Form::Date:
    case Form::Timestamp:
    case Form::TimestampUtc:
    case Form::Time:
      if (!quoted) return std::nullopt;
      // Beside infinity and years out of range, this refuses words such as 'today', which have no
      // dash. A time has no date part and would fail the test for that reason, so it is left out.
      if (mapping.form != Form::Time && !DateProblem(value.c_str(), value.size()).empty()) return std::nullopt;
      if (mapping.form == Form::TimestampUtc) {
        // A literal with its offset as the server stores it, in UTC: only +00 says that.
        for (size_t k = value.size(); k > 10; --k)
          if (value[k - 1] == '+' || value[k - 1] == '-') {
            // '2024-01-01 00:00:00+00' becomes 2024-01-01 00:00:00, matching what Convert does
            // with the rows. With another offset the literal would name a different moment once
            // cut, so it is refused.
            if (value.substr(k - 1) != "+00") return std::nullopt;
            value = value.substr(0, k - 1);
            break;
          }
      }
      return value;
    case Form::Text:
      // A MySQL JSON column takes no literal default. An unquoted number is refused for text
      // columns too.
      if (!quoted || mapping.choice.type == u"JSON") return std::nullopt;
      return value;
  }
  return std::nullopt;
}

// Escapes a text for use between single quotes, which the caller adds: a\b'c becomes a\\b''c.
// Doubling the backslash relies on MySQL's default mode, in which it is an escape character. Going
// byte by byte does not harm UTF-8, whose longer sequences contain neither character.
std::string PostgresTypes::QuoteMySQLString(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\'')
      out += "''";
    else
      out += c;
  }
  return out;
}
