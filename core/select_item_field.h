// A column or table reference of a parsed query tree (kind 5), or a reference to an alias
// (kind 10).
//
// The parser fills the names as written; binding (CQVQueryInfo) resolves them against the
// database description and fills the bound owner, bound column and schema that the builders
// print.
#pragma once

#include <string>

#include "core/select_item.h"

class QV_EXPORT SelectItemField : public SelectItem {
 public:
  // Kind 5.
  SelectItemField();
  // Deep; the copy has kind 5, or 10 when the copied item has kind 10.
  SelectItemField(const SelectItemField& other);
  SelectItemField& operator=(const SelectItemField& other);
  ~SelectItemField() override;

  SelectItem* Clone() override;
  // Q1 and Q2 the quotes, O the bound owner, C the bound column: "*" or empty when both are
  // empty; Q1 O Q2 for a table reference (with ".*" when the first child is "*"); Q1 C Q2
  // without owner; Q1 O Q2 . Q1 C Q2 with both.
  std::u16string Build() override;

  // Table, query or alias name in front of the column, as the parser found it.
  const std::u16string& GetOwner() const { return owner_; }
  void SetOwner(const std::u16string& owner) { owner_ = owner; }
  // Column name as the parser found it, or "*".
  const std::u16string& GetColumn() const { return column_; }
  void SetColumn(const std::u16string& column) { column_ = column; }
  // Owner and column printed by the builders; set by binding.
  const std::u16string& GetBoundOwner() const { return boundOwner_; }
  void SetBoundOwner(const std::u16string& owner) { boundOwner_ = owner; }
  const std::u16string& GetBoundColumn() const { return boundColumn_; }
  void SetBoundColumn(const std::u16string& column) { boundColumn_ = column; }
  // The owner of the source an alias stands for.
  const std::u16string& GetSourceOwner() const { return sourceOwner_; }
  void SetSourceOwner(const std::u16string& owner) { sourceOwner_ = owner; }
  // The alias a kind 10 item refers to.
  const std::u16string& GetAliasName() const { return aliasName_; }
  void SetAliasName(const std::u16string& alias) { aliasName_ = alias; }
  // The name given with AS in the select list.
  const std::u16string& GetColumnAlias() const { return columnAlias_; }
  void SetColumnAlias(const std::u16string& alias) { columnAlias_ = alias; }
  // The database description's schema name; set by binding.
  const std::u16string& GetSchema() const { return schema_; }
  void SetSchema(const std::u16string& schema) { schema_ = schema; }
  // Travels with the item; no code of this library reads it.
  const std::u16string& GetExtra() const { return extra_; }
  void SetExtra(const std::u16string& extra) { extra_ = extra; }

 protected:
  SelectItemField(const SelectItemField& other, ChildCopy children);

  // The text of the first child, empty without children.
  std::u16string FirstChildText();

  std::u16string owner_;
  std::u16string column_;
  std::u16string boundOwner_;
  std::u16string boundColumn_;
  std::u16string sourceOwner_;
  std::u16string aliasName_;
  std::u16string columnAlias_;
  std::u16string schema_;
  std::u16string extra_;
};
