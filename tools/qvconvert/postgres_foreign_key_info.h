// A foreign key of a PostgreSQL table as the generic description holds it: the column pairs
// carry the column names and IDs; the MySQL foreign-key descriptions are built from it.
#pragma once

#include "core/foreign_key_info.h"

class CQVPostgresForeignKeyInfo : public CQVForeignKeyInfo {
 public:
  CQVPostgresForeignKeyInfo() = default;
  CQVPostgresForeignKeyInfo(const CQVPostgresForeignKeyInfo&) = default;

  CQVObjectInfo* Clone(int selectedOnly) override;
  ForeignActions GetActionUpdate() override { return onUpdate_; }
  ForeignActions GetActionDelete() override { return onDelete_; }
  void SetActionUpdate(ForeignActions action) override { onUpdate_ = action; }
  void SetActionDelete(ForeignActions action) override { onDelete_ = action; }

 private:
  ForeignActions onUpdate_ = ActionNoAction;
  ForeignActions onDelete_ = ActionNoAction;
};
