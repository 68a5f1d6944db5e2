/*
 * Checks CQVFile against real files, folders and devices, and the cause numbers its exceptions
 * carry. Failures are thrown as CQVFileException pointers; CauseOf catches one, takes ownership
 * and hands back the cause, so a table of actions can be compared with expected numbers. Tests of
 * file contents write through CQVFile and mostly read back with ReadAll, which uses a standard
 * stream instead, so a mistake in CQVFile cannot hide itself. Each test that makes files uses its
 * own temporary folder.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "base/text.h"
#include "platform/file_exception.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wide_text.h"

namespace {

using qvtest::W;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(CQVFile& file, const std::string& text) { file.Write(text.data(), text.size()); }

// Runs an action that must fail and returns the thrown file exception's cause (-1 if none).
int CauseOf(const std::function<void()>& action, std::u16string* fileName = nullptr) {
  try {
    action();
  } catch (CQVFileException* e) {
    // The exception is thrown as a pointer, so the catcher must free it; owned does so on every
    // way out, even if copying the name throws.
    std::unique_ptr<CQVFileException> owned(e);
    if (fileName) *fileName = e->GetFileName();
    return e->GetCause();
  }
  // Reached when the action did not throw, which then fails the comparison with the expected
  // cause.
  return -1;
}

}  // namespace

TEST(FileCause, FollowsErrno) {
  struct Case {
    int err;
    int cause;
  };
  // Several errors share a cause: ENOTDIR, an overlong name and a link loop all give 3. Errors
  // without a cause of their own, such as EINVAL, give 1.
  const Case cases[] = {
      {0, 0},       {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4}, {ENFILE, 4},
      {EACCES, 5},  {EPERM, 5},   {EROFS, 5},   {EISDIR, 5},       {EBADF, 6},  {ESPIPE, 9}, {EIO, 10},
      {ENOSPC, 13}, {EDQUOT, 13}, {EFBIG, 13},  {EINVAL, 1},       {EAGAIN, 1}, {EEXIST, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CQVFileException::CauseFromErrno(c.err), c.cause) << c.err;
}

TEST(FileCause, RealFailuresReportTheirCause) {
  qvtest::TempFolder dir;
  ASSERT_FALSE(dir.path().empty());
  { std::ofstream(dir / "plain") << "x"; }
  ::mkdir((dir / "sub").c_str(), 0755);

  struct Case {
    const char* what;
    std::function<void()> action;
    int cause;
  };
  const Case cases[] = {
      {"missing file",
       [&] {
         CQVFile f;
         f.Open(W(dir / "missing.sql"), CQVFile::modeRead);
       },
       2},
      {"missing folder",
       [&] {
         // The system reports ENOENT here just as for the missing file above, and CauseFromErrno
         // turns that into 2. The expected 3 means that Open must tell a missing folder from a
         // missing file by itself.
         CQVFile f;
         f.Open(W(dir / "nofolder/out.sql"), CQVFile::modeWrite | CQVFile::modeCreate);
       },
       3},
      {"file used as folder",
       [&] {
         CQVFile f;
         f.Open(W(dir / "plain/out.sql"), CQVFile::modeWrite | CQVFile::modeCreate);
       },
       3},
      {"folder opened for writing",
       [&] {
         CQVFile f;
         f.Open(W(dir / "sub"), CQVFile::modeWrite);
       },
       5},
      {"disk full",
       [&] {
         CQVFile f;
         // /dev/full opens normally and fails each write with ENOSPC, which gives a full-disk
         // error without filling a disk. The failure has to come out of Write itself, as the
         // action calls neither Flush nor Close.
         f.Open(u"/dev/full", CQVFile::modeWrite);
         WriteText(f, "-- dump\n");
       },
       13},
      {"disk full behind an exclusive, emptying open",
       [&] {
         CQVFile f;
         f.Open(u"/dev/full", CQVFile::modeWrite | CQVFile::modeCreate | CQVFile::shareExclusive);
         WriteText(f, "-- dump\n");
       },
       13},
      {"seek before the start",
       [&] {
         CQVFile f;
         f.Open(W(dir / "plain"), CQVFile::modeRead);
         // A seek to a negative offset sets EINVAL, which CauseFromErrno turns into 1, so the
         // expected 9 has to come from the seek code itself.
         f.Seek(-10, CQVFile::begin);
       },
       9},
      {"write to a closed file",
       [&] {
         CQVFile f;
         WriteText(f, "x");
       },
       6},
      {"length of a closed file", [&] { CQVFile().GetLength(); }, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(CauseOf(c.action), c.cause) << c.what;
}

TEST(FileCause, PermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may open any file";
  qvtest::TempFolder dir;
  { std::ofstream(dir / "locked") << "x"; }
  ::chmod((dir / "locked").c_str(), 0);
  EXPECT_EQ(CauseOf([&] {
              CQVFile f;
              f.Open(W(dir / "locked"), CQVFile::modeRead);
            }),
            5);
}

TEST(FileCause, CarriesTheFileName) {
  qvtest::TempFolder dir;
  std::u16string name;
  EXPECT_EQ(CauseOf(
                [&] {
                  CQVFile f;
                  f.Open(W(dir / "gone.sql"), CQVFile::modeRead);
                },
                &name),
            2);
  EXPECT_EQ(name, W(dir / "gone.sql"));
}

TEST(File, ExclusiveOpenRefusesASecondOpenerAndKeepsItsData) {
  qvtest::TempFolder dir;
  const std::string path = dir / "dump.sql";
  CQVFile first;
  first.Open(W(path), CQVFile::modeWrite | CQVFile::modeCreate | CQVFile::shareExclusive);
  WriteText(first, "CREATE TABLE t (a INT);\n");
  first.Flush();

  CQVFile second;
  // modeCreate would empty the file for the second opener too, so the refusal must come before the
  // truncation.
  EXPECT_EQ(CauseOf([&] { second.Open(W(path), CQVFile::modeWrite | CQVFile::modeCreate | CQVFile::shareExclusive); }),
            CQVFileException::SharingViolation);
  EXPECT_FALSE(second.IsOpen());
  // The refused opener did not empty the file.
  EXPECT_EQ(ReadAll(path), "CREATE TABLE t (a INT);\n");

  first.Close();
  second.Open(W(path), CQVFile::modeWrite | CQVFile::modeCreate | CQVFile::shareExclusive);
  EXPECT_EQ(second.GetLength(), 0u);
}

// A device is shared by nature: exclusive opens of it do not refuse each other (two dumps to
// /dev/full or /dev/stdout at once each get their own write error or output).
TEST(File, ExclusiveOpensOfADeviceDoNotRefuseEachOther) {
  CQVFile first, second;
  first.Open(u"/dev/null", CQVFile::modeWrite | CQVFile::modeCreate | CQVFile::shareExclusive);
  second.Open(u"/dev/null", CQVFile::modeWrite | CQVFile::modeCreate | CQVFile::shareExclusive);
  EXPECT_TRUE(first.IsOpen());
  EXPECT_TRUE(second.IsOpen());
}

TEST(File, CreateTruncatesUnlessToldNotTo) {
  qvtest::TempFolder dir;
  const std::string path = dir / "out.sql";
  { std::ofstream(path) << "old contents"; }
  {
    CQVFile f;
    f.Open(W(path), CQVFile::modeWrite | CQVFile::modeCreate | CQVFile::modeNoTruncate);
    EXPECT_EQ(f.GetLength(), 12u);
    // Writing starts at position 0 and replaces the first three of the 12 bytes, so "old" becomes
    // "new".
    WriteText(f, "new");
    f.Close();
  }
  EXPECT_EQ(ReadAll(path), "new contents");
  {
    CQVFile f;
    f.Open(W(path), CQVFile::modeWrite | CQVFile::modeCreate);
    EXPECT_EQ(f.GetLength(), 0u);
    // No Close here: the file must be complete once the object leaves its scope.
    WriteText(f, "fresh");
  }
  EXPECT_EQ(ReadAll(path), "fresh");
}

TEST(File, AppendWritesAtTheEnd) {
  qvtest::TempFolder dir;
  const std::string path = dir / "log.txt";
  { std::ofstream(path) << "one\n"; }
  CQVFile f;
  f.Open(W(path), CQVFile::modeWrite | CQVFile::modeAppend);
  // In append mode the seek back to the start must not move where the next write lands.
  f.Seek(0, CQVFile::begin);
  WriteText(f, "two\n");
  f.Close();
  EXPECT_EQ(ReadAll(path), "one\ntwo\n");
}

TEST(File, SeeksWritesAndReadsBack) {
  qvtest::TempFolder dir;
  const std::string path = dir / "data.bin";
  CQVFile f;
  f.Open(W(path), CQVFile::modeReadWrite | CQVFile::modeCreate);
  EXPECT_TRUE(f.IsOpen());
  EXPECT_EQ(f.GetFileName(), W(path));
  WriteText(f, "0123456789");
  EXPECT_EQ(f.GetLength(), 10u);
  EXPECT_EQ(f.GetPosition(), 10u);
  // The file is ten bytes long, so four before the end is 6; "ab" then replaces bytes 6 and 7.
  EXPECT_EQ(f.Seek(-4, CQVFile::end), 6u);
  WriteText(f, "ab");
  EXPECT_EQ(f.Seek(2, CQVFile::begin), 2u);
  EXPECT_EQ(f.Seek(1, CQVFile::current), 3u);
  char buffer[16] = {};
  // From position 3 seven of the ten bytes remain, fewer than the 16 asked for. A short count is
  // no error, and the next read gives 0 for the end of the file.
  EXPECT_EQ(f.Read(buffer, sizeof buffer), 7u);
  EXPECT_EQ(std::string(buffer, 7), "345ab89");
  EXPECT_EQ(f.Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(f.SeekToEnd(), 10u);
  f.Flush();
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  f.Close();  // closing twice is harmless
  EXPECT_EQ(ReadAll(path), "012345ab89");
}

TEST(File, WritesLargeBuffersWhole) {
  qvtest::TempFolder dir;
  const std::string path = dir / "big.sql";
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  CQVFile f;
  f.Open(W(path), CQVFile::modeWrite | CQVFile::modeCreate);
  WriteText(f, big);
  EXPECT_EQ(f.GetLength(), big.size());
  f.Close();
  EXPECT_EQ(ReadAll(path), big);
}

TEST(File, NonAsciiFileNamesAreUtf8OnDisk) {
  qvtest::TempFolder dir;
  CQVFile f;
  f.Open(W(dir.path()) + u"/d\u00fcmp \u20ac.sql", CQVFile::modeWrite | CQVFile::modeCreate);
  f.Close();
  struct stat st;
  EXPECT_EQ(::stat((dir.path() + "/d\xc3\xbcmp \xe2\x82\xac.sql").c_str(), &st), 0);
}
