#include "tools/qvconvert/dump_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <cstring>

#include "core/table_info.h"
#include "base/error_numbers.h"
#include "base/text.h"
#include "core/table.h"
#include "core/table_set.h"
#include "dump/dump_functions.h"
#include "base/format.h"
#include "engine/QVCoreMySQL"
#include "tools/qvconvert/command_line.h"
#include "tools/qvconvert/dump_script.h"
#include "tools/qvconvert/interrupt.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/script_modes.h"
#include "tools/qvconvert/script_write_back.h"
#include "tools/qvconvert/tool_error.h"

namespace {

constexpr char kStdout[] = "-";
constexpr char kStdoutFile[] = "/dev/stdout";
// The last line of a complete script with comments, as mysqldump ends its scripts.
constexpr char16_t kCompleted[] = u"-- Dump completed on %s UTC";
constexpr char16_t kDelimiter[] = u"DELIMITER ;;";
constexpr char16_t kPlainDelimiter[] = u"DELIMITER ;";
constexpr size_t kWriteBehind = size_t{8} << 20;

bool IsRegularOrMissing(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode);
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

// An empty file beside `path`, readable as a new file of the user would be; its name.
std::string MakeTemporaryBeside(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name = folder + "." + base + ".qvconvert-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) throw ToolError("cannot write the dump file " + path + ": " + std::strerror(errno));
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return name;
}

}  // namespace

DumpTarget::DumpTarget(const std::string& path, bool unixLineFeed, bool quoteNames, bool comments,
                       const std::string& source, Options::Compression compression)
    : path_(path), tableSet_(nullptr, [](CQVTableSet* p) { FreeDumpTableSet(&p); }) {
  if (path_ == kStdout) {
    writtenPath_ = kStdoutFile;
  } else if (IsRegularOrMissing(path_)) {
    writtenPath_ = MakeTemporaryBeside(path_);
    renameOnFinish_ = true;
    Interrupt::AddFile(writtenPath_);
  } else {
    writtenPath_ = path_;
  }
  const std::string temporary = writtenPath_;
  const std::u16string lineFeed = unixLineFeed ? u"\n" : u"\r\n";
  connection_ = std::make_unique<DumpScript>();
  try {
    if (compression != Options::Compression::None) {
      const int fd =
          path_ == kStdout ? ::dup(STDOUT_FILENO) : ::open(writtenPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) throw ToolError("cannot write the dump file " + path_ + ": " + std::strerror(errno));
      compressor_ = std::make_unique<CompressedOutput>(fd, path_, compression);
      writtenPath_ = compressor_->EnginePath();
    }
    // The continuing form of Create (a database name given) opens the file without emptying
    // it and writes no header: the temporary file is new, standard output and devices are
    // not the tool's to empty, and the header names the output, not the temporary file.
    connection_->Create(u"-", qv::Utf8ToUtf16(writtenPath_), lineFeed, quoteNames ? 1 : 0, comments ? 1 : 0);
    if (compressor_) compressor_->WriterOpened();
    if (comments) {
      const std::string shown = path_ == kStdout ? std::string("standard output") : path_;
      connection_->WriteQuery(connection_->FileHeaderText(qv::Utf8ToUtf16(shown)) + u"-- " +
                              qv::Utf8ToUtf16(CommandLine::VersionText()) + lineFeed + u"-- Source: " +
                              qv::Utf8ToUtf16(source) + lineFeed + u"-- Started on " + qv::Utf8ToUtf16(UtcNow()) +
                              u" UTC" + lineFeed);
    }
    // The rows are UTF-8 with characters beyond the BMP: the client must send them as such,
    // whatever its default character set; and the loading session's modes must not change
    // what the statements mean.
    for (const std::u16string& line : ScriptHeader()) connection_->WriteQuery(line);
  } catch (...) {
    connection_.reset();
    compressor_.reset();
    if (renameOnFinish_) {
      std::remove(temporary.c_str());
      Interrupt::RemoveFile(temporary);
    }
    throw;
  }
  writtenPath_ = temporary;
  // The script is made durable before it replaces the old one: written back as it grows, the
  // last flush has little left to wait for. No one reads the temporary file before then, so its
  // statements go to it in blocks.
  if (renameOnFinish_ && !compressor_) {
    connection_->SetWriteBehind(kWriteBehind);
    connection_->SetWriteInBlocks(true);
  }
  CQVTableSet* tableSet = nullptr;
  if (GetDumpTableSet(&tableSet) != 0 || !tableSet) throw ToolError("the engine could not make a dump table set");
  tableSet_.reset(tableSet);
  tableSet_->Create(connection_->Get());
}

DumpTarget::~DumpTarget() {
  writeBack_.reset();
  tableSet_.reset();
  connection_.reset();
  compressor_.reset();
  if (!finished_ && renameOnFinish_) std::remove(writtenPath_.c_str());
  if (renameOnFinish_) Interrupt::RemoveFile(writtenPath_);
}

void DumpTarget::Finish() {
  for (const std::u16string& line : ScriptFooter()) connection_->WriteQuery(line);
  if (connection_->GetInsertComments())
    connection_->WriteQuery(qv::Format(kCompleted, qv::Utf8ToUtf16(UtcNow()).c_str()));
  if (compressor_) {
    connection_->Close();
    compressor_->Finish(renameOnFinish_);
    if (renameOnFinish_ && std::rename(writtenPath_.c_str(), path_.c_str()) != 0)
      throw ToolError("cannot write the dump file " + path_ + ": " + std::strerror(errno));
  } else if (renameOnFinish_) {
    // On the disk before it replaces the old file: a crash then leaves one or the other.
    connection_->Flush();
    connection_->Close();
    if (std::rename(writtenPath_.c_str(), path_.c_str()) != 0)
      throw ToolError("cannot write the dump file " + path_ + ": " + std::strerror(errno));
  } else {
    connection_->Close();
  }
  finished_ = true;
  struct stat info {};
  if (renameOnFinish_ && stat(path_.c_str(), &info) == 0) bytes_ = info.st_size;
}

void DumpTarget::SetWriteBackBeside(bool on) {
  if (!renameOnFinish_ || compressor_) return;
  if (on && !writeBack_) {
    connection_->SetWriteBehind(0);
    writeBack_ = std::make_unique<ScriptWriteBack>(writtenPath_);
  } else if (!on && writeBack_) {
    writeBack_.reset();
    connection_->SetWriteBehind(kWriteBehind);
  }
}

CQVTableSet* DumpTarget::GetTableSet() { return tableSet_.get(); }

EngineObject<CQVTable> DumpTarget::NewTable() {
  CQVTable* table = nullptr;
  if (GetDumpTable(&table) != 0 || !table) throw ToolError("the engine could not make a dump table");
  return EngineObject<CQVTable>(table, [](CQVTable* p) { FreeDumpTable(&p); });
}

void DumpTarget::AddForeignKey(CQVTable* table, CQVForeignKeyInfo* key) {
  // The table is the script's own, so a refusal of the engine's kind is about the key.
  try {
    QVMySQLDumpAddForeignKey(table, key);
  } catch (const CQVException& e) {
    if (e.GetErrNumber() == EngineErrors::WrongDatabaseType)
      throw ToolError("a foreign key that is no MySQL key cannot be dumped");
    throw;
  }
}

EngineObject<CQVRecordset> DumpTarget::NewRecordset() {
  CQVRecordset* cursor = nullptr;
  if (GetDumpRecordSet(&cursor) != 0 || !cursor) throw ToolError("the engine could not make a dump row cursor");
  return EngineObject<CQVRecordset>(cursor, [](CQVRecordset* p) { FreeDumpRecordSet(&p); });
}

void DumpTarget::AddView(const Source::View& view) { connection_->WriteQuery(qv::Utf8ToUtf16(view.statement) + u";"); }

void DumpTarget::AddStatement(const std::u16string& statement) { connection_->WriteQuery(statement + u";"); }

void DumpTarget::AddTableStatement(CQVTableInfo* table, const std::u16string& statement) {
  if (connection_->GetInsertComments()) connection_->WriteQuery(connection_->TableStructureText(table->GetName()));
  connection_->WriteQuery(statement + u";");
  QVMySQLDumpAddTableDescription(tableSet_.get(), table);
}

void DumpTarget::UseExistingTable(CQVTableInfo* table) { QVMySQLDumpAddTableDescription(tableSet_.get(), table); }

void DumpTarget::AddObject(const SchemaObject& object) {
  const bool ownMode = object.hasSqlMode, ownZone = !object.timeZone.empty();
  if (ownMode)
    connection_->WriteQuery(u"SET @qv_saved_sql_mode = @@sql_mode, sql_mode = '" + qv::QuoteInString(object.sqlMode) +
                            u"';");
  if (ownZone)
    connection_->WriteQuery(u"SET @qv_saved_time_zone = @@time_zone, time_zone = '" +
                            qv::QuoteInString(object.timeZone) + u"';");
  // A routine's parameters declared without a character set take the loading database's: the
  // object is made under the database collation it was made under, and the database gets its
  // own back (MariaDB 10.6.2 and later prepare ALTER DATABASE; elsewhere the lines are comments).
  const bool ownDatabaseCollation = !object.databaseCollation.empty();
  if (ownDatabaseCollation) {
    connection_->WriteQuery(u"/*M!100602 SET @qv_saved_db_collation = @@collation_database */;");
    connection_->WriteQuery(u"/*M!100602 ALTER DATABASE COLLATE '" + qv::QuoteInString(object.databaseCollation) +
                            u"' */;");
  }
  const bool ownCollation = !object.collation.empty();
  if (ownCollation)
    connection_->WriteQuery(u"SET @qv_saved_collation = @@collation_connection, collation_connection = '" +
                            qv::QuoteInString(object.collation) + u"';");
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
  if (ownCollation) connection_->WriteQuery(u"SET collation_connection = @qv_saved_collation;");
  if (ownZone) connection_->WriteQuery(u"SET time_zone = @qv_saved_time_zone;");
  if (ownMode) connection_->WriteQuery(u"SET sql_mode = @qv_saved_sql_mode;");
  if (ownDatabaseCollation) {
    connection_->WriteQuery(
        u"/*M!100602 SET @qv_restore_db = CONCAT('ALTER DATABASE COLLATE ', @qv_saved_db_collation) */;");
    connection_->WriteQuery(u"/*M!100602 PREPARE qv_restore_db FROM @qv_restore_db */;");
    connection_->WriteQuery(u"/*M!100602 EXECUTE qv_restore_db */;");
    connection_->WriteQuery(u"/*M!100602 DEALLOCATE PREPARE qv_restore_db */;");
  }
}
