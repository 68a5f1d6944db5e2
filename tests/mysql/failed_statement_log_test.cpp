/*
 * Exercises the masking of passwords in statement text, the names given to log files and the
 * writing of one file per failed statement. The masking and naming tests work on text alone. The
 * two tests that write point XDG_DOCUMENTS_DIR at a temporary folder before the log call and put
 * the old value back, or unset it, straight after. That variable belongs to the whole process, so
 * other code that reads it must not run beside them.
 */
#include "mysql/failed_statement_log.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/text.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A literal is masked once a password word has come before it outside quotes: in the second row
// 'bob' and '%' stand ahead of IDENTIFIED and stay, while 'hunter2' follows it and goes. The mask
// is four asterisks in single quotes whatever the length or the kind of quote, and an unclosed
// literal is masked to the end.
TEST(MySQLFailedStatementLog, PasswordsAreMasked) {
  struct Case {
    const char16_t* statement;
    const char16_t* logged;
  } cases[] = {
      {u"INSERT INTO t VALUES ('a', \"b\")", u"INSERT INTO t VALUES ('a', \"b\")"},
      {u"CREATE USER 'bob'@'%' IDENTIFIED BY 'hunter2'", u"CREATE USER 'bob'@'%' IDENTIFIED BY '****'"},
      {u"grant all on *.* to x identified by \"p\\\"w\"", u"grant all on *.* to x identified by '****'"},
      {u"SET PASSWORD FOR 'u'@'h' = PASSWORD('it''s')", u"SET PASSWORD FOR '****'@'****' = PASSWORD('****')"},
      {u"CHANGE MASTER TO MASTER_USER='r', MASTER_PASSWORD='x\\'y'",
       u"CHANGE MASTER TO MASTER_USER='r', MASTER_PASSWORD='****'"},
      {u"INSERT INTO users (name, password) VALUES ('bob', 'pw')",
       u"INSERT INTO users (name, password) VALUES ('****', '****')"},
      // A backquoted name is not a secret, and a word inside a literal or name arms nothing.
      {u"SELECT `identified` FROM t WHERE a = 'password' AND b = 'c'",
       u"SELECT `identified` FROM t WHERE a = 'password' AND b = 'c'"},
      {u"ALTER USER u IDENTIFIED BY 'unclosed", u"ALTER USER u IDENTIFIED BY '****'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::Utf16ToUtf8(c.statement));
    EXPECT_EQ(qv::MaskPasswords(c.statement), c.logged);
  }
}

TEST(MySQLFailedStatementLog, NamesAreUniqueAndPlain) {
  // The set drops duplicates, so a final size of 1000 proves that no name came twice.
  std::set<std::u16string> names;
  for (int i = 0; i < 1000; ++i) {
    const std::u16string name = qv::NewFailedStatementName();
    for (char16_t c : name) ASSERT_TRUE((c >= u'0' && c <= u'9') || c == u'-') << qv::Utf16ToUtf8(name);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 1000u);
}

// One file per failed statement in <documents>/KetterlyErrQuery, the statement followed by
// two line breaks, passwords masked.
TEST(MySQLFailedStatementLog, WritesOneFilePerStatement) {
  qvtest::TempFolder docs;
  const char* old = ::getenv("XDG_DOCUMENTS_DIR");
  // Copied at once, since setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DOCUMENTS_DIR", docs.path().c_str(), 1);
  qv::LogFailedStatement(nullptr, u"DROP TABLE `a/b`");
  qv::LogFailedStatement(nullptr, u"CREATE USER x IDENTIFIED BY 'topsecret'");
  if (old) {
    ::setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DOCUMENTS_DIR");
  }

  const fs::path folder = fs::path(docs.path()) / "KetterlyErrQuery";
  std::set<std::string> contents;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Counted apart from the set, which would merge two files of equal content.
    ++files;
    EXPECT_EQ(entry.path().extension(), ".txt");
    // Binary mode, so the carriage returns reach the comparison unchanged.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    contents.insert(text.str());
  }
  EXPECT_EQ(files, 2);
  EXPECT_EQ(contents,
            (std::set<std::string>{"DROP TABLE `a/b`\r\n\r\n", "CREATE USER x IDENTIFIED BY '****'\r\n\r\n"}));
}

TEST(MySQLFailedStatementLog, UnwritableFolderIsSilent) {
  qvtest::TempFolder docs;
  // A file where the folder should be: the log cannot be created, and says nothing.
  std::ofstream(docs / "KetterlyErrQuery") << "x";
  const char* old = ::getenv("XDG_DOCUMENTS_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_DOCUMENTS_DIR", docs.path().c_str(), 1);
  EXPECT_NO_THROW(qv::LogFailedStatement(nullptr, u"SELECT 1"));
  if (old) {
    ::setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DOCUMENTS_DIR");
  }
}

}  // namespace
