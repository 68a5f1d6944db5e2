#include "tools/qvconvert/dump_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/table_info.h"
#include "core/text.h"
#include "dump/database_connection.h"
#include "dump/foreign_key_info.h"
#include "dump/recordset.h"
#include "dump/table.h"
#include "dump/table_set.h"
#include "engine/messages.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/script_modes.h"
#include "tools/qvconvert/tool_error.h"

namespace {

constexpr char16_t kDelimiter[] = u"DELIMITER ;;";
constexpr char16_t kPlainDelimiter[] = u"DELIMITER ;";

bool IsRegularOrMissing(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode);
}

}  // namespace

DumpTarget::DumpTarget(const std::string& path, bool unixLineFeed, bool quoteNames, bool comments)
    : path_(path) {
  removeOnFailure_ = IsRegularOrMissing(path);
  connection_ = std::make_unique<CQVMySQLDumpDatabaseConnection>();
  connection_->Create(u"", qv::Utf8ToUtf16(path_), unixLineFeed ? u"\n" : u"\r\n", quoteNames ? 1 : 0,
                      comments ? 1 : 0);
  // The rows are UTF-8 with characters beyond the BMP: the client must send them as such,
  // whatever its default character set; and the loading session's modes must not change what
  // the statements mean.
  for (const std::u16string& line : ScriptHeader()) connection_->WriteQuery(line);
  tableSet_ = std::make_unique<CQVMySQLDumpTableSet>();
  tableSet_->Create(connection_.get());
}

DumpTarget::~DumpTarget() {
  tableSet_.reset();
  connection_.reset();
  if (!finished_ && removeOnFailure_) std::remove(path_.c_str());
}

void DumpTarget::Finish() {
  for (const std::u16string& line : ScriptFooter()) connection_->WriteQuery(line);
  connection_->Close();
  struct stat info {};
  if (stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) bytes_ = info.st_size;
  finished_ = true;
}

CQVTableSet* DumpTarget::GetTableSet() { return tableSet_.get(); }

EngineObject<CQVTable> DumpTarget::NewTable() {
  return EngineObject<CQVTable>(new CQVMySQLDumpTable(), [](CQVTable* p) { delete p; });
}

void DumpTarget::AddForeignKey(CQVTable* table, CQVForeignKeyInfo* key) {
  auto* mysqlKey = dynamic_cast<CQVMySQLForeignKeyInfo*>(key);
  if (!mysqlKey) throw ToolError("a foreign key that is no MySQL key cannot be dumped");
  CQVMySQLDumpForeignKeyInfo copy(*mysqlKey);
  table->AddForeignKeyEx(&copy, 0);
}

EngineObject<CQVRecordset> DumpTarget::NewRecordset() {
  return EngineObject<CQVRecordset>(new CQVMySQLDumpRecordset(), [](CQVRecordset* p) { delete p; });
}

void DumpTarget::AddView(const Source::View& view) {
  connection_->WriteQuery(qv::Utf8ToUtf16(view.statement) + u";");
}

void DumpTarget::AddStatement(const std::u16string& statement) { connection_->WriteQuery(statement + u";"); }

void DumpTarget::AddTableStatement(CQVTableInfo* table, const std::u16string& statement) {
  if (connection_->GetInsertComments())
    connection_->WriteQuery(connection_->CommentText(qv::kMsgDumpTableStructure, table->GetName()));
  connection_->WriteQuery(statement + u";");
  tableSet_->AddTableDescription(table);
}

void DumpTarget::UseExistingTable(CQVTableInfo* table) { tableSet_->AddTableDescription(table); }

void DumpTarget::AddObject(const SchemaObject& object) {
  const bool ownMode = !object.sqlMode.empty(), ownZone = !object.timeZone.empty();
  if (ownMode)
    connection_->WriteQuery(u"SET @qv_saved_sql_mode = @@sql_mode, sql_mode = '" + qv::QuoteInString(object.sqlMode) +
                            u"';");
  if (ownZone)
    connection_->WriteQuery(u"SET @qv_saved_time_zone = @@time_zone, time_zone = '" +
                            qv::QuoteInString(object.timeZone) + u"';");
  // Bodies of routines, triggers and events may hold semicolons of their own.
  const bool body = object.kind == SchemaObject::Kind::Function || object.kind == SchemaObject::Kind::Procedure ||
                    object.kind == SchemaObject::Kind::Trigger || object.kind == SchemaObject::Kind::Event;
  if (body) {
    connection_->WriteQuery(kDelimiter);
    connection_->WriteQuery(object.statement + u";;");
    connection_->WriteQuery(kPlainDelimiter);
  } else {
    connection_->WriteQuery(object.statement + u";");
  }
  if (!object.after.empty()) connection_->WriteQuery(object.after + u";");
  if (ownZone) connection_->WriteQuery(u"SET time_zone = @qv_saved_time_zone;");
  if (ownMode) connection_->WriteQuery(u"SET sql_mode = @qv_saved_sql_mode;");
}
