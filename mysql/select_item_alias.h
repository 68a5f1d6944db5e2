// The MySQL form of a reference to an alias of a parsed query tree (kind 10): the alias name
// in backticks, qualified by the owner it was written with or by its source's owner.
#pragma once

#include <string>

#include "core/select_item_field.h"

class QV_EXPORT CQVMySQLSelectItemAlias : public SelectItemField {
 public:
  // Kind 10, backticks as quotes.
  CQVMySQLSelectItemAlias();
  explicit CQVMySQLSelectItemAlias(const CQVMySQLSelectItemAlias* other);
  CQVMySQLSelectItemAlias(const CQVMySQLSelectItemAlias& other);
  // An alias reference of the engine-neutral classes as a MySQL item, its children converted.
  explicit CQVMySQLSelectItemAlias(const SelectItemField& other);
  CQVMySQLSelectItemAlias& operator=(const CQVMySQLSelectItemAlias& other);
  ~CQVMySQLSelectItemAlias() override;

  SelectItem* Clone() override;
  // The first child's text when there are children; else `owner`.`alias`, `source owner`.`alias`
  // or `alias`.
  std::u16string Build() override;
};
