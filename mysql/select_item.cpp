/*
 * Turns a node of a parsed query tree into MySQL text, working from the leaves up. Build picks a
 * route by the node's kind: literals are converted here, sub-queries and unions ask the query
 * description they own for its SQL, and functions go to BuildFunction. That renders the children
 * first, chooses a form by name and passes operator nodes on to BuildOperator with the finished
 * texts. Date literals run through ConvertDateTimeMySQL into the parsers below, which return
 * nothing for text they can't read, so that it ends up as a plain string. Building may change the
 * node itself, and operators also depend on the current source kind, which is held outside the
 * node.
 */
#include "mysql/select_item.h"

#include <array>
#include <optional>

#include "core/clone_as.h"
#include "base/format.h"
#include "core/query_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/name_quoting.h"
#include "mysql/query_info.h"

namespace {

const std::u16string kBacktick = u"`";

// Blanks and case are ignored, so a child that built as " desc " still counts as DESC.
bool Is(const std::u16string& text, const char16_t* word) { return qv::EqualsNoCase(qv::Trim(text), word); }

bool Contains(const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; }

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at every position and
// the loop would not end.
void ReplaceAll(std::u16string& text, const std::u16string& from, const std::u16string& to) {
  for (size_t pos = text.find(from); pos != std::u16string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// Lets the callers name up to four operands without checking the count. A missing child and one
// that built as empty text look the same to them.
std::u16string At(const std::vector<std::u16string>& texts, size_t i) {
  return i < texts.size() ? texts[i] : std::u16string();
}

std::u16string Quoted(const std::u16string& open, const std::u16string& text, const std::u16string& close) {
  // A name the child already built in quotes is kept; any other gets quoted here.
  if (!open.empty() && text.size() >= open.size() + close.size() && text.compare(0, open.size(), open) == 0 &&
      text.compare(text.size() - close.size(), close.size(), close) == 0)
    return text;
  // Only a backtick pair sends the name through QuoteName; with other quotes the text is wrapped
  // as it stands.
  return open + (open == kBacktick ? qv::QuoteName(text) : text) + close;
}

// --- date literals -------------------------------------------------------------------------

struct DateParts {
  int year = 0, month = 0, day = 0;
};
// The fraction stays text because its leading zeros count: .05 as a number would come back as .5.
struct TimeParts {
  int hour = 0, minute = 0, second = 0;
  std::u16string fraction;  // digits after the decimal point
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Also serves as the test whether a piece is numeric at all: "Jan" and an empty piece give
// nothing. The limit of four digits keeps the sum far from overflow.
std::optional<int> Number(const std::u16string& digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  int n = 0;
  for (char16_t c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// 1..12 for an English month name or its first three letters or more; 0 otherwise.
int MonthByName(const std::u16string& word) {
  static const std::array<const char16_t*, 12> names = {u"january",   u"february", u"march",    u"april",
                                                        u"may",       u"june",     u"july",     u"august",
                                                        u"september", u"october",  u"november", u"december"};
  // Shorter words would be ambiguous: "ju" starts both June and July.
  if (word.size() < 3) return 0;
  const std::u16string lower = qv::ToLower(word);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::u16string name = names[i];
    // The word has to be a prefix of the full name: "sept" gives 9, while "janx" gives 0.
    if (lower.size() <= name.size() && name.compare(0, lower.size(), lower) == 0) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Two-digit years: 00-29 are 2000-2029, 30-99 are 1930-1999.
int FullYear(const std::u16string& digits, int value) {
  // The number of digits written decides, not the value: "20" becomes 2020 but "0020" stays 20.
  if (digits.size() > 2) return value;
  return value < 30 ? 2000 + value : 1900 + value;
}

// This check is what refuses a wrong guess of the order. "15/1/2020" is read month first, gets
// month 15 and is no date; no other order is tried afterwards.
bool ValidDate(const DateParts& d) { return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31; }

// "2020-01-15", "2020/1/15", "1/15/2020" (month first with slashes), "15.01.2020" and
// "15-01-2020" (day first), "15-Jan-2020", "Jan-15-2020".
std::optional<DateParts> ParseDate(const std::u16string& text) {
  char16_t sep = 0;
  // Starts with one open piece, and each separator opens the next. A doubled, leading or trailing
  // separator therefore leaves an empty piece, which is refused below.
  std::vector<std::u16string> pieces(1);
  for (char16_t c : text) {
    if (c == u'-' || c == u'/' || c == u'.') {
      // One separator has to serve the whole date; "2020-01/15" is refused.
      if (sep && c != sep) return std::nullopt;
      sep = c;
      pieces.emplace_back();
    } else if (IsDigit(c) || IsLetter(c)) {
      pieces.back() += c;
    } else {
      return std::nullopt;
    }
  }
  if (pieces.size() != 3) return std::nullopt;
  for (const auto& p : pieces)
    if (p.empty()) return std::nullopt;

  DateParts d;
  const int month0 = MonthByName(pieces[0]);
  const int month1 = MonthByName(pieces[1]);
  auto n0 = Number(pieces[0]);
  auto n1 = Number(pieces[1]);
  auto n2 = Number(pieces[2]);
  // A month name settles the order, so it is tested before the purely numeric forms. In
  // "15-Jan-2020" the middle piece gives month 1, leaving 15 as the day and 2020 as the year.
  if (month1 && n0 && n2) {
    d = {FullYear(pieces[2], *n2), month1, *n0};
  } else if (month0 && n1 && n2) {
    d = {FullYear(pieces[2], *n2), month0, *n1};
  } else if (n0 && n1 && n2) {
    // Three or more digits in front can only be the year, whichever separator is used, so this
    // test comes before the one for slashes.
    if (pieces[0].size() > 2) {
      d = {*n0, *n1, *n2};
    } else if (sep == u'/') {
      // "1/15/20" arrives here and becomes 2020-01-15.
      d = {FullYear(pieces[2], *n2), *n0, *n1};
    } else {
      // "15.01.99" arrives here and becomes 1999-01-15.
      d = {FullYear(pieces[2], *n2), *n1, *n0};
    }
  } else {
    return std::nullopt;
  }
  if (!ValidDate(d)) return std::nullopt;
  return d;
}

// "10:30", "10:30:15", "10:30:15.25", each optionally followed by AM or PM.
std::optional<TimeParts> ParseTime(const std::u16string& text) {
  std::u16string clock = qv::Trim(text);
  int meridiem = 0;  // 1 AM, 2 PM
  if (clock.size() >= 2) {
    // The marker may follow the digits directly or after a blank: "10:30PM" and "10:30 PM" both
    // leave "10:30".
    const std::u16string tail = qv::ToUpper(clock.substr(clock.size() - 2));
    if (tail == u"AM" || tail == u"PM") {
      meridiem = tail == u"AM" ? 1 : 2;
      clock = qv::Trim(clock.substr(0, clock.size() - 2));
    }
  }
  std::vector<std::u16string> pieces(1);
  std::u16string fraction;
  bool inFraction = false;
  for (char16_t c : clock) {
    if (inFraction) {
      if (!IsDigit(c)) return std::nullopt;
      fraction += c;
    } else if (c == u':') {
      pieces.emplace_back();
    } else if (c == u'.' && pieces.size() == 3) {
      // A point counts only once the seconds have begun, so "10:30.5" is refused. From here on
      // only digits may follow.
      inFraction = true;
    } else if (IsDigit(c)) {
      pieces.back() += c;
    } else {
      return std::nullopt;
    }
  }
  if (pieces.size() < 2 || pieces.size() > 3) return std::nullopt;
  TimeParts t;
  // Same order as the pieces, whose count was limited to three above. Seconds that were not
  // written stay 0.
  int* targets[] = {&t.hour, &t.minute, &t.second};
  for (size_t i = 0; i < pieces.size(); ++i) {
    auto n = Number(pieces[i]);
    // Number accepts up to four digits, so the limit of two for a clock field has to be set here.
    if (!n || pieces[i].size() > 2) return std::nullopt;
    *targets[i] = *n;
  }
  // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
  if (meridiem) {
    if (t.hour < 1 || t.hour > 12) return std::nullopt;
    if (meridiem == 1 && t.hour == 12) t.hour = 0;
    if (meridiem == 2 && t.hour != 12) t.hour += 12;
  }
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  t.fraction = fraction;
  return t;
}

std::u16string DateText(const DateParts& d) { return qv::Format(u"%04d-%02d-%02d", d.year, d.month, d.day); }

std::u16string TimeText(const TimeParts& t) {
  std::u16string s = qv::Format(u"%02d:%02d:%02d", t.hour, t.minute, t.second);
  if (!t.fraction.empty()) s += u"." + t.fraction;
  return s;
}

// The date, date-time or time a literal's inner text stands for, in MySQL form; none when
// the text is no date.
std::optional<std::u16string> MySQLDateTime(const std::u16string& inner) {
  const std::u16string text = qv::Trim(inner);
  if (text.empty()) return std::nullopt;
  if (text.find(u':') != std::u16string::npos && text.find_first_of(u"-/") == std::u16string::npos) {
    // A time alone (no date separators; a time may hold a decimal point).
    size_t blank = text.find(u' ');
    // Tells "10:30 PM" from "15.01.2020 10:30". Both hold a colon and a blank but neither dash nor
    // slash; only the first has just two characters behind the blank. The second goes on to the
    // split into date and time.
    const bool meridiemOnly = blank != std::u16string::npos && (qv::Trim(text.substr(blank)).size() == 2);
    if (blank == std::u16string::npos || meridiemOnly) {
      if (auto t = ParseTime(text)) return TimeText(*t);
      return std::nullopt;
    }
  }
  size_t split = text.find_first_of(u" T");
  // A month name may hold a T ("Oct"): only a T between digits separates date and time.
  while (split != std::u16string::npos && text[split] == u'T' &&
         !(split > 0 && IsDigit(text[split - 1]) && split + 1 < text.size() && IsDigit(text[split + 1])))
    split = text.find_first_of(u" T", split + 1);
  // Without a separator the split is npos, and the whole text is the date part.
  const std::u16string datePart = text.substr(0, split);
  auto d = ParseDate(datePart);
  if (!d) return std::nullopt;
  if (split == std::u16string::npos) return DateText(*d);
  const std::u16string timePart = qv::Trim(text.substr(split + 1));
  if (timePart.empty()) return DateText(*d);
  auto t = ParseTime(timePart);
  // An unreadable time refuses the whole literal rather than dropping the time: "2020-01-15 25:00"
  // gives nothing.
  if (!t) return std::nullopt;
  return DateText(*d) + u" " + TimeText(*t);
}

std::u16string StringLiteral(const std::u16string& value) { return u"'" + qv::QuoteInString(value) + u"'"; }

}  // namespace

namespace qv {

// Each pass of the outer loop consumes either one plain character or one whole quoted run. A
// double quote inside an apostrophe string or a backquoted name is therefore never taken for the
// start of a string. For example, IF(a = "it's", 'x"y') becomes IF(a = 'it\'s', 'x"y').
std::u16string DoubleQuotesToApostrophes(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char16_t c = text[i];
    if (c == u'\'' || c == u'`') {
      // Copied whole: a doubled quote and, in a string, a backslash escape stay inside.
      size_t j = i + 1;
      while (j < n) {
        // Only strings know backslash escapes; in a backquoted name the backslash is an ordinary
        // character and must not hide the closing backtick.
        if (c == u'\'' && text[j] == u'\\' && j + 1 < n) {
          j += 2;
        } else if (text[j] == c && j + 1 < n && text[j + 1] == c) {
          j += 2;
        } else if (text[j] == c) {
          ++j;
          break;
        } else {
          ++j;
        }
      }
      out.append(text, i, j - i);
      i = j;
    } else if (c == u'"') {
      // Collected apart and written only once the closing quote is found, so that an unterminated
      // quote can still be copied unchanged.
      std::u16string content;
      bool closed = false;
      size_t j = i + 1;
      while (j < n) {
        const char16_t d = text[j];
        if (d == u'\\' && j + 1 < n) {
          // The pair is kept together: an escaped double quote does not end the string, and an
          // apostrophe already escaped does not get a second backslash.
          content += d;
          content += text[j + 1];
          j += 2;
        } else if (d == u'"' && j + 1 < n && text[j + 1] == u'"') {
          // A doubled quote stands for one, which needs no escape between apostrophes.
          content += u'"';
          j += 2;
        } else if (d == u'"') {
          closed = true;
          ++j;
          break;
        } else {
          if (d == u'\'') content += u'\\';
          content += d;
          ++j;
        }
      }
      if (!closed) {
        // An unterminated quote is left as it is.
        out.append(text, i, n - i);
        i = n;
      } else {
        out += u'\'' + content + u'\'';
        i = j;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace qv

// --- construction --------------------------------------------------------------------------

CQVMySQLSelectItem::CQVMySQLSelectItem() { SetQuotes(kBacktick, kBacktick); }

CQVMySQLSelectItem::CQVMySQLSelectItem(const CQVMySQLSelectItem* other)
    : CQVMySQLSelectItem(*qv::RequireArgument(other)) {}

// The query description is owned by one node alone, so the copy gets its own through ToMySQLQuery.
CQVMySQLSelectItem::CQVMySQLSelectItem(const CQVMySQLSelectItem& other)
    : SelectItem(other), query_(qv::ToMySQLQuery(other.query_.get())) {
  SetQuotes(kBacktick, kBacktick);
}

// The base is told to leave out the children because MySQLCopies supplies them as MySQL nodes.
// query_ stays empty on this path, so a sub-query or union node made here needs SetQueryInfo
// before it is built.
CQVMySQLSelectItem::CQVMySQLSelectItem(const SelectItem& other) : SelectItem(other, ChildCopy::None) {
  SetQuotes(kBacktick, kBacktick);
  children_ = qv::MySQLCopies(other.GetChildren());
}

CQVMySQLSelectItem& CQVMySQLSelectItem::operator=(const CQVMySQLSelectItem& other) {
  if (this == &other) return *this;
  // Converted before any member changes: if this throws, the target still has its old state.
  std::unique_ptr<CQVQueryInfo> query = qv::ToMySQLQuery(other.query_.get());
  SelectItem::operator=(other);
  query_ = std::move(query);
  SetQuotes(kBacktick, kBacktick);
  return *this;
}

CQVMySQLSelectItem::~CQVMySQLSelectItem() = default;

// The caller owns the returned node.
SelectItem* CQVMySQLSelectItem::Clone() { return new CQVMySQLSelectItem(this); }

void CQVMySQLSelectItem::SetQueryInfo(std::unique_ptr<CQVQueryInfo> query) {
  query_ = qv::ToMySQLQuery(std::move(query));
}

// --- text ------------------------------------------------------------------------------------

std::u16string CQVMySQLSelectItem::Build() {
  switch (kind_) {
    case SelectItemWord:
    case SelectItemText: return text_;
    // The replacement is made in text_ itself, so the node holds % from then on. A second Build
    // finds no * and gives the same result: a* becomes 'a%' both times.
    case SelectItemString: ReplaceAll(text_, u"*", u"%"); return StringLiteral(text_);
    case SelectItemDateTime: return ConvertDateTimeMySQL(text_);
    case SelectItemFunction: return BuildFunction();
    case SelectItemSubQueryKind: return BuildSubQuery();
    case SelectItemUserFunction: return BuildUserFunction();
    case SelectItemUnionKind: return BuildUnion();
    default: break;
  }
  // The remaining kinds are mere containers: their own text counts only when they have no
  // children.
  if (children_.empty()) return text_;
  if (children_.size() == 1) return children_.front()->Build();
  return qv::JoinTexts(BuildChildren(), u" ");
}

std::u16string CQVMySQLSelectItem::BuildParam() { return qv::JoinTexts(BuildChildren(), u","); }

std::u16string CQVMySQLSelectItem::BuildSubQuery() {
  qv::RequireArgument(query_.get());
  return qv::Format(u"(%s)", query_->BuildQuerySQL().c_str());
}

std::u16string CQVMySQLSelectItem::BuildUnion() {
  qv::RequireArgument(query_.get());
  const std::u16string sql = query_->BuildQuerySQL();
  // A query that has a union list of its own goes in without parentheses; a single SELECT gets
  // them.
  return qv::Format(query_->GetUnionList().empty() ? u" (%s) " : u" %s ", sql.c_str());
}

std::u16string CQVMySQLSelectItem::BuildUserFunction() {
  return qv::Format(u"%s (%s)", name_.c_str(), BuildParam().c_str());
}

std::u16string CQVMySQLSelectItem::ConvertDateTimeMySQL(const std::u16string& text) {
  std::u16string t = qv::Trim(text);
  if (t.find_first_of(u"\"'#") == std::u16string::npos) return t;
  // An ODBC escape {d '...'}, {t '...'}, {ts '...'} carries the literal inside.
  if (t.size() >= 2 && t.front() == u'{' && t.back() == u'}') {
    // {ts '2020-01-15 10:30'} loses its braces here, and then the ts in front of the first
    // delimiter.
    t = qv::Trim(t.substr(1, t.size() - 2));
    const size_t quote = t.find_first_of(u"\"'#");
    if (quote != std::u16string::npos) t = t.substr(quote);
  }
  // The first and last characters are taken as the delimiters: #1/15/2020# gives 1/15/2020, which
  // becomes '2020-01-15'.
  const std::u16string inner = t.size() >= 2 ? t.substr(1, t.size() - 2) : std::u16string();
  if (auto converted = MySQLDateTime(inner)) return u"'" + *converted + u"'";
  return StringLiteral(qv::Trim(inner));
}

// Works in three steps whose order matters: a form is chosen by name, the node's own text_ is
// added, and last the final child is checked for a sort direction. The first matching name wins,
// so the special forms must stand before the general function and operator branches.
std::u16string CQVMySQLSelectItem::BuildFunction() {
  const std::vector<std::u16string> texts = BuildChildren();
  const std::u16string a = At(texts, 0), b = At(texts, 1), c = At(texts, 2);
  const std::u16string& n = name_;
  auto same = [&](const char16_t* word) { return qv::EqualsNoCase(n, word); };
  auto textsWithout = [&](std::initializer_list<const char16_t*> words) {
    std::vector<std::u16string> kept;
    for (const auto& t : texts) {
      bool drop = false;
      for (const char16_t* w : words) drop = drop || Is(t, w);
      if (!drop) kept.push_back(t);
    }
    return kept;
  };
  const bool lastIsDesc = !texts.empty() && Is(texts.back(), u"DESC");

  std::u16string out;
  if (same(u"IF")) {
    // MySQL's IF needs three arguments, so a missing third one is written as NULL; an empty string
    // literal is treated alike.
    if (c.empty() || c == u"''") {
      out = qv::Format(u"IF (%s , %s , NULL)", a.c_str(), b.c_str());
    } else {
      out = qv::Format(u"IF (%s , %s , %s)", a.c_str(), b.c_str(), c.c_str());
    }
    out = qv::DoubleQuotesToApostrophes(out);
  } else if (n == u"(") {
    // A trailing sort direction belongs after the parentheses, not inside them.
    std::vector<std::u16string> inside = texts;
    if (lastIsDesc) inside.pop_back();
    out = qv::Format(u"(%s)", qv::JoinTexts(inside, u"").c_str());
    if (lastIsDesc) out += u" " + texts.back();
    out = qv::DoubleQuotesToApostrophes(out);
  } else if (same(u"BETWEEN")) {
    // With only two children the second text must already hold both bounds joined by AND.
    out = c.empty() ? qv::Format(u"%s BETWEEN %s", a.c_str(), b.c_str())
                    : qv::Format(u"%s BETWEEN %s AND %s", a.c_str(), b.c_str(), c.c_str());
    out = qv::DoubleQuotesToApostrophes(out);
  } else if (same(u"DATE_ADD")) {
    out = qv::Format(u"%s(%s)", n.c_str(), qv::JoinTexts(texts, u", ").c_str());
  } else if (same(u"CASE")) {
    // Direction words are taken out of the body, and the last text is written again behind END.
    // The direction must therefore be the last child, as in CASE ... END DESC.
    bool direction = false;
    for (const auto& t : texts) direction = direction || Is(t, u"DESC") || Is(t, u"ASC");
    out = qv::Format(u"%s %s", n.c_str(), qv::JoinTexts(textsWithout({u"DESC", u"ASC"}), u" ").c_str());
    out += u" END ";
    if (direction) out += texts.back();
  } else if (same(u"DEF_JOIN")) {
    out = qv::JoinTexts(texts, u"");
  } else if (same(u"CONCAT")) {
    out = qv::Format(u"CONCAT(%s)", qv::JoinTexts(texts, u", ").c_str());
  } else if (n.empty()) {
    out = u"<table build>";
  } else if (!operator_) {
    // These are parts of a CASE and take no parentheses, unlike a function call.
    if (same(u"then") || same(u"when") || same(u"else")) {
      out = qv::Format(u"%s %s", n.c_str(), BuildParam().c_str());
    } else {
      out = qv::Format(u"%s(%s)", n.c_str(), BuildParam().c_str());
    }
  } else {
    out = BuildOperator(texts);
  }

  if (!text_.empty()) {
    // text_ has three roles: it is the whole result as a string when nothing was built, it
    // replaces the result when it carries the message for an unsupported function, and otherwise
    // it is a suffix.
    if (out.empty()) {
      out = qv::Format(u"'%s'", text_.c_str());
    } else if (Contains(text_, qv::kUnsupportedFunctionText)) {
      out = text_;
    } else {
      out += text_;
    }
  }
  if (!texts.empty()) {
    const std::u16string& last = texts.back();
    // The forms above that place a sort direction themselves already end with it.
    if (Is(last, u"DESC")) {
      const std::u16string trimmed = qv::Trim(out);
      if (trimmed.size() < 4 || !qv::EqualsNoCase(trimmed.substr(trimmed.size() - 4), u"DESC")) out += u" " + last;
    } else if (Is(last, u"NO")) {
      out = u" 0";
    } else if (Is(last, u"YES")) {
      out = u" 1";
    }
  }
  return out;
}

// The order of the tests is part of the rules: IN comes before the simple form because it may have
// many operands, and the join forms come last because they need up to four texts. The source kind
// is read anew on each call.
std::u16string CQVMySQLSelectItem::BuildOperator(const std::vector<std::u16string>& texts) {
  const std::u16string a = At(texts, 0), b = At(texts, 1), c = At(texts, 2), d = At(texts, 3);
  const std::u16string& n = name_;
  auto same = [&](const char16_t* word) { return qv::EqualsNoCase(n, word); };
  const int sourceKind = qv::CurrentMySQLSourceKind();

  if (same(u"IN")) {
    // A sub-query alone already stands in its own parentheses; a second pair would make it
    // one value of a list.
    if (children_.size() == 2 && children_[1]->GetKind() == SelectItemSubQueryKind)
      return qv::Format(u"%s %s %s", a.c_str(), n.c_str(), b.c_str());
    // Everything after the first child is the list: a, 1, 2 gives a IN (1, 2). The size check
    // keeps the iterator within an empty vector.
    std::vector<std::u16string> list(texts.size() > 1 ? texts.begin() + 1 : texts.end(), texts.end());
    return qv::Format(u"%s %s (%s)", a.c_str(), n.c_str(), qv::JoinTexts(list, u", ").c_str());
  }
  // Stands before the alias forms, so the second text of a simple node is not quoted. A join is
  // left out because this form would drop its third and fourth texts.
  if (simpleForm_ && !same(u"join")) return qv::Format(u"%s %s %s", a.c_str(), n.c_str(), b.c_str());
  if (same(u"alias")) return qv::Format(u"%s  %s", a.c_str(), Quoted(quoteOpen_, b, quoteClose_).c_str());
  if (same(u"as")) return qv::Format(u"%s %s %s", a.c_str(), n.c_str(), Quoted(quoteOpen_, b, quoteClose_).c_str());
  if (same(u"cast_as")) return qv::Format(u"%s AS %s", a.c_str(), b.c_str());
  if (same(u"INTERVAL")) return qv::Format(u"%s %s %s", n.c_str(), a.c_str(), b.c_str());
  if (same(u"on")) {
    // With a single operand the keyword goes in front of it.
    if (b.empty()) return qv::Format(u"%s %s ", n.c_str(), a.c_str());
    const size_t join = a.find(u" JOIN ");
    if (sourceKind == 2 && (join == std::u16string::npos || join < 8)) {
      const size_t on = a.find(u" ON ");
      if (on == std::u16string::npos || on < 2) return qv::Format(u"%s %s %s ", a.c_str(), n.c_str(), b.c_str());
      // CLOSE_PAREN is a marker, not SQL. The join branch below looks for it in its third text,
      // opens a parenthesis at the front and turns the marker into the closing one.
      return qv::Format(u"%s CLOSE_PAREN %s %s ", a.c_str(), n.c_str(), b.c_str());
    }
    return qv::Format(u"%s %s %s", a.c_str(), n.c_str(), b.c_str());
  }
  // An empty second text means a prefix operator: NOT with x gives "NOT x ".
  if (b.empty()) return qv::Format(u"%s %s ", n.c_str(), a.c_str());
  if (sourceKind == 2) {
    bool nestedJoin = false;
    // The search starts at position 1, so a text that merely begins with one of these words does
    // not count as a nested join.
    for (const char16_t* word : {u"INNER", u"LEFT", u"RIGHT", u"CROSS"})
      nestedJoin = nestedJoin || a.find(word, 1) != std::u16string::npos;
    const bool firstIsGroup = !children_.empty() && children_.front()->GetKind() == SelectItemGroup;
    if (nestedJoin && firstIsGroup && Contains(c, u"CLOSE_PAREN")) {
      std::u16string out = qv::Format(u"(%s %s %s %s %s", a.c_str(), n.c_str(), b.c_str(), c.c_str(), d.c_str());
      ReplaceAll(out, u"CLOSE_PAREN", u")");
      return out;
    }
    return qv::Format(u"%s %s %s %s %s", a.c_str(), n.c_str(), b.c_str(), c.c_str(), d.c_str());
  }
  // A join on the right side needs its own parentheses so that the condition that follows belongs
  // to the outer join: t1 JOIN (t2 JOIN t3 on x) on y.
  if (same(u"JOIN") && Contains(b, u" JOIN ") && !c.empty())
    return qv::Format(u"%s %s (%s) %s %s", a.c_str(), n.c_str(), b.c_str(), c.c_str(), d.c_str());
  // Here the left table is missing: t and "on x" give "JOIN t on x ", with the keyword in front.
  if (b.compare(0, 3, u"on ") == 0 && c.empty()) return qv::Format(u"%s %s %s ", n.c_str(), a.c_str(), b.c_str());
  return qv::Format(u"%s %s %s %s %s", a.c_str(), n.c_str(), b.c_str(), c.c_str(), d.c_str());
}
