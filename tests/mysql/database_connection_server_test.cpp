// The MySQL session against the real server: connecting, databases, character sets, TLS,
// statement errors and lost servers.
#include "mysql/database_connection.h"

#include <mysqld_error.h>
#include <errmsg.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/enums.h"
#include "core/ssl_info.h"
#include "core/variant.h"
#include "mysql/recordset_query.h"
#include "mysql/value_literal.h"
#include "tests/support/connection_support.h"
#include "tests/support/private_server.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Describe;
using qvtest::ErrorOf;
using qvtest::ServerSettings;
using qvtest::W;

// The first column of the first row, through the engine's own cursor.
std::u16string Scalar(CQVMySQLDatabaseConnection& connection, const std::u16string& sql) {
  CQVMySQLRecordsetQuery query;
  query.Create(&connection, sql, 0);
  // An empty result has no row to read, so it gets a marker of its own, distinct from NULL and
  // from empty text.
  if (query.GetEOF()) return u"<no row>";
  // Takes the last column of the row. For a one-column SELECT that is the only one; for SHOW
  // VARIABLES and SHOW STATUS, which return a name and a value, it is the value.
  const char16_t* text = query.GetFieldValue(query.GetFieldCount() - 1)->GetWideString();
  return text ? text : u"<null>";
}

// The same through a raw utf8mb4 session: an oracle independent of the engine's conversions.
std::string RawScalar(const std::string& sql) {
  MYSQL* db = qvtest::ConnectRaw();
  if (!db) return "<no connection>";
  // This text stays if the statement succeeds without a result set; a failed statement gets the
  // server's message appended to it.
  std::string value = "<error>";
  if (mysql_query(db, sql.c_str()) == 0) {
    if (MYSQL_RES* r = mysql_store_result(db)) {
      MYSQL_ROW row = mysql_fetch_row(r);
      unsigned long* lengths = mysql_fetch_lengths(r);
      // The length comes from the library, not from the first zero byte, so a value with zeros
      // inside is returned whole.
      value = !row ? "<no row>" : row[0] ? std::string(row[0], lengths[0]) : "<null>";
      mysql_free_result(r);
    }
  } else {
    // The message belongs to the session handle, so it has to be copied before mysql_close.
    value += mysql_error(db);
  }
  mysql_close(db);
  return value;
}

// Returns hex digits only, so the token can go into database names, file names and SQL text
// without quoting. The two numbers are not padded, so its length varies.
std::string RandomToken() {
  std::random_device rd;
  std::ostringstream out;
  out << std::hex << rd() << rd();
  return out.str();
}

// Every text of the failed-statement folder, joined.
std::string LogText() {
  const std::string docs = qvtest::EnvText("XDG_DOCUMENTS_DIR");
  std::string all;
  // Without the variable the result is empty, and a check that some text is absent from the log
  // then passes by itself. A test that expects an entry has to look at the variable first.
  if (docs.empty()) return all;
  std::error_code ec;
  // With the error code passed in, a folder that does not exist gives an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(fs::path(docs) / "KetterlyErrQuery", ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

TEST(MySQLSession, ConnectsWithPasswordAndSelectsDatabase) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase db;
  CQVMySQLDatabaseConnectionInfo settings = ServerSettings(u"utf8mb4", db.wname());
  CQVMySQLDatabaseConnection connection;
  // Comparing the description as text makes a failure print the error itself.
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&settings); })), "no exception");
  EXPECT_NE(connection.GetMySQL(), nullptr);
  EXPECT_EQ(connection.GetCharSet(), CharSetUTF8);
  // A MariaDB version text such as 10.11.19-MariaDB-0+deb12u1 reads as 10.11.19.
  EXPECT_EQ(connection.GetVersion(), qv::ParseMySQLVersion(W(RawScalar("SELECT VERSION()"))));
  // The floor catches a version read as zeros, which the comparison above would accept if both
  // sides were parsed alike. It fits MariaDB's numbering; a server that calls itself 8.x would
  // fail here.
  EXPECT_GE(connection.GetVersion(), (CQVMySQLVersion{10, 0, 0}));
  EXPECT_EQ(Scalar(connection, u"SELECT DATABASE()"), db.wname());
  // SET NAMES went out with the settings' name.
  EXPECT_EQ(Scalar(connection, u"SHOW VARIABLES LIKE 'character_set_client'"), u"utf8mb4");

  // The connection keeps its own copy of the settings.
  CQVDatabaseConnectionInfo* copy = connection.GetDatabaseConnectionInfo();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &settings);
  EXPECT_EQ(copy->GetDatabaseName(), db.wname());
  // Changed after Create, so a connection that merely pointed at the caller's settings would now
  // report "changed".
  settings.SetDatabaseName(u"changed");
  EXPECT_EQ(copy->GetDatabaseName(), db.wname());

  // Connecting again with the copy it hands out, and with another character set.
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(connection.GetDatabaseConnectionInfo()); })), "no exception");
  // Create was given the connection's own stored settings, so it must not destroy them before it
  // has taken what it needs. The database name still arriving shows that it did not.
  EXPECT_EQ(Scalar(connection, u"SELECT DATABASE()"), db.wname());
  CQVMySQLDatabaseConnectionInfo latin = ServerSettings(u"latin1");
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&latin); })), "no exception");
  EXPECT_EQ(connection.GetCharSet(), CharSetLATIN1);
  EXPECT_EQ(Scalar(connection, u"SHOW VARIABLES LIKE 'character_set_client'"), u"latin1");
  // These settings were made without a database, so NULL shows that the selection of the previous
  // session did not carry over.
  EXPECT_EQ(Scalar(connection, u"SELECT DATABASE()"), u"<null>");
}

TEST(MySQLSession, DatabasesWithAwkwardNames) {
  QV_REQUIRE_SERVER();
  CQVMySQLDatabaseConnectionInfo settings = ServerSettings();
  CQVMySQLDatabaseConnection connection;
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&settings); })), "no exception");
  const std::u16string suffix = W(std::to_string(getpid()) + "_" + RandomToken());
  // Each name holds something that matters to SQL or to conversion: a backtick ends a quoted
  // identifier, an apostrophe ends a string, a backslash escapes inside one. The fourth combines
  // all three, and the last has spaces and letters outside ASCII.
  const std::vector<std::u16string> names = {
      u"qv`tick" + suffix,
      u"qv'quote" + suffix,
      u"qv\\slash" + suffix,
      u"qv`'\\all" + suffix,
      u"qv \u00fcml\u00e4ut " + suffix,
  };
  for (const std::u16string& name : names) {
    SCOPED_TRACE(qv::Utf16ToUtf8(name));
    EXPECT_EQ(connection.ExistDB(name), 0);
    ASSERT_EQ(Describe(ErrorOf([&] { connection.NewDB(name); })), "no exception");
    EXPECT_EQ(connection.ExistDB(name), 1);
    // NewDB also selects what it creates: the name comes back here without any call of SelectDB.
    EXPECT_EQ(Scalar(connection, u"SELECT DATABASE()"), name);
    std::unique_ptr<std::vector<std::u16string>> list = connection.GetListDatabaseInfo();
    // A null list is how GetListDatabaseInfo reports failure, as the stopped-server test shows, so
    // it is checked before use.
    ASSERT_NE(list, nullptr);
    EXPECT_NE(std::find(list->begin(), list->end(), name), list->end());
    EXPECT_NE(std::find(list->begin(), list->end(), u"information_schema"), list->end());
    ASSERT_EQ(Describe(ErrorOf([&] { connection.DeleteDB(name, 0); })), "no exception");
    EXPECT_EQ(connection.ExistDB(name), 0);
  }
}

TEST(MySQLSession, MissingDatabase) {
  QV_REQUIRE_SERVER();
  CQVMySQLDatabaseConnectionInfo settings = ServerSettings();
  CQVMySQLDatabaseConnection connection;
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&settings); })), "no exception");
  const std::u16string missing = W("qv_missing_" + RandomToken());
  EXPECT_EQ(connection.ExistDB(missing), 0);
  auto error = ErrorOf([&] { connection.SelectDB(missing); });
  ASSERT_TRUE(error);
  // Two numbers describe an error: GetErrNumber gives the engine's own, here -6, and GetErrCode
  // the MySQL code.
  EXPECT_EQ(error->GetErrNumber(), -6);
  EXPECT_EQ(error->GetErrCode(), ER_BAD_DB_ERROR);
  EXPECT_NE(error->GetErrString().find(missing), std::u16string::npos);

  // A zero character would cut the name short in the client library: refused instead.
  const std::u16string cut = std::u16string(u"mysql\0x", 7);
  // Cut at the zero, the name would be that of the server's own database and the answer would be
  // 1.
  EXPECT_EQ(connection.ExistDB(cut), 0);
  EXPECT_EQ(Describe(ErrorOf([&] { connection.SelectDB(cut); })).substr(0, 8), "number 7");

  // Settings naming a missing database do not connect.
  CQVMySQLDatabaseConnectionInfo bad = ServerSettings(u"utf8mb4", missing);
  CQVMySQLDatabaseConnection other;
  error = ErrorOf([&] { other.Create(&bad); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  EXPECT_EQ(error->GetErrCode(), ER_BAD_DB_ERROR);
  // After a failed first Create there is no settings copy, so callers must expect null here.
  EXPECT_EQ(other.GetDatabaseConnectionInfo(), nullptr);
}

// Text written through Execute and read back through the cursor, in each connection
// character set, checked also through an independent utf8mb4 session.
TEST(MySQLSession, TextRoundTripsInEachCharSet) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase db;
  // Each text stays within what its character set can hold: utf8 has characters of at most three
  // bytes, utf8mb4 adds some of four. All of them carry an apostrophe and a backslash, so escaping
  // is tested together with conversion.
  struct Case {
    const char16_t* charSet;
    int code;
    std::u16string text;
  } cases[] = {
      {u"utf8", CharSetUTF8, u"Gr\u00fc\u00dfe \u0416\u0443\u043a \u65e5\u672c O'Brien \\ \"q\""},
      {u"utf8mb4", CharSetUTF8, u"\U0001F600 smile \U0001D11E clef \u00e9 \u4e2d O'Brien \\ \U00010348"},
      {u"latin1", CharSetLATIN1, u"Caf\u00e9 \u00bd \u00ff \u00a9 O'Brien \\ \u00e0"},
      {u"cp1251", CharSetCP1251,
       u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440 \u0401\u0451 \u2116 O'Brien \\"},
  };
  // Tables are numbered from 1 in the order of the cases, so the utf8mb4 text lands in t2, which
  // the check after the loop reads. Reordering the cases would break that check.
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::Utf16ToUtf8(c.charSet));
    ++id;
    CQVMySQLDatabaseConnectionInfo settings = ServerSettings(c.charSet, db.wname());
    CQVMySQLDatabaseConnection connection;
    ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&settings); })), "no exception");
    EXPECT_EQ(connection.GetCharSet(), c.code);
    const std::u16string table = u"t" + W(std::to_string(id));
    // The columns are utf8mb4 in every case, so the server has to convert from the connection's
    // character set. If client and server disagreed about that set, other characters would be
    // stored.
    connection.Execute(u"CREATE TABLE " + table +
                       u" (id INT PRIMARY KEY, s TEXT CHARACTER SET utf8mb4, "
                       u"v VARCHAR(200) CHARACTER SET utf8mb4)");
    const CQVVariant value(c.text);
    const std::u16string literal = qv::ValueLiteral(value);
    // The literal is pasted in as it stands, so any quoting or escaping it needs must already be
    // part of it.
    connection.Execute(u"INSERT INTO " + table + u" VALUES (1, " + literal + u", " + literal + u")");

    CQVMySQLRecordsetQuery query;
    query.Create(&connection, u"SELECT s, v FROM " + table, 0);
    ASSERT_EQ(query.GetEOF(), 0);
    EXPECT_EQ(query.GetFieldValue(0)->GetType(), DataTypeString);
    // Reads the TEXT column, and the next line the VARCHAR one; both were written from the same
    // literal.
    EXPECT_EQ(std::u16string(query.GetFieldValue(0)->GetWideString()), c.text);
    EXPECT_EQ(std::u16string(query.GetFieldValue(1)->GetWideString()), c.text);
    // What the server stored, seen through a session of its own.
    EXPECT_EQ(RawScalar("SELECT s FROM `" + db.name() + "`." + qv::Utf16ToUtf8(table)), qv::Utf16ToUtf8(c.text));
    // A literal in a WHERE clause finds the row.
    EXPECT_EQ(Scalar(connection, u"SELECT COUNT(*) FROM " + table + u" WHERE v = " + literal), u"1");
  }
  // Characters beyond 16 bits are stored as four-byte sequences.
  EXPECT_NE(RawScalar("SELECT HEX(s) FROM `" + db.name() + "`.t2").find("F09F9880"), std::string::npos);
}

TEST(MySQLSession, ZeroCharacterReachesTheServer) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase db;
  CQVMySQLDatabaseConnectionInfo settings = ServerSettings(u"utf8mb4", db.wname());
  CQVMySQLDatabaseConnection connection;
  connection.Create(&settings);
  connection.Execute(u"CREATE TABLE z (s VARCHAR(10), b BLOB)");
  // The length of 3 keeps the zero and the "b" after it. In utf8mb4 the three characters are the
  // bytes 61 00 62, the hex text expected below.
  CQVVariant text(std::u16string(u"a\0b", 3));
  CQVVariant bytes;
  // The four bytes are a zero, one that cannot occur in UTF-8, an apostrophe and a backslash. They
  // must arrive unchanged, so neither text conversion nor string escaping may alter them.
  bytes.SetBinary("\x00\xff\x27\x5c", 4, DataTypeBinary);
  connection.Execute(u"INSERT INTO z VALUES (" + qv::ValueLiteral(text) + u", " + qv::ValueLiteral(bytes) + u")");
  EXPECT_EQ(RawScalar("SELECT HEX(s) FROM `" + db.name() + "`.z"), "610062");
  EXPECT_EQ(RawScalar("SELECT HEX(b) FROM `" + db.name() + "`.z"), "00FF275C");
}

// A server may answer any statement by asking the client for a local file; the engine's
// sessions send none, so a hostile or compromised server cannot read the host's files.
TEST(MySQLSession, TheServerGetsNoLocalFile) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase db;
  const std::string secret = (std::filesystem::temp_directory_path() / ("qv_secret_" + RandomToken())).string();
  // The temporary stream is destroyed at the end of this statement, which writes and closes the
  // file before the server can ask for it.
  std::ofstream(secret) << "not for the server\n";
  CQVMySQLDatabaseConnectionInfo settings = ServerSettings(u"utf8mb4", db.wname());
  CQVMySQLDatabaseConnection connection;
  connection.Create(&settings);
  connection.Execute(u"CREATE TABLE f (line TEXT)");
  auto error = ErrorOf([&] { connection.Execute(u"LOAD DATA LOCAL INFILE '" + W(secret) + u"' INTO TABLE f"); });
  EXPECT_TRUE(error);
  // An error alone would not show that nothing was sent, so the table is also counted, through a
  // separate session.
  EXPECT_EQ(RawScalar("SELECT COUNT(*) FROM `" + db.name() + "`.f"), "0");
  // The checks above use EXPECT, so the file is removed even when one of them fails.
  std::filesystem::remove(secret);
}

TEST(MySQLSession, WrongPasswordIsReportedWithoutThePassword) {
  QV_REQUIRE_SERVER();
  // A random password cannot turn up in a message or log by chance, so finding it means that it
  // leaked.
  const std::u16string wrong = W("wrong-" + RandomToken());
  CQVMySQLDatabaseConnectionInfo settings = ServerSettings();
  settings.SetUserPass(wrong);
  CQVMySQLDatabaseConnection connection;
  auto error = ErrorOf([&] { connection.Create(&settings); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  EXPECT_EQ(error->GetErrCode(), ER_ACCESS_DENIED_ERROR);
  EXPECT_NE(error->GetErrString().find(u"Access denied"), std::u16string::npos);
  // Both texts of the error are searched, for the password that was tried and for the real one.
  for (const std::u16string& text : {error->GetErrString(), error->GetErrMessage()}) {
    EXPECT_EQ(text.find(wrong), std::u16string::npos);
    EXPECT_EQ(text.find(W(qvtest::Server().password)), std::u16string::npos);
  }
  // Without XDG_DOCUMENTS_DIR LogText is empty and this passes without having looked at a log.
  EXPECT_EQ(LogText().find(qv::Utf16ToUtf8(wrong)), std::string::npos);
  EXPECT_EQ(connection.GetDatabaseConnectionInfo(), nullptr);
}

TEST(MySQLSession, CharSetNamesAreCheckedBeforeConnecting) {
  QV_REQUIRE_SERVER();
  // An empty name is refused with -100, one with a space or quote in it with 2. The name becomes
  // part of SET NAMES, where "utf8 collate x" would add a clause and a quote could end the name
  // early.
  struct Case {
    const char16_t* charSet;
    int number;
  } cases[] = {{u"", -100}, {u"utf8 ", 2}, {u"utf8mb4'", 2}, {u"latin1\"", 2}, {u"utf8 collate x", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::Utf16ToUtf8(c.charSet));
    CQVMySQLDatabaseConnectionInfo settings = ServerSettings(c.charSet);
    CQVMySQLDatabaseConnection connection;
    auto error = ErrorOf([&] { connection.Create(&settings); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetErrNumber(), c.number);
    EXPECT_EQ(connection.GetMySQL(), nullptr);  // no session was ever opened
  }
}

TEST(MySQLSession, StatementErrors) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase db;
  CQVMySQLDatabaseConnectionInfo settings = ServerSettings(u"utf8mb4", db.wname());
  CQVMySQLDatabaseConnection connection;
  connection.Create(&settings);

  const std::u16string marker = W("marker_" + RandomToken());
  // The misspelt keyword forces a parse error. The marker identifies this run's log entry and has
  // to survive there, while the quoted text after IDENTIFIED BY has to be replaced.
  const std::u16string bad = u"SELEC '" + marker + u"' IDENTIFIED BY 'not-in-log'";
  auto error = ErrorOf([&] { connection.Execute(bad); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  EXPECT_EQ(error->GetErrCode(), ER_PARSE_ERROR);
  EXPECT_NE(error->GetErrString().find(u"SQL syntax"), std::u16string::npos);
  // The refused statement is in the failed-statement log, its secret masked.
  if (!qvtest::EnvText("XDG_DOCUMENTS_DIR").empty()) {
    const std::string log = LogText();
    EXPECT_NE(log.find("SELEC '" + qv::Utf16ToUtf8(marker) + "' IDENTIFIED BY '****'\r\n\r\n"), std::string::npos);
    EXPECT_EQ(log.find("not-in-log"), std::string::npos);
  }

  // A statement without a result set, where one is expected: -6 with code 0.
  error = ErrorOf([&] { mysql_free_result(connection.ExecuteStoreResult(u"SET @a = 1")); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  // The server accepted the statement, so there is no MySQL error to report and the code stays 0.
  EXPECT_EQ(error->GetErrCode(), 0);
  error = ErrorOf([&] { connection.ExecuteStoreResult(u"SELECT * FROM no_such_table"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrCode(), ER_NO_SUCH_TABLE);
  // The session is still usable after every failure.
  EXPECT_EQ(Scalar(connection, u"SELECT 40 + 2"), u"42");
}

// Rows of a statement run through Execute are dropped, so the session goes on working.
TEST(MySQLSession, RowsNobodyReadsAreDropped) {
  QV_REQUIRE_SERVER();
  CQVMySQLDatabaseConnectionInfo settings = ServerSettings();
  CQVMySQLDatabaseConnection connection;
  connection.Create(&settings);
  // In the MySQL protocol the rows of one statement must be fetched or discarded before the next
  // is sent. Leaving these two unread would make the following call fail as out of sync.
  connection.Execute(u"SELECT 1 UNION SELECT 2");
  connection.Execute(u"SHOW DATABASES");
  // Covers the prepared-statement route as well, whose result has to be cleared in the same way.
  connection.ExecuteParametric(u"SELECT 3");
  EXPECT_EQ(Scalar(connection, u"SELECT 4"), u"4");
}

TEST(MySQLSession, ExecuteParametricRunsOnceAndReleasesItsStatement) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase db;
  CQVMySQLDatabaseConnectionInfo settings = ServerSettings(u"utf8mb4", db.wname());
  CQVMySQLDatabaseConnection connection;
  connection.Create(&settings);
  connection.Execute(u"CREATE TABLE p (id INT)");
  // Reads the counters of this session, so other clients of the server do not disturb them. Scalar
  // returns the last column, which is the number.
  auto counter = [&](const char16_t* name) {
    return std::stol(qv::Utf16ToUtf8(Scalar(connection, std::u16string(u"SHOW SESSION STATUS LIKE '") + name + u"'")));
  };
  // These are baselines, taken so that only the calls below count and not what the session did
  // before.
  const long prepared = counter(u"Com_stmt_prepare");
  const long closed = counter(u"Com_stmt_close");
  for (int i = 0; i < 5; ++i) connection.ExecuteParametric(u"INSERT INTO p VALUES (7)");
  auto error = ErrorOf([&] { connection.ExecuteParametric(u"INSERT INTO p VALUES ("); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  EXPECT_EQ(error->GetErrCode(), ER_PARSE_ERROR);
  // The server accepts this prepare, but no value is bound to the marker, so it fails later, when
  // it is run. It therefore counts as prepared and closed, while the syntax error above counts as
  // prepared only.
  error = ErrorOf([&] { connection.ExecuteParametric(u"INSERT INTO p VALUES (?)"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  // Five rows from five calls: none ran twice, and neither failed statement inserted anything.
  EXPECT_EQ(Scalar(connection, u"SELECT COUNT(*) FROM p"), u"5");
  // Seven prepares reached the server; the six it accepted were closed again (one that it
  // refused leaves nothing to close).
  EXPECT_EQ(counter(u"Com_stmt_prepare") - prepared, 7);
  // The five inserts and the one with the unbound marker make 5 + 1 = 6.
  EXPECT_EQ(counter(u"Com_stmt_close") - closed, 6);
}

// --- TLS --------------------------------------------------------------------------------

class MySQLSessionTLS : public ::testing::Test {
 protected:
  // Skips only if a server is there but its TLS files are not known. With no server at all,
  // QV_REQUIRE_SERVER in each test decides.
  void SetUp() override {
    if (qvtest::ServerAvailable() && qvtest::EnvText("QV_TEST_SSL_OTHER_CA").empty())
      GTEST_SKIP() << "the test server's TLS files are not known";
  }
  // An empty path is allowed and stands for use SSL without a CA, which the first test below
  // relies on.
  static CQVMySQLDatabaseConnectionInfo TlsSettings(const std::string& ca) {
    CQVMySQLDatabaseConnectionInfo settings = ServerSettings();
    settings.SetUseSSL(1);
    settings.GetSSLInfo().SetCACertificate(W(ca));
    return settings;
  }
  // The server reports an empty cipher name for a session without encryption, so comparing with
  // empty text tells the two kinds apart.
  static std::u16string Cipher(CQVMySQLDatabaseConnection& connection) {
    return Scalar(connection, u"SHOW STATUS LIKE 'Ssl_cipher'");
  }
};

TEST_F(MySQLSessionTLS, EncryptedWithVerifiedServer) {
  QV_REQUIRE_SERVER();
  CQVMySQLDatabaseConnectionInfo settings = TlsSettings(qvtest::Server().sslCa);
  CQVMySQLDatabaseConnection connection;
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&settings); })), "no exception");
  EXPECT_NE(Cipher(connection), u"");
  // Asks the client library too, so both ends have to agree that the session is encrypted.
  EXPECT_NE(mysql_get_ssl_cipher(connection.GetMySQL()), nullptr);

  // Without a CA the session is still encrypted (the server is then not verified).
  CQVMySQLDatabaseConnectionInfo noCa = TlsSettings("");
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&noCa); })), "no exception");
  EXPECT_NE(Cipher(connection), u"");

  // Use SSL off: a plain session.
  CQVMySQLDatabaseConnectionInfo plain = ServerSettings();
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&plain); })), "no exception");
  EXPECT_EQ(Cipher(connection), u"");
}

TEST_F(MySQLSessionTLS, ServerSignedByAnotherCaIsRefused) {
  QV_REQUIRE_SERVER();
  CQVMySQLDatabaseConnectionInfo settings = TlsSettings(qvtest::EnvText("QV_TEST_SSL_OTHER_CA"));
  CQVMySQLDatabaseConnection connection;
  auto error = ErrorOf([&] { connection.Create(&settings); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  // The code is that of a failed TLS handshake, not of a refused login, so the connection ended
  // before any account was checked.
  EXPECT_EQ(error->GetErrCode(), CR_SSL_CONNECTION_ERROR);
  EXPECT_EQ(connection.GetDatabaseConnectionInfo(), nullptr);
}

TEST_F(MySQLSessionTLS, RevokedServerCertificateIsRefused) {
  QV_REQUIRE_SERVER();
  // A revocation list of the test CA that revokes the server's certificate.
  qvtest::TempFolder work;
  // The folder of the CA file must also hold server.pem and ca-key.pem, which the script uses.
  const std::string certs = fs::path(qvtest::Server().sslCa).parent_path().string();
  // Writes the small database that "openssl ca" keeps, with one entry marked R for revoked, and
  // has it signed as a list. Serial and subject are read from the server's own certificate so that
  // the entry matches it. With set -e a failing command ends the script with a nonzero status,
  // which the assertion below catches. The list is valid for two days, so it is made anew on each
  // run.
  const std::string script =
      "set -e; cd '" + work.path() + "'; c='" + certs +
      "'; "
      "serial=$(openssl x509 -in \"$c/server.pem\" -noout -serial | cut -d= -f2); "
      "subject=$(openssl x509 -in \"$c/server.pem\" -noout -subject -nameopt compat | sed 's/^subject=//'); "
      "printf 'R\\t301231235959Z\\t240101000000Z\\t%s\\tunknown\\t%s\\n' \"$serial\" \"$subject\" > index.txt; "
      "echo 01 > crlnumber; "
      "printf '[ca]\\ndefault_ca=qv\\n[qv]\\ndatabase=index.txt\\ncrlnumber=crlnumber\\n"
      "default_md=sha256\\ndefault_crl_days=2\\n' > ca.cnf; "
      "openssl ca -gencrl -keyfile \"$c/ca-key.pem\" -cert \"$c/ca.pem\" -out crl.pem -config ca.cnf "
      ">/dev/null 2>&1";
  ASSERT_EQ(std::system(script.c_str()), 0) << "could not make the revocation list";
  CQVMySQLDatabaseConnectionInfo settings = TlsSettings(qvtest::Server().sslCa);
  // The same CA is accepted in the first test of this group, so the revocation list is what makes
  // the difference.
  settings.GetSSLInfo().SetCertificateRevocationList(W(work / "crl.pem"));
  CQVMySQLDatabaseConnection connection;
  auto error = ErrorOf([&] { connection.Create(&settings); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  EXPECT_EQ(error->GetErrCode(), CR_SSL_CONNECTION_ERROR);
}

TEST_F(MySQLSessionTLS, ClientCertificateAuthentication) {
  QV_REQUIRE_SERVER();
  const std::string user = qvtest::EnvText("QV_TEST_MYSQL_X509_USER");
  if (user.empty()) GTEST_SKIP() << "no X509 test user";
  CQVMySQLDatabaseConnectionInfo settings = TlsSettings(qvtest::Server().sslCa);
  settings.SetUserName(W(user));
  settings.SetUserPass(W(qvtest::EnvText("QV_TEST_MYSQL_X509_PASSWORD")));
  // This is a reference into settings, so switching authentication on further down changes what
  // the second Create sees.
  CQVSSLInfo& ssl = settings.GetSSLInfo();
  ssl.SetClientCertificate(W(qvtest::Server().sslCert));
  ssl.SetClientKey(W(qvtest::Server().sslKey));

  // The files are set, but with use authentication off they are not offered: refused.
  CQVMySQLDatabaseConnection connection;
  auto error = ErrorOf([&] { connection.Create(&settings); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  // The refusal comes from the server's account check: the TLS session itself was set up, but no
  // client certificate was offered.
  EXPECT_EQ(error->GetErrCode(), ER_ACCESS_DENIED_ERROR);

  ssl.SetUseAuthentication(1);
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&settings); })), "no exception");
  EXPECT_NE(Cipher(connection), u"");
  // CURRENT_USER() returns user@host. One character more than the name is compared, so the "@" is
  // included and a longer name with the same beginning does not match.
  EXPECT_EQ(Scalar(connection, u"SELECT CURRENT_USER()").substr(0, user.size() + 1), W(user + "@"));
}

// --- A private server, stopped and started under an open connection ------------------------

// The private server of the tests (tests/support/private_server.h), with settings that reach it.
class PrivateServer : public qvtest::PrivateServer {
 public:
  CQVMySQLDatabaseConnectionInfo Settings(int port) const {
    CQVMySQLDatabaseConnectionInfo settings;
    // The address is numeric on purpose: for "localhost" the client library would use the Unix
    // socket and ignore the port.
    settings.SetHostName(u"127.0.0.1");
    settings.SetHostPort(port);
    settings.SetUserName(u"qvtest");
    settings.SetUserPass(W(password()));
    settings.SetCharSet(u"utf8mb4");
    return settings;
  }
};

TEST(MySQLSession, ServerStoppedUnderAnOpenConnection) {
  QV_REQUIRE_SERVER();
  PrivateServer server;
  const int port = server.Start();
  ASSERT_GT(port, 0);
  CQVMySQLDatabaseConnectionInfo settings = server.Settings(port);
  CQVMySQLDatabaseConnection connection;
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&settings); })), "no exception");
  // This database is looked up again after the restart, to show that the same data is being
  // served.
  connection.Execute(u"CREATE DATABASE IF NOT EXISTS kept");

  // This server has no TLS: use SSL refuses to connect instead of going on in plain text.
  CQVMySQLDatabaseConnectionInfo tls = settings;
  tls.SetUseSSL(1);
  CQVMySQLDatabaseConnection tlsConnection;
  auto tlsError = ErrorOf([&] { tlsConnection.Create(&tls); });
  ASSERT_TRUE(tlsError);
  EXPECT_EQ(tlsError->GetErrNumber(), -6);

  server.Stop();
  // The clock starts after the stop, so it measures only the calls on the dead connection.
  const auto start = std::chrono::steady_clock::now();
  auto error = ErrorOf([&] { connection.Execute(u"SELECT 1"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  // Which code comes depends on when the client notices: gone if sending already fails, lost if
  // the connection breaks while it waits for the answer.
  EXPECT_TRUE(error->GetErrCode() == CR_SERVER_GONE_ERROR || error->GetErrCode() == CR_SERVER_LOST) << Describe(error);
  // Every later statement fails the same way; nothing reconnects by itself.
  error = ErrorOf([&] { connection.ExecuteStoreResult(u"SELECT 1"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  EXPECT_EQ(connection.GetListDatabaseInfo(), nullptr);
  // The database does exist, so 0 from ExistDB can also mean that the server could not be asked.
  // Neither this call nor the list above throws.
  EXPECT_EQ(connection.ExistDB(u"kept"), 0);
  // Four calls on the dead connection must fail promptly together, not each wait for a long
  // timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  // Connecting while the server is down fails, and works again once it is back.
  error = ErrorOf([&] { connection.Create(&settings); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  // Client libraries differ in which of these two codes they give for a refused TCP connection, so
  // both are accepted.
  EXPECT_TRUE(error->GetErrCode() == CR_CONNECTION_ERROR || error->GetErrCode() == CR_CONN_HOST_ERROR)
      << Describe(error);
  // The restart has to use the same port, because the settings still name it.
  ASSERT_EQ(server.Start(), port);
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&settings); })), "no exception");
  EXPECT_EQ(connection.ExistDB(u"kept"), 1);
  EXPECT_EQ(Scalar(connection, u"SELECT 6 * 7"), u"42");
}

}  // namespace
