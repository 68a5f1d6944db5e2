/*
 * Builds the parts of the change-tracking table's description as new objects that the caller owns.
 * The column makers go through one helper that marks them NOT NULL, the table maker pairs the
 * character set with its binary collation, and the key item takes its prefix length from the
 * server version. The parts are not joined here.
 */
#include "mysql/history_store.h"

#include "mysql/change_triggers.h"

namespace {

constexpr CQVMySQLVersion kShortPrefixFrom{5, 7, 0};
constexpr int kShortPrefix = 85;
constexpr int kLongPrefix = 100;
constexpr const char16_t* kBinaryCollationSuffix = u"_bin";

}  // namespace

namespace qv {

// The boundary version itself counts as new: 5.7.0 gives 85, while 5.6.40 gives 100.
int MySQLHistoryKeySubPart(const CQVMySQLVersion& version) {
  return version >= kShortPrefixFrom ? kShortPrefix : kLongPrefix;
}

// For "latin1" the collation becomes "latin1_bin"; an empty set leaves both values as the new
// description has them.
std::unique_ptr<CQVMySQLTableInfo> NewHistoryStoreTableInfo(const std::u16string& charSet) {
  auto table = std::make_unique<CQVMySQLTableInfo>();
  table->SetName(kHistoryStoreName);
  if (!charSet.empty()) {
    table->SetCharSet(charSet);
    // The description's own collation belongs to utf8; another set needs one of its own.
    table->SetCollation(charSet + kBinaryCollationSuffix);
  }
  return table;
}

std::unique_ptr<CQVMySQLFieldInfo> NewHistoryStoreFieldInfo(const std::u16string& name, const std::u16string& type) {
  auto field = std::make_unique<CQVMySQLFieldInfo>();
  field->SetName(name);
  field->SetSQLType(type);
  // MySQL requires primary-key columns to be NOT NULL, and the host may put these into the key.
  field->SetNULLable(0);
  return field;
}

std::unique_ptr<CQVMySQLFieldInfo> NewRecordStateFieldInfo() {
  return NewHistoryStoreFieldInfo(kHistoryRecordState, u"INT");
}
std::unique_ptr<CQVMySQLFieldInfo> NewTimeMarkFieldInfo() {
  return NewHistoryStoreFieldInfo(kHistoryTimeMark, u"TIMESTAMP");
}
std::unique_ptr<CQVMySQLFieldInfo> NewTableNameFieldInfo() {
  return NewHistoryStoreFieldInfo(kHistoryTableName, u"TINYTEXT");
}
std::unique_ptr<CQVMySQLFieldInfo> NewPrimaryKeySrcDataFieldInfo() {
  return NewHistoryStoreFieldInfo(kHistorySrcKey, u"TEXT");
}
std::unique_ptr<CQVMySQLFieldInfo> NewPrimaryKeyDestDataFieldInfo() {
  return NewHistoryStoreFieldInfo(kHistoryDestKey, u"TEXT");
}

std::unique_ptr<CQVMySQLIndexInfo> NewHistoryStorePrimaryKeyInfo() {
  auto index = std::make_unique<CQVMySQLIndexInfo>();
  index->SetPrimaryKey(1);
  return index;
}

std::unique_ptr<CQVMySQLIndexFieldInfo> NewHistoryStoreIndexFieldInfo(const CQVMySQLVersion& version) {
  return std::make_unique<CQVMySQLIndexFieldInfo>(std::u16string(), 1, 0, MySQLHistoryKeySubPart(version));
}

}  // namespace qv
