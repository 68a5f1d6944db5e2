// Description of a MySQL table: the engine-neutral table description with the storage
// engine (table type), the default character set and the default collation. It serialises
// these three options in its own "MySQL" section, checks its name, and turns a table of the
// host's generic custom structure into a MySQL table.
#pragma once

#include <string>

#include "core/table_info.h"

class QV_EXPORT CQVMySQLTableInfo : public CQVTableInfo {
 public:
  // Table type "InnoDB", character set "utf8", collation "utf8_bin".
  CQVMySQLTableInfo();
  // The flag is the base's: with it set only the selected parts are copied.
  CQVMySQLTableInfo(const CQVMySQLTableInfo& other, int selectedOnly = 0);
  ~CQVMySQLTableInfo() override;

  DBTypes GetDBType() override;
  // ErrForbiddenSymbol when the name holds a character of the owning database description's
  // GarbageSymbols (the full stop included), else ErrNone.
  QVTypeErrors GetCorrect() override;
  void Serialize(CQVSerializer* serializer) override;
  // Options missing from the settings read as empty texts, not as the construction defaults.
  void UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory) override;
  // Two table descriptions never compare equal: compare their parts instead.
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;
  CQVObjectInfo* Clone(int selectedOnly) override;
  // The base Configure, then the other description's table type, character set and collation.
  void Configure(CQVTableInfo* other, DBTypes kind) override;
  std::u16string GetTableType() override;
  std::u16string GetCharSet() override;
  void SetTableType(const std::u16string& type) override;
  void SetCharSet(const std::u16string& charSet) override;
  void SetCollation(const std::u16string& collation) override;
  std::u16string GetCollation() override;
  // Takes the ID, name and source name of the other table, sets table type InnoDB and
  // character set utf8 (the collation stays), converts every column into a MySQL column, and
  // gives each auto-increment column that no index holds an index "Auto_Increment_Key".
  // The other table's indexes and foreign keys are not converted.
  void ConvertCustomStructure(CQVTableInfo* other) override;

  // A key-only copy for change tracking, owned by the caller: the columns of the primary key
  // (else of the first unique index), a clone of that index and a column "rec_state" of type
  // INT, named "45_" and the table's name. Null when the table has no such index.
  virtual CQVMySQLTableInfo* BuildHistoryTableInfo();

 protected:
  std::u16string tableType_;
  std::u16string charSet_;
  std::u16string sectionName_;
  std::u16string collation_;
};
