/*
 * Holds the engine's texts in one constant array and finds them by position, with no search.
 * QVResourceString turns an ID into an index by taking off kFirstId, so an entry's place in the
 * array is what ties it to its ID; the numbers in the comments beside the entries are not read by
 * the code. Several texts are printf-style formats, whose placeholders the arguments have to match
 * in order and kind.
 */
#include "resources/message_table.h"

#include <iterator>

namespace {

// Equals the ID of the first entry; changing it alone shifts every text to another ID.
constexpr unsigned kFirstId = 100;

// Indexed by ID - kFirstId; the IDs are contiguous.
constexpr const char16_t* kMessages[] = {
    /* 100 */ u"Quivera. MySQL library 1.6 (UniCode).",
    /* 101 */ u"Error %d: %s",
    /* 102 */ u"Error: %s",
    /* 103 */
    u"-- MySQL database --\r\nHost: %s\r\nPort: %d\r\nUser: %s\r\nPassword: %s\r\nDatabase: %s\r\nCharSet: %s\nUse SSH: %s\nUse SSL: %s",
    /* 104 */ u"Invalid argument",
    /* 105 */ u"Connection is not initialized.",
    /* 106 */ u"No error occurred",
    /* 107 */ u"An unspecified error occurred",
    /* 108 */ u"The file could not be located",
    /* 109 */ u"All or part of the path is invalid",
    /* 110 */ u"The permitted number of open files was exceeded",
    /* 111 */ u"The file could not be accessed",
    /* 112 */ u"There was an attempt to use an invalid file handle",
    /* 113 */ u"The current working directory cannot be removed",
    /* 114 */ u"There are no more directory entries",
    /* 115 */ u"MYSQL structure initialisation failed.",
    /* 116 */ u"MYSQL character set initialisation failed.",
    /* 117 */ u"MySQL server version is incorrect! MySQL 3.23.6 or higher required!",
    /* 118 */ u"There was an error trying to set the file pointer",
    /* 119 */ u"There was a hardware error",
    /* 120 */ u"SHARE.EXE was not loaded, or a shared region was locked",
    /* 121 */ u"There was an attempt to lock a region that was already locked",
    /* 122 */ u"The disk is full",
    /* 123 */ u"The end of file was reached",
    /* 124 */ u"Unknown error.",
    /* 125 */ u"Unsupported operation.",
    /* 126 */ u"Memory allocation error.",
    /* 127 */ u"Can't delete field: field not found.",
    /* 128 */ u"Can't rename field: field not found.",
    /* 129 */ u"Can't delete index: index not found.",
    /* 130 */ u"Can't delete table: no name specified.",
    /* 131 */ u"Can't delete table: table not found.",
    /* 132 */ u"Can't rename table: old or new name not specified.",
    /* 133 */ u"Can't rename table: table not found.",
    /* 134 */ u"Can't MoveTo table: table not found.",
    /* 135 */ u"Recordset: wrong mode for operation.",
    /* 136 */ u"Can't delete foreign key: foreign key not found.",
    /* 137 */ u"Yes",
    /* 138 */ u"No",
    /* 139 */ u"Wrong database type",
    /* 140 */ u"Can't create table: no fields defined",
    /* 141 */ u"Can't drop foreign key: wrong MySQL server version. (Version 4.0.12 required for this operation)",
    /* 142 */ u"-- File name: %s\n-- Created by %s %S\n",
    /* 143 */ u"\n--\n-- Table structure for table `%s`\n--\n",
    /* 144 */ u"\n--\n-- Dumping data for table `%s`\n--\n",
    /* 145 */ u"-- MySQL Dump --\r\nFileName: %s\r\nDatabase: %s\r\n",
};

}  // namespace

// C linkage keeps the exported name unmangled, which a lookup by name with dlsym needs.
extern "C" const char16_t* QVResourceString(unsigned id) {
  // std::size follows the array, so a text added at the end needs no change here. With 46 entries,
  // ID 145 gives index 45, the last one, while 146 gives 46 and returns null, as 99 does by the
  // first test.
  if (id < kFirstId || id - kFirstId >= std::size(kMessages)) return nullptr;
  return kMessages[id - kFirstId];
}
