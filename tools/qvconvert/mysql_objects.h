// What a MySQL database holds beyond the engine's table descriptions, read as the server itself
// writes it (SHOW CREATE ...): each table's own CREATE TABLE statement (every column attribute,
// index option, table option, partitioning and system versioning as the server has them) and
// the database's sequences, functions, procedures, views, triggers and events, each with the
// sql_mode, connection collation (and, for events, the time zone) it was created under. A copy
// or dump writes them as they are, so the target has the same objects, not the engine's
// reading of them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mysql/version.h"

class SqlSession;

// One object of a MySQL database other than a table.
struct SchemaObject {
  // In the order a target creates them: sequences before the tables (a default may take the
  // next value of one), functions and procedures before the views that call them, triggers
  // after the rows (so that they do not fire on the copy), events last.
  enum class Kind { Sequence, Function, Procedure, View, Trigger, Event };
  Kind kind = Kind::View;
  std::u16string name;
  std::u16string table;      // a trigger's table
  std::u16string statement;  // the CREATE statement as the server writes it
  std::u16string sqlMode;    // the mode the object was created under (functions, procedures, triggers, events)
  // Whether it has one: an empty mode (the object was made with sql_mode '') is a mode too, and
  // the tool's own would make its body strict.
  bool hasSqlMode = false;
  std::u16string timeZone;  // an event's time zone
  // The connection collation it was made under: the collation of its string literals
  // ('ä' = 'ae' holds under latin1_german2_ci only).
  std::u16string collation;
  // The database's default collation when it was made (routines, triggers, events): the
  // character set of a routine's parameters and variables declared without one. Empty where
  // the server does not say.
  std::u16string databaseCollation;
};

// The object's kind as a word for messages: "sequence", "function", ...
std::string KindWord(SchemaObject::Kind kind);
// "view `v`", as warnings and errors name an object.
std::string ObjectLabel(const SchemaObject& object);

// The CREATE TABLE statement without its FOREIGN KEY constraints (added after the rows).
std::u16string WithoutForeignKeys(const std::u16string& createTable);
// The text without the qualifier of `database` ("`db`." or "db.") before a name, outside
// string literals.
std::u16string WithoutQualifier(const std::u16string& text, const std::u16string& database);
// A CREATE TABLE statement that names the table `name` instead of its own.
std::u16string WithTableName(const std::u16string& createTable, const std::u16string& name);
// The definer of a CREATE statement as the server writes it ("`u`@`h`"), empty when it has none.
std::u16string DefinerOf(const std::u16string& statement);
// The statement with its definer written as CURRENT_USER.
std::u16string WithCurrentUserDefiner(const std::u16string& statement);

// Whether a name is part of the change tracking the tool itself installs (history_store and
// the triggers it makes for each tracked table): a copy never carries it.
bool IsTrackingTable(const std::u16string& table);
bool IsTrackingTrigger(const std::u16string& trigger, const std::u16string& table);

// The statements that list a server's objects of each kind (their name first), for a server of
// `version`; empty for a kind the server does not have: information_schema (and with it views,
// routines) from 5.0, triggers from 5.0.2, events from 5.1.6.
struct ObjectListings {
  std::u16string tableKinds, routines, views, triggers, events;
  static ObjectListings For(const CQVMySQLVersion& version);
};

class MySqlObjects {
 public:
  struct Choice {
    bool triggers = true, routines = true, events = true;
    // Only these tables' own objects (their triggers); views, routines and events belong to the
    // whole database and are left out, each with a warning. Empty: the whole database.
    std::vector<std::u16string> tables;
    // Views named in --tables beside the tables: taken with them.
    std::vector<std::u16string> views;
  };

  // Reads the database's object list and each object's statement.
  void Read(SqlSession& session, const Choice& choice);
  // Reads the CREATE TABLE statement of each named table.
  void ReadTables(SqlSession& session, const std::vector<std::u16string>& tables);

  // The names of the database's sequences and of its system-versioned tables, as the server
  // lists its tables (a sequence is listed as a table too).
  static std::vector<std::u16string> Sequences(SqlSession& session);
  static std::vector<std::u16string> VersionedTables(SqlSession& session);

  // For each sequence read, the statement that gives it the source's value as it is now: read
  // after the rows, so that the copy hands out no value a copied row holds already.
  std::vector<std::u16string> SequenceValues(SqlSession& session) const;
  // The source's CREATE TABLE of a table (without its foreign keys); empty when not read.
  std::u16string CreateTable(const std::u16string& table) const;
  const std::vector<SchemaObject>& Objects() const { return objects_; }

 private:
  std::map<std::u16string, std::u16string> tables_;
  std::vector<SchemaObject> objects_;
};
