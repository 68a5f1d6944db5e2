// An alias of a stored query: a name given to an expression of the query (SELECT x + 1 AS
// total), by which column references of the query and of queries reading it find it.
//
// Its source name (GetSrcName) is the alias name the query lookups compare; its column string
// is the column name the query's column search looks up for the alias inside the query that
// holds it.
#pragma once

#include <memory>
#include <string>

#include "core/select_item.h"
#include "core/source_fild_info.h"

class QV_EXPORT CQVAliasInfo : public CQVSourceFildInfo {
 public:
  CQVAliasInfo();
  // Takes the base description, the second and the column string and a clone of the
  // expression; the first string starts empty.
  CQVAliasInfo(const CQVAliasInfo& other);
  CQVAliasInfo& operator=(const CQVAliasInfo&) = delete;
  ~CQVAliasInfo() override;

  CQVObjectInfo* Clone(int selectedOnly) override;
  // Two aliases always compare equal.
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;

  // Travel with the alias; no code of this library reads them.
  const std::u16string& GetFirstString() const { return first_; }
  void SetFirstString(const std::u16string& text) { first_ = text; }
  const std::u16string& GetSecondString() const { return second_; }
  void SetSecondString(const std::u16string& text) { second_ = text; }
  const std::u16string& GetColumnString() const { return column_; }
  void SetColumnString(const std::u16string& column) { column_ = column; }
  // The aliased expression, owned; may be null.
  SelectItem* GetExpression() const { return expression_.get(); }
  void SetExpression(std::unique_ptr<SelectItem> expression) { expression_ = std::move(expression); }

 private:
  std::u16string first_;
  std::u16string second_;
  std::u16string column_;
  std::unique_ptr<SelectItem> expression_;
};
