// How the columns of a PostgreSQL table travel to MySQL: each type onto the generic column
// type that ConvertCustomStructure takes, the MySQL type the type mapping then gives it, the
// closest MySQL type the mapping grades against, the SQL that reads its values, how those
// values are checked and turned into MySQL values, and the warning a user gets where the
// MySQL form keeps less than PostgreSQL had (a type with no MySQL counterpart, JSON for
// arrays, text for intervals).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/variant.h"
#include "tools/qvconvert/postgres_field_info.h"

class PostgresTypes {
 public:
  // A column type as the catalog describes it, domains already resolved to their base type.
  struct Type {
    std::string name;       // pg_type.typname: int4, numeric, _text, ...
    std::string schema;     // the type's schema: pg_catalog for the built-in ones
    char kind = 'b';        // pg_type.typtype: b base, e enum, c composite, r range, m multirange, p pseudo
    char category = 'U';    // pg_type.typcategory: A for arrays
    std::string formatted;  // format_type(): numeric(10,2), character varying(20), timestamp(3) with time zone
    std::vector<std::string> labels;  // enum labels in their order
  };

  // How the values of a column are read and checked.
  enum class Form { Integer, Decimal, Float, Bool, Bytea, Date, Timestamp, TimestampUtc, Time, Text };

  struct Mapping {
    std::u16string generic;  // generic column type for ConvertCustomStructure
    long genericLength = 0;
    DataTypes kind = DataTypeString;
    CQVPostgresFieldInfo::MySQLChoice choice;
    CQVPostgresFieldInfo::Grade grade;
    Form form = Form::Text;
    // What reads the value: %s stands for the quoted column name.
    std::string select = "%s";
    int precision = 0, scale = 0;  // Decimal: the MySQL DECIMAL(p,s) that must hold every value
    std::string warning;           // empty: the MySQL form keeps every value as it is
  };

  // `indexed` text and bytea columns get a VARCHAR or VARBINARY long enough for `longest`
  // where that fits a key, so the key stays whole.
  static Mapping Map(const Type& type, bool indexed, long longest);

  // A value as PostgreSQL's text form gives it, into `value` in the MySQL form. Returns an
  // empty text, or why the value has no MySQL form that keeps it (NaN, infinity, a date
  // before year 1, a number with more digits than the DECIMAL holds).
  static std::string Convert(const Mapping& mapping, const char* text, size_t length, CQVVariant& value);

  // A CHECK condition as pg_get_constraintdef gives it ("CHECK ((price > (0)::numeric))") in
  // MySQL's words, when it holds only comparisons, AND, OR, NOT, IS [NOT] NULL and
  // parentheses over columns of `columns` and literals; otherwise nullopt. In a domain's
  // condition, VALUE stands for `valueColumn`.
  static std::optional<std::u16string> TranslateCheck(const std::string& definition,
                                                      const std::set<std::string>& columns,
                                                      const std::string& valueColumn = {});
  // The same with each column of `columns` written under the name it maps to.
  static std::optional<std::u16string> TranslateCheck(const std::string& definition,
                                                      const std::map<std::string, std::string>& columns,
                                                      const std::string& valueColumn = {});

  // A default as pg_get_expr gives it, as the text the generic column takes: a literal's
  // value, "Now()" for the current time, or nullopt where MySQL has no such default.
  static std::optional<std::string> DefaultText(const std::string& expression, const Mapping& mapping);

  // The text between single quotes in MySQL: backslash and apostrophe escaped.
  static std::string QuoteMySQLString(const std::string& text);
};
