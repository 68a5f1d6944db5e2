/*
 * Exercises CQVMySQLException from each way of building it to the text a user would read. A
 * constructor settles an error number, an error code and a string, and the tests read these back
 * through the getters before checking the line that GetErrMessage composes. Expected texts come
 * from the message table, which the fixture loads before each of its tests and frees afterwards;
 * the last test runs without it. The message box tests share one global record, which has to be
 * cleared before the recording handler is installed.
 */
#include "engine/mysql_exception.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_exception.h"
#include "platform/message_box.h"
#include "tests/engine/resource_module.h"

namespace {

class MySQLException : public qvtest::WithMessages {};

// Keeps what the last message box call received. The texts are copied into strings, so they can be
// checked after the caller's buffers are gone.
struct Shown {
  HWND parent = nullptr;
  std::u16string text;
  std::u16string title;
  int calls = 0;
};
// Global because the handler is a plain function and has no other place to leave its findings.
Shown g_shown;

// Stands in for the real box. Counting the calls lets a test tell one box from none or several,
// which the texts alone would not show.
void RecordMessageBox(HWND parent, const char16_t* text, const char16_t* title) {
  g_shown.parent = parent;
  g_shown.text = text;
  g_shown.title = title;
  ++g_shown.calls;
}

// Tells whether the exception constructor released the file exception.
class TrackedFileException : public CQVFileException {
 public:
  // The flag belongs to the test and must outlive this object, since the destructor writes through
  // the pointer.
  TrackedFileException(int cause, bool* deleted) : CQVFileException(cause, 0, u"dump.sql"), deleted_(deleted) {}
  ~TrackedFileException() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

}  // namespace

// The same number is built through both numberings: 2 gives the character set failure as an engine
// number but "Wrong database type" as a neutral one. Numbers next to the gaps, such as engine 9
// and neutral 10, pin down where the rows end.
TEST_F(MySQLException, NumbersTakeTheMessagesOfTheirNumbering) {
  // The engine and the engine-neutral numberings overlap with different meanings.
  enum Numbering { Engine, Neutral };
  struct Case {
    Numbering numbering;
    int number;
    std::u16string message;
  };
  const Case cases[] = {
      {Engine, -100, u"Unknown error."},
      {Engine, -3, u"Memory allocation error."},
      {Engine, 1, u"MYSQL structure initialisation failed."},
      {Engine, 2, u"MYSQL character set initialisation failed."},
      {Engine, 3, u"Can't create table: no fields defined"},
      {Engine, 4, u"Wrong database type"},
      {Engine, 5, u"MySQL server version is incorrect! MySQL 3.23.6 or higher required!"},
      {Engine, 6,
       u"Can't drop foreign key: wrong MySQL server version. (Version 4.0.12 required for this "
       u"operation)"},
      {Engine, 7, u"Invalid argument"},
      {Engine, 8, u"Connection is not initialized."},
      // No row: no message.
      {Engine, 0, u""},
      {Engine, 9, u""},
      {Engine, -6, u""},
      {Engine, -1, u""},
      {Neutral, -100, u"Unknown error."},
      {Neutral, -3, u"Memory allocation error."},
      {Neutral, 1, u"Unsupported operation."},
      {Neutral, 2, u"Wrong database type"},
      {Neutral, 3, u"Can't MoveTo table: table not found."},
      {Neutral, 4, u"Recordset: wrong mode for operation."},
      {Neutral, 5, u"Can't create table: no fields defined"},
      {Neutral, 6, u"Can't delete table: no name specified."},
      {Neutral, 7, u"Can't delete table: table not found."},
      {Neutral, 8, u"Can't rename table: old or new name not specified."},
      {Neutral, 9, u"Can't rename table: table not found."},
      {Neutral, 10, u""},
      {Neutral, 16, u"Can't delete field: field not found."},
      {Neutral, 17, u"Can't rename field: field not found."},
      {Neutral, 18, u"Can't delete index: index not found."},
      {Neutral, 19, u"Can't delete foreign key: foreign key not found."},
      {Neutral, 20, u""},
  };
  for (const auto& c : cases) {
    // The argument type selects the numbering: a bare int is an engine number, a CQVNeutralError
    // wrapper a neutral one.
    const CQVMySQLException e =
        c.numbering == Engine ? CQVMySQLException(c.number) : CQVMySQLException(CQVNeutralError{c.number});
    const char* kind = c.numbering == Engine ? "engine " : "neutral ";
    // The number is kept as given even when it has no message, and the code stays -1 because no
    // server or file code is involved.
    EXPECT_EQ(e.GetErrNumber(), c.number) << kind << c.number;
    EXPECT_EQ(e.GetErrCode(), -1) << kind << c.number;
    EXPECT_EQ(e.GetErrString(), c.message) << kind << c.number;
  }
}

TEST_F(MySQLException, InvalidArgumentFormatsAsAPlainError) {
  const CQVMySQLException e(7);
  EXPECT_EQ(e.GetErrNumber(), 7);
  EXPECT_EQ(e.GetErrCode(), -1);
  EXPECT_EQ(e.GetErrString(), u"Invalid argument");
  EXPECT_EQ(e.GetErrMessage(), u"Error: Invalid argument");
}

TEST_F(MySQLException, ServerFailureCarriesTextAndServerNumber) {
  // Server failures share the number -6, and the server's own number goes into the code, from
  // where it reaches the "Error 1146:" prefix.
  const CQVMySQLException e(u"Table 'shop.items' doesn't exist", 1146);
  EXPECT_EQ(e.GetErrNumber(), -6);
  EXPECT_EQ(e.GetErrCode(), 1146);
  EXPECT_EQ(e.GetErrString(), u"Table 'shop.items' doesn't exist");
  EXPECT_EQ(e.GetErrMessage(), u"Error 1146: Table 'shop.items' doesn't exist");
  // The reported text is data, never a format.
  EXPECT_EQ(CQVMySQLException(u"50% of %s %d", 1).GetErrMessage(), u"Error 1: 50% of %s %d");
  // With an empty text the whole line is replaced, so not even 2013 appears.
  EXPECT_EQ(CQVMySQLException(u"", 2013).GetErrMessage(), u"Unknown error.");
}

TEST_F(MySQLException, NumbersWithoutARowShowTheUnknownError) {
  EXPECT_EQ(CQVMySQLException(9).GetErrString(), u"");
  // Only the composed line falls back to the unknown error; the stored string remains empty.
  EXPECT_EQ(CQVMySQLException(9).GetErrMessage(), u"Unknown error.");
  EXPECT_EQ(CQVMySQLException(CQVNeutralError{9}).GetErrString(), u"Can't rename table: table not found.");
}

TEST_F(MySQLException, FileCausesTakeTheirMessagesAndTheFileExceptionIsDeleted) {
  struct Case {
    int cause;
    std::u16string message;
  };
  const Case cases[] = {
      {0, u"No error occurred"},
      {1, u""},
      {2, u"The file could not be located"},
      {3, u"All or part of the path is invalid"},
      {4, u"The permitted number of open files was exceeded"},
      {5, u"The file could not be accessed"},
      {6, u"There was an attempt to use an invalid file handle"},
      {7, u"The current working directory cannot be removed"},
      {8, u"There are no more directory entries"},
      {9, u"There was an error trying to set the file pointer"},
      {10, u"There was a hardware error"},
      {11, u"SHARE.EXE was not loaded, or a shared region was locked"},
      {12, u"There was an attempt to lock a region that was already locked"},
      {13, u"The disk is full"},
      {14, u"The end of file was reached"},
      {15, u""},
  };
  for (const auto& c : cases) {
    bool deleted = false;
    // The constructor takes ownership of the file exception. The flag is checked while e is still
    // alive, so the deletion must have happened during construction.
    const CQVMySQLException e(new TrackedFileException(c.cause, &deleted));
    EXPECT_TRUE(deleted) << c.cause;
    EXPECT_EQ(e.GetErrNumber(), -1);
    EXPECT_EQ(e.GetErrCode(), c.cause);
    EXPECT_EQ(e.GetErrString(), c.message) << c.cause;
  }
  const CQVMySQLException generic(new CQVFileException(CQVFileException::Generic, 0, u""));
  EXPECT_EQ(generic.GetErrMessage(), u"Unknown error.");
  // The code here is 13, yet the line shows no number, unlike a server failure. The second
  // argument, 28, does not appear either.
  EXPECT_EQ(CQVMySQLException(new CQVFileException(13, 28, u"f")).GetErrMessage(), u"Error: The disk is full");
}

TEST_F(MySQLException, MissingFileExceptionIsAGenericFileFailure) {
  // The cast gives the null pointer the type that selects the file exception constructor.
  const CQVMySQLException e(static_cast<CQVFileException*>(nullptr));
  EXPECT_EQ(e.GetErrNumber(), -1);
  EXPECT_EQ(e.GetErrCode(), CQVFileException::Generic);
  EXPECT_EQ(e.GetErrString(), u"");
}

TEST_F(MySQLException, DefaultIsTheUnknownFailure) {
  const CQVMySQLException d;
  const CQVMySQLException u(-100);
  EXPECT_EQ(d.GetErrNumber(), u.GetErrNumber());
  EXPECT_EQ(d.GetErrCode(), u.GetErrCode());
  EXPECT_EQ(d.GetErrString(), u.GetErrString());
  EXPECT_EQ(d.GetErrNumber(), -100);
  EXPECT_EQ(d.GetErrCode(), -1);
  EXPECT_EQ(d.GetErrString(), u"Unknown error.");
  // Here the unknown error is the exception's own string, so it gets the "Error: " prefix that the
  // fallback line lacks.
  EXPECT_EQ(d.GetErrMessage(), u"Error: Unknown error.");
}

TEST_F(MySQLException, CopiesCarryAllThreeMembers) {
  const CQVMySQLException server(u"Lost connection", 2013);
  CQVMySQLException copy(server);
  EXPECT_EQ(copy.GetErrNumber(), -6);
  EXPECT_EQ(copy.GetErrCode(), 2013);
  EXPECT_EQ(copy.GetErrString(), u"Lost connection");
  // Starts with a different number, code and text, so a member missed by the assignment would
  // show.
  CQVMySQLException assigned(7);
  assigned = server;
  EXPECT_EQ(assigned.GetErrNumber(), -6);
  EXPECT_EQ(assigned.GetErrCode(), 2013);
  EXPECT_EQ(assigned.GetErrString(), u"Lost connection");
}

TEST_F(MySQLException, IsCaughtThroughTheAbstractBase) {
  try {
    throw CQVMySQLException(8);
  } catch (const CQVException& e) {
    EXPECT_EQ(e.GetErrNumber(), 8);
    EXPECT_EQ(e.GetErrMessage(), u"Error: Connection is not initialized.");
  }
  try {
    qv::ThrowOutOfMemory();
  } catch (const CQVException& e) {
    EXPECT_EQ(e.GetErrNumber(), -3);
    EXPECT_EQ(e.GetErrString(), u"Memory allocation error.");
  }
}

TEST_F(MySQLException, MessageBoxShowsTheMessageUnderTheVersionTitle) {
  g_shown = {};
  QVSetMessageBoxHandler(&RecordMessageBox);
  // Its address serves only as a recognisable parent to compare with.
  int window = 0;
  CQVMySQLException(u"Access denied for user 'app'", 1045).DoMessageBox(&window);
  // Removed before the checks, so later tests do not inherit the recorder.
  QVSetMessageBoxHandler(nullptr);
  EXPECT_EQ(g_shown.calls, 1);
  EXPECT_EQ(g_shown.parent, &window);
  EXPECT_EQ(g_shown.text, u"Error 1045: Access denied for user 'app'");
  EXPECT_EQ(g_shown.title, u"Quivera. MySQL library 1.6 (UniCode).");
}

// A plain TEST rather than the fixture, whose SetUp would load the table again.
TEST(MySQLExceptionWithoutMessages, EveryTextIsEmpty) {
  qv::FreeResourceModule();
  EXPECT_EQ(CQVMySQLException(7).GetErrString(), u"");
  EXPECT_EQ(CQVMySQLException(7).GetErrMessage(), u"");
  EXPECT_EQ(CQVMySQLException().GetErrMessage(), u"");
  // Even the text supplied by the server is absent from the composed line when no table is loaded.
  EXPECT_EQ(CQVMySQLException(u"Server gone", 2006).GetErrMessage(), u"");
  EXPECT_EQ(CQVMySQLException(CQVNeutralError{1}).GetErrString(), u"");

  g_shown = {};
  QVSetMessageBoxHandler(&RecordMessageBox);
  CQVMySQLException(7).DoMessageBox(nullptr);
  QVSetMessageBoxHandler(nullptr);
  // The box is still shown once, with both its text and its title empty.
  EXPECT_EQ(g_shown.calls, 1);
  EXPECT_EQ(g_shown.text, u"");
  EXPECT_EQ(g_shown.title, u"");
}
