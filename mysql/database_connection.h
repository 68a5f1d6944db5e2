// The live session with one MySQL server through the MySQL C client library.
//
// Every other MySQL engine object works through a connection: it takes the client handle
// from GetMySQL, the session's character set from GetCharSet, the server version from
// GetVersion, and runs its SQL through Execute, ExecuteStoreResult or ExecuteParametric.
//
// Threads: one connection may serve several threads. Its recursive lock (GetLock) guards the
// client handle; the statement operations, SelectDB and ExistDB take it for the whole call,
// and objects that use the handle directly take it around that use. Create takes no lock:
// a connection must not be used from another thread while it connects.
#pragma once

#include <mysql.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/database_connection.h"
#include "core/variant.h"
#include "engine/mysql_exception.h"
#include "mysql/database_connection_info.h"
#include "mysql/version.h"
#include "ssh/ssh_tunnel.h"

class CQVMySQLDatabaseConnectionInfo;
class CQVSSLInfo;

class QV_EXPORT CQVMySQLDatabaseConnection : public CQVDatabaseConnection {
 public:
  CQVMySQLDatabaseConnection();
  // Closes the client handle and the tunnel.
  ~CQVMySQLDatabaseConnection() override;
  CQVMySQLDatabaseConnection(const CQVMySQLDatabaseConnection&) = delete;
  CQVMySQLDatabaseConnection& operator=(const CQVMySQLDatabaseConnection&) = delete;

  // Rows of the table (its source name for RoleSource, else its name) under the filter (may
  // be null); see qv::MySQLRecordCountStatement. A result without a row throws -6 with the
  // client library's last error.
  long GetRecordsCountTable(CQVTableInfo* table, DBRoles role, CQVFilterInfo* filter) override;
  // The ten characters a name may not hold: | ' " \ : / * < > .
  std::u16string GetSpecialSymbols() override;
  // Makes the database current; the server's refusal throws -6 with its text and number.
  void SelectDB(const std::u16string& name) override;
  void NewDB(const std::u16string& name) override;
  void DeleteDB(const std::u16string& name, int flag) override;
  // 1 when the database can be selected (it then is the current one), else 0.
  int ExistDB(const std::u16string& name) override;
  // Describes the current database (a CQVMySQLDatabaseInfo; see CQVMySQLSchemaSnapshot). The
  // connection owns the result until the next call, which frees it, or its destruction. A
  // failure leaves the previous description in place.
  CQVDatabaseInfo* GetDatabaseInfo(int withViews, int namesOnly) override;
  // The settings of the last successful Create; null before. Owned by the connection.
  CQVDatabaseConnectionInfo* GetDatabaseConnectionInfo() override;
  // Always empty.
  std::u16string GetConnectionString() override;
  // The descriptions of the change-tracking table history_store (mysql/history_store.h): the
  // table in the settings' character set, its five columns, its primary key and a key item
  // with the prefix length for the server's version. Each is new and owned by the caller.
  CQVTableInfo* CreateHistoryStoreTableInfo() override;
  CQVFieldInfo* CreateRecordStateFieldInfo() override;
  CQVFieldInfo* CreateTimeMarkFieldInfo() override;
  CQVFieldInfo* CreateTableNameFieldInfo() override;
  CQVFieldInfo* CreatePrimaryKeySrcDataFieldInfo() override;
  CQVFieldInfo* CreatePrimaryKeyDestDataFieldInfo() override;
  CQVIndexInfo* CreatePrimaryKeyIndexInfo() override;
  CQVIndexFieldInfo* CreateIndexFieldInfo() override;
  // Takes a CQVMySQLDatabaseConnectionInfo (any other description throws engine number 7).
  void Create(CQVDatabaseConnectionInfo* settings) override;

  // Connects: releases the previous session, checks the character set, opens the SSH tunnel
  // if asked, connects (over TLS when use SSL is on), selects the database, reads the server
  // version and fixes the session's character set.
  virtual void Create(CQVMySQLDatabaseConnectionInfo* settings);
  // Runs a statement that returns no rows. Empty statement: engine number 7; not connected:
  // engine number 8; refused by the server or lost connection: -6 with its text and number.
  // A statement the server refuses is also written to the failed-statement log, passwords
  // masked, through the settings' SaveErrQuery. Rows the statement returns are dropped.
  virtual void Execute(const std::u16string& statement);

  // Runs a row-returning statement and stores its whole result on the client. The caller
  // owns the result and frees it with mysql_free_result. A statement without a result set
  // throws -6 as a refused one does.
  MYSQL_RES* ExecuteStoreResult(const std::u16string& statement);
  // Prepares the statement on the server (reporting what the server finds wrong with it),
  // releases the prepared statement and runs the statement as Execute does.
  void ExecuteParametric(const std::u16string& statement);

  MYSQL* GetMySQL() const { return handle_.get(); }
  int GetCharSet() const { return charSet_; }
  CQVMySQLVersion GetVersion() const { return version_; }
  // The database names of the server in its order, as a new list owned by the caller; null
  // when the listing fails.
  std::unique_ptr<std::vector<std::u16string>> GetListDatabaseInfo();
  // The lock around the client handle (recursive); hold it with a scoped guard.
  std::recursive_mutex& GetLock() const { return lock_; }

 protected:
  // The CharSets code of a character-set name (any letter case); an unknown name gives
  // latin1, an empty one throws the default engine exception (-100).
  int GetCharSetNum(const std::u16string& name);
  // The folder of the client library's character-set files, empty when there is none.
  std::u16string GetCharSetsDir();
  // Reads the version from "SHOW VARIABLES LIKE 'version'".
  void FetchVersion();

 private:
  struct HandleCloser {
    void operator()(MYSQL* handle) const;
  };

  // The last failure of the client handle as -6; the default exception without a handle.
  CQVMySQLException ServerError() const;
  // Sends a statement on the locked handle. Rows it returns are dropped unless kept for
  // mysql_store_result.
  void RunLocked(const std::u16string& statement, bool keepRows);

  mutable std::recursive_mutex lock_;
  std::unique_ptr<CQVMySQLDatabaseConnectionInfo> settings_;
  std::unique_ptr<MYSQL, HandleCloser> handle_;
  CQVMySQLVersion version_;
  int charSet_ = CharSetLATIN1;
  CQVSSHTunnel tunnel_;
  std::unique_ptr<CQVDatabaseInfo> databaseInfo_;  // the last GetDatabaseInfo result
};

namespace qv {

// The CharSets code of a MySQL character-set name, compared without regard to case;
// utf8mb3 and utf8mb4 are UTF-8; any other name gives latin1.
QV_EXPORT int MySQLCharSetCode(const std::u16string& name);

// Checks a character-set name before it reaches the client library or a SET NAMES
// statement, where it cannot be quoted: it must match [A-Za-z0-9_]+, and it must not name a
// multi-byte set whose second bytes can be a backslash or an apostrophe (big5, cp932, gbk,
// gb18030, sjis), in which the engine's string literals would not hold. Throws engine
// number 2 otherwise.
QV_EXPORT void CheckMySQLCharSetName(const std::u16string& name);

// True for servers the engine works with: 3.23.6 and later.
QV_EXPORT bool IsSupportedMySQLVersion(const CQVMySQLVersion& version);

// "SET NAMES <name>;" for servers of 4.1.0 and later, empty text for older ones (which have
// no such statement). The name is checked as by CheckMySQLCharSetName.
QV_EXPORT std::u16string MySQLSetNamesStatement(const CQVMySQLVersion& version, const std::u16string& charSet);

// What mysql_ssl_set receives for an SSL block, as narrow (UTF-8) texts; an empty optional
// stands for a null argument. The client key and certificate go only with use-authentication
// on; the CA and the cipher only when not empty; the CA path is always null. The certificate
// revocation list, when given, is set on its own option.
struct MySQLSslArguments {
  std::optional<std::string> key;
  std::optional<std::string> cert;
  std::optional<std::string> ca;
  std::optional<std::string> caPath;
  std::optional<std::string> cipher;
  std::optional<std::string> crl;
};
QV_EXPORT MySQLSslArguments GetMySQLSslArguments(const CQVSSLInfo& ssl);

// How a session asks for TLS, from the settings' TLS mode and use-SSL flag: whether it asks
// at all, whether a plain session is acceptable when the server offers none, whether the
// server's certificate chain must lead to the CA, whether it must name the host connected
// to, and the arguments for mysql_ssl_set (empty when TLS is not asked for).
struct MySQLTlsChoice {
  bool ask = false;
  bool optional = false;
  bool verifyChain = false;
  bool verifyIdentity = false;
  MySQLSslArguments arguments;
};
QV_EXPORT MySQLTlsChoice GetMySQLTlsChoice(CQVMySQLDatabaseConnectionInfo::SslMode mode, bool useSSL,
                                           const CQVSSLInfo& ssl);

}  // namespace qv
