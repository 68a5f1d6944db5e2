// The MySQL form of a column or table reference of a parsed query tree: the bound owner and
// column (set by binding) in backticks.
#pragma once

#include <string>

#include "core/select_item_field.h"

class QV_EXPORT CQVMySQLSelectItemField : public SelectItemField {
 public:
  // Kind 5, backticks as quotes.
  CQVMySQLSelectItemField();
  explicit CQVMySQLSelectItemField(const CQVMySQLSelectItemField* other);
  CQVMySQLSelectItemField(const CQVMySQLSelectItemField& other);
  // A column item of the engine-neutral classes as a MySQL item, its children converted.
  explicit CQVMySQLSelectItemField(const SelectItemField& other);
  CQVMySQLSelectItemField& operator=(const CQVMySQLSelectItemField& other);
  ~CQVMySQLSelectItemField() override;

  SelectItem* Clone() override;
  // With O the bound owner, C the bound column, A the column alias and T the text:
  // "*" (first child "*") or nothing when O and C are empty; 1 or 0 for a column YES or NO,
  // which turns the item into a word; `C` or " * " without owner; `T or O`.`C` with an owner
  // (T is a table alias); then ` A` for a column alias; `O` or `O`.* for a table reference.
  // An empty result is T.
  std::u16string Build() override;
};
