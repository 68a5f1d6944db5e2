// One script of the engine's dump writer as the tool drives it: the dump connection made by
// GetDumpConnect, opened through its settings, and the writer's public functions for the
// statements, bytes and comments the tool writes itself.
#pragma once

#include <cstddef>
#include <string>

#include "tools/qvconvert/target.h"

class CQVDatabaseConnection;
class CQVDatabaseInfo;

class DumpScript {
 public:
  DumpScript();
  DumpScript(const DumpScript&) = delete;
  DumpScript& operator=(const DumpScript&) = delete;

  // Opens the file. With a database name given the file is written on as it is, without a
  // header (the continuing form); with none it is emptied first. File errors throw.
  void Create(const std::u16string& database, const std::u16string& file, const std::u16string& lineFeed,
              int quoteNames, int insertComments);
  void WriteQuery(const std::u16string& text);
  void WriteBytes(const char* bytes, size_t size);
  std::u16string FileHeaderText(const std::u16string& name);
  std::u16string TableStructureText(const std::u16string& table);
  // What Create was given.
  int GetQuoteNames() const { return quoteNames_; }
  int GetInsertComments() const { return insertComments_; }
  const std::u16string& GetLineFeedChars() const { return lineFeed_; }
  void Flush();
  void Close();
  // Asks the file to be written back to the disk as it grows (every `bytes`).
  void SetWriteBehind(size_t bytes);
  // Statements go to the file in blocks, not one by one (a file no one reads before its end).
  void SetWriteInBlocks(bool on);
  // Writes what is pending and goes on at the end of the file, which may have grown by bytes
  // appended through another descriptor.
  void SkipToEnd();
  // What the script holds: the tables written or made known to its table set.
  CQVDatabaseInfo* GetDumpDatabaseInfo();
  CQVDatabaseConnection* Get() { return connection_.get(); }

 private:
  EngineObject<CQVDatabaseConnection> connection_;
  std::u16string lineFeed_;
  int quoteNames_ = 0;
  int insertComments_ = 0;
};
