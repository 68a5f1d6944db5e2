// The names of the error numbers: each name throws the number of its numbering with that
// number's message, so a name can never stand for a number of the other numbering.
#include "base/error_numbers.h"

#include <gtest/gtest.h>

#include "engine/mysql_exception.h"
#include "tests/engine/resource_module.h"

namespace {

class ErrorNumbers : public qvtest::WithMessages {};

TEST_F(ErrorNumbers, EachNameThrowsItsNumberWithItsMessage) {
  // The numbers are written out as literals instead of being cast from the enum, so renumbering an
  // enumerator fails here instead of passing unnoticed.
  const struct {
    EngineErrors name;
    int number;
  } engine[] = {
      {EngineErrors::Unknown, -100},       {EngineErrors::OutOfMemory, -3},
      {EngineErrors::ClientInitFailed, 1}, {EngineErrors::OptionRefused, 2},
      {EngineErrors::NoFields, 3},         {EngineErrors::WrongDatabaseType, 4},
      {EngineErrors::ServerTooOld, 5},     {EngineErrors::DropForeignKeyVersion, 6},
      {EngineErrors::InvalidArgument, 7},  {EngineErrors::NotConnected, 8},
  };
  for (const auto& c : engine) {
    // Each row is built twice, by name and by plain number. For OptionRefused both objects must
    // report 2 and carry the same text.
    const CQVMySQLException named(c.name), numbered(c.number);
    EXPECT_EQ(named.GetErrNumber(), c.number);
    EXPECT_TRUE(named.GetErrNumber() == c.name);
    EXPECT_EQ(named.GetErrCode(), -1) << c.number;
    EXPECT_EQ(named.GetErrString(), numbered.GetErrString()) << c.number;
    // The comparison above would also hold for two empty strings, which is what a lookup without
    // loaded messages gives, so the text must be non-empty as well.
    EXPECT_FALSE(named.GetErrString().empty()) << c.number;
  }
  // These numbers have a gap, from 9 straight to 16, so a row's number can't be derived from its
  // position.
  const struct {
    NeutralErrors name;
    int number;
  } neutral[] = {
      {NeutralErrors::Unsupported, 1},
      {NeutralErrors::WrongDatabaseType, 2},
      {NeutralErrors::MoveToTableNotFound, 3},
      {NeutralErrors::WrongMode, 4},
      {NeutralErrors::NoFields, 5},
      {NeutralErrors::DeleteTableNoName, 6},
      {NeutralErrors::DeleteTableNotFound, 7},
      {NeutralErrors::RenameTableNoName, 8},
      {NeutralErrors::RenameTableNotFound, 9},
      {NeutralErrors::DeleteFieldNotFound, 16},
      {NeutralErrors::RenameFieldNotFound, 17},
      {NeutralErrors::DeleteIndexNotFound, 18},
      {NeutralErrors::DeleteForeignKeyNotFound, 19},
  };
  for (const auto& c : neutral) {
    // The CQVNeutralError wrapper selects the second numbering. A bare 5 would be taken as an
    // engine number, ServerTooOld, whereas here 5 has to mean NoFields.
    const CQVMySQLException named(c.name), numbered(CQVNeutralError{c.number});
    EXPECT_EQ(named.GetErrNumber(), c.number);
    EXPECT_TRUE(named.GetErrNumber() == c.name);
    EXPECT_EQ(named.GetErrString(), numbered.GetErrString()) << c.number;
    EXPECT_FALSE(named.GetErrString().empty()) << c.number;
  }
  // The two numberings overlap: the same number, two meanings.
  EXPECT_EQ(CQVMySQLException(EngineErrors::OptionRefused).GetErrString(),
            u"MYSQL character set initialisation failed.");
  EXPECT_EQ(CQVMySQLException(NeutralErrors::WrongDatabaseType).GetErrString(), u"Wrong database type");
  // With a text and a code, 1142 doesn't become the error number: the number is the general
  // ServerError, and the code is kept apart from it.
  EXPECT_TRUE(CQVMySQLException(u"refused", 1142).GetErrNumber() == EngineErrors::ServerError);
  EXPECT_TRUE(CQVMySQLException(u"refused", 1142).GetErrNumber() != EngineErrors::FileError);
  int* missing = nullptr;
  try {
    qv::RequireArgument(missing);
    // Without this line the test would pass silently if RequireArgument accepted the null pointer
    // and returned.
    ADD_FAILURE() << "no exception";
  } catch (const CQVMySQLException& e) {
    EXPECT_TRUE(e.GetErrNumber() == EngineErrors::InvalidArgument);
  }
}

}  // namespace
