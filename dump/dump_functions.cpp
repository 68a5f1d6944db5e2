/*
 * Gives a host plain functions over the dump classes. Where a function takes an engine object, Own
 * or Script first narrows the pointer to the dump class, and the call is then passed on: texts to
 * the connection, raw bytes and write modes to its output file, row rules and bulk groups to the
 * recordset class.
 */
#include "dump/dump_functions.h"

#include "dump/database_connection.h"
#include "dump/foreign_key_info.h"
#include "dump/recordset.h"
#include "dump/row_statements.h"
#include "dump/table.h"
#include "dump/table_set.h"
#include "engine/messages.h"
#include "engine/mysql_exception.h"
#include "mysql/foreign_key_info.h"

namespace {

template <class Dump, class Object>
Dump& Own(Object* object) {
  // dynamic_cast gives null for a null pointer as well as for an object of another class, so one
  // test covers both.
  auto* dump = dynamic_cast<Dump*>(object);
  if (!dump) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  return *dump;
}

CQVMySQLDumpDatabaseConnection& Script(CQVDatabaseConnection* dump) {
  return Own<CQVMySQLDumpDatabaseConnection>(dump);
}

}  // namespace

void QVMySQLDumpWriteQuery(CQVDatabaseConnection* dump, const std::u16string& text) { Script(dump).WriteQuery(text); }

void QVMySQLDumpWriteBytes(CQVDatabaseConnection* dump, const char* bytes, size_t size) {
  CQVMySQLDumpOutputFile& file = Script(dump).GetFile();
  file.AppendBuilt([&](std::string& out) { out.append(bytes, size); });
  // WritePending rather than EndStatement, which may hold text back while the file is written in
  // blocks.
  file.WritePending();
}

std::u16string QVMySQLDumpFileHeaderText(CQVDatabaseConnection* dump, const std::u16string& fileName) {
  return Script(dump).CommentText(qv::kMsgDumpFileHeader, fileName);
}

std::u16string QVMySQLDumpTableStructureText(CQVDatabaseConnection* dump, const std::u16string& table) {
  return Script(dump).CommentText(qv::kMsgDumpTableStructure, table);
}

void QVMySQLDumpFlush(CQVDatabaseConnection* dump) { Script(dump).Flush(); }

void QVMySQLDumpClose(CQVDatabaseConnection* dump) { Script(dump).Close(); }

CQVDatabaseInfo* QVMySQLDumpGetDescription(CQVDatabaseConnection* dump) { return Script(dump).GetDumpDatabaseInfo(); }

void QVMySQLDumpAddTableDescription(CQVTableSet* tableSet, CQVTableInfo* table) {
  Own<CQVMySQLDumpTableSet>(tableSet).AddTableDescription(table);
}

void QVMySQLDumpAddForeignKey(CQVTable* table, CQVForeignKeyInfo* key) {
  CQVMySQLDumpTable& dump = Own<CQVMySQLDumpTable>(table);
  // The table and the key are both checked before the statement is written, so a key of the wrong
  // kind leaves the script untouched. The copy turns the live key into the dump's own class.
  CQVMySQLDumpForeignKeyInfo copy(Own<CQVMySQLForeignKeyInfo>(key));
  dump.AddForeignKeyEx(&copy, 0);
}

void QVMySQLDumpSetWriteBehind(CQVDatabaseConnection* dump, size_t bytes) {
  Script(dump).GetFile().SetWriteBehind(bytes);
}

void QVMySQLDumpSetWriteInBlocks(CQVDatabaseConnection* dump, int on) {
  Script(dump).GetFile().SetWriteInBlocks(on != 0);
}

void QVMySQLDumpSkipToEnd(CQVDatabaseConnection* dump) { Script(dump).GetFile().SkipToEnd(); }

void QVMySQLDumpRowRules(CQVRecordset* cursor, std::vector<std::u16string>& computed,
                         std::vector<unsigned char>& flags) {
  const CQVMySQLDumpRecordset& rows = Own<CQVMySQLDumpRecordset>(cursor);
  // Assignment drops what the caller's vectors held before.
  computed = rows.GetComputedDefaults();
  flags = rows.GetColumnFlags();
}

void QVMySQLDumpTableRowRules(CQVTable* table, std::vector<std::u16string>& computed,
                              std::vector<unsigned char>& flags) {
  CQVMySQLDumpRecordset::RulesOf(Own<CQVMySQLDumpTable>(table), computed, flags);
}

// Needs no dump object, so it is the one call here without a type check.
void QVMySQLDumpAppendRowValue(const CQVVariant& value, std::string& out, const std::u16string* computed,
                               unsigned char flag) {
  qv::AppendDumpRowValue(value, out, computed, flag);
}

void QVMySQLDumpWriteBulkGroups(CQVRecordset* cursor, const std::function<void(std::string&)>& groups) {
  Own<CQVMySQLDumpRecordset>(cursor).WriteBulkGroups(groups);
}
