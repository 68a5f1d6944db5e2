/*
 * Writes a column reference as MySQL text from the owner and column it was bound to. Build tells
 * the cases apart by which of the two names is empty and falls back to the node's own text when
 * they yield nothing. Copying and converting always leave a column node with backticks, and
 * converted children become MySQL nodes.
 */
#include "mysql/select_item_field.h"

#include "base/format.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/name_quoting.h"
#include "mysql/query_info.h"

namespace {
const std::u16string kBacktick = u"`";
}

CQVMySQLSelectItemField::CQVMySQLSelectItemField() { SetQuotes(kBacktick, kBacktick); }

CQVMySQLSelectItemField::CQVMySQLSelectItemField(const CQVMySQLSelectItemField* other)
    : CQVMySQLSelectItemField(*qv::RequireArgument(other)) {}

CQVMySQLSelectItemField::CQVMySQLSelectItemField(const CQVMySQLSelectItemField& other) : SelectItemField(other) {
  kind_ = SelectItemColumn;
  SetQuotes(kBacktick, kBacktick);
}

CQVMySQLSelectItemField::CQVMySQLSelectItemField(const SelectItemField& other)
    : SelectItemField(other, ChildCopy::None) {
  kind_ = SelectItemColumn;
  SetQuotes(kBacktick, kBacktick);
  children_ = qv::MySQLCopies(other.GetChildren());
}

CQVMySQLSelectItemField& CQVMySQLSelectItemField::operator=(const CQVMySQLSelectItemField& other) {
  SelectItemField::operator=(other);
  kind_ = SelectItemColumn;
  SetQuotes(kBacktick, kBacktick);
  return *this;
}

CQVMySQLSelectItemField::~CQVMySQLSelectItemField() = default;

SelectItem* CQVMySQLSelectItemField::Clone() { return new CQVMySQLSelectItemField(this); }

std::u16string CQVMySQLSelectItemField::Build() {
  const std::u16string& o = boundOwner_;
  const std::u16string& c = boundColumn_;
  // Uses the node's current quotes, which the constructors set to backticks.
  auto quoted = [&](const std::u16string& name) { return quoteOpen_ + qv::QuoteName(name) + quoteClose_; };

  std::u16string out;
  if (o.empty() && c.empty()) {
    out = FirstChildText() == u"*" ? u"*" : u"";
  } else if (qv::EqualsNoCase(c, u"YES") || qv::EqualsNoCase(c, u"NO")) {
    // A Yes/No column of the source dialect is a boolean constant.
    kind_ = SelectItemWord;
    // The node turns into a word for good, so a parent that asks for its kind after building no
    // longer sees a column.
    text_ = qv::EqualsNoCase(c, u"YES") ? u"1" : u"0";
    column_.clear();
    return text_;
  } else if (!c.empty() && o.empty()) {
    // A star must stay unquoted, or the server would look for a column of that name.
    out = c == u"*" ? u" * " : quoted(c);
    // The name given with AS stays with a column written without owner, too.
    if (c != u"*" && !columnAlias_.empty()) out += u" " + quoted(columnAlias_);
  } else if (!c.empty()) {
    // The node's own text, when set, stands in for the bound owner.
    out = quoted(text_.empty() ? o : text_) + u"." + quoted(c);
    if (!columnAlias_.empty()) out += u" " + quoted(columnAlias_);
  } else if (children_.empty()) {
    // Only an owner is known: it is written alone, or as `t`.* when the text is a star.
    out = text_ == u"*" ? quoted(o) + u".*" : quoted(o);
  } else {
    out = FirstChildText() == u"*" ? quoted(o) + u".*" : quoted(o);
  }
  return out.empty() ? text_ : out;
}
