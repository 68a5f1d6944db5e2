// What a host does with the dump writer beyond the engine interfaces: writes statements and
// bytes of its own into the script, asks for the comment texts the writer itself writes,
// makes the file durable and closes it, reads the description of what the script holds, and
// gives a table set or a table what the script already has (a table description, a foreign
// key of a live MySQL table).
//
// The objects come from the dump factories (GetDumpConnect, GetDumpTableSet, GetDumpTable);
// any other object, or null, throws CQVMySQLException number 4 ("Wrong database type").
// A write that fails throws the file error (number -1 with its cause), as the writer's own
// statements do.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/qv_defs.h"

class CQVDatabaseConnection;
class CQVDatabaseInfo;
class CQVForeignKeyInfo;
class CQVRecordset;
class CQVVariant;
class CQVTable;
class CQVTableInfo;
class CQVTableSet;

// Writes a statement of the host's (with its own terminator) and the script's line feed, to
// the file before it returns.
QV_EXPORT void QVMySQLDumpWriteQuery(CQVDatabaseConnection* dump, const std::u16string& text);

// Appends bytes as they are (UTF-8 script text the host already holds, such as a part of a
// script written by another dump connection with the same line feed), to the file before it
// returns.
QV_EXPORT void QVMySQLDumpWriteBytes(CQVDatabaseConnection* dump, const char* bytes, size_t size);

// The comment lines the writer starts a script, and a table's structure, with: "-- File
// name: <name>" and "-- Created by ..." for the file; an empty line, then "--", "-- Table
// structure for table `<name>`" and "--" for a table; each line ended by the script's line
// feed. With comments off the writer writes neither; these give the text either way.
QV_EXPORT std::u16string QVMySQLDumpFileHeaderText(CQVDatabaseConnection* dump, const std::u16string& fileName);
QV_EXPORT std::u16string QVMySQLDumpTableStructureText(CQVDatabaseConnection* dump, const std::u16string& table);

// Writes what is pending and makes the file durable (fsync), before a host renames it into
// place; Close writes what is pending and closes it (the script is then complete).
QV_EXPORT void QVMySQLDumpFlush(CQVDatabaseConnection* dump);
QV_EXPORT void QVMySQLDumpClose(CQVDatabaseConnection* dump);

// The description of what the script holds since its Create: its tables, as the table set
// and the tables added them. Owned by the connection.
QV_EXPORT CQVDatabaseInfo* QVMySQLDumpGetDescription(CQVDatabaseConnection* dump);

// Makes the table set know a table the script creates by a statement of the host's, or that
// the database it is loaded into holds already, so that tables and row cursors made over the
// set write its rows by its column names. The description stays the caller's.
QV_EXPORT void QVMySQLDumpAddTableDescription(CQVTableSet* tableSet, CQVTableInfo* table);

// Writes a foreign key of a live MySQL table (its description from the live engine) for the
// dump table, as the dump's own kind of key (ALTER TABLE ... ADD CONSTRAINT). A key of another
// engine throws number 4.
QV_EXPORT void QVMySQLDumpAddForeignKey(CQVTable* table, CQVForeignKeyInfo* key);

// Asks the file, after about every `bytes` written, to start writing them to the disk, so that
// the flush before a rename waits for little; 0 (the default): never.
QV_EXPORT void QVMySQLDumpSetWriteBehind(CQVDatabaseConnection* dump, size_t bytes);

// With `on` set, statements go to the file in blocks of about 1 MB rather than each before the
// call that wrote it returns: far fewer system calls, for a file no one reads before it is
// complete (one renamed into place at the end, say). Bytes of the host, SkipToEnd, Flush and
// Close still write everything pending; a failed write is thrown by the call that wrote.
QV_EXPORT void QVMySQLDumpSetWriteInBlocks(CQVDatabaseConnection* dump, int on);

// Writes what is pending and goes on at the end of the file, which the host may have made
// longer through a descriptor of its own (a part of a script appended within the kernel).
QV_EXPORT void QVMySQLDumpSkipToEnd(CQVDatabaseConnection* dump);

// How the row cursor of a dump (created on a dump table) writes each column's values: the
// computed default of the column (empty where it has none) and its flag (1 spatial, 2
// generated: no value), as QVMySQLDumpAppendRowValue takes them.
QV_EXPORT void QVMySQLDumpRowRules(CQVRecordset* cursor, std::vector<std::u16string>& computed,
                                   std::vector<unsigned char>& flags);

// The same rules for the rows of a dump table (created on a dump table set), as a row cursor
// created on it would take them; nothing is written (no data comment), so that threads may
// turn rows into text before the host opens the table's rows in the script.
QV_EXPORT void QVMySQLDumpTableRowRules(CQVTable* table, std::vector<std::u16string>& computed,
                                        std::vector<unsigned char>& flags);

// Appends one value of a row as the row cursor writes it: DEFAULT where it holds `computed`
// (null or empty: none), the spatial literal for flag 1, nothing for flag 2, the row-value
// literal otherwise.
QV_EXPORT void QVMySQLDumpAppendRowValue(const CQVVariant& value, std::string& out, const std::u16string* computed,
                                         unsigned char flag);

// Writes one bulk statement of the dump row cursor whose groups of values `groups` appends
// straight into the script's buffer ("(1,'a'),(2,'b')", at least one; when it throws the
// statement is taken back): the head, the groups, ";".
QV_EXPORT void QVMySQLDumpWriteBulkGroups(CQVRecordset* cursor, const std::function<void(std::string&)>& groups);
