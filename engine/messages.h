// Message texts of the engine, read from the loaded resource module.
//
// QVMySQLInit loads a resource module (libQVCoreMySQL_Res.so, or the engine itself, which
// carries the same table); every text comes from it by ID. While none is loaded every text
// is empty.
#pragma once

#include <string>

namespace qv {

// IDs of the message table.
enum MessageIds : unsigned {
  kMsgVersion = 100,
  kMsgServerError = 101,
  kMsgError = 102,
  kMsgConnectionSummary = 103,
  kMsgInvalidArgument = 104,
  kMsgNotConnected = 105,
  kMsgFileNoError = 106,
  kMsgFileGeneric = 107,
  kMsgFileNotFound = 108,
  kMsgFileBadPath = 109,
  kMsgFileTooManyOpen = 110,
  kMsgFileAccessDenied = 111,
  kMsgFileInvalid = 112,
  kMsgFileRemoveCurrentDir = 113,
  kMsgFileDirectoryFull = 114,
  kMsgMySQLInit = 115,
  kMsgCharSetInit = 116,
  kMsgServerTooOld = 117,
  kMsgFileBadSeek = 118,
  kMsgFileHardIO = 119,
  kMsgFileSharing = 120,
  kMsgFileLock = 121,
  kMsgFileDiskFull = 122,
  kMsgFileEndOfFile = 123,
  kMsgUnknownError = 124,
  kMsgUnsupported = 125,
  kMsgOutOfMemory = 126,
  kMsgDeleteFieldNotFound = 127,
  kMsgRenameFieldNotFound = 128,
  kMsgDeleteIndexNotFound = 129,
  kMsgDeleteTableNoName = 130,
  kMsgDeleteTableNotFound = 131,
  kMsgRenameTableNoName = 132,
  kMsgRenameTableNotFound = 133,
  kMsgMoveToTableNotFound = 134,
  kMsgRecordsetWrongMode = 135,
  kMsgDeleteForeignKeyNotFound = 136,
  kMsgYes = 137,
  kMsgNo = 138,
  kMsgWrongDatabaseType = 139,
  kMsgTableNoFields = 140,
  kMsgDropForeignKeyVersion = 141,
  kMsgDumpFileHeader = 142,
  kMsgDumpTableStructure = 143,
  kMsgDumpTableData = 144,
  kMsgDumpSummary = 145,
};

// The text of a message; empty while no resource module is loaded or for an unknown ID.
std::u16string LoadMessage(unsigned id);

// Loads the resource module at path (UTF-8), first freeing any loaded one. False when the
// file cannot be loaded or carries no message table; then no module is loaded.
bool LoadResourceModule(const std::string& path);
// Frees the loaded resource module, if any.
void FreeResourceModule();
bool IsResourceModuleLoaded();

}  // namespace qv
