// Settings of the dump writer: which script file to write, the line-feed characters after
// every statement, whether to write the comment blocks and whether to put names between
// backquotes. No server is involved, so the user name and password are not used.
#pragma once

#include <string>

#include "core/database_connection_info.h"

class QV_EXPORT CQVMySQLDumpDatabaseConnectionInfo : public CQVDatabaseConnectionInfo {
 public:
  // Carriage return and line feed.
  static constexpr const char16_t* kWindowsLineFeed = u"\r\n";
  static constexpr const char16_t* kUnixLineFeed = u"\n";

  // User "root", the MySQL compatibility lists, no file, CR LF, comments and quoted names on.
  CQVMySQLDumpDatabaseConnectionInfo();
  // Copies every member, base members included; the compatibility lists are shared.
  CQVMySQLDumpDatabaseConnectionInfo(const CQVMySQLDumpDatabaseConnectionInfo& other);
  CQVMySQLDumpDatabaseConnectionInfo& operator=(const CQVMySQLDumpDatabaseConnectionInfo& other);
  ~CQVMySQLDumpDatabaseConnectionInfo() override;

  int GetDBType() override;
  int IsFileWriter() override;
  std::u16string GetDatabaseNameShort() override;
  // "-- MySQL Dump --" with the file name (without its folder) and the database name, in the
  // wording of message 145.
  std::u16string GetDatabaseConnectionInfo() override;
  CQVDatabaseConnectionInfo* Clone() override;
  // The base values, then the section "MySQLDump" with "OutputFileName", "LineFeedChars"
  // (encoded), "InsertComments" and "QuoteNames".
  void Serialize(CQVSerializer* serializer) override;
  // Reads what Serialize writes. Missing keys: "QuoteNames" defaults to the older key
  // "VersionNew" (itself 1), "LineFeedChars" to CR LF or LF after the older flag
  // "LineFeedWindows" (itself 1), "InsertComments" to 0, the file name to empty.
  void UnSerialize(CQVSerializer* serializer) override;
  // Copies the base members, and the dump members too when `other` is a dump description.
  CQVDatabaseConnectionInfo& operator=(const CQVDatabaseConnectionInfo& other) override;

  std::u16string GetOutputFileName() override;
  int GetInsertComments() override;
  std::u16string GetLineFeedChars() override;
  // The quote-names flag, under its older name.
  int GetVersionNew() override;
  void SetOutputFileName(const std::u16string& fileName) override;
  void SetInsertComments(int insert) override;
  void SetLineFeedChars(const std::u16string& chars) override;
  void SetVersionNew(int versionNew) override;

  int GetQuoteNames() const { return m_QuoteNames; }
  void SetQuoteNames(int quote) { m_QuoteNames = quote; }

 private:
  void CopyOwnMembers(const CQVMySQLDumpDatabaseConnectionInfo& other);

  std::u16string m_OutputFileName;
  std::u16string m_LineFeedChars;
  int m_InsertComments = 1;
  int m_QuoteNames = 1;
};
