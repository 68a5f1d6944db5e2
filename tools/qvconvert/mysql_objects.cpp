#include "tools/qvconvert/mysql_objects.h"

#include <algorithm>

#include "base/text.h"
#include "engine/exception.h"
#include "mysql/change_tracking.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/warnings.h"

namespace {

constexpr char16_t kTableKinds[] =
    u"SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()";
constexpr char16_t kRoutines[] =
    u"SELECT ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() "
    u"ORDER BY ROUTINE_TYPE, ROUTINE_NAME";
constexpr char16_t kViews[] =
    u"SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME";
// In the order the server fires them, so that each trigger is created after the one it follows.
constexpr char16_t kTriggers[] =
    u"SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() "
    u"ORDER BY EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER";
// Before ACTION_ORDER (MySQL 5.7.2, MariaDB 10.2.3) a table had one trigger per time and event.
constexpr char16_t kTriggersUnordered[] =
    u"SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() "
    u"ORDER BY EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, TRIGGER_NAME";
constexpr char16_t kEvents[] =
    u"SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE() ORDER BY EVENT_NAME";
constexpr char16_t kShowCreate[] = u"SHOW CREATE %s `%s`";
constexpr char16_t kSequenceState[] = u"SELECT next_not_cached_value, cycle_count FROM `%s`";
// The next value a sequence hands out, and the round of a cycling one.
constexpr char16_t kSetSequence[] = u"DO SETVAL(`%s`, %s, 0, %s)";
constexpr char16_t kCurrentDatabase[] = u"SELECT DATABASE()";
constexpr char16_t kForeignKey[] = u" FOREIGN KEY ";
constexpr char16_t kDefiner[] = u"DEFINER=";
constexpr char16_t kCurrentUser[] = u"CURRENT_USER";

std::u16string Fill(const char16_t* pattern, std::initializer_list<std::u16string> parts) {
  std::u16string out;
  auto part = parts.begin();
  for (const char16_t* p = pattern; *p; ++p) {
    if (p[0] == u'%' && p[1] == u's' && part != parts.end()) {
      out += *part++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The end of a backquoted name that starts at `at` (a backquote), past its closing backquote;
// npos when it does not close.
size_t QuotedNameEnd(const std::u16string& text, size_t at) {
  if (at >= text.size() || text[at] != u'`') return std::u16string::npos;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != u'`') continue;
    if (i + 1 < text.size() && text[i + 1] == u'`') {
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::u16string::npos;
}

// The span of the definer's value after "DEFINER=" in a CREATE statement's head: `user`@`host`,
// or `role`. {npos, npos} when the statement names none.
std::pair<size_t, size_t> DefinerSpan(const std::u16string& statement) {
  const size_t word = statement.find(kDefiner);
  // Only in the head of the statement: a body may hold the word too.
  const size_t head = std::min(statement.find(u" AS "), statement.find(u'('));
  if (word == std::u16string::npos || (head != std::u16string::npos && word > head))
    return {std::u16string::npos, std::u16string::npos};
  const size_t start = word + std::char_traits<char16_t>::length(kDefiner);
  size_t end = QuotedNameEnd(statement, start);
  if (end == std::u16string::npos) {
    // CURRENT_USER or another unquoted form: up to the next blank.
    end = statement.find(u' ', start);
    return {start, end};
  }
  if (end < statement.size() && statement[end] == u'@') {
    const size_t host = QuotedNameEnd(statement, end + 1);
    if (host != std::u16string::npos) end = host;
  }
  return {start, end};
}

std::u16string CurrentDatabase(SqlSession& session) {
  const auto current = session.Query(kCurrentDatabase);
  return current.empty() || current[0].empty() ? u"" : TextOf(current[0][0]);
}

void Warn(const SchemaObject& object, const std::string& what) { Warnings::Add(ObjectLabel(object), what); }

// SHOW CREATE of an object; a source that refuses it (a user without SHOW VIEW, say) leaves the
// object out with a warning.
std::vector<std::vector<CQVVariant>> ShowCreate(SqlSession& session, const std::u16string& kind,
                                                const SchemaObject& object) {
  try {
    return session.Query(Fill(kShowCreate, {kind, qv::QuoteName(object.name)}));
  } catch (const CQVException& e) {
    Warn(object, "left out: the source does not give its definition (" + qv::Utf16ToUtf8(e.GetErrMessage()) + ")");
  } catch (const std::exception& e) {
    Warn(object, std::string("left out: the source does not give its definition (") + e.what() + ")");
  }
  return {};
}

}  // namespace

ObjectListings ObjectListings::For(const CQVMySQLVersion& version) {
  ObjectListings listings;
  // MariaDB numbers its releases from 10 on and has every kind there.
  if (version < CQVMySQLVersion{5, 0, 0}) return listings;
  listings.tableKinds = kTableKinds;
  listings.routines = kRoutines;
  listings.views = kViews;
  // A trigger of a server before 5.1.21 has no SHOW CREATE TRIGGER: it is listed and left out
  // with a warning.
  const bool ordered = version.major >= 10 ? version >= CQVMySQLVersion{10, 2, 3} : version >= CQVMySQLVersion{5, 7, 2};
  if (version >= CQVMySQLVersion{5, 0, 2}) listings.triggers = ordered ? kTriggers : kTriggersUnordered;
  if (version >= CQVMySQLVersion{5, 1, 6}) listings.events = kEvents;
  return listings;
}

std::string KindWord(SchemaObject::Kind kind) {
  switch (kind) {
    case SchemaObject::Kind::Sequence: return "sequence";
    case SchemaObject::Kind::Function: return "function";
    case SchemaObject::Kind::Procedure: return "procedure";
    case SchemaObject::Kind::View: return "view";
    case SchemaObject::Kind::Trigger: return "trigger";
    case SchemaObject::Kind::Event: return "event";
  }
  return "object";
}

std::string ObjectLabel(const SchemaObject& object) {
  return KindWord(object.kind) + " `" + qv::Utf16ToUtf8(object.name) + "`";
}

std::u16string WithoutForeignKeys(const std::u16string& createTable) {
  // The server writes one column, index or constraint per line, each but the last followed
  // by a comma, between the line of CREATE TABLE and the line of the table options.
  std::vector<std::u16string> lines;
  size_t at = 0;
  while (at <= createTable.size()) {
    const size_t end = createTable.find(u'\n', at);
    lines.push_back(createTable.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at));
    if (end == std::u16string::npos) break;
    at = end + 1;
  }
  if (lines.size() < 3) return createTable;
  std::vector<std::u16string> items;
  bool dropped = false;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::u16string item = lines[i];
    if (!item.empty() && item.back() == u',') item.pop_back();
    const std::u16string constraint = u"  CONSTRAINT ";
    if (item.compare(0, constraint.size(), constraint) == 0) {
      const size_t nameEnd = QuotedNameEnd(item, constraint.size());
      if (nameEnd != std::u16string::npos && item.compare(nameEnd, 13, kForeignKey) == 0) {
        dropped = true;
        continue;
      }
    }
    items.push_back(std::move(item));
  }
  if (!dropped) return createTable;
  std::u16string out = lines.front() + u"\n";
  for (size_t i = 0; i < items.size(); ++i) out += items[i] + (i + 1 < items.size() ? u",\n" : u"\n");
  return out + lines.back();
}

std::u16string WithoutQualifier(const std::u16string& text, const std::u16string& database) {
  if (database.empty()) return text;
  const std::u16string quoted = u"`" + qv::QuoteName(database) + u"`.";
  const std::u16string bare = database + u".";
  auto identifier = [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'$' ||
           c >= 0x80;
  };
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\'' || c == u'"') {
      // A string literal is copied whole: doubled quotes and backslash escapes stay inside it.
      size_t end = i + 1;
      while (end < text.size()) {
        if (text[end] == u'\\') {
          end += 2;
        } else if (text[end] == c) {
          if (end + 1 < text.size() && text[end + 1] == c)
            end += 2;
          else
            break;
        } else {
          ++end;
        }
      }
      out += text.substr(i, end + 1 - i);
      i = end;
      continue;
    }
    if (c == u'`') {
      if (text.compare(i, quoted.size(), quoted) == 0) {
        i += quoted.size() - 1;
        continue;
      }
      // Any other quoted name is copied whole, so that a name ending like the qualifier stays.
      size_t end = i + 1;
      while (end < text.size() && !(text[end] == u'`' && (end + 1 >= text.size() || text[end + 1] != u'`')))
        end += text[end] == u'`' ? 2 : 1;
      out += text.substr(i, end + 1 - i);
      i = end;
      continue;
    }
    if (text.compare(i, bare.size(), bare) == 0 && (i == 0 || (!identifier(text[i - 1]) && text[i - 1] != u'.')) &&
        i + bare.size() < text.size() && (identifier(text[i + bare.size()]) || text[i + bare.size()] == u'`')) {
      i += bare.size() - 1;
      continue;
    }
    out += c;
  }
  return out;
}

std::u16string WithTableName(const std::u16string& createTable, const std::u16string& name) {
  const size_t start = createTable.find(u'`');
  const size_t end = QuotedNameEnd(createTable, start);
  if (start == std::u16string::npos || end == std::u16string::npos) return createTable;
  return createTable.substr(0, start) + u"`" + qv::QuoteName(name) + u"`" + createTable.substr(end);
}

std::u16string DefinerOf(const std::u16string& statement) {
  const auto [start, end] = DefinerSpan(statement);
  if (start == std::u16string::npos || end == std::u16string::npos) return {};
  return statement.substr(start, end - start);
}

std::u16string WithCurrentUserDefiner(const std::u16string& statement) {
  const auto [start, end] = DefinerSpan(statement);
  if (start == std::u16string::npos || end == std::u16string::npos) return statement;
  return statement.substr(0, start) + kCurrentUser + statement.substr(end);
}

bool IsTrackingTable(const std::u16string& table) { return qv::EqualsNoCase(table, qv::kHistoryStoreName); }

bool IsTrackingTrigger(const std::u16string& trigger, const std::u16string& table) {
  for (const std::u16string& name :
       {qv::MySQLInsertTriggerName(table), qv::MySQLUpdateTriggerName(table), qv::MySQLDeleteTriggerName(table)})
    if (qv::EqualsNoCase(trigger, name)) return true;
  return false;
}

// The rows of a listing; none for a kind the server lacks.
static std::vector<std::vector<CQVVariant>> Listed(SqlSession& session, const std::u16string& listing) {
  if (listing.empty()) return {};
  return session.Query(listing);
}

std::vector<std::u16string> MySqlObjects::Sequences(SqlSession& session) {
  std::vector<std::u16string> names;
  for (const auto& row : Listed(session, ObjectListings::For(session.GetVersion()).tableKinds))
    if (row.size() == 2 && TextOf(row[1]) == u"SEQUENCE") names.push_back(TextOf(row[0]));
  return names;
}

std::vector<std::u16string> MySqlObjects::VersionedTables(SqlSession& session) {
  std::vector<std::u16string> names;
  for (const auto& row : Listed(session, ObjectListings::For(session.GetVersion()).tableKinds))
    if (row.size() == 2 && TextOf(row[1]) == u"SYSTEM VERSIONED") names.push_back(TextOf(row[0]));
  return names;
}

void MySqlObjects::ReadTables(SqlSession& session, const std::vector<std::u16string>& tables) {
  // The server names the database in what it writes of a sequence a default takes
  // (nextval(`db`.`seq`)): the copy's default takes the copy's sequence.
  const std::u16string database = CurrentDatabase(session);
  for (const std::u16string& table : tables) {
    const auto rows = session.Query(Fill(kShowCreate, {u"TABLE", qv::QuoteName(table)}));
    if (rows.empty() || rows[0].size() < 2) continue;
    tables_[table] = WithoutQualifier(WithoutForeignKeys(TextOf(rows[0][1])), database);
  }
}

std::vector<std::u16string> MySqlObjects::SequenceValues(SqlSession& session) const {
  std::vector<std::u16string> statements;
  for (const SchemaObject& object : objects_) {
    if (object.kind != SchemaObject::Kind::Sequence) continue;
    const std::u16string name = qv::QuoteName(object.name);
    const auto state = session.Query(Fill(kSequenceState, {name}));
    if (!state.empty() && state[0].size() == 2)
      statements.push_back(Fill(kSetSequence, {name, TextOf(state[0][0]), TextOf(state[0][1])}));
  }
  return statements;
}

std::u16string MySqlObjects::CreateTable(const std::u16string& table) const {
  const auto found = tables_.find(table);
  return found == tables_.end() ? std::u16string() : found->second;
}

void MySqlObjects::Read(SqlSession& session, const Choice& choice) {
  const ObjectListings listings = ObjectListings::For(session.GetVersion());
  const bool whole = choice.tables.empty() && choice.views.empty();
  auto chosen = [&](const std::u16string& table) {
    return whole || std::any_of(choice.tables.begin(), choice.tables.end(),
                                [&](const std::u16string& t) { return qv::EqualsNoCase(t, table); });
  };
  auto partial = [&](SchemaObject& object) {
    if (whole) return false;
    Warn(object, "left out: it belongs to the whole database, and --tables copies only the named tables");
    return true;
  };

  for (const std::u16string& name : Sequences(session)) {
    SchemaObject object;
    object.kind = SchemaObject::Kind::Sequence;
    object.name = name;
    if (partial(object)) continue;
    const auto rows = ShowCreate(session, u"SEQUENCE", object);
    if (rows.empty() || rows[0].size() < 2) continue;
    object.statement = TextOf(rows[0][1]);
    objects_.push_back(std::move(object));
  }

  if (choice.routines) {
    for (const auto& row : Listed(session, listings.routines)) {
      if (row.size() != 2) continue;
      SchemaObject object;
      object.name = TextOf(row[0]);
      const std::u16string type = TextOf(row[1]);
      if (type == u"FUNCTION")
        object.kind = SchemaObject::Kind::Function;
      else if (type == u"PROCEDURE")
        object.kind = SchemaObject::Kind::Procedure;
      else {
        Warnings::Add(qv::Utf16ToUtf8(qv::ToLower(type)) + " `" + qv::Utf16ToUtf8(object.name) + "`",
                      "left out: only functions and procedures are copied");
        continue;
      }
      if (partial(object)) continue;
      // Procedure or Function, sql_mode, Create Procedure or Create Function, ...
      const auto rows = ShowCreate(session, type, object);
      if (rows.empty()) continue;
      if (rows[0].size() < 3 || TextOf(rows[0][2]).empty()) {
        Warn(object, "left out: the source user may not read its definition");
        continue;
      }
      object.sqlMode = TextOf(rows[0][1]);
      object.hasSqlMode = true;
      object.statement = TextOf(rows[0][2]);
      if (rows[0].size() > 4) object.collation = TextOf(rows[0][4]);
      if (rows[0].size() > 5) object.databaseCollation = TextOf(rows[0][5]);
      objects_.push_back(std::move(object));
    }
  }

  for (const auto& row : Listed(session, listings.views)) {
    if (row.empty()) continue;
    SchemaObject object;
    object.kind = SchemaObject::Kind::View;
    object.name = TextOf(row[0]);
    const bool named = std::any_of(choice.views.begin(), choice.views.end(),
                                   [&](const std::u16string& v) { return qv::EqualsNoCase(v, object.name); });
    if (!named && partial(object)) continue;
    // View, Create View, character_set_client, collation_connection.
    const auto rows = ShowCreate(session, u"VIEW", object);
    if (rows.empty() || rows[0].size() < 2) continue;
    object.statement = TextOf(rows[0][1]);
    if (rows[0].size() > 3) object.collation = TextOf(rows[0][3]);
    objects_.push_back(std::move(object));
  }

  if (choice.triggers) {
    for (const auto& row : Listed(session, listings.triggers)) {
      if (row.size() != 2) continue;
      SchemaObject object;
      object.kind = SchemaObject::Kind::Trigger;
      object.name = TextOf(row[0]);
      object.table = TextOf(row[1]);
      // The tool's own change tracking stays with the source.
      if (IsTrackingTable(object.table) || IsTrackingTrigger(object.name, object.table)) continue;
      if (!chosen(object.table)) continue;
      // Trigger, sql_mode, SQL Original Statement, ...
      const auto rows = ShowCreate(session, u"TRIGGER", object);
      if (rows.empty() || rows[0].size() < 3) continue;
      object.sqlMode = TextOf(rows[0][1]);
      object.hasSqlMode = true;
      object.statement = TextOf(rows[0][2]);
      if (rows[0].size() > 4) object.collation = TextOf(rows[0][4]);
      if (rows[0].size() > 5) object.databaseCollation = TextOf(rows[0][5]);
      objects_.push_back(std::move(object));
    }
  }

  if (choice.events) {
    for (const auto& row : Listed(session, listings.events)) {
      if (row.empty()) continue;
      SchemaObject object;
      object.kind = SchemaObject::Kind::Event;
      object.name = TextOf(row[0]);
      if (partial(object)) continue;
      // Event, sql_mode, time_zone, Create Event, ...
      const auto rows = ShowCreate(session, u"EVENT", object);
      if (rows.empty() || rows[0].size() < 4) continue;
      object.sqlMode = TextOf(rows[0][1]);
      object.hasSqlMode = true;
      object.timeZone = TextOf(rows[0][2]);
      // SYSTEM is whatever server the event is on: its STARTS, ENDS and AT times are the
      // source's system time zone's, and the target reads them in its own.
      if (qv::EqualsNoCase(object.timeZone, u"SYSTEM"))
        Warn(object,
             "its schedule is in time zone SYSTEM, the server's own: where the target's system time zone "
             "differs from the source's, it runs at other moments");
      object.statement = TextOf(rows[0][3]);
      if (rows[0].size() > 5) object.collation = TextOf(rows[0][5]);
      if (rows[0].size() > 6) object.databaseCollation = TextOf(rows[0][6]);
      objects_.push_back(std::move(object));
    }
  }
  // A name the statement gives with the source's database (CREATE TRIGGER db.t ... ON db.x)
  // means the copy's own object: it would be made in, or read from, the source otherwise.
  const std::u16string database = CurrentDatabase(session);
  for (SchemaObject& object : objects_) object.statement = WithoutQualifier(object.statement, database);
  std::stable_sort(objects_.begin(), objects_.end(),
                   [](const SchemaObject& a, const SchemaObject& b) { return a.kind < b.kind; });
}
