#include "mysql/function.h"

#include "base/format.h"
#include "engine/mysql_exception.h"
#include "mysql/database_connection.h"
#include "mysql/name_quoting.h"

namespace {

constexpr const char16_t* kDropFunction = u"DROP FUNCTION IF EXISTS `%s`";
constexpr const char16_t* kCreateStub = u"CREATE  FUNCTION `%s`() RETURNS INT(11) BEGIN RETURN NULL; END;";

constexpr const char16_t* kCreateCCUR =
    u"CREATE FUNCTION `CCUR`(number DOUBLE) RETURNS DOUBLE BEGIN return number; END";

constexpr const char16_t* kCreateDateDiff =
    u"CREATE FUNCTION `DATE_MYDIFF`(interval_ VARCHAR(7),date1 DATETIME,date2 DATETIME) RETURNS bigint(20) BEGIN "
    u"DECLARE d1 BIGINT;DECLARE d2 BIGINT;DECLARE n BIGINT;DECLARE n1 BIGINT;DECLARE n2 BIGINT;"
    u"SET n1 = TIME_TO_SEC(date1);SET d1 = TO_DAYS(date1)*24*60*60;SET n1 = d1+n1;SET n2 = TIME_TO_SEC(date2);"
    u"SET d2 = TO_DAYS(date2)*24*60*60;SET n2=d2+n2;SET n= ABS(n1-n2);"
    u"IF interval_='MONTH' THEN set n= n/(30*24*60*60); End IF; "
    u"IF interval_='YEAR' THEN set n= n/(365*24*60*60);End IF;"
    u"IF interval_='QUARTER' THEN set n= n/(122*24*60*60);End IF; "
    u"IF interval_='DAY' THEN set n= n / (24 * 60 * 60);End IF; "
    u"IF interval_='WEEK' THEN set n= n /(7 * 24 * 60 * 60); End IF; "
    u"IF interval_='HOUR' THEN set n= n / (60 * 60); End IF; "
    u"IF interval_='MINUTE' THEN set n= n/(60); End IF; "
    u"IF interval_='SECOND' THEN set n=n;End IF; RETURN n;END";

constexpr const char16_t* kCreateDateSerial =
    u"CREATE FUNCTION `DATE_MYSERIAL`(yyyy INTEGER,mm INTEGER, d INTEGER) RETURNS date BEGIN "
    u"DECLARE date1 INTEGER;DECLARE tmp DATE;  set date1=yyyy-1970; "
    u"set tmp=ADDDATE('1970:01:01',INTERVAL date1 year); set tmp=ADDDATE(tmp,INTERVAL (mm-1) MONTH);"
    u"set tmp=ADDDATE(tmp,INTERVAL (d-1) DAY); RETURN tmp;  END";

// The part of date_ that the interval names, by the interval codes of the source dialect
// (yyyy q m y d w ww h n s) or the first four letters of a unit name (YEAR QUAR MONT DAY
// WEEK HOUR MINU SECO): year, quarter, month, day of the year, day of the month, weekday
// (Sunday 1), week of the year (the week of 1 January is week 1, weeks start on Sunday),
// hour, minute, second. NULL for any other interval.
constexpr const char16_t* kCreateDatePart =
    u"CREATE FUNCTION `DATE_PART`(interval_ varchar(4),date_ DATETIME) RETURNS int(11) BEGIN "
    u"DECLARE i VARCHAR(4); SET i = UPPER(interval_); "
    u"IF i = 'YYYY' OR i = 'YEAR' THEN RETURN YEAR(date_); END IF; "
    u"IF i = 'Q' OR i = 'QUAR' THEN RETURN QUARTER(date_); END IF; "
    u"IF i = 'M' OR i = 'MONT' THEN RETURN MONTH(date_); END IF; "
    u"IF i = 'Y' THEN RETURN DAYOFYEAR(date_); END IF; "
    u"IF i = 'D' OR i = 'DAY' THEN RETURN DAYOFMONTH(date_); END IF; "
    u"IF i = 'W' THEN RETURN DAYOFWEEK(date_); END IF; "
    u"IF i = 'WW' OR i = 'WEEK' THEN "
    u"RETURN FLOOR((DAYOFYEAR(date_) + DAYOFWEEK(MAKEDATE(YEAR(date_), 1)) - 2) / 7) + 1; END IF; "
    u"IF i = 'H' OR i = 'HOUR' THEN RETURN HOUR(date_); END IF; "
    u"IF i = 'N' OR i = 'MINU' THEN RETURN MINUTE(date_); END IF; "
    u"IF i = 'S' OR i = 'SECO' THEN RETURN SECOND(date_); END IF; "
    u"RETURN NULL; END";

constexpr const char16_t* kCreateSTR =
    u"CREATE FUNCTION `STR`(number DOUBLE) RETURNS VARCHAR(30) BEGIN DECLARE ret VARCHAR(30); "
    u"SET ret=CONCAT(number); RETURN ret; END";

constexpr const char16_t* kCreateTimeSerial =
    u"CREATE FUNCTION `TIME_SERIAL`(hh INTEGER, mm INTEGER, ss INTEGER) RETURNS time BEGIN "
    u"DECLARE time1 BIGINT; DECLARE tmp TIME; DECLARE tmpDate DATETIME; SET time1=(hh-1);"
    u"SET tmpDate=DATE_ADD('1970-01-01 01:00:00',INTERVAL time1 HOUR); "
    u"SET tmpDate=DATE_ADD(tmpDate,INTERVAL mm MINUTE);SET tmp=DATE_ADD(tmpDate,INTERVAL ss SECOND); "
    u"RETURN tmp; END";

struct KnownFunction {
  const char16_t* name;
  // The function created, which the drop statement names too, so writing it again works.
  const char16_t* created;
  const char16_t* create;
};

constexpr KnownFunction kKnownFunctions[] = {
    {u"CCUR", u"CCUR", kCreateCCUR},
    {u"DATE_DIFF", u"DATE_MYDIFF", kCreateDateDiff},
    {u"DATE_SERIAL", u"DATE_MYSERIAL", kCreateDateSerial},
    {u"DATE_PART", u"DATE_PART", kCreateDatePart},
    {u"STR", u"STR", kCreateSTR},
    {u"TIME_SERIAL", u"TIME_SERIAL", kCreateTimeSerial},
};

}  // namespace

namespace qv {

MySQLFunctionStatements GetMySQLFunctionStatements(const std::u16string& name) {
  for (const auto& f : kKnownFunctions)
    if (name == f.name) return {Format(kDropFunction, f.created), f.create};
  const std::u16string quoted = QuoteName(name);
  return {Format(kDropFunction, quoted.c_str()), Format(kCreateStub, quoted.c_str())};
}

}  // namespace qv

CQVMySQLFunction::CQVMySQLFunction() = default;
CQVMySQLFunction::~CQVMySQLFunction() = default;

void CQVMySQLFunction::SetDBConnection(CQVDatabaseConnection* connection) { connection_ = connection; }

void CQVMySQLFunction::Write() {
  if (GetName().empty()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  if (!connection_) throw CQVMySQLException(EngineErrors::NotConnected);
  auto* mysql = dynamic_cast<CQVMySQLDatabaseConnection*>(connection_);
  qv::RequireArgument(mysql);
  const qv::MySQLFunctionStatements statements = qv::GetMySQLFunctionStatements(GetName());
  mysql->Execute(statements.drop);
  mysql->Execute(statements.create);
}
