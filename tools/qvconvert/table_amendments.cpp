/*
 * Fills ALTER TABLE templates for a table's comment and auto-increment value, and leaves a
 * column's comment to the description function, whose empty result becomes a ToolError.
 */
#include "tools/qvconvert/table_amendments.h"

#include "base/format.h"
#include "core/table_info.h"
#include "base/text.h"
#include "core/variant.h"
#include "mysql/description_functions.h"
#include "mysql/name_quoting.h"
#include "mysql/value_literal.h"
#include "tools/qvconvert/tool_error.h"

namespace {

// The backquotes stand in the template, so names are passed through QuoteName only; the comment's
// placeholder has no quotes, as QuotedLiteral supplies them.
constexpr char16_t kTableComment[] = u"ALTER TABLE `%s` COMMENT = %s";
constexpr char16_t kAutoIncrement[] = u"ALTER TABLE `%s` AUTO_INCREMENT = %s";

}  // namespace

std::u16string CommentStatement(CQVTableInfo* table, const std::u16string& column, const std::u16string& comment) {
  if (column.empty())
    return qv::Format(kTableComment, qv::QuoteName(table->GetName()).c_str(),
                      qv::QuotedLiteral(CQVVariant(comment)).c_str());
  std::optional<std::u16string> statement = QVMySQLColumnCommentStatement(table, column, comment);
  if (!statement)
    throw ToolError("no column \"" + qv::Utf16ToUtf8(column) + "\" in table \"" + qv::Utf16ToUtf8(table->GetName()) +
                    "\" for its comment");
  return *statement;
}

std::u16string AutoIncrementStatement(const std::u16string& table, unsigned long long next) {
  // Both c_str() pointers belong to temporaries that live until this full expression ends, so keep
  // the conversions inside the call.
  return qv::Format(kAutoIncrement, qv::QuoteName(table).c_str(), qv::Utf8ToUtf16(std::to_string(next)).c_str());
}
