/*
 * Asks each of two connections for its server and current database, as a list of strings, and
 * throws when both lists are equal. The query depends on the server's version, so a server told by
 * uuid gives two strings and one told by host gives four, and such a pair never matches.
 */
#include "tools/qvconvert/same_database.h"

#include <vector>

#include "base/text.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/tool_error.h"

namespace {

// DATABASE() stays last in both queries, because the refusal takes the database's name from the
// end of the list.
constexpr char16_t kByUuid[] = u"SELECT @@server_uuid, DATABASE()";
constexpr char16_t kByHost[] = u"SELECT @@hostname, @@port, @@datadir, DATABASE()";

std::vector<std::u16string> Identity(CQVDatabaseConnection* connection) {
  SqlSession session(connection);
  std::vector<std::u16string> identity;
  for (const auto& row : session.Query(ServerIdentityQuery(session.GetVersion())))
    for (const CQVVariant& value : row) identity.push_back(TextOf(value));
  return identity;
}

}  // namespace

std::u16string ServerIdentityQuery(const CQVMySQLVersion& version) {
  // MySQL has @@server_uuid from 5.6 on; MariaDB (10 and later) has none.
  const bool uuid = (version.major == 5 && version.minor >= 6) || (version.major > 5 && version.major < 10);
  return uuid ? kByUuid : kByHost;
}

void RefuseSameDatabase(CQVDatabaseConnection* source, CQVDatabaseConnection* target) {
  const std::vector<std::u16string> from = Identity(source);
  const std::vector<std::u16string> to = Identity(target);
  // An empty list means that the query gave no row, so two empty lists are not taken for a match.
  if (from.empty() || from != to) return;
  throw ToolError("the source and the target are the same database (\"" + qv::Utf16ToUtf8(from.back()) +
                      "\" on the same server): refused, it would destroy its own source",
                  2);
}
