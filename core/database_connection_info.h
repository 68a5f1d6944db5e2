// Engine-neutral description of how to reach a database: database name, user name and
// password, the engine's product-compatibility lists, and a row of virtual settings that
// only some engines have (host, port, character set, SSH tunnel, SSL, dump-file options).
// Each engine derives its own class and overrides what it supports.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "base/qv_defs.h"

class CQVSerializer;
class CQVProductCompatibility;

class QV_EXPORT CQVDatabaseConnectionInfo {
 public:
  // Names of the tables to describe, filled by the host (see GetTableNames).
  using TableNameMap = std::unordered_map<std::u16string, std::u16string>;

  CQVDatabaseConnectionInfo();
  CQVDatabaseConnectionInfo(const CQVDatabaseConnectionInfo& other);

  // The order of the virtual operations below is the host contract; do not reorder.
  virtual ~CQVDatabaseConnectionInfo();
  virtual void ReservedAction();
  virtual void SetConnectionFlag(int flag);
  virtual int GetConnectionFlag();
  virtual int GetTriggersVersion();
  virtual int GetDBType() = 0;
  virtual int IsFileWriter() = 0;
  virtual std::u16string GetDatabaseNameShort() = 0;
  // A one-paragraph summary for the user; never holds the password.
  virtual std::u16string GetDatabaseConnectionInfo() = 0;
  // A new copy owned by the caller.
  virtual CQVDatabaseConnectionInfo* Clone() = 0;
  virtual void Serialize(CQVSerializer* serializer);
  virtual void UnSerialize(CQVSerializer* serializer);
  virtual CQVDatabaseConnectionInfo& operator=(const CQVDatabaseConnectionInfo& other);
  virtual int ReservedIntQuery();
  virtual void ReservedIntSetter(int value);
  virtual std::u16string GetCharSet();
  virtual std::u16string GetHostName();
  virtual long GetHostPort();
  virtual void SetCharSet(const std::u16string& charSet);
  virtual void SetHostName(const std::u16string& hostName);
  virtual void SetHostPort(int port);
  virtual int GetUseSSH();
  virtual void SetUseSSH(int use);
  virtual void SetSSHInfo(void* sshInfo);
  virtual void* GetSSHInfoForAll();
  virtual int GetUseSSL();
  virtual void SetUseSSL(int use);
  virtual void SetSSLInfo(void* sslInfo);
  virtual void* GetSSLInfoForAll();

  // Settings slots of the host's other engines. No code of this engine calls them; they
  // keep their places so the later slots stay where hosts expect them.
  virtual int OtherEngineSlot01();
  virtual void OtherEngineSlot02(int value);
  virtual int OtherEngineSlot03();
  virtual void OtherEngineSlot04(int value);
  virtual void OtherEngineSlot05(int value);
  virtual int OtherEngineSlot06();
  virtual std::u16string OtherEngineSlot07();
  virtual void OtherEngineSlot08(const std::u16string& value);
  virtual int OtherEngineSlot09();
  virtual bool OtherEngineSlot10();
  virtual void OtherEngineSlot11(int value);
  virtual int OtherEngineSlot12();
  virtual int OtherEngineSlot13();
  virtual std::u16string OtherEngineSlot14();
  virtual std::u16string OtherEngineSlot15();
  virtual std::u16string OtherEngineSlot16();
  virtual void OtherEngineSlot17(int value);
  virtual void OtherEngineSlot18(int value);
  virtual void OtherEngineSlot19(const std::u16string& value);
  virtual void OtherEngineSlot20(const std::u16string& value);
  virtual void OtherEngineSlot21(const std::u16string& value);
  virtual bool OtherEngineSlot22();
  virtual void OtherEngineSlot23(int value);

  virtual int GetHaveBidirectional();
  virtual int GetHaveTriggers();
  virtual void ReservedSetter(int value);
  virtual bool ReservedBoolQuery();
  virtual std::u16string GetOutputFileName();
  virtual int GetInsertComments();
  virtual std::u16string GetLineFeedChars();
  virtual int GetVersionNew();
  virtual void SetOutputFileName(const std::u16string& fileName);
  virtual void SetInsertComments(int insert);
  virtual void SetLineFeedChars(const std::u16string& chars);
  virtual void SetVersionNew(int versionNew);
  virtual void* ReservedPointerQuery();
  virtual void ReservedPointerSetter(void* value);
  // Appends a statement the server refused to the file <name>.txt of the failed-statement
  // folder, followed by two line breaks.
  virtual void SaveErrQuery(const std::u16string& name, const std::u16string& statement);

  const std::u16string& GetDatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::u16string& name) { databaseName_ = name; }
  const std::u16string& GetUserName() const { return userName_; }
  void SetUserName(const std::u16string& name) { userName_ = name; }
  const std::u16string& GetUserPass() const { return userPass_; }
  void SetUserPass(const std::u16string& password) { userPass_ = password; }
  TableNameMap* GetTableNames() { return &tableNames_; }

  // The compatibility lists are shared between a description and all of its copies.
  CQVProductCompatibility* GetProductCompatibility() const { return productCompatibility_.get(); }
  void SetProductCompatibility(std::shared_ptr<CQVProductCompatibility> compatibility) {
    productCompatibility_ = std::move(compatibility);
  }
  // Host-owned value, copied but never stored.
  int GetHostFlag() const { return hostFlag_; }
  void SetHostFlag(int flag) { hostFlag_ = flag; }

 private:
  int connectionFlag_ = 0;
  TableNameMap tableNames_;
  std::u16string databaseName_;
  std::u16string userName_;
  std::u16string userPass_;
  std::shared_ptr<CQVProductCompatibility> productCompatibility_;
  int hostFlag_ = 1;
};
