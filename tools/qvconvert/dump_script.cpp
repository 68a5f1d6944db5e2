/*
 * Drives one dump connection of the engine: the constructor obtains it, Create opens it on a file
 * through short-lived settings, and the other methods pass it to the engine's dump functions.
 * Create also keeps three settings, from which DumpPartSpooler gives its part files the same form
 * as the script.
 */
#include "tools/qvconvert/dump_script.h"

#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "dump/dump_functions.h"
#include "engine/QVCoreMySQL"
#include "tools/qvconvert/tool_error.h"

DumpScript::DumpScript() : connection_(nullptr, [](CQVDatabaseConnection* p) { FreeDumpConnect(&p); }) {
  CQVDatabaseConnection* made = nullptr;
  if (GetDumpConnect(&made) != 0 || !made) throw ToolError("the engine could not make a dump connection");
  connection_.reset(made);
}

void DumpScript::Create(const std::u16string& database, const std::u16string& file, const std::u16string& lineFeed,
                        int quoteNames, int insertComments) {
  CQVDatabaseConnectionInfo* made = nullptr;
  if (GetDumpConnectInfo(&made) != 0 || !made) throw ToolError("the engine could not make dump settings");
  // Owned here, so the settings are freed on return and also when opening the connection throws.
  EngineObject<CQVDatabaseConnectionInfo> settings(made, [](CQVDatabaseConnectionInfo* p) { FreeDumpConnectInfo(&p); });
  settings->SetDatabaseName(database);
  settings->SetOutputFileName(file);
  settings->SetLineFeedChars(lineFeed);
  settings->SetVersionNew(quoteNames);
  settings->SetInsertComments(insertComments);
  connection_->Create(settings.get());
  // Kept only once the connection has opened; a throw above leaves the earlier values.
  lineFeed_ = lineFeed;
  quoteNames_ = quoteNames;
  insertComments_ = insertComments;
}

void DumpScript::WriteQuery(const std::u16string& text) { QVMySQLDumpWriteQuery(connection_.get(), text); }

void DumpScript::WriteBytes(const char* bytes, size_t size) { QVMySQLDumpWriteBytes(connection_.get(), bytes, size); }

std::u16string DumpScript::FileHeaderText(const std::u16string& name) {
  return QVMySQLDumpFileHeaderText(connection_.get(), name);
}

std::u16string DumpScript::TableStructureText(const std::u16string& table) {
  return QVMySQLDumpTableStructureText(connection_.get(), table);
}

void DumpScript::Flush() { QVMySQLDumpFlush(connection_.get()); }

void DumpScript::Close() { QVMySQLDumpClose(connection_.get()); }

// DumpTarget passes 8388608 (8 << 20) normally, and 0 while a ScriptWriteBack does this work.
void DumpScript::SetWriteBehind(size_t bytes) { QVMySQLDumpSetWriteBehind(connection_.get(), bytes); }

void DumpScript::SetWriteInBlocks(bool on) { QVMySQLDumpSetWriteInBlocks(connection_.get(), on ? 1 : 0); }

// DumpPartSpooler::Append needs this before a kernel copy, so that fstat counts pending
// statements, and after it, so that later writes follow the copied bytes.
void DumpScript::SkipToEnd() { QVMySQLDumpSkipToEnd(connection_.get()); }

CQVDatabaseInfo* DumpScript::GetDumpDatabaseInfo() { return QVMySQLDumpGetDescription(connection_.get()); }
