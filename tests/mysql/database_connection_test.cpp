// The session's checks that need no server: character-set names, not-connected errors, the
// SSL arguments and the refusals that come before anything is sent.
#include "mysql/database_connection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/ssl_info.h"
#include "base/text.h"
#include "core/variant.h"
#include "engine/mysql_exception.h"
#include "mysql/database_connection_info.h"
#include "mysql/recordset_query.h"

namespace {

// Runs f and reduces the outcome to one number: the engine exception's GetErrNumber, or 0 when f
// returns normally. Exceptions of other types pass through and fail the test that called it.
template <class F>
int ErrNumberOf(F&& f) {
  try {
    f();
  } catch (const CQVMySQLException& e) {
    return e.GetErrNumber();
  }
  return 0;
}

// Reaches the protected name mapping.
class ProbeConnection : public CQVMySQLDatabaseConnection {
 public:
  using CQVMySQLDatabaseConnection::GetCharSetNum;
};

// The connection adds two operations after the base's last slot (its Create): the Create of
// MySQL settings, then Execute. Itanium ABI: a pointer to a virtual member holds 1 + the
// byte offset of its slot.
TEST(MySQLConnection, AddedOperationsFollowTheBaseSlots) {
  // Copies the pointer to member as two words and looks at the first. An odd value marks a virtual
  // member: with 8-byte pointers, 41 gives (41 - 1) / 8 = slot 5. An even value is a plain
  // function address and gives -1.
  auto slot = [](auto member) {
    std::intptr_t raw[2];
    std::memcpy(raw, &member, sizeof raw);
    return (raw[0] & 1) ? static_cast<long>((raw[0] - 1) / sizeof(void*)) : -1L;
  };
  // Create is overloaded, so the cast has to name the parameter type; without it the address would
  // be ambiguous.
  const long baseCreate =
      slot(static_cast<void (CQVDatabaseConnection::*)(CQVDatabaseConnectionInfo*)>(&CQVDatabaseConnection::Create));
  // Stops the test if the base's Create is not virtual: slot would give -1, and the comparisons
  // below would then count from a meaningless start.
  ASSERT_GT(baseCreate, 0);
  EXPECT_EQ(slot(static_cast<void (CQVMySQLDatabaseConnection::*)(CQVMySQLDatabaseConnectionInfo*)>(
                &CQVMySQLDatabaseConnection::Create)),
            baseCreate + 1);
  // A virtual function added to the base after its Create, or to this class before Execute, moves
  // this number. New ones have to go after Execute to leave the slots as they are.
  EXPECT_EQ(slot(&CQVMySQLDatabaseConnection::Execute), baseCreate + 2);
}

// The lookup ignores letter case and folds utf8mb3 and utf8mb4 into the utf8 code. Names it
// doesn't know, such as big5 or utf16, become latin1, so a latin1 result does not prove that the
// name was recognised. Nothing is trimmed: "utf8 " with its trailing space counts as unknown.
TEST(MySQLConnection, CharSetNamesMapToCodes) {
  struct Case {
    const char16_t* name;
    int code;
  } cases[] = {
      {u"utf8", CharSetUTF8},       {u"UTF8", CharSetUTF8},         {u"utf8mb4", CharSetUTF8},
      {u"UTF8MB3", CharSetUTF8},    {u"latin1", CharSetLATIN1},     {u"latin2", CharSetLATIN2},
      {u"latin5", CharSetLATIN5},   {u"latin7", CharSetLATIN7},     {u"armscii8", CharSetARMSCII8},
      {u"ascii", CharSetASCII},     {u"cp1250", CharSetCP1250},     {u"Cp1251", CharSetCP1251},
      {u"cp1256", CharSetCP1256},   {u"cp1257", CharSetCP1257},     {u"cp850", CharSetCP850},
      {u"cp852", CharSetCP852},     {u"cp866", CharSetCP866},       {u"dec8", CharSetDEC8},
      {u"geostd8", CharSetGEOSTD8}, {u"greek", CharSetGREEK},       {u"hebrew", CharSetHEBREW},
      {u"hp8", CharSetHP8},         {u"keybcs2", CharSetKEYBCS2},   {u"koi8r", CharSetKOI8R},
      {u"KOI8R", CharSetKOI8R},     {u"kOi8R", CharSetKOI8R},       {u"koi8u", CharSetKOI8U},
      {u"macce", CharSetMACCE},     {u"macroman", CharSetMACROMAN}, {u"swe7", CharSetSWE7},
      {u"tis620", CharSetTIS620},   {u"big5", CharSetLATIN1},       {u"utf16", CharSetLATIN1},
      {u"utf8 ", CharSetLATIN1},
  };
  ProbeConnection connection;
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::Utf16ToUtf8(c.name));
    EXPECT_EQ(qv::MySQLCharSetCode(c.name), c.code);
    EXPECT_EQ(connection.GetCharSetNum(c.name), c.code);
  }
  // The member refuses an empty name with -100 instead of giving it the latin1 fallback of unknown
  // names.
  EXPECT_EQ(ErrNumberOf([&] { connection.GetCharSetNum(u""); }), -100);
}

// The check looks at the characters, not at a list of known sets: X_9 passes although the mapping
// above has no such name. Letters, digits and underscores get through, while a space, quote,
// semicolon, hyphen, backslash, line break or accented letter is refused with 2. The last five
// names are spelled with permitted characters but are refused all the same; in those multi-byte
// sets the second byte of a character can equal an ASCII backslash.
TEST(MySQLConnection, CharSetNameCheck) {
  for (const char16_t* good : {u"utf8", u"utf8mb4", u"latin1", u"cp1251", u"koi8r", u"X_9"})
    EXPECT_EQ(ErrNumberOf([&] { qv::CheckMySQLCharSetName(good); }), 0) << qv::Utf16ToUtf8(good);
  for (const char16_t* bad : {u"", u"utf8 ", u" utf8", u"utf 8", u"utf8'", u"utf8\"", u"utf8;", u"utf8`", u"utf-8",
                              u"utf8\\", u"latin1\n", u"\u00e9", u"big5", u"GBK", u"sjis", u"cp932", u"gb18030"})
    EXPECT_EQ(ErrNumberOf([&] { qv::CheckMySQLCharSetName(bad); }), 2) << qv::Utf16ToUtf8(bad);
}

TEST(MySQLConnection, NotConnected) {
  CQVMySQLDatabaseConnection connection;
  EXPECT_EQ(connection.GetMySQL(), nullptr);
  EXPECT_EQ(connection.GetDatabaseConnectionInfo(), nullptr);
  EXPECT_EQ(connection.GetCharSet(), CharSetLATIN1);
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ(connection.GetVersion(), (CQVMySQLVersion{0, 0, 0}));
  EXPECT_EQ(connection.GetConnectionString(), u"");
  EXPECT_EQ(connection.GetSpecialSymbols(), u"|'\"\\:/*<>.");
  // The emptiness check comes before the connection check.
  EXPECT_EQ(ErrNumberOf([&] { connection.Execute(u""); }), 7);
  EXPECT_EQ(ErrNumberOf([&] { connection.ExecuteStoreResult(u""); }), 7);
  EXPECT_EQ(ErrNumberOf([&] { connection.ExecuteParametric(u""); }), 7);
  // The text is not empty now, so the same three calls get past the first check and report the
  // missing connection, 8 instead of 7.
  EXPECT_EQ(ErrNumberOf([&] { connection.Execute(u"SELECT 1"); }), 8);
  EXPECT_EQ(ErrNumberOf([&] { connection.ExecuteStoreResult(u"SELECT 1"); }), 8);
  EXPECT_EQ(ErrNumberOf([&] { connection.ExecuteParametric(u"SELECT 1"); }), 8);
  EXPECT_EQ(ErrNumberOf([&] { connection.NewDB(u"x"); }), 8);
  EXPECT_EQ(ErrNumberOf([&] { connection.DeleteDB(u"x", 0); }), 8);
  EXPECT_EQ(ErrNumberOf([&] { connection.SelectDB(u"x"); }), 8);
  EXPECT_EQ(ErrNumberOf([&] { connection.ExistDB(u"x"); }), 8);
  // Unlike the four database operations above, this one answers null without a connection and does
  // not throw.
  EXPECT_EQ(connection.GetListDatabaseInfo(), nullptr);

  // A query that was never opened counts -1 records, not 0, and already stands at its end, so a
  // loop that runs until GetEOF does not start. Moving reports 0, while reading a field throws.
  CQVMySQLRecordsetQuery query;
  EXPECT_EQ(query.GetRecordCount(), -1);
  EXPECT_EQ(query.GetFieldCount(), 0);
  EXPECT_EQ(query.GetEOF(), 1);
  EXPECT_EQ(query.MoveNext(), 0);
  EXPECT_EQ(query.MoveOffset(1), 0);
  EXPECT_EQ(ErrNumberOf([&] { query.GetFieldValue(0); }), 7);
  EXPECT_EQ(ErrNumberOf([&] { query.Create(&connection, u"SELECT 1", 0); }), 8);
}

// Settings that are refused leave no client handle behind: nothing reached a server.
TEST(MySQLConnection, RefusedBeforeAnythingIsSent) {
  struct Case {
    const char16_t* charSet;
    int number;
  } cases[] = {
      {u"", -100}, {u"utf8 latin1", 2}, {u"utf8'", 2}, {u"utf8; SET GLOBAL x=1", 2}, {u"gbk", 2},
  };
  // Create reports the empty name as -100, like GetCharSetNum, although CheckMySQLCharSetName
  // gives 2 for it. The other names carry a space, a quote or a semicolon, or name a refused set,
  // and end in 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::Utf16ToUtf8(c.charSet));
    CQVMySQLDatabaseConnectionInfo settings;
    settings.SetHostName(u"192.0.2.1");  // never reached
    settings.SetCharSet(c.charSet);
    // A new connection for each case, so the null checks below can't be met or spoiled by what an
    // earlier case left.
    CQVMySQLDatabaseConnection connection;
    EXPECT_EQ(ErrNumberOf([&] { connection.Create(&settings); }), c.number);
    EXPECT_EQ(connection.GetMySQL(), nullptr);
    EXPECT_EQ(connection.GetDatabaseConnectionInfo(), nullptr);
  }
}

// The casts choose between the two Create overloads, since a bare nullptr would fit both. Either
// way a null description gives 7.
TEST(MySQLConnection, CreateTakesOnlyMySQLSettings) {
  CQVMySQLDatabaseConnection connection;
  EXPECT_EQ(ErrNumberOf([&] { connection.Create(static_cast<CQVDatabaseConnectionInfo*>(nullptr)); }), 7);
  EXPECT_EQ(ErrNumberOf([&] { connection.Create(static_cast<CQVMySQLDatabaseConnectionInfo*>(nullptr)); }), 7);
}

// The tunnel library of this build cannot open tunnels: its failure comes back as -6 with the
// tunnel's own text and number, before the client library is asked for anything.
TEST(MySQLConnection, TunnelFailureBecomesEngineException) {
  CQVMySQLDatabaseConnectionInfo settings;
  settings.SetUseSSH(1);
  // Tunnel settings without an SSH server: the tunnel refuses them before any network use.
  settings.GetSSHInfo().SetSSHHost(u"");
  CQVMySQLDatabaseConnection connection;
  // Caught by hand because ErrNumberOf keeps only the number, and here the tunnel's own code and
  // text have to survive the change of exception type as well.
  try {
    connection.Create(&settings);
    FAIL() << "Create with an SSH tunnel succeeded";
  } catch (const CQVMySQLException& e) {
    EXPECT_EQ(e.GetErrNumber(), -6);
    EXPECT_EQ(e.GetErrCode(), SSHErrBadSettings);
    EXPECT_EQ(e.GetErrString(), u"The SSH tunnel settings name no SSH server");
  }
  EXPECT_EQ(connection.GetMySQL(), nullptr);
}

TEST(MySQLConnection, SslArguments) {
  CQVSSLInfo ssl;
  // Nothing set: all five arguments of mysql_ssl_set are null.
  qv::MySQLSslArguments args = qv::GetMySQLSslArguments(ssl);
  EXPECT_FALSE(args.key);
  EXPECT_FALSE(args.cert);
  EXPECT_FALSE(args.ca);
  EXPECT_FALSE(args.caPath);
  EXPECT_FALSE(args.cipher);
  // mysql_ssl_set has no parameter for the revocation list, so this field stands apart from the
  // five above.
  EXPECT_FALSE(args.crl);

  // The accented letter makes the encoding visible: U+00E9 is the two bytes C3 A9 in UTF-8 but the
  // single byte E9 in latin1.
  ssl.SetClientKey(u"/k\u00e9y.pem");
  ssl.SetClientCertificate(u"/cert.pem");
  ssl.SetCACertificate(u"/ca.pem");
  ssl.SetCipher(u"AES256-SHA");
  ssl.SetCertificateRevocationList(u"/crl.pem");
  args = qv::GetMySQLSslArguments(ssl);
  // The client key and certificate go only with use-authentication on.
  EXPECT_FALSE(args.key);
  EXPECT_FALSE(args.cert);
  EXPECT_EQ(args.ca, "/ca.pem");
  EXPECT_EQ(args.cipher, "AES256-SHA");
  EXPECT_EQ(args.crl, "/crl.pem");
  EXPECT_FALSE(args.caPath);

  // Only the switch changes here. The key and certificate set earlier were kept while it was off,
  // so they appear without being set again.
  ssl.SetUseAuthentication(1);
  args = qv::GetMySQLSslArguments(ssl);
  EXPECT_EQ(args.key, "/k\xc3\xa9y.pem");  // paths go as UTF-8, whatever the session uses
  EXPECT_EQ(args.cert, "/cert.pem");
}

// Each row goes through two steps: the field's type, flags and character set give a type name, and
// that name alone gives the data kind. Types for which the first step has no name give an empty
// one, which the second step treats as a string.
TEST(MySQLRecordsetQuery, TypeNames) {
  struct Case {
    enum_field_types type;
    unsigned flags;
    const char16_t* name;
    int kind;
  } cases[] = {
      {MYSQL_TYPE_DECIMAL, 0, u"DECIMAL", DataTypeNumber},
      {MYSQL_TYPE_TINY, 0, u"TINYINT", DataTypeNumber},
      {MYSQL_TYPE_SHORT, 0, u"SMALLINT", DataTypeNumber},
      {MYSQL_TYPE_LONG, 0, u"INT", DataTypeNumber},
      {MYSQL_TYPE_FLOAT, 0, u"FLOAT", DataTypeNumber},
      {MYSQL_TYPE_DOUBLE, 0, u"DOUBLE", DataTypeNumber},
      {MYSQL_TYPE_NULL, 0, u"TINYINT", DataTypeNumber},
      {MYSQL_TYPE_TIMESTAMP, 0, u"TIMESTAMP", DataTypeDateTime},
      {MYSQL_TYPE_LONGLONG, 0, u"BIGINT", DataTypeNumber},
      {MYSQL_TYPE_INT24, 0, u"MEDIUMINT", DataTypeNumber},
      {MYSQL_TYPE_DATE, 0, u"DATE", DataTypeDateTime},
      {MYSQL_TYPE_TIME, 0, u"TIME", DataTypeDateTime},
      {MYSQL_TYPE_DATETIME, 0, u"DATETIME", DataTypeDateTime},
      {MYSQL_TYPE_YEAR, 0, u"YEAR", DataTypeNumber},
      {MYSQL_TYPE_NEWDATE, 0, u"DATETIME", DataTypeDateTime},
      {MYSQL_TYPE_ENUM, 0, u"ENUM", DataTypeString},
      {MYSQL_TYPE_SET, 0, u"SET", DataTypeString},
      {MYSQL_TYPE_TINY_BLOB, BINARY_FLAG, u"TINYBLOB", DataTypeBinary},
      {MYSQL_TYPE_TINY_BLOB, 0, u"TINYTEXT", DataTypeString},
      {MYSQL_TYPE_MEDIUM_BLOB, BINARY_FLAG, u"MEDIUMBLOB", DataTypeBinary},
      {MYSQL_TYPE_MEDIUM_BLOB, 0, u"MEDIUMTEXT", DataTypeString},
      {MYSQL_TYPE_LONG_BLOB, BINARY_FLAG, u"LONGBLOB", DataTypeBinary},
      {MYSQL_TYPE_LONG_BLOB, 0, u"LONGTEXT", DataTypeString},
      {MYSQL_TYPE_BLOB, BINARY_FLAG | BLOB_FLAG, u"BLOB", DataTypeBinary},
      {MYSQL_TYPE_BLOB, BLOB_FLAG, u"TEXT", DataTypeString},
      {MYSQL_TYPE_VAR_STRING, 0, u"VARCHAR", DataTypeString},
      {MYSQL_TYPE_STRING, BINARY_FLAG, u"CHAR", DataTypeString},
      {MYSQL_TYPE_NEWDECIMAL, 0, u"", DataTypeString},
      {MYSQL_TYPE_BIT, 0, u"", DataTypeString},
      {MYSQL_TYPE_GEOMETRY, BINARY_FLAG | BLOB_FLAG, u"", DataTypeString},
      {MYSQL_TYPE_VARCHAR, 0, u"", DataTypeString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // The braces zero the rest of the structure, so a result can depend only on the three members
    // set below.
    MYSQL_FIELD field{};
    field.type = c.type;
    field.flags = c.flags;
    // Rows with the binary flag get a different character set number because the flag alone does
    // not separate bytes from text, as the binText case after the loop shows.
    field.charsetnr = (c.flags & BINARY_FLAG) ? 63 : 45;
    EXPECT_EQ(CQVMySQLRecordsetQuery::GetSQLType(&field), c.name);
    EXPECT_EQ(qv::MySQLTypeNameDataType(CQVMySQLRecordsetQuery::GetSQLType(&field)), c.kind);
    // IsBinary and IsBlob return the masked flag bit itself, 128 or 16, and not 1. Callers should
    // test for nonzero.
    EXPECT_EQ(CQVMySQLRecordsetQuery::IsBinary(&field), c.flags & 128u);
    EXPECT_EQ(CQVMySQLRecordsetQuery::IsBlob(&field), c.flags & 16u);
  }
  // A text column of a binary collation carries the binary flag but a text character set.
  MYSQL_FIELD binText{};
  // Same type and flags as the BLOB row of the table, with 45 in place of 63 as the character set.
  // That one difference turns BLOB into TEXT, while IsBinary still reports the raw flag.
  binText.type = MYSQL_TYPE_BLOB;
  binText.flags = BLOB_FLAG | BINARY_FLAG;
  binText.charsetnr = 45;
  EXPECT_EQ(CQVMySQLRecordsetQuery::GetSQLType(&binText), u"TEXT");
  EXPECT_FALSE(CQVMySQLRecordsetQuery::HoldsBytes(&binText));
  EXPECT_EQ(CQVMySQLRecordsetQuery::IsBinary(&binText), 128u);

  // Names the type mapping knows beyond what a result reports.
  EXPECT_EQ(qv::MySQLTypeNameDataType(u"bool"), DataTypeBoolean);
  // As a name BIT is a number, although a result field of type MYSQL_TYPE_BIT has no name in the
  // table above and so ends as a string.
  EXPECT_EQ(qv::MySQLTypeNameDataType(u"BIT"), DataTypeNumber);
  EXPECT_EQ(qv::MySQLTypeNameDataType(u"VARBINARY"), DataTypeBinary);
  // Only the short form bool is known as a boolean; BOOLEAN falls to the string default.
  EXPECT_EQ(qv::MySQLTypeNameDataType(u"BOOLEAN"), DataTypeString);
}

}  // namespace
