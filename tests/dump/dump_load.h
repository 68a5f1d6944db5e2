// Loading a dump script into the test server with the real mariadb client, and the table of
// every column type the load tests and the benchmark write.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/enums.h"
#include "tests/support/test_server.h"

namespace qvtest {

// Runs `mariadb` on the script (into `database` when not empty) with the script's own
// statements; the password goes through the environment, never on the command line. Returns
// the client's exit status; its error output is appended to `errors`.
inline int LoadWithClient(const std::string& script, const std::string& database, std::string* errors) {
  const ServerParams& s = Server();
  ::setenv("MYSQL_PWD", s.password.c_str(), 1);
  const std::string errFile = script + ".err";
  std::string command = "mariadb --no-defaults -h" + s.host + " -P" + std::to_string(s.port) + " -u" + s.user +
                        " --default-character-set=utf8mb4 " + database + " < '" + script + "' 2> '" + errFile + "'";
  const int status = std::system(command.c_str());
  ::unsetenv("MYSQL_PWD");
  if (errors) {
    if (FILE* f = std::fopen(errFile.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) errors->append(buffer, n);
      std::fclose(f);
    }
  }
  std::remove(errFile.c_str());
  return status;
}

// A column of the mixed table: its name, its type string, the kind of value it takes, and
// whether it accepts NULL.
struct MixedColumn {
  const char16_t* name;
  const char16_t* type;
  int kind;
  int nullable;
};

inline const std::vector<MixedColumn>& MixedColumns() {
  static const std::vector<MixedColumn> columns = {
      {u"id", u"int(11)", DataTypeNumber, 0},
      {u"i_tiny", u"tinyint(4)", DataTypeNumber, 1},
      {u"i_small", u"smallint(6)", DataTypeNumber, 1},
      {u"i_medium", u"mediumint(9)", DataTypeNumber, 1},
      {u"i_big", u"bigint(20)", DataTypeNumber, 1},
      {u"u_int", u"int(10) unsigned", DataTypeNumber, 1},
      {u"f_float", u"float", DataTypeNumber, 1},
      {u"f_double", u"double", DataTypeNumber, 1},
      {u"d_decimal", u"decimal(12,3)", DataTypeNumber, 1},
      {u"flag", u"tinyint(1)", DataTypeBoolean, 1},
      {u"t_date", u"date", DataTypeDateTime, 1},
      {u"t_datetime", u"datetime", DataTypeDateTime, 1},
      {u"t_stamp", u"timestamp", DataTypeDateTime, 1},
      {u"t_time", u"time", DataTypeDateTime, 1},
      {u"t_year", u"year(4)", DataTypeDateTime, 1},
      {u"s_char", u"char(10)", DataTypeString, 1},
      {u"s_varchar", u"varchar(100)", DataTypeString, 1},
      {u"s_tinytext", u"tinytext", DataTypeString, 1},
      {u"s_text", u"text", DataTypeString, 1},
      {u"s_mediumtext", u"mediumtext", DataTypeString, 1},
      {u"s_longtext", u"longtext", DataTypeString, 1},
      {u"s_enum", u"enum('a','b','c')", DataTypeString, 1},
      {u"s_set", u"set('x','y','z')", DataTypeString, 1},
      {u"b_binary", u"binary(4)", DataTypeBinary, 1},
      {u"b_varbinary", u"varbinary(20)", DataTypeBinary, 1},
      {u"b_tinyblob", u"tinyblob", DataTypeBinary, 1},
      {u"b_blob", u"blob", DataTypeBinary, 1},
      {u"b_mediumblob", u"mediumblob", DataTypeBinary, 1},
      {u"b_longblob", u"longblob", DataTypeBinary, 1},
  };
  return columns;
}

// One value as UTF-8 text or bytes; no value is NULL.
using MixedValue = std::optional<std::string>;
using MixedRow = std::vector<MixedValue>;

// Row `n` of a long run of generated rows: every column holds a value that changes with n.
inline MixedRow GeneratedRow(long n) {
  const std::string s = std::to_string(n);
  const std::string bytes = {static_cast<char>(n & 0xff), '\0', '\'', '\\'};
  return {s,
          std::to_string(n % 100 - 50),
          std::to_string(n % 30000),
          std::to_string(n % 8000000),
          std::to_string(n * 1000003L),
          std::to_string(n % 4000000000L),
          std::to_string(n % 1000) + ".5",
          std::to_string(n) + ".25",
          std::to_string(n % 100000) + ".125",
          n % 2 ? "1" : "0",
          "2024-02-" + std::to_string(n % 28 + 1),
          "2024-02-29 10:" + std::to_string(n % 60) + ":00",
          "2001-01-01 00:00:" + std::to_string(n % 60),
          std::to_string(n % 800) + ":30:00",
          std::to_string(1990 + n % 100),
          "c" + s,
          "row " + s + " O'Brien \"q\" \\ \xc3\xa9",
          "tiny " + s,
          "text " + s + "\r\nline two",
          "medium " + s,
          "long " + s + " \xf0\x9f\x98\x80",
          std::string(1, static_cast<char>('a' + n % 3)),
          n % 2 ? "x,z" : "y",
          bytes,
          bytes + s,
          s,
          bytes,
          s + bytes,
          bytes + bytes};
}

}  // namespace qvtest
