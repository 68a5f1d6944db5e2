// The MySQL form of a node of a parsed query tree: builds MySQL text for every kind of node,
// and for function and operator nodes the MySQL rendering of each named form.
//
// Sub-query (kind 6) and union-member (kind 8) nodes own the query description of their
// SELECT, a MySQL query description, and build it in parentheses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/select_item.h"

class CQVQueryInfo;

class QV_EXPORT CQVMySQLSelectItem : public SelectItem {
 public:
  // Both identifier quotes are backticks.
  CQVMySQLSelectItem();
  explicit CQVMySQLSelectItem(const CQVMySQLSelectItem* other);
  CQVMySQLSelectItem(const CQVMySQLSelectItem& other);
  // A node of the engine-neutral classes as a MySQL node: its members, with backticks as
  // quotes, and its children converted into MySQL nodes.
  explicit CQVMySQLSelectItem(const SelectItem& other);
  CQVMySQLSelectItem& operator=(const CQVMySQLSelectItem& other);
  ~CQVMySQLSelectItem() override;

  SelectItem* Clone() override;
  // By kind: words and plain text as they are; string literals in apostrophes, with * turned
  // into % and apostrophes and backslashes escaped; date literals as MySQL date literals;
  // functions and operators through BuildFunction; sub-queries and union members in
  // parentheses; user functions as name (arguments); anything else its text or its children.
  std::u16string Build() override;
  // The MySQL text of a function call or operator node.
  std::u16string BuildFunction() override;
  // The children's texts separated by ",".
  virtual std::u16string BuildParam();

  std::u16string BuildSubQuery();
  std::u16string BuildUnion();
  std::u16string BuildUserFunction();
  // A date or time literal of a source dialect (#1/15/2020#, '2020-01-15 10:30', ...) as a
  // MySQL literal 'YYYY-MM-DD', 'YYYY-MM-DD HH:MM:SS' or 'HH:MM:SS'. A text without any of
  // the delimiters " ' # is returned trimmed and unchanged; a delimited text that is no date
  // becomes a plain string literal of what stands between the delimiters.
  std::u16string ConvertDateTimeMySQL(const std::u16string& text);

  // The SELECT of a sub-query or union-member node, owned.
  CQVQueryInfo* GetQueryInfo() const { return query_.get(); }
  // Takes ownership; a description of another engine is copied into a MySQL one.
  void SetQueryInfo(std::unique_ptr<CQVQueryInfo> query);

 protected:
  // The operator rules of BuildFunction, with the children's texts.
  std::u16string BuildOperator(const std::vector<std::u16string>& texts);

  std::unique_ptr<CQVQueryInfo> query_;
};

namespace qv {

// The text a parser puts into a node it could not translate; such a node builds as its text
// alone, so the view statement carries the message and the server refuses it.
inline constexpr const char16_t* kUnsupportedFunctionText = u"function is not supported by this software product.";

// A text of the source dialect with every double-quoted string turned into a MySQL string
// in apostrophes (an apostrophe inside it escaped); apostrophe strings and backquoted names
// are left as they are.
QV_EXPORT std::u16string DoubleQuotesToApostrophes(const std::u16string& text);

}  // namespace qv
