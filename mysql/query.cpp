#include "mysql/query.h"

#include "core/database_connection_info.h"
#include "core/database_info.h"
#include "base/format.h"
#include "base/text.h"
#include "core/variant.h"
#include "engine/mysql_exception.h"
#include "mysql/client_errors.h"
#include "mysql/database_connection.h"
#include "mysql/name_quoting.h"
#include "mysql/query_info.h"
#include "mysql/recordset_query.h"

namespace {

constexpr const char16_t* kCreateView = u"CREATE VIEW `%s` AS %s";
constexpr const char16_t* kShowCreateView = u"SHOW CREATE VIEW `%s`";
constexpr const char16_t* kListViews =
    u"select TABLE_NAME,VIEW_DEFINITION from INFORMATION_SCHEMA.VIEWS where TABLE_SCHEMA = '%s'";

CQVMySQLDatabaseConnection* MySQLConnection(CQVDatabaseConnection* connection) {
  if (!connection) throw CQVMySQLException(EngineErrors::NotConnected);
  auto* mysql = dynamic_cast<CQVMySQLDatabaseConnection*>(connection);
  qv::RequireArgument(mysql);
  return mysql;
}

std::u16string TextOf(CQVVariant* value) {
  const char16_t* text = value ? value->GetWideString() : nullptr;
  return text ? std::u16string(text) : std::u16string();
}

// Position of the first "AS " outside backquoted names (a view or definer name may hold
// those letters); npos when there is none.
size_t FindAs(const std::u16string& text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'`') {
      quoted = !quoted;  // a doubled backquote leaves and re-enters the name: no change
      continue;
    }
    if (!quoted && text.compare(i, 3, u"AS ") == 0) return i;
  }
  return std::u16string::npos;
}

// True when the parenthesis at position 0 is closed by the last character, outside strings
// and names.
bool EnclosedInParentheses(const std::u16string& text) {
  if (text.size() < 2 || text.front() != u'(' || text.back() != u')') return false;
  int depth = 0;
  char16_t quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (quote) {
      if (c == u'\\' && quote != u'`') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == u'\'' || c == u'"' || c == u'`') {
      quote = c;
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (--depth == 0) return i == text.size() - 1;
    }
  }
  return false;
}

// A statement the server refused, as opposed to a failure of the session itself.
bool IsServerRefusal(const CQVMySQLException& e) {
  return e.GetErrNumber() == EngineErrors::ServerError && e.GetErrCode() > 0 &&
         !qv::IsClientError(static_cast<unsigned>(e.GetErrCode()));
}

std::u16string TrimEnd(const std::u16string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return text.substr(0, end);
}

}  // namespace

namespace qv {

std::u16string OneLineViewText(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      out += u' ';
      ++i;
    } else if (text[i] == u'\r' || text[i] == u'\n') {
      out += u' ';
    } else {
      out += text[i];
    }
  }
  return TrimEnd(out);
}

std::u16string MySQLViewListStatement(const CQVMySQLVersion& version, const std::u16string& database) {
  if (version < CQVMySQLVersion{5, 0, 0}) return {};
  return Format(kListViews, QuoteInString(database).c_str());
}

void ReadMySQLViews(CQVMySQLDatabaseConnection& connection, CQVDatabaseInfo& database) {
  auto* settings = connection.GetDatabaseConnectionInfo();
  if (!settings) throw CQVMySQLException(EngineErrors::NotConnected);
  const std::u16string statement = MySQLViewListStatement(connection.GetVersion(), settings->GetDatabaseName());
  if (statement.empty()) return;
  CQVMySQLRecordsetQuery views;
  views.Create(&connection, statement, 1);
  for (; !views.GetEOF(); views.MoveNext()) {
    std::unique_ptr<CQVMySQLQueryInfo> info;
    try {
      CQVMySQLQuery view;
      view.Create(&views);
      info = view.DetachQueryInfo();
    } catch (const CQVMySQLException& e) {
      // The server lists the view but refuses its definition: the user lacks SHOW VIEW on it,
      // or SELECT. As a table whose structure cannot be read keeps its name, the view is
      // described by its name alone, without SQL text, and the host sees what it cannot have;
      // one unreadable view does not take the whole description with it. A lost session
      // still ends the reading.
      if (!IsServerRefusal(e)) throw;
      info = std::make_unique<CQVMySQLQueryInfo>();
      const std::u16string name = TextOf(views.GetFieldValue(0));
      info->SetName(name);
      info->SetSrcName(name);
    }
    database.AddQuery(std::move(info));
  }
}

}  // namespace qv

CQVMySQLQuery::CQVMySQLQuery() = default;

CQVMySQLQuery::CQVMySQLQuery(CQVMySQLQueryInfo* query) : query_(query) {}

CQVMySQLQuery::~CQVMySQLQuery() = default;

CQVQueryInfo* CQVMySQLQuery::GetQueryInfo() { return query_; }

void CQVMySQLQuery::SetDBConnection(CQVDatabaseConnection* connection) { connection_ = connection; }

void CQVMySQLQuery::Write() {
  qv::RequireArgument(query_);
  CQVMySQLDatabaseConnection* mysql = MySQLConnection(connection_);
  const std::u16string select = query_->BuildQuerySQL();
  mysql->Execute(qv::Format(kCreateView, qv::QuoteName(query_->GetName()).c_str(), select.c_str()));
}

void CQVMySQLQuery::Create(CQVMySQLRecordsetQuery* cursor) {
  if (!cursor || cursor->GetEOF()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  viewName_ = TextOf(cursor->GetFieldValue(0));
  viewDefinition_ = GetViewDefinision(viewName_, cursor->GetDatabaseConnection());

  auto made = std::make_unique<CQVMySQLQueryInfo>();
  made->SetSQLText(qv::OneLineViewText(viewDefinition_));
  made->SetName(viewName_);
  made->SetSrcName(viewName_);
  made_ = std::move(made);
  query_ = made_.get();
}

std::unique_ptr<CQVMySQLQueryInfo> CQVMySQLQuery::DetachQueryInfo() {
  if (made_ && query_ == made_.get()) query_ = nullptr;
  return std::move(made_);
}

std::u16string CQVMySQLQuery::GetViewDefinision(const std::u16string& name, CQVDatabaseConnection* connection) {
  CQVMySQLDatabaseConnection* mysql = MySQLConnection(connection);
  CQVMySQLRecordsetQuery create;
  create.Create(mysql, qv::Format(kShowCreateView, qv::QuoteName(name).c_str()), 0);
  if (create.GetEOF() || create.GetFieldCount() < 2) throw CQVMySQLException();
  return PreparequeryDefinitionToParse(TextOf(create.GetFieldValue(1)));
}

std::u16string CQVMySQLQuery::PreparequeryDefinitionToParse(const std::u16string& text) {
  std::u16string select = text;
  if (text.compare(0, 6, u"CREATE") == 0) {
    const size_t as = FindAs(text);
    // Without an AS the text after its first two characters is kept.
    select = qv::Trim(as == std::u16string::npos ? text.substr(std::min<size_t>(2, text.size())) : text.substr(as + 3));
  }
  if (EnclosedInParentheses(select)) return qv::Trim(select.substr(1, select.size() - 2));
  return qv::Trim(select);
}
