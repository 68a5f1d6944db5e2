// qvconvert with a PostgreSQL source, as a user runs it: the built binary reads the
// PostgreSQL test server and writes the MariaDB test server or a script that the mariadb client
// loads. Values are compared through both clients, psql and mariadb, value by value.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_server.h"

namespace {

// The test binary finds qvconvert beside itself: /proc/self/exe is this program's path, and the
// last component is exchanged, so /b/bin/some_test gives /b/bin/qvconvert. Both binaries must
// therefore be built into one folder, whatever the working directory is.
std::string Binary() {
  char path[4096];
  // readlink adds no terminating zero, so the string below is built from the returned length. A
  // failed call returns -1, which is turned into an empty path.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self(path, n > 0 ? static_cast<size_t>(n) : 0);
  return self.substr(0, self.find_last_of('/')) + "/qvconvert";
}

// The folder of this run's scripts and outputs (some of them megabytes), removed at exit.
std::string TempDir() {
  // A function-local static: the folder is made on the first call, once, even when two threads ask
  // together, as the writer thread and the main thread of CopyUnderWriter may.
  static std::string dir = [] {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qvconvert-pg-test-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  // Registered once the name is made, so that it runs before the name is destroyed.
  static const bool removed = [] {
    // atexit takes a plain function pointer, so the lambda may capture nothing; it reaches `dir`
    // because that is a static.
    std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
    return true;
  }();
  (void)removed;
  return dir;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error, so
// callers look at the exit code first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What one shell command left behind. exitCode is -1 when the shell itself did not exit normally,
// for example when a signal ended it.
struct RunResult {
  int exitCode;
  std::string out;
  std::string err;
};

// Runs one command line through sh and keeps both output streams. The redirections are appended to
// the text, so in a pipeline such as "printf ... | psql" they catch the output of the last
// command, and the exit code is that command's too.
RunResult Shell(const std::string& command) {
  // Each run gets files of its own. The counter is atomic because CopyUnderWriter calls Shell from
  // two threads at once; a shared number would mix their outputs.
  static std::atomic<int> counter{0};
  const std::string base = TempDir() + "/run" + std::to_string(counter++);
  const int status = std::system((command + " >" + base + ".out 2>" + base + ".err").c_str());
  // system() returns a wait status and not an exit code, so it must be taken apart before a test
  // can compare it with 0 or 1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(base + ".out"), ReadFile(base + ".err")};
}

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, which is written by closing the quotes, adding an escaped quote and opening them again:
// it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The passwords reach the tools through the environment only.
std::string PgEnv() { return "PGPASSWORD=" + Quote(qvtest::Postgres().password) + " "; }
// Read by `qvconvert copy` for its target. Like PgEnv it ends in a space, so that it can stand in
// front of a command as an assignment that holds for that command alone.
std::string MyEnv() { return "QV_TARGET_PASSWORD=" + Quote(qvtest::Server().password) + " "; }

// The start of a psql command; callers append -c or -f, or pipe SQL into it. -X keeps a user's
// psqlrc from changing the output, -At prints bare rows without header or alignment, and
// ON_ERROR_STOP turns a failing statement in a script into a nonzero exit code, where psql would
// otherwise carry on and return 0.
std::string Psql(const std::string& database) {
  const auto& p = qvtest::Postgres();
  return PgEnv() + "psql -X -q -At -v ON_ERROR_STOP=1 -h " + p.host + " -p " + std::to_string(p.port) + " -U " + p.user +
         " -d " + database;
}

// The start of a mariadb command that reads SQL from standard input. -N and -B print bare rows
// with tabs between columns, and -r stops the client from escaping newlines and backslashes, so
// that SHOW CREATE TABLE can be searched as the server wrote it. --no-defaults keeps option files
// out and has to be the first option.
std::string Mariadb(const std::string& database) {
  const auto& s = qvtest::Server();
  return "MYSQL_PWD=" + Quote(s.password) + " mariadb --no-defaults --default-character-set=utf8mb4 -N -B -r -h " +
         s.host + " -P " + std::to_string(s.port) + " -u " + s.user + " " + database;
}

// The URL carries no password; that comes from PgEnv or a password file. With a query such as
// "?schema=sales" the caller must pass the result through Quote, since ? is a pattern character
// for the shell.
std::string SourceUrl(const std::string& database, const std::string& query = "") {
  const auto& p = qvtest::Postgres();
  return "postgresql://" + p.user + "@" + p.host + ":" + std::to_string(p.port) + "/" + database + query;
}

// The password is left out here as well and has to come from MyEnv on the same command line.
std::string TargetUrl(const std::string& database) {
  const auto& s = qvtest::Server();
  return "mysql://" + s.user + "@" + s.host + ":" + std::to_string(s.port) + "/" + database;
}

// Turns pairs of hex digits back into bytes, so c3bc becomes the two bytes of ü. Upper and lower
// case both work, which matters because PostgreSQL's encode writes lower case and MySQL's HEX
// upper case.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Empty parts between two separators are kept, but nothing is added after a trailing one: "a||"
// gives "a" and "". A row whose last value is an empty string would thus come out one value short,
// so a list of column checks should end in a column that is never empty, as handle, status and qty
// are.
std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::stringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  return parts;
}

// A PostgreSQL database of its own for one test, dropped at the end.
class PgDatabase {
 public:
  // The process id and the counter keep names apart between test processes and between tests of
  // one process. The name is lower case letters, digits and underscores, so it can stand unquoted
  // in SQL and in shell commands.
  PgDatabase() {
    static std::atomic<int> counter{0};
    name_ = "qvpg_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    // CREATE DATABASE has to be sent from a connection to some other database, here the one the
    // test settings name, and cannot run inside a transaction block, so it goes alone in its own
    // -c.
    const RunResult made = Shell(Psql(qvtest::Postgres().database) + " -c " + Quote("CREATE DATABASE " + name_));
    // EXPECT and not ASSERT: the ASSERT macros return from the function, which a constructor does
    // not allow. If the creation failed, the first Run fails as well and stops the test there.
    EXPECT_EQ(made.exitCode, 0) << made.err;
  }
  // FORCE ends sessions that are still connected to the database; without it one leftover
  // connection would make the drop fail.
  ~PgDatabase() { Shell(Psql(qvtest::Postgres().database) + " -c " + Quote("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)")); }
  const std::string& name() const { return name_; }
  // Runs a script of any size by way of a file, which spares it the shell's quoting and the limit
  // on argument length. Each call rewrites the same file, so two calls on one object must not
  // overlap.
  RunResult Run(const std::string& sql) const {
    const std::string file = TempDir() + "/" + name_ + ".sql";
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before psql opens it.
    std::ofstream(file) << sql;
    return Shell(Psql(name_) + " -f " + file);
  }

 private:
  std::string name_;
};

// The schema and rows of the fixture: every type the conversion maps, every object it copies
// or names in a warning, NULLs, non-ASCII text, emoji, a large bytea and a large text.
constexpr char kFixture[] = R"SQL(
CREATE TYPE mood AS ENUM ('sad', 'ok', 'it''s \ happy');
CREATE DOMAIN positive_int AS integer CHECK (VALUE > 0);
CREATE DOMAIN digits AS varchar(10) CHECK (VALUE ~ '^[0-9]+$');
CREATE TYPE pair AS (x integer, label text);
CREATE TABLE customers (
  id serial PRIMARY KEY,
  name text NOT NULL,
  email varchar(100) UNIQUE,
  code char(4),
  balance numeric(10,2) DEFAULT 0 CHECK (balance > -1000),
  big numeric,
  ratio real,
  score double precision DEFAULT 0.5,
  active boolean NOT NULL DEFAULT true,
  born date,
  wakes time,
  wakes_tz time with time zone,
  seen timestamp(3) DEFAULT now(),
  seen_tz timestamptz,
  wait interval,
  token uuid,
  doc json,
  docb jsonb,
  feeling mood DEFAULT 'ok',
  amount positive_int,
  zip digits,
  tags text[],
  grid integer[][],
  spot pair,
  ip inet,
  net cidr,
  mac macaddr,
  photo bytea,
  small smallint,
  huge bigint,
  note text,
  handle varchar(1000) UNIQUE
);
COMMENT ON TABLE customers IS 'People who buy: ''quoted'' \ backslash';
COMMENT ON COLUMN customers.name IS 'Full name, ünïcødé 😀';
CREATE INDEX customers_name ON customers (name);
CREATE INDEX customers_lower ON customers (lower(name));
CREATE INDEX customers_born ON customers (born) WHERE active;
CREATE TABLE orders (
  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  customer_id integer NOT NULL REFERENCES customers(id) ON DELETE CASCADE ON UPDATE RESTRICT,
  placed timestamptz NOT NULL DEFAULT CURRENT_TIMESTAMP,
  total numeric(12,3) NOT NULL CHECK (total >= 0 AND total < 1000000),
  status varchar(20) NOT NULL DEFAULT 'new' CHECK (status IN ('new', 'paid')),
  CONSTRAINT orders_unique UNIQUE (customer_id, placed)
);
CREATE TABLE order_lines (
  order_id bigint REFERENCES orders(id) ON DELETE SET NULL,
  line integer NOT NULL,
  sku text NOT NULL,
  qty integer CHECK (qty <> 0),
  PRIMARY KEY (line, sku)
);
CREATE VIEW big_orders AS SELECT * FROM orders WHERE total > 100;
CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;
CREATE TRIGGER orders_touch BEFORE UPDATE ON orders FOR EACH ROW EXECUTE FUNCTION touch();
INSERT INTO customers (name, email, code, balance, big, ratio, score, active, born, wakes, wakes_tz, seen, seen_tz,
                       wait, token, doc, docb, feeling, amount, zip, tags, grid, spot, ip, net, mac, photo, small, huge, note)
VALUES ('Zoë 😀 Ünïcødé', 'z@x.org', 'ab', 12.5, 123456789012345678901234567890.123456789, 0.1, 1e300, true,
        '1990-01-02', '12:34:56.789', '10:00:00+02', '2024-02-29 23:59:59.123', '2024-01-01 12:00:00+05',
        '1 year 2 mons 3 days 04:05:06.5', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{"a": [1, 2], "b": "ü"}',
        '{"z": 1, "a": {"b": null}}', 'it''s \ happy', 5, '12345', ARRAY['x', 'y,z', NULL, 'quote"d'],
        '{{1,2},{3,4}}', ROW(7, 'seven'), '192.168.0.1/24', '10.0.0.0/8', '08:00:2b:01:02:03', '\x00ff10'::bytea,
        -32768, 9223372036854775807, 'tab	and
newline'),
       ('it''s \ back', NULL, NULL, NULL, NULL, NULL, NULL, false, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
        NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, ''::bytea, NULL, NULL, 'NULL'),
       ('NULL', 'n@x', 'abcd', -3.25, -0.000000000000000000000000000001, -3.4e38, -2.5e-300, true, '0001-01-01',
        '24:00:00', '23:59:59-11', '9999-12-31 23:59:59.999', '1970-01-01 00:00:00+00', '-5 minutes',
        '00000000-0000-0000-0000-000000000000', '[]', '"text"', 'sad', 1, '0', '{}', '{}', ROW(NULL, NULL), '::1',
        '::/0', 'ff:ff:ff:ff:ff:ff', decode(repeat('deadbeef', 500000), 'hex'), 0, -1, repeat('Ünï😀', 300000));
UPDATE customers SET handle = '@' || id || repeat('ü', 200);
SELECT setval('customers_id_seq', 99);
INSERT INTO orders (customer_id, placed, total, status) VALUES (1, '2024-01-01 10:00:00+00', 150.5, 'paid'),
  (1, '2024-01-02 10:00:00+00', 0, 'new'), (3, '2024-01-03 10:00:00+00', 999999.999, 'new');
INSERT INTO order_lines VALUES (1, 1, 'A-1', 2), (1, 2, 'B-2', -1), (NULL, 3, 'Ç', 5);
)SQL";

// How a value is compared once both clients gave it as text: as it is, as a decimal number
// (MySQL writes a DECIMAL's full scale), as a double, or as a time whose fraction MySQL
// writes to its full precision.
enum class Compare { Exact, Decimal, Double, Fraction };

// How one column is read on each side and how the two texts are compared. ExpectSameValues puts
// the quoted column name into both expressions; a NULL has to stay NULL through them, because it
// is marked only after they are applied.
struct ColumnCheck {
  const char* column;
  // Must yield text, because convert_to is applied to it. The network and hardware addresses go
  // through concat, which uses the type's output form (::1, where a cast to text gives ::1/128)
  // but turns NULL into an empty string; nullif turns that back into NULL.
  const char* postgres;  // %s: the column
  // May yield any type, as the query casts it to text. The ratio column is widened to DOUBLE, as
  // on the PostgreSQL side to float8, because a FLOAT is printed with too few digits to show that
  // the same value arrived.
  const char* mysql;
  Compare compare;
};

// The lossless changes the conversion documents: booleans become 1 and 0, character(n) loses
// its padding, timestamptz and timetz are given in UTC, arrays and composite values are their
// to_json text, bytea compared as hex.
const std::vector<ColumnCheck> kCustomerChecks = {
    {"id", "%s::text", "%s", Compare::Exact},
    {"name", "%s", "%s", Compare::Exact},
    {"email", "%s", "%s", Compare::Exact},
    {"code", "%s::text", "%s", Compare::Exact},
    {"balance", "%s::text", "%s", Compare::Decimal},
    {"big", "%s::text", "%s", Compare::Decimal},
    {"ratio", "%s::float8::text", "CAST(%s AS DOUBLE)", Compare::Double},
    {"score", "%s::text", "%s", Compare::Double},
    {"active", "%s::int::text", "%s", Compare::Exact},
    {"born", "%s::text", "%s", Compare::Exact},
    {"wakes", "%s::text", "%s", Compare::Fraction},
    {"wakes_tz", "(%s AT TIME ZONE 'UTC')::time::text", "%s", Compare::Fraction},
    {"seen", "%s::text", "%s", Compare::Fraction},
    {"seen_tz", "(%s AT TIME ZONE 'UTC')::text", "%s", Compare::Fraction},
    {"wait", "%s::text", "%s", Compare::Exact},
    {"token", "%s::text", "%s", Compare::Exact},
    {"doc", "%s::text", "%s", Compare::Exact},
    {"docb", "%s::text", "%s", Compare::Exact},
    {"feeling", "%s::text", "%s", Compare::Exact},
    {"amount", "%s::text", "%s", Compare::Exact},
    {"zip", "%s::text", "%s", Compare::Exact},
    {"tags", "to_json(%s)::text", "%s", Compare::Exact},
    {"grid", "to_json(%s)::text", "%s", Compare::Exact},
    {"spot", "to_json(%s)::text", "%s", Compare::Exact},
    {"ip", "nullif(concat(%s), '')", "%s", Compare::Exact},
    {"net", "nullif(concat(%s), '')", "%s", Compare::Exact},
    {"mac", "nullif(concat(%s), '')", "%s", Compare::Exact},
    {"photo", "encode(%s, 'hex')", "LOWER(HEX(%s))", Compare::Exact},
    {"small", "%s::text", "%s", Compare::Exact},
    {"huge", "%s::text", "%s", Compare::Exact},
    {"note", "%s", "%s", Compare::Exact},
    {"handle", "%s", "%s", Compare::Exact},
};
// placed is shifted to UTC before it becomes text, so that the time zone of the psql session has
// no influence. PostgreSQL then prints 2024-01-01 10:00:00 where MySQL prints 2024-01-01
// 10:00:00.000000, which Fraction treats as equal.
const std::vector<ColumnCheck> kOrderChecks = {
    {"id", "%s::text", "%s", Compare::Exact},
    {"customer_id", "%s::text", "%s", Compare::Exact},
    {"placed", "(%s AT TIME ZONE 'UTC')::text", "%s", Compare::Fraction},
    {"total", "%s::text", "%s", Compare::Decimal},
    {"status", "%s", "%s", Compare::Exact},
};
// One of the fixture's three lines has a NULL order_id, so a foreign key column without a value is
// compared too.
const std::vector<ColumnCheck> kLineChecks = {
    {"order_id", "%s::text", "%s", Compare::Exact},
    {"line", "%s::text", "%s", Compare::Exact},
    {"sku", "%s", "%s", Compare::Exact},
    {"qty", "%s::text", "%s", Compare::Exact},
};

// Replaces the first %s by the column, so a pattern has to hold one, and a second would stay as it
// is. "encode(%s, 'hex')" with "photo" in double quotes gives encode("photo", 'hex').
std::string Fill(const char* pattern, const std::string& column) {
  std::string text = pattern;
  const size_t at = text.find("%s");
  return text.substr(0, at) + column + text.substr(at + 2);
}

// Brings two spellings of one value to the same text, and is applied to both sides. Exact values
// come back untouched, so for them a differing byte is a failure.
std::string Normal(const std::string& value, Compare compare) {
  std::string text = value;
  if (compare == Compare::Decimal || compare == Compare::Fraction) {
    const size_t point = text.find('.');
    // Zeros are cut only behind a decimal point; otherwise 100 would become 1. 12.50 becomes 12.5,
    // and 0.000 becomes "0." at first and then, without its point, 0. The loop always ends, at the
    // point if not before.
    if (point != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    // Cutting can leave the sign of a zero behind, as -0.00 becomes -0, or nothing at all, as .00
    // does. Both are the number 0.
    if (compare == Compare::Decimal && (text == "-0" || text.empty())) text = "0";
  }
  if (compare == Compare::Double) {
    char buffer[64];
    // Seventeen significant digits tell any two different doubles apart, so 1e300 and 1e+300 meet
    // in one text while a neighbouring double does not.
    std::snprintf(buffer, sizeof buffer, "%.17g", std::strtod(text.c_str(), nullptr));
    text = buffer;
  }
  return text;
}

// The rows of a table through one client: each value hex-encoded, 'N' for NULL.
std::vector<std::vector<std::string>> Rows(const std::string& client, const std::string& sql) {
  // The statement goes in through standard input. printf '%s' hands it on without interpreting its
  // percent signs or backslashes, which echo might change.
  const RunResult result = Shell("printf '%s' " + Quote(sql) + " | " + client);
  EXPECT_EQ(result.exitCode, 0) << sql << "\n" << result.err;
  std::vector<std::vector<std::string>> rows;
  // Splitting by line and by | works because the values are hex: the note of the first customer,
  // which contains a tab and a newline, cannot break its row.
  for (const std::string& line : Split(result.out, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> values;
    // N is not a hex digit, so it cannot be mistaken for a value. The leading \x01 keeps a real
    // NULL apart from the text 'NULL', which the fixture stores in a name and in a note.
    for (const std::string& hex : Split(line, '|')) values.push_back(hex == "N" ? "\x01NULL" : Unhex(hex));
    rows.push_back(values);
  }
  return rows;
}

// Every value of `table` in PostgreSQL against the MySQL copy, in key order.
void ExpectSameValues(const std::string& pgDatabase, const std::string& myDatabase, const std::string& table,
                      const std::vector<ColumnCheck>& checks, const std::string& key, size_t expectedRows) {
  // Two queries of the same shape are built, one per server, each returning a row as a single text
  // of hex values joined by |. concat_ws leaves out NULL arguments, so without the coalesce around
  // each value the later columns would move one place to the left.
  std::string pg = "SELECT concat_ws('|'", my = "SELECT CONCAT_WS('|'";
  for (const ColumnCheck& check : checks) {
    // convert_to fixes the bytes as UTF-8 before they are hex-encoded, whatever encoding the
    // client session uses.
    pg += ", coalesce(encode(convert_to(" + Fill(check.postgres, std::string("\"") + check.column + "\"") +
          ", 'UTF8'), 'hex'), 'N')";
    // The cast to text matters for numbers: HEX(255) is FF, the number in base 16, while the text
    // '255' gives 323535, which is what PostgreSQL's side produces.
    my += ", COALESCE(HEX(CAST(" + Fill(check.mysql, std::string("`") + check.column + "`") +
          " AS CHAR CHARACTER SET utf8mb4)), 'N')";
  }
  // Rows are paired by position, so the key must be unique in the rows and sort the same way on
  // both servers. The callers use integer columns.
  pg += ") FROM " + table + " ORDER BY " + key + ";";
  my += ") FROM `" + table + "` ORDER BY " + key + ";";
  const auto expected = Rows(Psql(pgDatabase), pg);
  const auto actual = Rows(Mariadb(myDatabase), my);
  // The count is given by the caller, because an empty table on both sides would otherwise agree
  // and pass without comparing anything.
  ASSERT_EQ(expected.size(), expectedRows) << table;
  ASSERT_EQ(actual.size(), expected.size()) << table;
  for (size_t r = 0; r < expected.size(); ++r) {
    // Guards the indexing below. ASSERT leaves this function only; the caller goes on to the next
    // table.
    ASSERT_EQ(actual[r].size(), checks.size());
    for (size_t c = 0; c < checks.size(); ++c) {
      const std::string want = Normal(expected[r][c], checks[c].compare);
      const std::string got = Normal(actual[r][c], checks[c].compare);
      // EXPECT_EQ would print both values in full on a mismatch, and here that can be millions of
      // characters: the third customer's photo alone is 4,000,000 hex digits. The message shows
      // the first 200 bytes and the sizes.
      EXPECT_TRUE(want == got) << table << "." << checks[c].column << " row " << r << ": PostgreSQL "
                               << want.substr(0, 200) << " (" << want.size() << " bytes), MySQL " << got.substr(0, 200)
                               << " (" << got.size() << " bytes)";
    }
  }
}

// The output of one query on the MariaDB server as a single text. Columns are separated by tabs,
// so a query for two numbers gives "30000\t30000000", and a query without rows gives an empty
// string. Newlines at the end are dropped, also those that belong to the value.
std::string Scalar(const std::string& database, const std::string& sql) {
  const RunResult result = Shell("printf '%s' " + Quote(sql) + " | " + Mariadb(database));
  EXPECT_EQ(result.exitCode, 0) << sql << "\n" << result.err;
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class PostgresSourceServer : public ::testing::Test {
 protected:
  // Both servers are asked for before each test of this group, although the tests that only dump
  // or describe use PostgreSQL alone.
  void SetUp() override {
    QV_REQUIRE_POSTGRES();
    QV_REQUIRE_SERVER();
  }
};

// Called for the direct copy and for the loaded script, so both routes are held to the same values
// and the same table definitions. It relies on the row counts and names of kFixture: a new row or
// column there needs its counterpart here and in the check lists.
void ExpectFixtureCopied(const std::string& pgDatabase, const std::string& myDatabase) {
  ExpectSameValues(pgDatabase, myDatabase, "customers", kCustomerChecks, "id", 3);
  ExpectSameValues(pgDatabase, myDatabase, "orders", kOrderChecks, "id", 3);
  ExpectSameValues(pgDatabase, myDatabase, "order_lines", kLineChecks, "line", 3);
  // The parts are written as MariaDB prints them, not as the fixture spells them. The doubled
  // backslash of the enum is the server's escape for one. AUTO_INCREMENT=100 follows from
  // setval(..., 99) in the fixture: the next id is 100, although the highest one in the table is
  // 3.
  const std::string customers = Scalar(myDatabase, "SHOW CREATE TABLE customers");
  for (const char* part : {"`feeling` enum('sad','ok','it''s \\\\ happy') DEFAULT 'ok'", "`big` decimal(65,30)",
                           "`seen` datetime(3) DEFAULT current_timestamp(3)", "`seen_tz` datetime(6)",
                           "`wakes` time(6)", "`active` tinyint(1) NOT NULL DEFAULT 1", "`token` char(36)",
                           "CHECK (json_valid(`docb`))", "`photo` longblob", "UNIQUE KEY `customers_email_key` (`email`)",
                           "KEY `customers_name` (`name`)", "CHECK (`balance` > -1000)",
                           "CONSTRAINT `positive_int_check_amount` CHECK (`amount` > 0)", "AUTO_INCREMENT=100",
                           "`id` int(11) NOT NULL AUTO_INCREMENT"})
    EXPECT_NE(customers.find(part), std::string::npos) << part << "\n" << customers;
  // The identity, unique, foreign key and check definitions live in the table statement, so one
  // SHOW CREATE TABLE serves for several of them, and a missing part prints the whole statement.
  const std::string orders = Scalar(myDatabase, "SHOW CREATE TABLE orders");
  for (const char* part : {"FOREIGN KEY (`customer_id`) REFERENCES `customers` (`id`) ON DELETE CASCADE",
                           "CHECK (`total` >= 0 and `total` < 1000000)", "UNIQUE KEY `orders_unique`",
                           "DEFAULT current_timestamp(6)"})
    EXPECT_NE(orders.find(part), std::string::npos) << part << "\n" << orders;
  EXPECT_EQ(orders.find("customers_lower"), std::string::npos);
  EXPECT_NE(Scalar(myDatabase, "SHOW CREATE TABLE order_lines").find("ON DELETE SET NULL"), std::string::npos);
  // Read from information_schema, where the comment stands without SQL escapes: single quotes and
  // one backslash, as in the PostgreSQL original.
  EXPECT_EQ(Scalar(myDatabase, "SELECT TABLE_COMMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                               "AND TABLE_NAME = 'customers'"),
            "People who buy: 'quoted' \\ backslash");
  // The emoji is a character beyond U+FFFF and arrives as a question mark, while ü and ï are kept.
  // ExpectFixtureWarnings looks for the warning that belongs to this loss.
  EXPECT_EQ(Scalar(myDatabase, "SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                               "AND TABLE_NAME = 'customers' AND COLUMN_NAME = 'name'"),
            "Full name, ünïcødé ?");
}

// Each left-out object is named, with what was left out.
void ExpectFixtureWarnings(const std::string& err) {
  // Each part is searched for in the whole error output, so neither the order of the warnings nor
  // additional ones matter. Some texts are PostgreSQL's own printing: the view's "total > 100"
  // comes back with (100)::numeric. The handle column fits VARCHAR(255) because its longest value
  // has 202 characters: an @, a one-digit id and 200 times ü.
  for (const char* part : {"warning: column customers.name: its comment holds characters beyond U+FFFF","warning: view big_orders: PostgreSQL SQL, left out:", "WHERE (orders.total > (100)::numeric)",
                           "warning: index customers.customers_lower: an expression index",
                           "warning: index customers.customers_born: a partial index",
                           "warning: trigger orders.orders_touch:", "warning: function touch():",
                           "warning: check orders.orders_status_check: not in words MySQL reads the same",
                           "warning: check customers.zip (domain digits_check)",
                           "warning: column customers.wait: interval becomes text",
                           "warning: column customers.tags: array type text[] becomes JSON",
                           "warning: column customers.spot: composite type pair becomes a JSON object",
                           "warning: column customers.big: numeric without a precision becomes DECIMAL(65,30)",
                           "warning: column customers.wakes_tz: time with time zone becomes TIME in UTC",
                           // The type mapping's grade: a key column as long as its longest value.
                           "warning: column customers.handle: character varying(1000) becomes VARCHAR(255), which holds "
                           "less than the source type"})
    EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
}

TEST_F(PostgresSourceServer, CopyAndDumpKeepEveryValueAndNameEveryDroppedObject) {
  PgDatabase pg;
  // One source database feeds both routes. If the fixture does not load completely, nothing after
  // it would mean anything, hence ASSERT.
  const RunResult made = pg.Run(kFixture);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Two empty targets, so that tables left by the copy cannot hide something the script fails to
  // create.
  qvtest::ScratchDatabase copied("qvpgcopy"), loaded("qvpgdump");

  // The password comes from PGPASSWORD, as psql takes it.
  const RunResult copy =
      Shell(PgEnv() + MyEnv() + Binary() + " copy " + SourceUrl(pg.name()) + " " + TargetUrl(copied.name()) + " --jobs 4");
  // Warnings do not change the exit code: the run reports everything it left out and still ends
  // with 0.
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  ExpectFixtureWarnings(copy.err);
  ExpectFixtureCopied(pg.name(), copied.name());

  // This is the path PgDatabase::Run used for the fixture's SQL. psql has finished with that file
  // by now, and the name stays unique per database.
  const std::string script = TempDir() + "/" + pg.name() + ".sql";
  // A dump talks to PostgreSQL alone, so it gets neither a target URL nor the target's password.
  const RunResult dump = Shell(PgEnv() + Binary() + " dump " + SourceUrl(pg.name()) + " -o " + script);
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  ExpectFixtureWarnings(dump.err);
  // The script is loaded by the mariadb client itself, as a user would do it; a statement the
  // server rejects ends the client with a nonzero code.
  const RunResult load = Shell(Mariadb(loaded.name()) + " < " + script);
  ASSERT_EQ(load.exitCode, 0) << load.err;
  ExpectFixtureCopied(pg.name(), loaded.name());
}

// A value that MySQL cannot hold as it is ends the run, naming table, column and row.
TEST_F(PostgresSourceServer, ValuesWithoutAMySQLFormAreRefused) {
  // One column type with a value that converts and a value under test. All three SQL fields are
  // pasted into the statement as they are, so they bring their own quotes.
  struct Case {
    const char* type;
    const char* good;
    const char* value;
    // A part of the expected error. An empty text means the opposite: the value fits and the dump
    // has to succeed.
    const char* message;
  };
  // The numeric cases sit around MySQL's limit of 65 digits. DECIMAL(65,30) leaves 35 digits
  // before the point, so 40 are refused; a nonzero digit after the 30th decimal is refused too,
  // but zeros there change nothing and pass. DECIMAL(65,2) leaves 63 digits before the point: 62
  // pass and 64 do not.
  const std::vector<Case> cases = {
      {"double precision", "1", "'NaN'", "value NaN has no MySQL floating-point form"},
      {"real", "1", "'-Infinity'", "value -Infinity has no MySQL floating-point form"},
      {"numeric", "1", "1234567890123456789012345678901234567890", "does not fit DECIMAL(65,30) without change"},
      {"numeric", "1", "0.0000000000000000000000000000001", "does not fit DECIMAL(65,30) without change"},
      {"numeric", "1", "0.1000000000000000000000000000000000", ""},
      {"numeric", "1", "'NaN'", "value NaN has no MySQL DECIMAL form"},
      {"numeric(70,2)", "1", "12345678901234567890123456789012345678901234567890123456789012.5", ""},
      {"numeric(70,2)", "1", "1234567890123456789012345678901234567890123456789012345678901234.5", "DECIMAL(65,2)"},
      {"date", "'2000-01-01'", "'infinity'", "value infinity has no MySQL date"},
      {"timestamp", "'2000-01-01'", "'0044-03-15 12:00 BC'", "lies before year 1"},
      {"timestamptz", "'2000-01-01'", "'12000-01-01 00:00+00'", "lies after year 9999"},
  };
  // Each case has a database of its own, because a dump covers the whole database and ends at the
  // first value it refuses.
  for (const Case& c : cases) {
    PgDatabase pg;
    // The good row comes first and the tested one has id 7, so that the position (row 2) and the
    // key (7) in the error message are different numbers and cannot be confused.
    const RunResult made = pg.Run(std::string("CREATE TABLE t (id int PRIMARY KEY, v ") + c.type +
                                  "); INSERT INTO t VALUES (1, " + c.good + "), (7, " + c.value + ");");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string script = TempDir() + "/" + pg.name() + ".sql";
    const RunResult dump = Shell(PgEnv() + Binary() + " dump " + SourceUrl(pg.name()) + " -o " + script);
    // The value has a MySQL form, so a clean exit is the whole check.
    if (*c.message == '\0') {
      EXPECT_EQ(dump.exitCode, 0) << c.type << ": " << dump.err;
      continue;
    }
    EXPECT_EQ(dump.exitCode, 1) << c.type << " " << c.value;
    // The place is checked apart from the reason, so a failure shows which half of the message
    // changed.
    EXPECT_NE(dump.err.find("table \"t\", column \"v\", row 2 (id) = (7): "), std::string::npos) << dump.err;
    EXPECT_NE(dump.err.find(c.message), std::string::npos) << c.type << " " << c.value << ": " << dump.err;
  }
}

// Schemas by ?schema=, ~/.pgpass for the password, and the errors a user meets first.
TEST_F(PostgresSourceServer, SchemasPasswordFileAndClearErrors) {
  PgDatabase pg;
  // The table plain exists in both public and sales, which the check for clashing names below
  // needs; deals exists only in sales and shows which schema was read.
  ASSERT_EQ(pg.Run("CREATE SCHEMA sales; CREATE TABLE sales.deals (id int PRIMARY KEY, what text);"
                   "INSERT INTO sales.deals VALUES (1, 'first'); CREATE TABLE plain (id int PRIMARY KEY);"
                   "CREATE TABLE sales.plain (id int PRIMARY KEY);")
                .exitCode,
            0);
  // ~/.pgpass, found through HOME, as psql finds it.
  const std::string home = TempDir() + "/home-" + pg.name();
  mkdir(home.c_str(), 0700);
  const auto& p = qvtest::Postgres();
  // The fields are host, port, database, user and password. The * matches any database, since the
  // name of the test database is new in every run.
  std::ofstream(home + "/.pgpass") << p.host << ":" << p.port << ":*:" << p.user << ":" << p.password << "\n";
  // libpq ignores a password file that the group or others can read, and the stream creates it
  // with whatever the umask allows.
  chmod((home + "/.pgpass").c_str(), 0600);
  // PgEnv is left out on purpose: the password has to be found through HOME.
  const RunResult sales = Shell("HOME=" + home + " " + Binary() + " describe " + Quote(SourceUrl(pg.name(), "?schema=sales")));
  ASSERT_EQ(sales.exitCode, 0) << sales.err;
  EXPECT_NE(sales.out.find("\"deals\""), std::string::npos) << sales.out;
  // public also holds a table, so its absence shows that ?schema= replaces the default schema
  // instead of adding to it.
  EXPECT_EQ(sales.out.find("\"public\""), std::string::npos);

  // A port the URL leaves out comes from PGPORT; sslmode=require refuses a server without TLS.
  const RunResult portFromEnv = Shell(PgEnv() + "PGPORT=" + std::to_string(p.port) + " " + Binary() +
                                      " describe postgresql://" + p.user + "@" + p.host + "/" + pg.name());
  EXPECT_EQ(portFromEnv.exitCode, 0) << portFromEnv.err;
  // This expectation holds only while the test server runs without TLS; with a certificate on the
  // server the connection would succeed.
  const RunResult tls = Shell(PgEnv() + Binary() + " describe " + Quote(SourceUrl(pg.name(), "?sslmode=require")));
  EXPECT_EQ(tls.exitCode, 1);
  EXPECT_NE(tls.err.find("SSL"), std::string::npos) << tls.err;

  // Two schemas with a table of the same name cannot share one MySQL database.
  const RunResult both = Shell(PgEnv() + Binary() + " describe " + Quote(SourceUrl(pg.name(), "?schema=public,sales")));
  // An error and not a warning: the run stops, and the message gives both full names so that the
  // user can tell which tables clash.
  EXPECT_EQ(both.exitCode, 1);
  EXPECT_NE(both.err.find("\"public.plain\" and \"sales.plain\" would share one name"), std::string::npos) << both.err;

  // A misspelt schema must not pass for an empty one, which would look like a successful run with
  // nothing in it.
  const RunResult missing = Shell(PgEnv() + Binary() + " describe " + Quote(SourceUrl(pg.name(), "?schema=nowhere")));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no schema \"nowhere\""), std::string::npos) << missing.err;

  // A wrong password: one line, exit 1, the password nowhere.
  const RunResult wrong = Shell("PGPASSWORD=not-the-secret-pw " + Binary() + " describe " + SourceUrl(pg.name()));
  // Depends on a server that asks this user for a password; one that lets local users in without
  // it would accept the connection.
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("password authentication failed"), std::string::npos) << wrong.err;
  EXPECT_EQ(wrong.err.find("not-the-secret-pw"), std::string::npos);
  // Here the password is part of the URL, so an error message that repeated the URL would show it.
  // The text of the error is searched for it.
  const RunResult inUrl = Shell(Binary() + " describe postgresql://" + p.user + ":not-the-secret-pw@" + p.host + ":" +
                                std::to_string(p.port) + "/" + pg.name());
  EXPECT_EQ(inUrl.exitCode, 1);
  EXPECT_EQ(inUrl.err.find("not-the-secret-pw"), std::string::npos) << inUrl.err;
}

// InnoDB names foreign keys once per database: a second key of the same name is renamed, with
// a warning. A table's copy holds its own rows, not those of the tables that inherit from it.
TEST_F(PostgresSourceServer, ForeignKeyNamesAndInheritedTables) {
  PgDatabase pg;
  // Every case of this test in one database: a and b both name their foreign key fk_parent, which
  // PostgreSQL allows because the name belongs to the table; heir inherits from parent and has a
  // row of its own; measures spreads two rows over two partitions; nothing has no columns.
  ASSERT_EQ(pg.Run("CREATE TABLE parent (id int PRIMARY KEY, what text);"
                   "CREATE TABLE a (id int PRIMARY KEY, pid int CONSTRAINT fk_parent REFERENCES parent(id));"
                   "CREATE TABLE b (id int PRIMARY KEY, pid int CONSTRAINT fk_parent REFERENCES parent(id));"
                   "CREATE TABLE heir (extra int) INHERITS (parent);"
                   "INSERT INTO parent VALUES (1, 'one'), (2, 'two'); INSERT INTO heir VALUES (3, 'three', 3);"
                   "INSERT INTO a VALUES (1, 1); INSERT INTO b VALUES (1, 2);"
                   "CREATE TABLE measures (id int, taken date, PRIMARY KEY (id, taken)) PARTITION BY RANGE (taken);"
                   "CREATE TABLE measures_2023 PARTITION OF measures FOR VALUES FROM ('2023-01-01') TO ('2024-01-01');"
                   "CREATE TABLE measures_2024 PARTITION OF measures FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');"
                   "INSERT INTO measures VALUES (1, '2023-05-01'), (2, '2024-05-01');"
                   "CREATE TABLE nothing ();")
                .exitCode,
            0);
  qvtest::ScratchDatabase copied("qvpgfk");
  const RunResult copy = Shell(PgEnv() + MyEnv() + Binary() + " copy " + SourceUrl(pg.name()) + " " + TargetUrl(copied.name()));
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_NE(copy.err.find("warning: foreign key b.fk_parent: its name is taken by a key of another table"),
            std::string::npos)
      << copy.err;
  // The first table keeps fk_parent and the second gets its table's name in front. GROUP_CONCAT
  // sorts the names, so the comparison does not depend on the order in which the server lists
  // them.
  EXPECT_EQ(Scalar(copied.name(), "SELECT GROUP_CONCAT(CONSTRAINT_NAME ORDER BY CONSTRAINT_NAME) FROM "
                                  "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE()"),
            "b_fk_parent,fk_parent");
  // A plain SELECT from parent in PostgreSQL would also return row 3 of heir. Copying it here
  // would store that row twice, once in each table.
  EXPECT_EQ(Scalar(copied.name(), "SELECT GROUP_CONCAT(id ORDER BY id) FROM parent"), "1,2");
  // The inherited columns id and what are ordinary columns of the copy, beside heir's own column
  // extra.
  EXPECT_EQ(Scalar(copied.name(), "SELECT GROUP_CONCAT(CONCAT(id, what, extra)) FROM heir"), "3three3");
  // A partitioned table is one table with the rows of all its partitions.
  EXPECT_EQ(Scalar(copied.name(), "SELECT GROUP_CONCAT(CONCAT(id, '@', taken) ORDER BY id) FROM measures"),
            "1@2023-05-01,2@2024-05-01");
  EXPECT_NE(copy.err.find("warning: partition measures_2023: its rows travel with the partitioned table"),
            std::string::npos)
      << copy.err;
  // No table for the partition: its rows were found in measures above, and a second table would
  // hold them twice.
  EXPECT_EQ(Scalar(copied.name(), "SHOW TABLES LIKE 'measures_2023'"), "");
  EXPECT_NE(copy.err.find("warning: table nothing: has no columns, which a MySQL table needs; left out"),
            std::string::npos)
      << copy.err;
}

// --rename gives a table and a column other names: the checks, comments, numbering and keys
// of the PostgreSQL table follow them.
TEST_F(PostgresSourceServer, RenamedTablesAndColumnsKeepTheirObjects) {
  PgDatabase pg;
  // The two inserted people take ids 1 and 2 from the sequence, so the copy must continue at 3.
  // pets refers to people from outside, to show that references in other tables follow the new
  // name.
  ASSERT_EQ(pg.Run("CREATE TABLE people (id serial PRIMARY KEY, name text CHECK (name <> ''), age int CHECK (age >= 0));"
                   "COMMENT ON TABLE people IS 'who'; COMMENT ON COLUMN people.name IS 'the name';"
                   "CREATE TABLE pets (id int PRIMARY KEY, owner int REFERENCES people(id));"
                   "INSERT INTO people (name, age) VALUES ('Ann', 30), ('Bo', 4); INSERT INTO pets VALUES (1, 2);")
                .exitCode,
            0);
  qvtest::ScratchDatabase copied("qvpgren");
  // A column is renamed by its source name: people.name, although people itself becomes persons in
  // the same command.
  const RunResult copy = Shell(PgEnv() + MyEnv() + Binary() + " copy " + SourceUrl(pg.name()) + " " +
                               TargetUrl(copied.name()) + " --rename people=persons --rename people.name=full_name");
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  const std::string persons = Scalar(copied.name(), "SHOW CREATE TABLE persons");
  // The new column name has to appear inside the check as well as in the column definition, while
  // the check on age, which was not renamed, stays as it was.
  for (const char* part : {"`full_name` longtext DEFAULT NULL COMMENT 'the name'", "CHECK (`full_name` <> '')",
                           "CHECK (`age` >= 0)", "AUTO_INCREMENT=3", "COMMENT='who'"})
    EXPECT_NE(persons.find(part), std::string::npos) << part << "\n" << persons;
  // A reference that kept the old name would point to a table that does not exist in the target.
  EXPECT_NE(Scalar(copied.name(), "SHOW CREATE TABLE pets").find("REFERENCES `persons` (`id`)"), std::string::npos);
  EXPECT_EQ(Scalar(copied.name(), "SELECT GROUP_CONCAT(CONCAT(id, full_name, age) ORDER BY id) FROM persons"), "1Ann30,2Bo4");
}

// Four tables copied side by side while a writer moves amounts between rows and tables in
// every transaction: the copy is the database of one moment, so each table keeps its sum and
// every row has the same amount in all four tables.
//
// One run is part of the tests; the loop runs outside them:
//   QV_PG_SNAPSHOT_RUNS=50 build/bin/test_tools_server --gtest_filter='*SnapshotOfOneMoment*'
// (tests/tools/postgres_snapshot_stress.sh does that against private servers).
void CopyUnderWriter() {
  // Declared before the thread and its lambda, which refer to it, so the database outlives both.
  PgDatabase pg;
  // The writer's stop signal: its loop ends once this table has a row. Each of the four tables
  // starts with 30000 rows of 1000, a sum of 30,000,000 that moving units between rows cannot
  // change.
  std::string setup = "CREATE TABLE stop_writer (done int);";
  for (int t = 1; t <= 4; ++t)
    setup += "CREATE TABLE t" + std::to_string(t) + " (id int PRIMARY KEY, v bigint NOT NULL, pad text);"
             "INSERT INTO t" + std::to_string(t) + " SELECT g, 1000, repeat('x', 100) FROM generate_series(1, 30000) g;";
  // Statistics, so that the tables are read in key ranges, each by a reader of its own.
  setup += "CREATE TABLE progress (n bigint); INSERT INTO progress VALUES (0); ANALYZE;";
  ASSERT_EQ(pg.Run(setup).exitCode, 0);

  // Each transaction moves one unit from row a to row b in all four tables.
  const std::string writer =
      "DO $$ DECLARE a int; b int; BEGIN LOOP EXIT WHEN EXISTS (SELECT 1 FROM stop_writer); "
      "a := 1 + floor(random() * 30000)::int; b := 1 + floor(random() * 30000)::int; "
      "UPDATE t1 SET v = v - 1 WHERE id = a; UPDATE t1 SET v = v + 1 WHERE id = b; "
      "UPDATE t2 SET v = v - 1 WHERE id = a; UPDATE t2 SET v = v + 1 WHERE id = b; "
      "UPDATE t3 SET v = v - 1 WHERE id = a; UPDATE t3 SET v = v + 1 WHERE id = b; "
      "UPDATE t4 SET v = v - 1 WHERE id = a; UPDATE t4 SET v = v + 1 WHERE id = b; "
      "UPDATE progress SET n = n + 1; COMMIT; END LOOP; END $$;";
  // The writer runs in a psql of its own until it is stopped. No ASSERT may stand between here and
  // the join: it would return early, and destroying a thread that was not joined ends the whole
  // test program.
  std::thread writing([&] { pg.Run(writer); });
  // The number of committed transactions, as the counter is raised in the same transaction as the
  // moves. It uses Shell with -c and not pg.Run, which would overwrite the script file that the
  // writer was started with. Empty output counts as 0.
  auto progress = [&] {
    const RunResult r = Shell(Psql(pg.name()) + " -c 'SELECT n FROM progress'");
    return std::atol(r.out.c_str());
  };
  while (progress() < 50) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  qvtest::ScratchDatabase copied("qvpgsnap");
  // Read before the copy and again after it, while the writer is still running; a higher second
  // number shows that the data did change in between. Without that the sums below would prove
  // nothing.
  const long before = progress();
  const RunResult copy = Shell(PgEnv() + MyEnv() + Binary() + " copy " + SourceUrl(pg.name()) + " " +
                               TargetUrl(copied.name()) + " --jobs 4 --chunk 500 --tables t1,t2,t3,t4");
  const long after = progress();
  // One row is enough: the loop looks for it before every transaction, so the writer finishes the
  // transaction it is in and the join below returns.
  Shell(Psql(pg.name()) + " -c 'INSERT INTO stop_writer VALUES (1)'");
  writing.join();
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_GT(after, before) << "the writer made no change while the copy ran";

  // Catches a table whose key ranges were read at different moments. If row a is read before a
  // move (1000) and row b after it (1001), the sum is 30,000,001.
  for (int t = 1; t <= 4; ++t)
    EXPECT_EQ(Scalar(copied.name(), "SELECT COUNT(*), SUM(v) FROM t" + std::to_string(t)), "30000\t30000000");
  // Catches tables read at different moments, which the sums cannot show: with t1 read before a
  // move and t2 after it, both sums are right, but row a is 1000 in one and 999 in the other, and
  // the count falls below 30000.
  EXPECT_EQ(Scalar(copied.name(),
                   "SELECT COUNT(*) FROM t1 JOIN t2 USING (id) JOIN t3 USING (id) JOIN t4 USING (id) "
                   "WHERE t1.v = t2.v AND t2.v = t3.v AND t3.v = t4.v"),
            "30000");
}

TEST_F(PostgresSourceServer, ParallelCopyIsTheSnapshotOfOneMoment) {
  const char* runs = std::getenv("QV_PG_SNAPSHOT_RUNS");
  // An unset or empty variable means one run. Text that is not a number gives 0 and therefore no
  // run at all.
  const int count = runs && *runs ? std::atoi(runs) : 1;
  // An ASSERT inside CopyUnderWriter returns from that function only, so the loop asks for
  // failures itself and stops at the first bad run, which keeps its messages from being buried
  // under later ones.
  for (int run = 0; run < count && !HasFailure(); ++run) CopyUnderWriter();
}

}  // namespace
