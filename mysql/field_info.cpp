/*
 * Describes one MySQL column without touching a server: it takes a type string apart, puts it
 * together again and brings defaults into a form MySQL accepts. The type name steers nearly
 * everything, since it decides whether length, scale, values and a default count, so it must be
 * set before a default is. UNSIGNED and AUTO_INCREMENT have no flags of their own but are words
 * inside the modifier and extra texts. A column of another engine's generic type enters through
 * ConvertCustomStructure, which maps the type and then uses the same default handling.
 */
#include "mysql/field_info.h"

#include <algorithm>
#include <initializer_list>

#include "base/format.h"
#include "core/index_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "mysql/date_time_parser.h"

namespace {

// MySQL's limit for a column name in characters; the checks here count UTF-16 units.
constexpr int kMaxNameLength = 64;

constexpr char16_t kUnsigned[] = u"UNSIGNED";
constexpr char16_t kAutoIncrement[] = u"AUTO_INCREMENT";
constexpr char16_t kCurrentTimestamp[] = u"CURRENT_TIMESTAMP";
constexpr char16_t kCurrentTime[] = u"CURRENT_TIME";
constexpr char16_t kZeroDateTime[] = u"0000-00-00 00:00:00";

constexpr const char16_t* kLengthFormat = u"(%d)";
constexpr const char16_t* kLengthScaleFormat = u"(%d,%d)";
constexpr const char16_t* kAutoIncrementSuffix = u" AUTO_INCREMENT";
constexpr const char16_t* kNullSuffix = u", NULL";
constexpr const char16_t* kNotNullSuffix = u", NOT NULL";
constexpr const char16_t* kCollateSuffix = u", COLLATE %s";
constexpr const char16_t* kDateTimeFormat = u"%s-%s-%s %s:%s:%s";

bool IsOneOf(const std::u16string& name, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names)
    if (qv::EqualsNoCase(name, n)) return true;
  return false;
}

// TIME, DATETIME and TIMESTAMP take a fractional-second precision in parentheses; it is kept
// as their length, so a column read from a server is written back with the same precision.
bool IsTemporalWithPrecision(const std::u16string& name) { return IsOneOf(name, {u"TIME", u"DATETIME", u"TIMESTAMP"}); }

bool HaveLengthOf(const std::u16string& name) {
  return IsOneOf(name, {u"BIT", u"DECIMAL", u"BIGINT", u"TINYINT", u"BOOL", u"SMALLINT", u"INT", u"MEDIUMINT", u"FLOAT",
                        u"DOUBLE", u"YEAR", u"VARCHAR", u"CHAR", u"BINARY", u"VARBINARY"}) ||
         IsTemporalWithPrecision(name);
}

// These types are written with parentheses even when the length is 0; the others drop them then.
bool NeedLengthOf(const std::u16string& name) {
  return IsOneOf(name, {u"VARCHAR", u"CHAR", u"BIT", u"BINARY", u"VARBINARY"});
}

bool HaveScaleOf(const std::u16string& name) { return IsOneOf(name, {u"DECIMAL", u"FLOAT", u"DOUBLE"}); }

bool HaveValueOf(const std::u16string& name) { return IsOneOf(name, {u"ENUM", u"SET"}); }

// Position of `word` in `text`, ignoring case, from `from` on.
size_t FindNoCase(const std::u16string& text, const std::u16string& word, size_t from = 0) {
  // Positions found in the upper-case copy are valid in the original because ToUpper keeps the
  // length.
  return qv::ToUpper(text).find(qv::ToUpper(word), from);
}

// Removes every occurrence of `part`, ignoring case, including those that a removal joins
// together from the text around it ("AUTO_IAUTO_INCREMENTNCREMENT" loses both).
void RemoveAllNoCase(std::u16string& text, const std::u16string& part) {
  if (part.empty()) return;
  std::u16string upper = qv::ToUpper(text);  // the same length, unit for unit
  const std::u16string upperPart = qv::ToUpper(part);
  for (size_t at = upper.find(upperPart); at != std::u16string::npos;) {
    // Both texts are cut alike so that a position found in one fits the other. In the example
    // above the first hit is at 6; cutting 14 units leaves AUTO_INCREMENT, and as 6 is less than
    // 13 the search starts again at 0 and finds that one too.
    text.erase(at, part.size());
    upper.erase(at, part.size());
    // A new occurrence can only begin less than one part's length before the cut.
    at = upper.find(upperPart, at >= part.size() - 1 ? at - (part.size() - 1) : 0);
  }
}

// Adds the word (after a blank when the text is not empty) or removes every occurrence of it
// together with the blank that separates it from its neighbours.
void EditWord(std::u16string& text, const std::u16string& word, bool set) {
  // This looks for the letters, not for a separate word, so a text that has the word inside a
  // longer one counts as having it.
  const bool present = FindNoCase(text, word) != std::u16string::npos;
  if (set && !present) {
    if (!text.empty()) text += u' ';
    text += word;
  } else if (!set && present) {
    // The forms with a blank go first, so that no stray blank stays behind: "UNSIGNED ZEROFILL"
    // loses "UNSIGNED " and "ZEROFILL UNSIGNED" loses " UNSIGNED". The bare word is left for a
    // text that holds nothing else.
    RemoveAllNoCase(text, word + u" ");
    RemoveAllNoCase(text, u" " + word);
    RemoveAllNoCase(text, word);
  }
}

// The last `count` characters of a text.
std::u16string LastChars(const std::u16string& text, size_t count) {
  // Used to pad numbers: the caller puts zeros in front and keeps the end, so "07" stays and "012"
  // becomes "12".
  return text.size() <= count ? text : text.substr(text.size() - count);
}

// CURRENT_TIMESTAMP as written in a DEFAULT clause, or as MariaDB reports it in SHOW
// COLUMNS: current_timestamp() or current_timestamp(<precision>).
bool IsCurrentTimestampFunction(const std::u16string& text) {
  const std::u16string_view name = kCurrentTimestamp;
  // The two extra units are the parentheses; with them ensured, the accesses below stay inside the
  // text.
  if (text.size() < name.size() + 2 || !qv::EqualsNoCase(std::u16string_view(text).substr(0, name.size()), name))
    return false;
  if (text[name.size()] != u'(' || text.back() != u')') return false;
  // Runs from behind the opening to before the closing parenthesis. Empty parentheses give no
  // round and pass.
  for (size_t i = name.size() + 1; i + 1 < text.size(); ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

// Generic column types of the host and the MySQL types they become.
struct CustomType {
  const char16_t* source;
  const char16_t* mysql;
};
// The source names are generic ones and may differ in meaning from a MySQL type of the same name:
// TEXT becomes VARCHAR while MEMO becomes LONGTEXT, and DECIMAL becomes DOUBLE. A name that is not
// listed is not converted.
constexpr CustomType kCustomTypes[] = {
    {u"CUSTOM_INTEGER", u"INT"}, {u"CUSTOM_TEXT", u"VARCHAR"}, {u"INTEGER", u"INT"},
    {u"TEXT", u"VARCHAR"},       {u"BOOLEAN", u"BOOLEAN"},     {u"BYTE", u"TINYINT"},
    {u"SHORT", u"SMALLINT"},     {u"DECIMAL", u"DOUBLE"},      {u"SMALLINT", u"SMALLINT"},
    {u"LONG", u"INT"},           {u"GUID", u"CHAR"},           {u"ATTACHMENT", u"LONGBLOB"},
    {u"COUNTER", u"INT"},        {u"FLOAT", u"DOUBLE"},        {u"SINGLE", u"DOUBLE"},
    {u"DOUBLE", u"DOUBLE"},      {u"CURRENCY", u"DOUBLE"},     {u"DATETIME", u"DATETIME"},
    {u"TIME", u"TIME"},          {u"TIMESTAMP", u"TIMESTAMP"}, {u"MEMO", u"LONGTEXT"},
    {u"BINARY", u"TINYBLOB"},    {u"LONGBINARY", u"LONGBLOB"}, {u"VARBINARY", u"VARBINARY"},
};

// Gives an empty text for a null pointer and for a value without text, so callers that must tell
// "no default" from an empty one ask IsNull first.
std::u16string TextOf(const CQVVariant* value) {
  const char16_t* text = value ? value->GetWideString() : nullptr;
  return text ? std::u16string(text) : std::u16string();
}

}  // namespace

CQVMySQLFieldInfo::CQVMySQLFieldInfo() = default;
CQVMySQLFieldInfo::CQVMySQLFieldInfo(const CQVMySQLFieldInfo& other) = default;
CQVMySQLFieldInfo& CQVMySQLFieldInfo::operator=(const CQVMySQLFieldInfo& other) = default;

CQVMySQLFieldInfo::CQVMySQLFieldInfo(const std::u16string& name, const std::u16string& typeString,
                                     const std::u16string& extra, const std::u16string& defaultText, int nullable,
                                     const std::u16string& collation) {
  SetName(name);
  SetSQLTypeExtra(extra);
  nullable_ = nullable;
  // The type has to be parsed before the default is set, because SetDefault chooses its treatment
  // by the type's kind.
  ParseTypeString(typeString);
  SetDefault(defaultText, std::u16string());
  SetSrcName(GetName());
  srcTypeString_ = GetSQLTypeString();
  collation_ = collation;
}

CQVMySQLFieldInfo::~CQVMySQLFieldInfo() = default;

void CQVMySQLFieldInfo::SetName(const std::u16string& name) {
  CQVObjectInfo::SetName(name);
  const size_t max = static_cast<size_t>(GetMaxNameLength());
  // A longer name is cut silently to 64 units. When unit 64 is the first half of a surrogate pair,
  // 63 units are kept.
  if (name_.size() > max) {
    size_t cut = max;
    // Never keep half of a surrogate pair.
    if (cut > 0 && name_[cut - 1] >= 0xd800 && name_[cut - 1] <= 0xdbff) --cut;
    name_.erase(cut);
  }
}

DBTypes CQVMySQLFieldInfo::GetDBType() { return DBTypeMySQL; }

// The checks run in a fixed order and the first problem is the one reported. A result stored in
// correct_ counts just when they find nothing, and a negative one means none was stored.
QVTypeErrors CQVMySQLFieldInfo::GetCorrect() {
  if (GetName().size() > static_cast<size_t>(GetMaxNameLength())) return ErrNameTooLong;
  if (GetDataType() == DataTypeString && HaveLength() && !default_.IsNull()) {
    std::u16string text = TextOf(&default_);
    // Backslashes are not counted, so that escapes do not make a default too long: a\'b has four
    // units but fits a length of 3.
    std::erase(text, u'\\');
    const long length = GetSQLLength();
    if (text.size() > static_cast<size_t>(length < 0 ? 0 : length)) return ErrDefaultTooLong;
  }
  if (CQVTableInfo* table = GetTableInfo()) {
    if (HasForbiddenSymbol(GetName(), table, true)) return ErrForbiddenSymbol;
    // MySQL accepts an AUTO_INCREMENT column only when it is part of a key. An index that is not
    // selected does not count, as it will not be there in the copy.
    if (table->GetCopyStructure() && GetAutoIncrement()) {
      bool indexed = false;
      for (int i = 0; i < table->GetIndexCount() && !indexed; ++i) {
        CQVIndexInfo* index = table->GetIndex(i);
        indexed = index && index->GetSelected() && index->GetIndexFieldByID(GetID()) != nullptr;
      }
      if (!indexed) return ErrAutoIncrementNotIndexed;
    }
    // When rows go into a table that is kept, a NOT NULL column without a default cannot be left
    // out, because the server would have no value for it.
    if (!table->GetOverwriteTable() && table->GetSelected() && !GetNULLable() && !GetSelected() && default_.IsNull())
      return ErrRequiredFieldSkipped;
  }
  return correct_ < 0 ? ErrNone : static_cast<QVTypeErrors>(correct_);
}

CQVObjectInfo* CQVMySQLFieldInfo::Clone(int) { return new CQVMySQLFieldInfo(*this); }

// Names must match in letter case, while type, modifiers, collation and values need not, so
// ENUM('a') equals ENUM('A'). Comments are not compared, and of the extra text just AUTO_INCREMENT
// is.
bool CQVMySQLFieldInfo::operator==(CQVObjectInfo& other) {
  if (other.GetDBType() != DBTypeMySQL) return false;
  auto* o = dynamic_cast<CQVMySQLFieldInfo*>(&other);
  if (!o) return false;
  if (GetName() != o->GetName()) return false;
  if (!qv::EqualsNoCase(GetSQLType(), o->GetSQLType())) return false;
  if ((GetNULLable() != 0) != (o->GetNULLable() != 0)) return false;
  if ((GetUnsigned() != 0) != (o->GetUnsigned() != 0)) return false;
  if ((GetAutoIncrement() != 0) != (o->GetAutoIncrement() != 0)) return false;
  if (!qv::EqualsNoCase(GetSQLTypeModifiers(), o->GetSQLTypeModifiers())) return false;
  if (!qv::EqualsNoCase(GetFieldCollation(), o->GetFieldCollation())) return false;
  // Asking the other side alone is enough from here on: type and AUTO_INCREMENT are known to be
  // equal, and the Have methods depend on nothing else.
  if (o->HaveLength() && GetSQLLength() != o->GetSQLLength()) return false;
  if (o->HaveScale() && GetSQLScale() != o->GetSQLScale()) return false;
  if (o->HaveDefault() && *GetDefault() != *o->GetDefault()) return false;
  if (o->HaveValue() && !qv::EqualsNoCase(GetSQLTypeValues(), o->GetSQLTypeValues())) return false;
  return true;
}

bool CQVMySQLFieldInfo::operator!=(CQVObjectInfo& other) { return !(*this == other); }

int CQVMySQLFieldInfo::GetMaxNameLength() { return kMaxNameLength; }

int CQVMySQLFieldInfo::HaveLength() { return HaveLengthOf(sqlType_); }
int CQVMySQLFieldInfo::NeedLength() { return NeedLengthOf(sqlType_); }
int CQVMySQLFieldInfo::HaveScale() { return HaveScaleOf(sqlType_); }

// A result of 0 means that no DEFAULT clause is written and that a stored default is ignored in
// comparisons. AUTO_INCREMENT columns get their values from the server and take no default.
int CQVMySQLFieldInfo::HaveDefault() {
  if (IsOneOf(sqlType_, {u"TINYBLOB", u"MEDIUMBLOB", u"LONGBLOB", u"BLOB", u"TINYTEXT", u"MEDIUMTEXT", u"LONGTEXT",
                         u"TEXT", u"BIT"}))
    return 0;
  return GetAutoIncrement() ? 0 : 1;
}

int CQVMySQLFieldInfo::HaveValue() { return HaveValueOf(sqlType_); }

// A text for showing and comparing, not for SQL, because of the commas: "INT(11) UNSIGNED
// AUTO_INCREMENT, NOT NULL". BuildTypeString gives the part that goes into a statement.
std::u16string CQVMySQLFieldInfo::GetSQLTypeString() {
  std::u16string text = BuildTypeString();
  if (GetAutoIncrement()) text += kAutoIncrementSuffix;
  text += GetNULLable() ? kNullSuffix : kNotNullSuffix;
  if (!collation_.empty()) text += qv::Format(kCollateSuffix, collation_.c_str());
  return text;
}

std::u16string CQVMySQLFieldInfo::GetSrcTypeString() { return srcTypeString_; }
void CQVMySQLFieldInfo::SetSrcTypeString(const std::u16string& typeString) { srcTypeString_ = typeString; }

DataTypes CQVMySQLFieldInfo::GetDataType(const std::u16string& name) {
  if (qv::EqualsNoCase(name, u"BOOL")) return DataTypeBoolean;
  if (IsOneOf(name, {u"BIT", u"DECIMAL", u"BIGINT", u"TINYINT", u"SMALLINT", u"INT", u"MEDIUMINT", u"FLOAT", u"DOUBLE",
                     u"YEAR"}))
    return DataTypeNumber;
  if (IsOneOf(name, {u"DATE", u"TIME", u"DATETIME", u"TIMESTAMP"})) return DataTypeDateTime;
  if (IsOneOf(name, {u"TINYBLOB", u"MEDIUMBLOB", u"LONGBLOB", u"BLOB", u"BINARY", u"VARBINARY"})) return DataTypeBinary;
  // A name not listed above ends here, so ENUM, SET, JSON and an empty type name count as strings.
  return DataTypeString;
}

DataTypes CQVMySQLFieldInfo::GetDataType() { return GetDataType(sqlType_); }

DataTypesCategories CQVMySQLFieldInfo::GetDataTypeCategories() {
  const std::u16string& t = sqlType_;
  // The categories differ from the data types: BIT is a boolean here but a number in GetDataType.
  if (IsOneOf(t, {u"BOOL", u"BIT"})) return CategoryBoolean;
  if (IsOneOf(t, {u"DECIMAL", u"FLOAT", u"DOUBLE"})) return CategoryFloat;
  if (IsOneOf(t, {u"BIGINT", u"TINYINT", u"SMALLINT", u"INT", u"MEDIUMINT", u"YEAR"})) return CategoryInteger;
  if (qv::EqualsNoCase(t, u"DATE")) return CategoryDate;
  if (qv::EqualsNoCase(t, u"TIME")) return CategoryTime;
  if (qv::EqualsNoCase(t, u"DATETIME")) return CategoryDateTime;
  if (qv::EqualsNoCase(t, u"TIMESTAMP")) return CategoryTimestamp;
  if (IsOneOf(t, {u"TINYBLOB", u"MEDIUMBLOB", u"LONGBLOB", u"BLOB", u"BINARY", u"VARBINARY"})) return CategoryBinary;
  return CategoryText;
}

std::u16string CQVMySQLFieldInfo::GetSQLType() { return sqlType_; }
// The stored length survives a change to a type without one and is merely hidden here, so it
// counts again when the type changes back. Scale and values work the same way.
long CQVMySQLFieldInfo::GetSQLLength() { return HaveLength() ? sqlLength_ : 0; }
long CQVMySQLFieldInfo::GetSQLScale() { return HaveScale() ? sqlScale_ : 0; }
CQVVariant* CQVMySQLFieldInfo::GetDefault() { return &default_; }
int CQVMySQLFieldInfo::GetNULLable() { return nullable_; }
// The modifier text is the one place where this is kept, so SetUnsigned edits that text and
// ZEROFILL beside it stays.
int CQVMySQLFieldInfo::GetUnsigned() { return FindNoCase(typeModifiers_, kUnsigned) != std::u16string::npos; }

int CQVMySQLFieldInfo::GetAutoIncrement() {
  return !typeExtra_.empty() && FindNoCase(typeExtra_, kAutoIncrement) != std::u16string::npos;
}

std::u16string CQVMySQLFieldInfo::GetFieldCollation() { return collation_; }
// Replaces the type name alone. Length, scale, values and modifiers stay, unlike in
// ParseTypeString, which resets them.
void CQVMySQLFieldInfo::SetSQLType(const std::u16string& type) { sqlType_ = CorrectSQLSynonymous(type); }
void CQVMySQLFieldInfo::SetSQLLength(long length) { sqlLength_ = static_cast<int>(length); }
void CQVMySQLFieldInfo::SetSQLScale(long scale) { sqlScale_ = static_cast<int>(scale); }
void CQVMySQLFieldInfo::SetNULLable(int nullable) { nullable_ = nullable; }
void CQVMySQLFieldInfo::SetUnsigned(int isUnsigned) { EditWord(typeModifiers_, kUnsigned, isUnsigned != 0); }
void CQVMySQLFieldInfo::SetAutoIncrement(int autoIncrement) {
  EditWord(typeExtra_, kAutoIncrement, autoIncrement != 0);
}
void CQVMySQLFieldInfo::SetFieldCollation(const std::u16string& collation) { collation_ = collation; }
std::u16string CQVMySQLFieldInfo::GetFieldComment() { return comment_; }
void CQVMySQLFieldInfo::SetFieldComment(const std::u16string& comment) { comment_ = comment; }
std::u16string CQVMySQLFieldInfo::GetSQLTypeValues() { return HaveValue() ? typeValues_ : std::u16string(); }
bool CQVMySQLFieldInfo::IsGenerated() const {
  // The search minds letter case and relies on the extra text being kept in upper case. STORED
  // GENERATED is looked for as a pair, since GENERATED alone would also match DEFAULT_GENERATED,
  // which MySQL reports for a column with an expression as its default.
  for (const char16_t* word : {u"VIRTUAL", u"STORED GENERATED", u"PERSISTENT"})
    if (typeExtra_.find(word) != std::u16string::npos) return true;
  return false;
}

void CQVMySQLFieldInfo::SetSQLTypeExtra(const std::u16string& extra) { typeExtra_ = qv::ToUpper(extra); }

std::u16string CQVMySQLFieldInfo::CorrectSQLSynonymous(const std::u16string& name) {
  if (qv::EqualsNoCase(name, u"NUMERIC") || qv::EqualsNoCase(name, u"FIXED")) return u"DECIMAL";
  if (qv::EqualsNoCase(name, u"INTEGER")) return u"INT";
  // Other names come back unchanged, letter case included; ParseTypeString puts them in upper case
  // beforehand.
  return name;
}

// Traced for "decimal(10,2) unsigned": the parenthesis is found at 7 and the blank at 13, so the
// type is DECIMAL, the arguments are the 4 units from 8 on, "10,2", and the modifiers are
// UNSIGNED. Length becomes 10 and scale 2.
void CQVMySQLFieldInfo::ParseTypeString(const std::u16string& text) {
  sqlType_.clear();
  typeValues_.clear();
  typeModifiers_.clear();
  sqlLength_ = 0;
  sqlScale_ = 0;
  if (text.empty()) return;

  // The last parenthesis and the first blank outside quotes. Inside quotes a backslash takes
  // the next character with it, so 'x\\' ends the value as the server wrote it.
  size_t paren = std::u16string::npos;
  size_t blank = std::u16string::npos;
  bool inQuotes = false;
  // The scan starts at 1 because it looks back one unit. A doubled quote closes the run and opens
  // it again at once, so 'it''s' needs no case of its own. Stopping at the blank keeps parentheses
  // in the modifiers out of it.
  for (size_t i = 1; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (inQuotes) {
      if (c == u'\\')
        ++i;
      else if (c == u'\'')
        inQuotes = false;
    } else if (c == u'\'') {
      if (text[i - 1] != u'\\') inQuotes = true;
    } else if (c == u'(') {
      paren = i;
    } else if (c == u' ') {
      blank = i;
      break;
    }
  }

  if (paren == std::u16string::npos) {
    // Without a blank, substr runs to the end and the whole text is the type name.
    sqlType_ = CorrectSQLSynonymous(qv::ToUpper(text.substr(0, blank)));
    if (blank != std::u16string::npos) typeModifiers_ = qv::ToUpper(text.substr(blank + 1));
  } else {
    sqlType_ = CorrectSQLSynonymous(qv::ToUpper(text.substr(0, paren)));
    // The closing parenthesis is expected right before the blank, or last.
    const size_t end = blank != std::u16string::npos ? blank : text.size();
    // The count leaves out the closing parenthesis. The guard keeps the unsigned subtraction from
    // wrapping: for "int(" the parenthesis is at 3 and the end is 4, so the arguments are empty.
    const std::u16string args = text.substr(paren + 1, end >= paren + 2 ? end - paren - 2 : 0);
    if (blank != std::u16string::npos) typeModifiers_ = qv::ToUpper(text.substr(blank + 1));
    // These questions are answered from sqlType_, which was set just above. The values keep their
    // letter case because they are data, whereas type and modifiers are put in upper case.
    if (HaveValue()) {
      typeValues_ = args;
    } else if (HaveLength() && !HaveScale()) {
      sqlLength_ = qv::LeadingInt(args);
    } else if (HaveLength()) {
      // Without a comma the whole argument is the length and the scale stays 0, as for "float(7)".
      const size_t comma = args.find(u',');
      sqlLength_ = qv::LeadingInt(args.substr(0, comma));
      if (comma != std::u16string::npos && comma + 1 < args.size()) sqlScale_ = qv::LeadingInt(args.substr(comma + 1));
    }
  }
  // The source name follows the current name, so the name should be set before parsing. An empty
  // text returns early and leaves the source name alone.
  SetSrcName(GetName());
}

// The reverse of ParseTypeString. A type without a stored length is written bare, so "int" comes
// back as INT, not INT(0), while VARCHAR without one gives VARCHAR(0). Types with a scale get both
// numbers: a FLOAT of length 7 becomes FLOAT(7,0).
std::u16string CQVMySQLFieldInfo::BuildTypeString() {
  std::u16string text = sqlType_;
  if (HaveLength()) {
    if (HaveScale()) {
      if (sqlLength_ != 0 || sqlScale_ != 0 || NeedLength())
        text += qv::Format(kLengthScaleFormat, sqlLength_, sqlScale_);
    } else if (sqlLength_ != 0 || NeedLength()) {
      text += qv::Format(kLengthFormat, sqlLength_);
    }
  } else if (HaveValue()) {
    text += u'(';
    text += typeValues_;
    text += u')';
  }
  if (!typeModifiers_.empty()) {
    text += u' ';
    text += typeModifiers_;
  }
  return text;
}

// The empty value still gets the column's kind, read from the current type name.
void CQVMySQLFieldInfo::ClearDefault() {
  default_ = CQVVariant();
  default_.SetType(GetDataType());
}

void CQVMySQLFieldInfo::StoreDefault(const std::u16string& text) {
  default_ = CQVVariant(text);
  default_.SetType(GetDataType());
}

void CQVMySQLFieldInfo::SetDefault(const std::u16string& text, const std::u16string& serverVersion) {
  switch (GetDataType()) {
    case DataTypeBinary: ClearDefault(); break;
    case DataTypeString:
      if (IsOneOf(sqlType_, {u"TEXT", u"GEOMETRY", u"JSON"}))
        ClearDefault();
      else
        StoreDefault(text);
      break;
    case DataTypeNumber:
    case DataTypeBoolean: {
      // Anything that is not a number, or is 0, is written as plain 0.
      CQVVariant number(text);
      // The text itself is kept for any other number, so "1.50" is not rewritten, while "0.00"
      // becomes "0".
      StoreDefault(number.ToDouble() == 0.0 ? std::u16string(u"0") : text);
      break;
    }
    case DataTypeDateTime: SetDateTimeDefault(text, serverVersion); break;
    default: StoreDefault(text); break;
  }
}

// The words for the current time are tried first, then an empty text, and what remains is read as
// a date or time and written again in MySQL's form. The order matters because the parser should
// get literals, not function names.
void CQVMySQLFieldInfo::SetDateTimeDefault(const std::u16string& text, const std::u16string& serverVersion) {
  const bool isTimestamp = qv::EqualsNoCase(sqlType_, u"TIMESTAMP");
  const bool isDateTime = qv::EqualsNoCase(sqlType_, u"DATETIME");
  const bool isTime = qv::EqualsNoCase(sqlType_, u"TIME");

  // The server's own "now" default of a TIMESTAMP or DATETIME column stays what it is.
  if (isTimestamp || isDateTime) {
    if (qv::EqualsNoCase(text, kCurrentTimestamp)) return StoreDefault(text);
    if (IsCurrentTimestampFunction(text)) return StoreDefault(kCurrentTimestamp);
  }
  if (qv::EqualsNoCase(text, u"getdate()")) {
    // Just a TIMESTAMP column can take over getdate(); for the other types the default is dropped.
    if (!isTimestamp) return ClearDefault();
    // Versions from 5.6 on: "5.6.12" gives 5612 against 5600, "5.6.5" gives 565 against 560.
    std::u16string digits = serverVersion;
    std::erase(digits, u'.');
    // The number of digits tells which scale the version is on: "5.5.62" gives 5562 and falls
    // short of 5600, "10.11.6" gives 10116 and passes. A version below the limit goes on to the
    // cases that follow.
    const int threshold = digits.size() > 3 ? 5600 : 560;
    if (qv::LeadingInt(digits) >= threshold) return StoreDefault(kCurrentTimestamp);
  }
  if (qv::EqualsNoCase(text, u"sysdate") || qv::EqualsNoCase(text, u"Date()") ||
      (qv::EqualsNoCase(text, u"systimestamp") && isDateTime))
    return StoreDefault(kCurrentTimestamp);
  if (qv::EqualsNoCase(text, u"Now()")) {
    if (isTimestamp || isDateTime) return StoreDefault(kCurrentTimestamp);
    if (isTime) return StoreDefault(kCurrentTime);
  }
  if (text.empty()) return ClearDefault();

  try {
    // Anything thrown while the text is read or rebuilt ends in the handler below, so the column
    // loses its default and the caller goes on.
    const CQVDateTimeParser reader(text);
    auto two = [](int v) { return LastChars(qv::Format(u"0%i", v), 2); };
    // Padded to four digits like the two-digit parts: year 987 gives "000987" and then "0987".
    const std::u16string year = LastChars(qv::Format(u"000%i", reader.year), 4);
    std::u16string value = qv::Format(kDateTimeFormat, year.c_str(), two(reader.month).c_str(), two(reader.day).c_str(),
                                      two(reader.hour).c_str(), two(reader.minute).c_str(), two(reader.second).c_str());
    // A TIME column takes the time part as the parser found it. A DATE column enters neither
    // branch and keeps the full text with its 00:00:00 or other time.
    if (isTime) {
      value = reader.timePart;
    } else if ((value == kZeroDateTime || value == u"0001-01-01 00:00:00" || value == u"00:00:00") &&
               (isTimestamp || isDateTime)) {
      // The first day of year 1 is turned into MySQL's zero date, since it lies before the range
      // of both types.
      value = kZeroDateTime;
    }
    // A column with a fractional-second precision keeps the fraction of its default, to
    // that many digits.
    if (reader.read && IsTemporalWithPrecision(sqlType_) && sqlLength_ > 0 && reader.fraction.size() > 1)
      value += reader.fraction.substr(0, static_cast<size_t>(sqlLength_) + 1);
    // The fraction added above is cut at the precision plus one, the extra unit being the decimal
    // point: at precision 3, ".123456" becomes ".123".
    StoreDefault(value);
  } catch (...) {
    ClearDefault();
  }
}

// A value without data clears the default, but an empty text goes on to the overload above, where
// a VARCHAR keeps it, a number turns it into 0 and a date type clears it.
void CQVMySQLFieldInfo::SetDefault(CQVVariant* value, const std::u16string& serverVersion) {
  if (value && !value->IsNull())
    SetDefault(TextOf(value), serverVersion);
  else
    ClearDefault();
}

void CQVMySQLFieldInfo::ConvertCustomStructure(CQVFieldInfo* source) {
  if (!source) return;
  const std::u16string sourceType = source->GetSQLType();
  const char16_t* mysqlType = nullptr;
  for (const CustomType& t : kCustomTypes) {
    if (qv::EqualsNoCase(sourceType, t.source)) {
      mysqlType = t.mysql;
      break;
    }
  }
  // An unknown source type leaves this description exactly as it was, because nothing has been
  // assigned yet.
  if (!mysqlType) return;

  CQVVariant* sourceDefault = source->GetDefault();
  const std::u16string sourceDefaultText = TextOf(sourceDefault);
  std::u16string type = mysqlType;
  // A default of Now() is what changes the type here; a DATETIME source with another default stays
  // DATETIME.
  if (type == u"DATETIME" && qv::EqualsNoCase(sourceDefaultText, u"Now()")) type = u"TIMESTAMP";

  int length = 0;
  // A GUID gets a fixed length whatever the source says. For other types the source's length is
  // taken just when the source calls it needed.
  if (qv::EqualsNoCase(sourceType, u"GUID"))
    length = 50;
  else if (source->NeedLength())
    length = static_cast<int>(source->GetSQLLength());

  const std::u16string name = source->GetName();
  int nullable = source->GetNULLable();
  if (CQVTableInfo* table = source->GetTableInfo()) {
    // MySQL does not allow NULL in a primary key, so a column of it becomes NOT NULL here even if
    // the source says otherwise. This applies only when the key itself is selected.
    CQVIndexInfo* primary = table->GetPrimaryKeyIndex();
    if (primary && primary->GetSelected() && primary->GetIndexFieldByName(name)) nullable = 0;
  }

  SetName(name);
  SetID(source->GetID());
  SetSrcName(source->GetSrcName());
  srcTypeString_ = source->GetSrcTypeString();
  // The new type must be in place before SetDefault below, which would otherwise treat the default
  // by the old type.
  sqlType_ = type;
  typeExtra_ = source->GetAutoIncrement() ? kAutoIncrement : u"";
  typeModifiers_ = source->GetUnsigned() ? kUnsigned : u"";
  sqlLength_ = length;
  sqlScale_ = static_cast<int>(source->GetSQLScale());
  nullable_ = nullable;
  SetDefault(sourceDefault, std::u16string());

  // The default just stored is replaced for VARCHAR. The word NULL means no default, and any other
  // text is cut to the length, so GetCorrect does not report it as too long: with length 5,
  // "abcdefg" becomes "abcde".
  if (type == u"VARCHAR" && sourceDefault && !sourceDefault->IsNull()) {
    if (qv::EqualsNoCase(sourceDefaultText, u"NULL")) {
      default_ = CQVVariant();
      default_.SetType(DataTypeString);
    } else {
      const size_t limit = static_cast<size_t>(length < 0 ? 0 : length);
      default_ = CQVVariant(sourceDefaultText.substr(0, limit));
      default_.SetType(DataTypeString);
    }
  }
}
