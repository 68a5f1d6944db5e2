// The URL parser: every part, passwords with every special character (as they are and
// percent-encoded), IPv6 hosts, the parameters, and each error, whose text never holds the
// password.
#include "tools/qvconvert/database_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/qvconvert/tool_error.h"

namespace {

// Feeds tables of URL texts to DatabaseUrl::Parse and compares the getters of those that parse,
// and the exact message and exit code of those that do not. FailureOf turns a thrown ToolError
// into a plain Failure value, so the error cases can be a table too. The tests share no state and
// need no database or network, since they work on strings alone. Passwords are also searched for
// in what Display, WithoutPassword and the error messages give back.
struct Failure {
  std::string message;
  int exitCode = -1;
};

// A text that parses gives {"parsed", 0}, so a row that expects an error then fails on both
// message and code. Exceptions of other types pass through to the test framework.
Failure FailureOf(const std::string& text) {
  try {
    DatabaseUrl::Parse(text);
  } catch (const ToolError& e) {
    return {e.what(), e.GetExitCode()};
  }
  return {"parsed", 0};
}

TEST(DatabaseUrl, PartsOfAMySQLUrl) {
  struct Case {
    std::string text, user, password, host;
    int port;
    std::string database;
    // Kept apart from the password because an empty one still counts as given: "me:@db1" and
    // "me@db1" both yield "", but only the first has a password.
    bool hasPassword;
  };
  // A missing port becomes 3306 and a missing host localhost; an IPv6 host loses its brackets, and
  // %25 in its zone becomes a single %. In the last row %25%20%00x decodes to a percent sign, a
  // space, a NUL byte and x. The expected value is joined from std::string pieces, because one
  // literal converted from a char pointer would end at the NUL.
  const std::vector<Case> cases = {
      {"mysql://me@db1/shop", "me", "", "db1", 3306, "shop", false},
      {"mysql://me:pw@db1:3307/shop", "me", "pw", "db1", 3307, "shop", true},
      {"mysql://me:@db1/shop", "me", "", "db1", 3306, "shop", true},
      {"mysql://me@[::1]:3308/shop", "me", "", "::1", 3308, "shop", false},
      {"mysql://me@[fe80::1%25eth0]/shop", "me", "", "fe80::1%eth0", 3306, "shop", false},
      {"mysql://me@127.0.0.1/shop", "me", "", "127.0.0.1", 3306, "shop", false},
      {"mysql://db1/shop", "", "", "db1", 3306, "shop", false},
      {"mysql:///shop", "", "", "localhost", 3306, "shop", false},
      {"mysql://me@/shop", "me", "", "localhost", 3306, "shop", false},
      {"mysql://m%40e:p%3Aw@h/s%2Fhop", "m@e", "p:w", "h", 3306, "s/hop", true},
      // A password with the URL's own delimiters, unencoded: taken whole.
      {"mysql://me:a@b/c?d:e#f@db1:3306/shop?charset=latin1", "me", "a@b/c?d:e#f", "db1", 3306, "shop", true},
      {"mysql://me:p/w@h/db", "me", "p/w", "h", 3306, "db", true},
      {"mysql://me:!$&'()*+,;=~%25%20%00x@h/db", "me", std::string("!$&'()*+,;=~% ") + '\0' + "x", "h", 3306, "db",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DatabaseUrl url = DatabaseUrl::Parse(c.text);
    EXPECT_TRUE(url.IsMySQL());
    EXPECT_EQ(url.GetUser(), c.user);
    EXPECT_EQ(url.GetPassword(), c.password);
    EXPECT_EQ(url.HasPassword(), c.hasPassword);
    EXPECT_EQ(url.PasswordInUrl(), c.hasPassword);
    EXPECT_EQ(url.GetHost(), c.host);
    EXPECT_EQ(url.GetPort(), c.port);
    EXPECT_EQ(url.GetDatabase(), c.database);
    // find("") returns 0, never npos, so rows with an empty password would fail these checks. For
    // the same reason a new row needs a password that does not also occur in its user, host or
    // database name.
    if (!c.password.empty()) {
      EXPECT_EQ(url.Display().find(c.password), std::string::npos) << url.Display();
      EXPECT_EQ(DatabaseUrl::WithoutPassword(c.text).find(c.password), std::string::npos);
    }
  }
  // Display puts back the brackets that GetHost drops; without them the port could not be told
  // from the address.
  EXPECT_EQ(DatabaseUrl::Parse("mysql://me:pw@[::1]:3308/shop").Display(), "mysql://me@[::1]:3308/shop");
  // One slash or three after the scheme name the same absolute path.
  EXPECT_EQ(DatabaseUrl::Parse("sqlite:/a/b.sqlite").GetPath(), "/a/b.sqlite");
  EXPECT_EQ(DatabaseUrl::Parse("sqlite:///a/b.sqlite").GetPath(), "/a/b.sqlite");
}

TEST(DatabaseUrl, Parameters) {
  const DatabaseUrl url = DatabaseUrl::Parse(
      "mysql://me@db/shop?charset=latin1&socket=%2Frun%2Fm.sock&ssl-mode=verify_identity&ssl-ca=/c&ssl-cert=/e"
      "&ssl-key=/k&compress=1&ssh=tun%40nel@jump.example:2222&ssh-key=/id&ssh-known-hosts=/kh&ssh-password-file=/p");
  EXPECT_EQ(url.GetCharSet(), "latin1");
  EXPECT_EQ(url.GetSocket(), "/run/m.sock");
  // The mode is given in lower case and comes back in upper case.
  EXPECT_EQ(url.GetSslMode(), "VERIFY_IDENTITY");
  EXPECT_EQ(url.GetSslCa(), "/c");
  EXPECT_EQ(url.GetSslCert(), "/e");
  EXPECT_EQ(url.GetSslKey(), "/k");
  EXPECT_TRUE(url.GetCompress());
  EXPECT_TRUE(url.UsesSsh());
  // The user is split off at the literal @ and decoded to "tun@nel"; the encoded %40 does not
  // count as a separator.
  EXPECT_EQ(url.GetSshUser(), "tun@nel");
  EXPECT_EQ(url.GetSshHost(), "jump.example");
  EXPECT_EQ(url.GetSshPort(), 2222);
  EXPECT_EQ(url.GetSshKey(), "/id");
  EXPECT_EQ(url.GetSshKnownHosts(), "/kh");
  EXPECT_EQ(url.GetSshPasswordFile(), "/p");
  // An ssh parameter holds an '@' of its own, and the URL's user part still ends before the host.
  const DatabaseUrl tunnelled = DatabaseUrl::Parse("mysql://me:s@cret@db/shop?ssh=tun@jump&ssh-key=/home/k");
  // Splitting at the last @ of the whole text would make "jump" the host, and splitting at the
  // first would cut the password to "s".
  EXPECT_EQ(tunnelled.GetPassword(), "s@cret");
  EXPECT_EQ(tunnelled.GetHost(), "db");
  EXPECT_EQ(tunnelled.GetSshHost(), "jump");
  // Without a port in the ssh parameter, 22 is used.
  EXPECT_EQ(tunnelled.GetSshPort(), 22);
  EXPECT_FALSE(DatabaseUrl::Parse("mysql://me@db/shop").UsesSsh());
}

TEST(DatabaseUrl, EveryErrorAndNoPasswordInIt) {
  struct Case {
    std::string text;
    std::string message;
    // In this table 2 goes with texts that have no scheme at all, and 1 with those that have one
    // but are wrong in some part.
    int exitCode;
  };
  // Messages are compared whole, so a change of wording in the parser has to be made here too. The
  // same bad host reads differently with and without a user part: "u@ho st" is reported as bad
  // "after its @", "ho st" without those words. Ports 0 and 99999 lie on either side of the range
  // 1-65535, and the ssh port "x" gets the same message as a bad database port.
  const std::vector<Case> cases = {
      {"sqlite:", "sqlite: URL without a file path", 1},
      {"/some/file.sqlite",
       "not a database URL (expected sqlite:PATH, mysql://[USER@]HOST/DB or postgresql://USER@HOST/DB): /some/file.sqlite",
       2},
      {"", "not a database URL (expected sqlite:PATH, mysql://[USER@]HOST/DB or postgresql://USER@HOST/DB): ", 2},
      {"pg://a@b/c", "unknown URL scheme \"pg\" (expected sqlite:, mysql:// or postgresql://)", 1},
      {"mysql://u:Sekr3t@h", "mysql:// URL without a database name (mysql://USER@HOST/DB)", 1},
      {"mysql://u:Sekr3t@h/", "mysql:// URL without a database name (mysql://USER@HOST/DB)", 1},
      {"mysql://u:Sekr3t@h/a/b", "mysql:// URL without a database name (mysql://USER@HOST/DB)", 1},
      {"mysql://:Sekr3t@h/db", "mysql:// URL with an empty user name before its @", 1},
      {"mysql://u:Sek%zzr3t@h/db", "bad percent-encoding in the password of a mysql:// URL", 1},
      {"mysql://u%@h/db", "bad percent-encoding in the user name of a mysql:// URL", 1},
      {"mysql://u@h/d%2", "bad percent-encoding in the database name of a mysql:// URL", 1},
      {"mysql://u@h/d?ssl-ca=%g", "bad percent-encoding in the parameters of a mysql:// URL", 1},
      {"mysql://u:Sekr3t@[::1/db", "mysql:// URL with a bad host name after its @ (a name, an IPv4 address or [IPv6])",
       1},
      {"mysql://[::1/db", "mysql:// URL with an unclosed [ in its host", 1},
      {"mysql://u@[::1]x/db", "mysql:// URL with a bad host name after its @ (a name, an IPv4 address or [IPv6])", 1},
      {"mysql://[::1]x/db", "mysql:// URL with text after the host's ]", 1},
      {"mysql://u@[zz]/db", "mysql:// URL with a bad IPv6 address as its host", 1},
      {"mysql://u@h:/db", "mysql:// URL with an empty port after its host", 1},
      {"mysql://u@h:99999/db", "mysql:// URL with a bad port \"99999\" (1-65535)", 1},
      {"mysql://u@h:0/db", "mysql:// URL with a bad port \"0\" (1-65535)", 1},
      {"mysql://u:Sekr3t@ho st/db", "mysql:// URL with a bad host name after its @ (a name, an IPv4 address or [IPv6])",
       1},
      {"mysql://ho st/db", "mysql:// URL with a bad host name (a name, an IPv4 address or [IPv6])", 1},
      {"mysql://u@h/db?charset", "mysql:// URL parameter \"charset\" without a value", 1},
      {"mysql://u@h/db?nope=1",
       "unknown mysql:// URL parameter \"nope\" (charset, socket, ssl-mode, ssl-ca, ssl-cert, ssl-key, compress, ssh, "
       "ssh-key, ssh-known-hosts, ssh-password-file)",
       1},
      {"mysql://u@h/db?ssl-mode=maybe",
       "mysql:// URL parameter ssl-mode takes DISABLED, PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY", 1},
      {"mysql://u@h/db?compress=yes", "mysql:// URL parameter compress takes 0 or 1", 1},
      {"mysql://u@h/db?ssh=jump", "mysql:// URL parameter ssh takes USER@HOST[:PORT]", 1},
      {"mysql://u@h/db?ssh=me@", "mysql:// URL parameter ssh takes USER@HOST[:PORT]", 1},
      {"mysql://u@h/db?ssh=me@j:x", "mysql:// URL with a bad port \"x\" (1-65535)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Failure failure = FailureOf(c.text);
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.exitCode, c.exitCode);
    // Still fails if a row's expected message were itself written with the password in it.
    EXPECT_EQ(failure.message.find("Sekr3t"), std::string::npos);
  }
  // A mistyped URL that is echoed shows no password.
  const Failure echoed = FailureOf("./u:Sekr3t@host/db");
  // Without a scheme this gets exit code 2, whose message repeats the given text, so the password
  // has to be taken out before the text is echoed.
  EXPECT_EQ(echoed.exitCode, 2);
  EXPECT_EQ(echoed.message.find("Sekr3t"), std::string::npos) << echoed.message;
}

TEST(DatabaseUrl, PasswordsFoundInTextsForHidingAndEchoing) {
  std::string text = "mysql://me:p@ss/w@db/shop?ssh=t@j";
  size_t begin = 0, end = 0;
  ASSERT_TRUE(DatabaseUrl::FindPassword(text, begin, end));
  EXPECT_EQ(text.substr(begin, end - begin), "p@ss/w");
  EXPECT_FALSE(DatabaseUrl::FindPassword("mysql://me@db/shop", begin, end));
  // A SQLite path may hold a colon and an @ that look like a user part, yet nothing in it is a
  // password.
  EXPECT_FALSE(DatabaseUrl::FindPassword("sqlite:a:b@c/d", begin, end));
  // Works on running text with several URLs in it, replacing each password with *** and keeping
  // the user names.
  EXPECT_EQ(DatabaseUrl::WithoutPassword("argument mysql://a:Sekr3t@h/d was not expected, nor mysql://b:x@h/e"),
            "argument mysql://a:***@h/d was not expected, nor mysql://b:***@h/e");
}

}  // namespace
