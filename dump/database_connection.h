// The dump writer's connection: instead of a server it has one script file, into which
// every statement of the dump classes is written through WriteQuery, and an in-memory
// description of what has been dumped since the last Create, NewDB or SelectDB.
//
// Every writing operation has written its statement to the file before it returns, so a file
// error (a full disk, a capped file size) is thrown by the operation whose statement did not
// fit, and an operation that reports success has put its bytes into the file. The statement
// is assembled in the file's buffer and handed to the system in one write.
//
// The class stands where the live MySQL connection stands (it derives from it), so the dump
// table set, table, column and index can derive from their live counterparts and hand out
// this connection. It never opens a client session: the live-only operations it does not
// override (Execute and the other statement runners) find no session and throw engine
// number 8.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "mysql/database_connection.h"
#include "base/qv_defs.h"
#include "dump/output_file.h"

class CQVDatabaseConnectionInfo;
class CQVDatabaseInfo;
class CQVFilterInfo;
class CQVTableInfo;

class QV_EXPORT CQVMySQLDumpDatabaseConnection : public CQVMySQLDatabaseConnection {
 public:
  CQVMySQLDumpDatabaseConnection();
  // Writes what is pending and closes the file (a failure then is shown through the
  // message-box handler, see CQVMySQLDumpOutputFile).
  ~CQVMySQLDumpDatabaseConnection() override;
  CQVMySQLDumpDatabaseConnection(const CQVMySQLDumpDatabaseConnection&) = delete;
  CQVMySQLDumpDatabaseConnection& operator=(const CQVMySQLDumpDatabaseConnection&) = delete;

  // 0, as the engine-neutral connection answers: a dump has no rows to count.
  long GetRecordsCountTable(CQVTableInfo* table, DBRoles role, CQVFilterInfo* filter) override;
  // The nine characters a name may not hold: | ' " \ : / * < >
  std::u16string GetSpecialSymbols() override;
  // Starts an empty description, writes "USE `name`;" and an empty line.
  void SelectDB(const std::u16string& name) override;
  // Starts an empty description, writes "CREATE DATABASE `name`;", then SelectDB(name).
  void NewDB(const std::u16string& name) override;
  // Writes "DROP DATABASE IF EXISTS `name`;"; the flag is not used.
  void DeleteDB(const std::u16string& name, int flag) override;
  // Always 0: a dump holds no database before it creates one.
  int ExistDB(const std::u16string& name) override;
  // The in-memory description with its list of character sets refilled; both arguments are
  // not used. Owned by the connection.
  CQVDatabaseInfo* GetDatabaseInfo(int withViews, int namesOnly) override;
  // A new dump settings object made from the connection's values (no user, no password),
  // owned by the connection and valid until the next call.
  CQVDatabaseConnectionInfo* GetDatabaseConnectionInfo() override;
  // The output file name.
  std::u16string GetConnectionString() override;
  // Reads the database name, file name, line feed, quote names (GetVersionNew) and insert
  // comments through the settings' virtual accessors and calls the Create below. Null
  // settings: engine number 7.
  void Create(CQVDatabaseConnectionInfo* settings) override;
  // The live connection's own entry: read as dump settings, the same as above.
  void Create(CQVMySQLDatabaseConnectionInfo* settings) override;

  // Closes the file that is open (its failures are thrown), starts an empty description and
  // opens the file without sharing. With a database name an existing file is continued at
  // its end and nothing is written; without one the file is emptied and, with comments on,
  // the header is written. The line feed must be a non-empty run of CR and LF characters
  // holding at least one LF (else engine number 7 and nothing changes): a comment line must
  // end before the next statement.
  void Create(const std::u16string& database, const std::u16string& fileName, const std::u16string& lineFeed,
              int quoteNames, int insertComments);

  CQVMySQLDumpOutputFile& GetFile() { return file_; }
  int GetQuoteNames() const { return quoteNames_; }
  int GetInsertComments() const { return insertComments_; }
  std::u16string GetLineFeedChars() const { return lineFeed_; }

  // Appends the statement and the line feed and writes everything pending to the file (unless
  // the file is written in blocks).
  // File failures throw CQVMySQLException with the file cause; no file: engine number 8.
  void WriteQuery(const std::u16string& text);
  // A row statement and the line feed, written as WriteQuery writes.
  void WriteRowQuery(const std::u16string& text);
  // A row statement built as UTF-8 straight into the file's buffer by `build` (see
  // CQVMySQLDumpOutputFile::AppendBuilt), followed by the line feed, and written to the file
  // before this returns (unless the file is written in blocks).
  template <class Build>
  void WriteRowStatement(Build build) {
    file_.AppendBuilt([&](std::string& out) {
      build(out);
      out += lineFeedUtf8_;
    });
    file_.EndStatement();
  }
  // Writes everything pending and makes the file durable.
  void Flush();
  // Writes everything pending and closes the file (not forced to the disk); every failure
  // is thrown.
  void Close();
  // The in-memory description as it is (no refill); made on first use.
  CQVDatabaseInfo* GetDumpDatabaseInfo();
  // Counts the descriptions started so far: objects that point into the description see by
  // it that it was replaced (a new one may sit at the old one's address).
  unsigned GetDescriptionNumber() const { return descriptionNumber_; }

  // Whether a statement holding these names puts them between backquotes: always with
  // quote names on; with it off only names that are plain words ([A-Za-z0-9_$], not starting
  // with a digit, no reserved word of MariaDB 10.11) are written bare, so that no name can
  // change what a statement does.
  bool QuotesNames(std::initializer_list<std::u16string_view> names) const;
  // The name as it goes into a template: backquotes doubled when quoted, else as it is.
  static std::u16string NameText(const std::u16string& name, bool quoted);
  // One of the comment texts 143 and 144 (or the header 142, with the file name) with the
  // name put in and every line break of the text made of the configured line feed. Line
  // breaks inside the name become blanks: the name stays on its comment line.
  std::u16string CommentText(unsigned messageId, const std::u16string& name) const;

 protected:
  // Replaces the in-memory description by an empty one.
  void Recreate();

 private:
  std::unique_ptr<CQVDatabaseConnectionInfo> settings_;
  std::unique_ptr<CQVDatabaseInfo> database_;
  CQVMySQLDumpOutputFile file_;
  std::u16string headerFileName_;
  std::u16string outputFileName_;
  std::u16string databaseName_;
  std::u16string lineFeed_ = u"\r\n";
  std::string lineFeedUtf8_ = "\r\n";
  int quoteNames_ = 1;
  int insertComments_ = 1;
  unsigned descriptionNumber_ = 0;
};
