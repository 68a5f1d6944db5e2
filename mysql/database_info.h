// Description of a MySQL database: the engine-neutral database description with the lists
// the host offers when it designs MySQL tables (table types, the server's character sets and
// the collations of each), the engine's capability answers, and the conversion of a
// database of the host's generic custom structure into a MySQL one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/database_info.h"

class QV_EXPORT CQVMySQLDatabaseInfo : public CQVDatabaseInfo {
 public:
  // Character-set name (compared with case) to its collation names, in server order.
  using CharsetCollationMap = std::map<std::u16string, std::vector<std::u16string>>;

  CQVMySQLDatabaseInfo();
  // The base copy (with selectedOnly only selected tables and queries), the character-set
  // list and the collation map.
  CQVMySQLDatabaseInfo(const CQVMySQLDatabaseInfo& other, int selectedOnly = 0);
  ~CQVMySQLDatabaseInfo() override;

  DBTypes GetDBType() override;
  // ErrForbiddenSymbol when the name holds one of the GarbageSymbols, else ErrNone.
  QVTypeErrors GetCorrect() override;
  CQVObjectInfo* Clone(int selectedOnly) override;
  // Database descriptions always compare equal.
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;
  bool GetIsEngineThreadSafe() override;
  int GetHaveBidirectional() override;
  int GetHaveTriggers() override;
  // Refilled on every call: InnoDB, MyISAM, HEAP, BDB, ISAM. Owned by the description.
  std::vector<std::u16string>* GetSupportedTableTypes() override;
  // The server's character sets in server order (filled when the database is read).
  std::vector<std::u16string>* GetSupportedCharSets() override;
  // A copy of the collations stored under exactly that name (with case); empty otherwise.
  std::vector<std::u16string> GetSupportedCollations(const std::u16string& charSet) override;
  // A new MySQL description, owned by the caller, with a MySQL table converted from each
  // table of the other description (CQVMySQLTableInfo::ConvertCustomStructure) and this
  // description's character-set list. A null description throws engine number 7.
  CQVDatabaseInfo* ConvertCustomStructure(CQVDatabaseInfo* other) override;

  CharsetCollationMap* GetMapCharsetCollations() { return &collations_; }
  // Appends a character set with its collations, as the server lists them.
  void AddCharSet(const std::u16string& charSet, std::vector<std::u16string> collations);

 private:
  std::vector<std::u16string> tableTypes_;
  std::vector<std::u16string> charSets_;
  CharsetCollationMap collations_;
};
