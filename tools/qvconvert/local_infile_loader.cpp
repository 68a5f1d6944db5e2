#include "tools/qvconvert/local_infile_loader.h"

#include <mysql.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>

#include "core/table_info.h"
#include "engine/exception.h"
#include "base/text.h"
#include "mysql/connection_functions.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/parallel_table_writer.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/tool_error.h"

namespace {

constexpr char16_t kLocalInfile[] = u"SELECT @@local_infile, @@character_set_connection";
// The name the statement asks for; the handler feeds this name only.
constexpr char kFeedName[] = "qvconvert-rows";
constexpr char16_t kLoad[] =
    u"LOAD DATA LOCAL INFILE 'qvconvert-rows' INTO TABLE `%s` CHARACTER SET %s "
    u"FIELDS TERMINATED BY '\\t' ESCAPED BY '\\\\' LINES TERMINATED BY '\\n' (%s)";
constexpr char16_t kSavepoint[] = u"SAVEPOINT qvconvert_load";
constexpr char16_t kRollbackToSavepoint[] = u"ROLLBACK TO SAVEPOINT qvconvert_load";

// Column kinds whose text the server reads into the value the cursor would bind.
bool TakesText(const qv::MySQLRowColumn& column) {
  static const char16_t* const kinds[] = {
      u"TINYINT", u"SMALLINT",   u"MEDIUMINT", u"INT",        u"INTEGER",  u"BIGINT",   u"BOOL",      u"BOOLEAN",
      u"YEAR",    u"DECIMAL",    u"NUMERIC",   u"DATE",       u"TIME",     u"DATETIME", u"TIMESTAMP", u"CHAR",
      u"VARCHAR", u"TINYTEXT",   u"TEXT",      u"MEDIUMTEXT", u"LONGTEXT", u"BINARY",   u"VARBINARY", u"TINYBLOB",
      u"BLOB",    u"MEDIUMBLOB", u"LONGBLOB",  u"ENUM",       u"SET",      u"JSON"};
  for (const char16_t* kind : kinds)
    if (qv::EqualsNoCase(column.sqlType, kind)) return true;
  return false;
}

bool IsBinaryColumn(const qv::MySQLRowColumn& column) {
  for (const char16_t* kind : {u"BINARY", u"VARBINARY", u"TINYBLOB", u"BLOB", u"MEDIUMBLOB", u"LONGBLOB"})
    if (qv::EqualsNoCase(column.sqlType, kind)) return true;
  return false;
}

bool IsPlainWord(const std::u16string& text) {
  if (text.empty()) return false;
  for (char16_t c : text)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')) return false;
  return true;
}

}  // namespace

// What the handler reads from: the rows' text, and how far it has read; for a streamed
// statement what makes further rows once those are read, and what that failed with.
struct LocalInfileLoader::Feed {
  std::string* data = nullptr;
  size_t at = 0;
  const std::function<bool()>* more = nullptr;
  std::exception_ptr failure;
};

namespace {

int FeedInit(void** state, const char* name, void* user) {
  auto* feed = static_cast<LocalInfileLoader::Feed*>(user);
  *state = feed;
  // Any other name is a server asking for a file of ours: refused.
  if (!feed || !feed->data || !name || std::strcmp(name, kFeedName) != 0) return 1;
  feed->at = 0;
  return 0;
}

int FeedRead(void* state, char* buffer, unsigned int length) {
  auto* feed = static_cast<LocalInfileLoader::Feed*>(state);
  if (!feed || !feed->data) return -1;
  // Further rows once the server has read those made so far. A failure ends the rows as their
  // end would (an error returned here would leave the server's reply unread on the session);
  // the statement is then rolled back.
  while (feed->at == feed->data->size() && feed->more) {
    feed->data->clear();
    feed->at = 0;
    try {
      if (!(*feed->more)()) feed->more = nullptr;
    } catch (...) {
      feed->failure = std::current_exception();
      feed->more = nullptr;
      return 0;
    }
  }
  const size_t left = feed->data->size() - feed->at;
  const size_t n = left < length ? left : length;
  std::memcpy(buffer, feed->data->data() + feed->at, n);
  feed->at += n;
  return static_cast<int>(n);
}

void FeedEnd(void*) {}

int FeedError(void*, char* message, unsigned int length) {
  std::snprintf(message, length, "qvconvert sends no files: the server asked for one");
  return 2000;
}

// Outside a statement of ours every request is refused.
void RefuseFiles(MYSQL* handle) {
  mysql_set_local_infile_handler(handle, FeedInit, FeedRead, FeedEnd, FeedError, nullptr);
}

}  // namespace

std::unique_ptr<LocalInfileLoader> LocalInfileLoader::Make(LiveSession& session, CQVTableInfo& table,
                                                           const std::u16string& name) {
  CQVDatabaseConnection* connection = session.GetConnection();
  if (!connection || !QVMySQLGetHandle(connection) || QVMySQLGetCharSet(connection) != CharSetUTF8) return nullptr;
  RefuseFiles(QVMySQLGetHandle(connection));
  qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(table);
  std::u16string columns;
  for (const qv::MySQLRowColumn& column : layout.columns) {
    if (column.generated) continue;
    if (!TakesText(column)) return nullptr;
    columns += (columns.empty() ? u"`" : u",`") + qv::QuoteName(column.name) + u"`";
  }
  if (columns.empty()) return nullptr;
  std::u16string charSet;
  try {
    const auto rows = SqlSession(connection).Query(kLocalInfile);
    if (rows.size() != 1 || rows[0].size() != 2 || TextOf(rows[0][0]) != u"1") return nullptr;
    charSet = TextOf(rows[0][1]);
  } catch (const CQVException&) {
    return nullptr;
  }
  if (!IsPlainWord(charSet)) return nullptr;
  std::u16string statement = kLoad;
  statement.replace(statement.find(u"%s"), 2, qv::QuoteName(name.empty() ? table.GetName() : name));
  statement.replace(statement.find(u"%s"), 2, charSet);
  statement.replace(statement.find(u"%s"), 2, columns);
  return std::unique_ptr<LocalInfileLoader>(new LocalInfileLoader(session, std::move(layout), std::move(statement)));
}

LocalInfileLoader::LocalInfileLoader(LiveSession& session, qv::MySQLRowLayout layout, std::u16string statement)
    : session_(session), layout_(std::move(layout)), statement_(std::move(statement)) {}

LocalInfileLoader::~LocalInfileLoader() = default;

void LocalInfileLoader::AppendField(std::string& out, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = bytes[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default: out += c; break;
    }
  }
}

bool LocalInfileLoader::Append(const std::vector<CQVVariant>& row) {
  if (row.size() != layout_.columns.size()) return false;
  const size_t mark = data_.size();
  bool first = true;
  for (size_t c = 0; c < row.size(); ++c) {
    const qv::MySQLRowColumn& column = layout_.columns[c];
    if (column.generated) continue;
    if (!first) data_ += '\t';
    first = false;
    const CQVVariant& value = row[c];
    unsigned length = 0;
    const char* bytes = value.GetData(length);
    if (!bytes) {
      data_ += "\\N";
      continue;
    }
    bool ok = true;
    if (value.GetType() == DataTypeBinary) {
      // Bytes as they are, into a column of bytes only.
      ok = IsBinaryColumn(column);
      if (ok) AppendField(data_, bytes, length);
    } else {
      const char* text = bytes;
      size_t size = length;
      if (value.GetCharSet() == CharSetUTF16) {
        scratch_ = qv::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(bytes), length / 2));
        text = scratch_.data();
        size = scratch_.size();
      } else if (value.GetCharSet() != CharSetUTF8) {
        ok = false;
      }
      if (ok && !column.expressionDefault.empty() &&
          qv::EqualsNoCase(qv::Utf8ToUtf16(std::string_view(text, size)), column.expressionDefault))
        ok = false;  // the column's computed default, which only an INSERT can ask for
      if (ok && (qv::EqualsNoCase(column.sqlType, u"DECIMAL") || qv::EqualsNoCase(column.sqlType, u"NUMERIC")) &&
          std::memchr(text, ',', size))
        ok = false;  // a decimal comma, which the cursor turns into a point
      if (ok) AppendField(data_, text, size);
    }
    if (!ok) {
      data_.resize(mark);
      return false;
    }
  }
  data_ += '\n';
  ++rows_;
  return true;
}

void LocalInfileLoader::Clear() {
  data_.clear();
  rows_ = 0;
  // The text of a few huge rows is not kept for its room.
  constexpr size_t kKeptBytes = size_t{8} << 20;
  if (data_.capacity() > kKeptBytes) std::string().swap(data_);
  if (scratch_.capacity() > kKeptBytes) std::string().swap(scratch_);
}

bool LocalInfileLoader::Send() {
  if (rows_ == 0) return true;
  CQVDatabaseConnection* connection = session_.GetConnection();
  if (!connection) throw ToolError("LOAD DATA needs a MySQL connection");
  SqlSession session(connection);
  const size_t rows = rows_;
  session.Execute(kSavepoint);
  std::string info;
  Feed feed{&data_, 0, nullptr, nullptr};
  bool taken = false;
  std::exception_ptr lost;
  {
    std::lock_guard<std::recursive_mutex> guard(QVMySQLGetLock(connection));
    MYSQL* handle = QVMySQLGetHandle(connection);
    mysql_set_local_infile_handler(handle, FeedInit, FeedRead, FeedEnd, FeedError, &feed);
    try {
      session.ExecuteCounted(statement_, &info);
      taken = true;
    } catch (const CQVException& e) {
      // A transaction the server rolled back is the caller's to write again; any other error
      // of the statement sends the rows through the cursor, which reports it.
      if (ParallelTableWriter::IsRetryable(e)) lost = std::current_exception();
    }
    RefuseFiles(handle);
  }
  Clear();
  if (lost) std::rethrow_exception(lost);
  const bool whole = taken && TakenWhole(info, rows);
  if (!whole) session.Execute(kRollbackToSavepoint);
  return whole;
}

bool LocalInfileLoader::SendStreamed(const std::function<bool()>& more) {
  CQVDatabaseConnection* connection = session_.GetConnection();
  if (!connection) throw ToolError("LOAD DATA needs a MySQL connection");
  SqlSession session(connection);
  std::string info;
  Feed feed{&data_, 0, &more, nullptr};
  bool taken = false;
  {
    std::lock_guard<std::recursive_mutex> guard(QVMySQLGetLock(connection));
    MYSQL* handle = QVMySQLGetHandle(connection);
    mysql_set_local_infile_handler(handle, FeedInit, FeedRead, FeedEnd, FeedError, &feed);
    try {
      session.ExecuteCounted(statement_, &info);
      taken = true;
    } catch (const CQVException&) {
      // The caller rolls the transaction back; a session that is lost fails that statement.
    }
    RefuseFiles(handle);
  }
  const size_t rows = rows_;
  Clear();
  if (feed.failure) std::rethrow_exception(feed.failure);
  return taken && TakenWhole(info, rows);
}

bool LocalInfileLoader::TakenWhole(const std::string& info, size_t rows) {
  unsigned long records = 0, deleted = 0, skipped = 0, warnings = 0;
  return std::sscanf(info.c_str(), "Records: %lu Deleted: %lu Skipped: %lu Warnings: %lu", &records, &deleted, &skipped,
                     &warnings) == 4 &&
         records == rows && deleted == 0 && skipped == 0 && warnings == 0;
}
