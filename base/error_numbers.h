// The error numbers a CQVMySQLException carries, by name: the engine's own numbering and the
// engine-neutral one. The two overlap (2 is a refused client option in the first and a
// description of another kind in the second), so each has its own type and the exception's
// constructor for that type picks the message table: the live MySQL classes throw engine
// numbers, the dump classes engine-neutral ones, and no number of one can be thrown as the
// other by mistake. This header depends on nothing, so every layer can include it.
#pragma once

// The engine's numbering; the message each number carries is in parentheses.
enum class EngineErrors : int {
  Unknown = -100,             // an unknown failure ("Unknown error.")
  ServerError = -6,           // the server's, the client library's or the tunnel's failure, with its text;
                              // the exception's code is its error number
  OutOfMemory = -3,           // memory exhausted ("Memory allocation error.")
  FileError = -1,             // a file failure; the code is the file cause, the text the cause's
  ClientInitFailed = 1,       // no client handle ("MYSQL structure initialisation failed.")
  OptionRefused = 2,          // the client library refused a session option, the character set first
                              // ("MYSQL character set initialisation failed.")
  NoFields = 3,               // a table without columns ("Can't create table: no fields defined")
  WrongDatabaseType = 4,      // a description of another database kind ("Wrong database type")
  ServerTooOld = 5,           // a server older than 3.23.6
  DropForeignKeyVersion = 6,  // removing a foreign key needs server 4.0.12
  InvalidArgument = 7,        // "Invalid argument"
  NotConnected = 8,           // no open connection ("Connection is not initialized.")
};

// The engine-neutral numbering, in which the dump classes report their failures.
enum class NeutralErrors : int {
  Unsupported = 1,                // "Unsupported operation."
  WrongDatabaseType = 2,          // a description of another database kind ("Wrong database type")
  MoveToTableNotFound = 3,        // "Can't MoveTo table: table not found."
  WrongMode = 4,                  // "Recordset: wrong mode for operation."
  NoFields = 5,                   // "Can't create table: no fields defined"
  DeleteTableNoName = 6,          // "Can't delete table: no name specified."
  DeleteTableNotFound = 7,        // "Can't delete table: table not found."
  RenameTableNoName = 8,          // "Can't rename table: old or new name not specified."
  RenameTableNotFound = 9,        // "Can't rename table: table not found."
  DeleteFieldNotFound = 16,       // "Can't delete field: field not found."
  RenameFieldNotFound = 17,       // "Can't rename field: field not found."
  DeleteIndexNotFound = 18,       // "Can't delete index: index not found."
  DeleteForeignKeyNotFound = 19,  // "Can't delete foreign key: foreign key not found."
};

// A number as GetErrNumber reports it compares with its name: e.GetErrNumber() ==
// EngineErrors::ServerError.
constexpr bool operator==(int number, EngineErrors name) { return number == static_cast<int>(name); }
constexpr bool operator==(int number, NeutralErrors name) { return number == static_cast<int>(name); }
