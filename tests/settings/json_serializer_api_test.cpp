// The JSON settings store as a host uses it: through libQVSettings.so only.
#include "settings/json_serializer.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
using U16 = std::u16string;

namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

// The mask keeps the permission, set-id and sticky bits and drops the file type. A failed stat
// records a test failure and returns 0, as st starts zeroed.
unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string Narrow(const U16& s) { return qv::Utf16ToUtf8(s); }

// Runs the call, expects a CQVMySQLException and returns it.
template <typename F>
CQVMySQLException Thrown(F&& call) {
  // A call that throws nothing is recorded as a failure without ending the test, so the caller
  // goes on with a default exception.
  try {
    call();
  } catch (const CQVMySQLException& e) {
    return e;
  }
  ADD_FAILURE() << "no CQVMySQLException";
  return CQVMySQLException();
}

// Gives each test a private folder that holds the settings file and, through XDG_CONFIG_HOME, the
// default key file. The variable is set again before each test, so a test may change it freely.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/qvsettings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Never touch the real user's configuration.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    file_ = dir_ / "settings.json";
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have taken away write permission on the folder, which would keep remove_all from
    // deleting its files. Errors go into ec rather than being thrown during cleanup.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  fs::path DefaultKey() const { return dir_ / "config" / "qvcore" / "settings.key"; }

  // Leftover temporary files of a failed save.
  std::vector<std::string> StrayFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      // Anything else in the folder of the settings file counts as left over, so a test that makes
      // other files there must add their names here before using this check.
      if (name != "settings.json" && name != "config" && name != "keys") out.push_back(name);
    }
    return out;
  }

  fs::path dir_;
  fs::path file_;
};

// A small tree every damaged-file case starts from.
void WriteSample(CQVJsonSerializer& s) {
  // The second argument 1 creates the section when it is absent; with 0 a missing one is entered
  // as transient.
  s.EnterSection(u"Connection", 1);
  // The last argument of WriteString and ReadString chooses the form: 0 plain, 1 encoded.
  s.WriteString(u"Host", u"db.example", 0);
  s.WriteInt(u"Port", 3306);
  s.LeaveSection();
}

TEST_F(SettingsStore, IntsAndStringsReadBackBeforeAndAfterReload) {
  const std::vector<std::pair<U16, int>> ints = {
      {u"Zero", 0}, {u"Minus", -1}, {u"Min", INT_MIN}, {u"Max", INT_MAX}, {u"Port", 3306}};
  // Embedded zeros need explicit lengths: U16(u"a\0b", 3) keeps all three units, while the literal
  // alone would stop at the first zero.
  const std::vector<std::pair<U16, U16>> texts = {
      {u"Empty", u""},
      {u"Ascii", u"plain text"},
      {u"Latin", u"Gr\u00fc\u00dfe \u20ac"},
      {u"NonBmp", u"\U0001F600 \U00010348 \U0010FFFF"},
      {u"JsonSpecial", u"\"quoted\" back\\slash /slash \t tab \x01 ctl"},
      {u"Lines", u"a\r\nb\nc\r"},
      {U16(u"Nul\0Inside", 10), U16(u"a\0b", 3)},
      {u"\u540d\u524d", u"\u65e5\u672c\u8a9e"},  // names may be any text too
  };
  auto writeAll = [&](CQVJsonSerializer& s) {
    s.EnterSection(u"Values", 1);
    for (const auto& [k, v] : ints) s.WriteInt(k, v);
    for (const auto& [k, v] : texts) s.WriteString(k, v, 0);
    s.LeaveSection();
  };
  auto checkAll = [&](CQVJsonSerializer& s) {
    s.EnterSection(u"Values", 0);
    // 12345 is none of the stored numbers, so a read that fell back to the default would show.
    for (const auto& [k, v] : ints) EXPECT_EQ(s.ReadInt(k, 12345), v) << Narrow(k);
    for (const auto& [k, v] : texts) EXPECT_EQ(s.ReadString(k, u"default", 0), v) << Narrow(k);
    EXPECT_EQ(s.ReadInt(u"Absent", 77), 77);
    EXPECT_EQ(s.ReadString(u"Absent", u"dflt", 0), u"dflt");
    s.LeaveSection();
  };

  CQVJsonSerializer writer(file_.string());
  writeAll(writer);
  // Checked before saving to show that reads see the tree in memory, then again from a second
  // object that has just the file to go by.
  checkAll(writer);
  writer.Save();
  EXPECT_EQ(ModeOf(file_), 0600u);

  CQVJsonSerializer reader(file_.string());
  reader.Load();
  checkAll(reader);

  // Saving what was loaded gives the same file.
  const std::string first = ReadBytes(file_);
  // Equal bytes require a stable order of members and a stable form for numbers and escapes.
  reader.Save();
  EXPECT_EQ(ReadBytes(file_), first);
  EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(SettingsStore, WritesReplaceValuesInPlace) {
  CQVJsonSerializer s(file_.string());
  s.WriteInt(u"A", 1);
  s.WriteInt(u"A", 2);
  s.WriteString(u"B", u"x", 0);
  s.WriteString(u"B", u"y", 0);
  EXPECT_EQ(s.ReadInt(u"A", 0), 2);
  EXPECT_EQ(s.ReadString(u"B", u"", 0), u"y");
  // Names are exact: another case is another value.
  EXPECT_EQ(s.ReadInt(u"a", -5), -5);
}

TEST_F(SettingsStore, ReadingAValueOfTheOtherKindThrows) {
  CQVJsonSerializer s(file_.string());
  s.WriteInt(u"Port", 3306);
  s.WriteString(u"Host", u"h", 0);
  // The stored 3306 is neither turned into text nor replaced by the default. The message must name
  // the value, so that the caller can tell which one is wrong.
  const auto e1 = Thrown([&] { s.ReadString(u"Port", u"", 0); });
  EXPECT_EQ(e1.GetErrCode(), EBADMSG);
  EXPECT_NE(Narrow(e1.GetErrString()).find("Port"), std::string::npos);
  const auto e2 = Thrown([&] { s.ReadInt(u"Host", 0); });
  EXPECT_EQ(e2.GetErrCode(), EBADMSG);
}

TEST_F(SettingsStore, ChildSectionsKeepCreationOrder) {
  // The names are in neither alphabetical nor numeric order, so a sorted container would be
  // noticed: sorted, Table1 would come before Table10 and Table2.
  const std::vector<U16> order = {u"Table10", u"Table2", u"Table1", u"b", u"A", u"\u00c4"};
  CQVJsonSerializer s(file_.string());
  s.EnterSection(u"Tables", 1);
  for (const auto& name : order) {
    s.EnterSection(name, 1);
    s.WriteString(u"Name", name, 0);
    s.LeaveSection();
  }
  s.EnterSection(u"Table2", 1);  // entering an existing child does not move it
  s.LeaveSection();
  EXPECT_EQ(s.GetSectionNames(), order);
  s.LeaveSection();
  s.Save();

  CQVJsonSerializer r(file_.string());
  r.Load();
  EXPECT_EQ(r.GetSectionNames(), std::vector<U16>{u"Tables"});
  r.EnterSection(u"Tables", 0);
  EXPECT_EQ(r.GetSectionNames(), order);
  for (const auto& name : r.GetSectionNames()) {
    r.EnterSection(name, 0);
    EXPECT_EQ(r.ReadString(u"Name", u"", 0), name);
    r.LeaveSection();
  }
  // A removed and re-made child goes to the end.
  r.RemoveSection(u"Table2");
  r.EnterSection(u"Table2", 1);
  r.LeaveSection();
  EXPECT_EQ(r.GetSectionNames(), (std::vector<U16>{u"Table10", u"Table1", u"b", u"A", u"\u00c4", u"Table2"}));
}

TEST_F(SettingsStore, HasSectionAndRemoveSection) {
  CQVJsonSerializer s(file_.string());
  s.EnterSection(u"Table1", 1);
  s.WriteInt(u"Count", 3);
  s.EnterSection(u"ForeignKeys", 1);
  s.WriteInt(u"Deep", 1);
  s.LeaveSection();
  s.LeaveSection();
  s.WriteInt(u"Table1", 9);  // a value of the same name is another thing

  EXPECT_EQ(s.HasSection(u"Table1"), 1);
  EXPECT_EQ(s.HasSection(u"table1"), 0);
  EXPECT_EQ(s.HasSection(u"Missing"), 0);
  s.RemoveSection(u"Missing");  // not an error
  s.RemoveSection(u"Table1");
  EXPECT_EQ(s.HasSection(u"Table1"), 0);
  EXPECT_EQ(s.ReadInt(u"Table1", 0), 9);
  // Everything the section held went with it.
  s.EnterSection(u"Table1", 1);
  EXPECT_EQ(s.ReadInt(u"Count", -1), -1);
  EXPECT_EQ(s.HasSection(u"ForeignKeys"), 0);
  s.LeaveSection();
}

TEST_F(SettingsStore, MissingSectionWithoutCreateIsTransient) {
  CQVJsonSerializer s(file_.string());
  s.WriteInt(u"Top", 1);
  s.EnterSection(u"Options", 0);
  EXPECT_EQ(s.ReadInt(u"Top", 5), 5);  // nothing of the parent shows through
  EXPECT_EQ(s.ReadString(u"Name", u"dflt", 0), u"dflt");
  EXPECT_EQ(s.ReadString(u"UserPass", u"dflt", 1), u"dflt");
  s.WriteInt(u"Dropped", 7);
  s.WriteString(u"Dropped2", u"x", 0);
  s.WriteString(u"Secret", u"x", 1);
  // Writes into a transient section are dropped at once, not kept until it is left.
  EXPECT_EQ(s.ReadInt(u"Dropped", -1), -1);
  EXPECT_EQ(s.ReadString(u"Dropped2", u"d", 0), u"d");
  s.EnterSection(u"Inner", 1);  // below a transient section everything is transient
  s.WriteInt(u"Deeper", 1);
  EXPECT_EQ(s.ReadInt(u"Deeper", 0), 0);
  s.LeaveSection();
  // Even with create set, Inner leaves no trace in its transient parent.
  EXPECT_EQ(s.HasSection(u"Inner"), 0);
  EXPECT_TRUE(s.GetSectionNames().empty());
  s.LeaveSection();

  EXPECT_EQ(s.HasSection(u"Options"), 0);
  EXPECT_EQ(s.ReadInt(u"Top", 0), 1);  // back in the root
  s.Save();
  EXPECT_EQ(ReadBytes(file_).find("Options"), std::string::npos);
  EXPECT_EQ(ReadBytes(file_).find("Dropped"), std::string::npos);
  EXPECT_FALSE(fs::exists(DefaultKey()));  // the dropped encoded write made no key
}

TEST_F(SettingsStore, UnpairedLeaveAndUnpairedSurrogatesAreRefused) {
  CQVJsonSerializer s(file_.string());
  // At the root there is no section to return to, so LeaveSection throws error number -6.
  EXPECT_EQ(Thrown([&] { s.LeaveSection(); }).GetErrNumber(), -6);
  const U16 lone(1, char16_t(0xd800));
  // A low surrogate before a high one is two unpaired units, not a character.
  const U16 reversed = {char16_t(0xdc00), char16_t(0xd800)};
  for (const U16& bad : {lone, u"x" + lone + u"y", reversed}) {
    // Thrown is the whole check here: it records a failure if the call returns normally.
    Thrown([&] { s.WriteString(u"Name", bad, 0); });
    Thrown([&] { s.EnterSection(bad, 1); });
  }
  // A refused call leaves nothing behind, neither the value nor the section.
  EXPECT_EQ(s.ReadString(u"Name", u"none", 0), u"none");
  EXPECT_TRUE(s.GetSectionNames().empty());
  // Encoded values take any UTF-16 text.
  s.WriteString(u"Pass", lone, 1);
  EXPECT_EQ(s.ReadString(u"Pass", u"", 1), lone);
}

TEST_F(SettingsStore, LoadStartsAtTheRoot) {
  {
    CQVJsonSerializer w(file_.string());
    WriteSample(w);
    w.Save();
  }
  CQVJsonSerializer s(file_.string());
  // Leaves the store inside an unsaved section. Load must replace the tree and also move back to
  // the root, so that the LeaveSection at the end has no partner.
  s.EnterSection(u"Elsewhere", 1);
  s.Load();
  EXPECT_EQ(s.GetSectionNames(), std::vector<U16>{u"Connection"});
  EXPECT_EQ(s.HasSection(u"Elsewhere"), 0);
  Thrown([&] { s.LeaveSection(); });
}

// --- Encoded values ------------------------------------------------------------------------

const std::vector<U16>& Passwords() {
  // Among these are an empty text, one that already looks encoded and must still be encoded again,
  // and one with an embedded zero, whose 8 units need the explicit length.
  static const std::vector<U16> p = {
      u"it's \"quoted\"; DROP TABLE x; --",
      u"back\\slash\\\\double\\n not a newline",
      u"line one\r\nline two\nline three\r",
      u"\r\n",
      u"  spaces around  ",
      u"",
      u"p\u00e4ss\u20ac\U0001F511word",
      u"enc:v1:looks-encoded",
      U16(u"nul\0byte", 8),
  };
  return p;
}

TEST_F(SettingsStore, EncodedValuesReadBackExactlyAndNeverAppearInTheFile) {
  CQVJsonSerializer w(file_.string());
  w.EnterSection(u"Connection", 1);
  for (size_t i = 0; i < Passwords().size(); ++i)
    w.WriteString(u"UserPass" + qv::Utf8ToUtf16(std::to_string(i)), Passwords()[i], 1);
  for (size_t i = 0; i < Passwords().size(); ++i)
    EXPECT_EQ(w.ReadString(u"UserPass" + qv::Utf8ToUtf16(std::to_string(i)), u"?", 1), Passwords()[i]) << i;
  w.LeaveSection();
  w.Save();

  const std::string bytes = ReadBytes(file_);
  for (const U16& p : Passwords()) {
    // Skips the empty text, which find would report at position 0, and the two-unit line end.
    if (p.size() < 4) continue;
    const std::string utf8 = Narrow(p);
    EXPECT_EQ(bytes.find(utf8), std::string::npos) << utf8;
  }
  // Not even fragments, in plain or JSON-escaped form. Each fragment holds a character the
  // encoded text never has, or is long enough that random encoded bytes cannot spell it.
  for (const std::string& fragment :
       {std::string("DROP TABLE"), std::string("quoted\\\""), std::string("\\\\"), std::string("back\\"),
        std::string("line one"), std::string("spaces around"), std::string("looks-encoded"), std::string("nul\\u0000"),
        std::string("nul\0byte", 8)})
    EXPECT_EQ(bytes.find(fragment), std::string::npos) << fragment;
  EXPECT_NE(bytes.find("\"enc:v1:"), std::string::npos);

  CQVJsonSerializer r(file_.string());
  r.Load();
  r.EnterSection(u"Connection", 0);
  for (size_t i = 0; i < Passwords().size(); ++i)
    EXPECT_EQ(r.ReadString(u"UserPass" + qv::Utf8ToUtf16(std::to_string(i)), u"?", 1), Passwords()[i]) << i;
  r.LeaveSection();
}

TEST_F(SettingsStore, SameValueEncodesDifferentlyEachTime) {
  CQVJsonSerializer s(file_.string());
  s.WriteString(u"A", u"secret", 1);
  s.WriteString(u"B", u"secret", 1);
  s.Save();
  const std::string bytes = ReadBytes(file_);
  const auto a = bytes.find("enc:v1:");
  const auto b = bytes.find("enc:v1:", a + 1);
  ASSERT_NE(b, std::string::npos);
  // The first 7 of the 40 characters compared are the shared marker, so the difference must lie
  // after them.
  EXPECT_NE(bytes.substr(a, 40), bytes.substr(b, 40));  // a fresh nonce per value
}

TEST_F(SettingsStore, KeyFileIsMadePrivatelyOnlyWhenAValueIsEncoded) {
  CQVJsonSerializer s(file_.string());
  EXPECT_EQ(s.GetKeyPath(), DefaultKey().string());
  EXPECT_EQ(CQVJsonSerializer::DefaultKeyPath(), DefaultKey().string());
  s.WriteString(u"Plain", u"x", 0);
  EXPECT_EQ(s.ReadString(u"Missing", u"d", 1), u"d");  // a missing encoded value needs no key
  s.Save();
  EXPECT_FALSE(fs::exists(DefaultKey()));

  s.WriteString(u"UserPass", u"secret", 1);
  // The key is made during the encoded write, before any further Save.
  ASSERT_TRUE(fs::exists(DefaultKey()));
  EXPECT_EQ(ModeOf(DefaultKey()), 0600u);
  EXPECT_EQ(ModeOf(DefaultKey().parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(DefaultKey()), 32u);

  // A later store finds the same key.
  const std::string key = ReadBytes(DefaultKey());
  // The key bytes are compared after another save and a reload: a key replaced on the way would
  // make the values already stored unreadable.
  s.Save();
  CQVJsonSerializer r(file_.string());
  r.Load();
  EXPECT_EQ(r.ReadString(u"UserPass", u"", 1), u"secret");
  EXPECT_EQ(ReadBytes(DefaultKey()), key);
}

TEST_F(SettingsStore, DefaultKeyPathFallsBackToDotConfig) {
  // With XDG_CONFIG_HOME empty, relative or unset, the path falls back to .config under HOME, so
  // HOME must point into the test's folder.
  setenv("HOME", dir_.c_str(), 1);
  for (const char* xdg : {"", "relative/dir"}) {
    setenv("XDG_CONFIG_HOME", xdg, 1);
    EXPECT_EQ(CQVJsonSerializer::DefaultKeyPath(), (dir_ / ".config/qvcore/settings.key").string()) << xdg;
  }
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(CQVJsonSerializer::DefaultKeyPath(), (dir_ / ".config/qvcore/settings.key").string());
}

TEST_F(SettingsStore, AHostMayNameItsOwnKeyFile) {
  // Neither keys nor nested exists yet, so the encoded write has to make both folders, the inner
  // one with mode 0700.
  const fs::path key = dir_ / "keys" / "nested" / "my.key";
  CQVJsonSerializer s(file_.string(), key.string());
  EXPECT_EQ(s.GetKeyPath(), key.string());
  s.WriteString(u"UserPass", u"pw", 1);
  s.Save();
  EXPECT_EQ(ModeOf(key), 0600u);
  EXPECT_EQ(ModeOf(key.parent_path()), 0700u);
  EXPECT_FALSE(fs::exists(DefaultKey()));

  CQVJsonSerializer r(file_.string(), key.string());
  r.Load();
  EXPECT_EQ(r.ReadString(u"UserPass", u"", 1), u"pw");
}

TEST_F(SettingsStore, WrongMissingOrDamagedKeyThrowsInsteadOfGuessing) {
  const fs::path keyA = dir_ / "keys" / "a.key";
  const fs::path keyB = dir_ / "keys" / "b.key";
  {
    // This store is not saved; its encoded write alone makes b.key, and the settings file stays
    // absent until w saves it.
    CQVJsonSerializer other(file_.string(), keyB.string());
    other.WriteString(u"Make", u"key b", 1);  // makes key B
  }
  CQVJsonSerializer w(file_.string(), keyA.string());
  w.EnterSection(u"Connection", 1);
  w.WriteString(u"UserPass", u"secret-pw", 1);
  w.LeaveSection();
  w.Save();

  // Opens the stored file with the given key and returns what the encoded read throws. Load and
  // EnterSection run outside Thrown, so they must succeed whatever state the key is in.
  auto readWith = [&](const fs::path& key) {
    CQVJsonSerializer r(file_.string(), key.string());
    r.Load();
    r.EnterSection(u"Connection", 0);
    return Thrown([&] { r.ReadString(u"UserPass", u"default", 1); });
  };

  // A well-formed key that did not write the value: an error must come out instead of garbled text
  // or the default.
  const auto wrong = readWith(keyB);
  EXPECT_EQ(wrong.GetErrNumber(), -6);
  EXPECT_EQ(wrong.GetErrCode(), EBADMSG);
  // The message names the value and the key file, but must hold nothing of the password.
  const std::string text = Narrow(wrong.GetErrString());
  EXPECT_NE(text.find("UserPass"), std::string::npos) << text;
  EXPECT_NE(text.find("b.key"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;

  const fs::path missing = dir_ / "keys" / "missing.key";
  EXPECT_EQ(readWith(missing).GetErrCode(), ENOENT);
  EXPECT_FALSE(fs::exists(missing));  // reading never makes a key

  const fs::path shortKey = dir_ / "keys" / "short.key";
  // Nine bytes where a key has 32. The damaged key must be refused and left as it is, not replaced
  // by a new one.
  WriteBytes(shortKey, "too short");
  EXPECT_EQ(readWith(shortKey).GetErrCode(), EBADMSG);
  EXPECT_EQ(ReadBytes(shortKey), "too short");
}

TEST_F(SettingsStore, AlteredOrPlainStoredEncodedValuesThrow) {
  CQVJsonSerializer w(file_.string());
  w.WriteString(u"UserPass", u"secret-pw", 1);
  w.WriteString(u"PlainPass", u"stored plain", 0);
  w.Save();
  const std::string good = ReadBytes(file_);
  // Points just past the 7-character marker, at the start of the encoded data, so the edits below
  // change the data and leave the marker whole.
  const size_t at = good.find("enc:v1:") + 7;

  struct Case {
    const char* what;
    std::string file;
  };
  std::vector<Case> cases;
  {
    std::string flipped = good;  // one ciphertext character changed
    // An A becomes B and anything else becomes A, so the character is sure to change while staying
    // within the base64 alphabet.
    flipped[at + 40] = flipped[at + 40] == 'A' ? 'B' : 'A';
    cases.push_back({"flipped", flipped});
  }
  {
    std::string cut = good;  // the value cut short
    const size_t end = cut.find('"', at);
    // Keeps ten encoded characters and the closing quote, so the JSON stays well formed and the
    // cut is found only when the value is read.
    cut.erase(at + 10, end - at - 10);
    cases.push_back({"cut", cut});
  }
  {
    std::string bad64 = good;  // not base64 any more
    bad64[at + 5] = '*';
    cases.push_back({"bad base64", bad64});
  }
  for (const auto& c : cases) {
    WriteBytes(file_, c.file);
    CQVJsonSerializer r(file_.string());
    // Load does not decode values, so the damage shows only in ReadString.
    r.Load();
    EXPECT_EQ(Thrown([&] { r.ReadString(u"UserPass", u"default", 1); }).GetErrCode(), EBADMSG) << c.what;
  }
  CQVJsonSerializer r(file_.string());
  r.Load();
  // Text without the marker is refused when an encoded value is asked for; it is not handed back
  // as if it had been decoded.
  EXPECT_EQ(Thrown([&] { r.ReadString(u"PlainPass", u"default", 1); }).GetErrCode(), EBADMSG);
}

// --- Damaged files and crash-safe saving ---------------------------------------------------------

TEST_F(SettingsStore, MissingFileThrowsAndIsNotCreated) {
  CQVJsonSerializer s(file_.string());
  // Gives the tree some content, so the last check can show that a failed Load leaves it alone.
  WriteSample(s);
  const auto e = Thrown([&] { s.Load(); });
  EXPECT_EQ(e.GetErrNumber(), -6);
  EXPECT_EQ(e.GetErrCode(), ENOENT);
  EXPECT_NE(Narrow(e.GetErrString()).find(file_.string()), std::string::npos);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(s.GetSectionNames(), std::vector<U16>{u"Connection"});  // the tree is kept
}

TEST_F(SettingsStore, DamagedFilesThrowAndStayUntouched) {
  {
    CQVJsonSerializer w(file_.string());
    WriteSample(w);
    w.EnterSection(u"Tables", 1);
    for (int i = 1; i <= 5; ++i) {
      w.EnterSection(u"Table" + qv::Utf8ToUtf16(std::to_string(i)), 1);
      w.WriteString(u"Name", u"t", 0);
      w.LeaveSection();
    }
    w.LeaveSection();
    w.Save();
  }
  const std::string good = ReadBytes(file_);
  auto section = [](const std::string& values, const std::string& sections) {
    return R"({"format":"QVSettings","version":1,"root":{"values":)" + values + R"(,"sections":)" + sections + "}}";
  };
  // nested(2) gives a child S inside a child S, with an empty list innermost. A depth of 1000 must
  // end in an error, not in endless recursion.
  auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += R"([{"name":"S","sections":)";
      close += "}]";
    }
    return open + "[]" + close;
  };
  // 4294967296 is 2 to the 32nd, which would turn into 0 if cut down to a 32-bit int, so the
  // reader has to check the range.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"truncated to half", good.substr(0, good.size() / 2)},
      {"last byte missing", good.substr(0, good.size() - 2)},
      {"not JSON", "Host=db.example\nPort=3306\n"},
      {"trailing garbage", good + "}"},
      {"array", "[]"},
      {"other format", R"({"format":"Other","version":1,"root":{}})"},
      {"newer version", R"({"format":"QVSettings","version":2,"root":{}})"},
      {"no root", R"({"format":"QVSettings","version":1})"},
      {"float value", section(R"({"Port":3306.5})", "[]")},
      {"too large", section(R"({"Port":4294967296})", "[]")},
      {"bool value", section(R"({"Flag":true})", "[]")},
      {"unnamed child", section("{}", R"([{"values":{}}])")},
      {"twice the same child", section("{}", R"([{"name":"A"},{"name":"A"}])")},
      {"unknown member", section("{}", R"([{"name":"A","extra":1}])")},
      {"invalid UTF-8", section("{\"Name\":\"\xff\xfe\"}", "[]")},
      {"nested too deeply", section("{}", nested(1000))},
  };
  for (const auto& [what, content] : cases) {
    WriteBytes(file_, content);
    CQVJsonSerializer s(file_.string());
    s.WriteInt(u"Kept", 1);
    const auto e = Thrown([&] { s.Load(); });
    EXPECT_EQ(e.GetErrCode(), EBADMSG) << what;
    const std::string text = Narrow(e.GetErrString());
    EXPECT_NE(text.find(file_.string()), std::string::npos) << what << ": " << text;
    EXPECT_EQ(ReadBytes(file_), content) << what;
    EXPECT_EQ(s.ReadInt(u"Kept", 0), 1) << what;  // the tree in memory is as it was
  }
}

TEST_F(SettingsStore, FailedSaveLeavesTheOldFileIntact) {
  {
    CQVJsonSerializer w(file_.string());
    WriteSample(w);
    w.Save();
  }
  const std::string old = ReadBytes(file_);

  CQVJsonSerializer big(file_.string());
  big.Load();
  // 200 strings of 100 characters come to over 20000 bytes, well past the 4096 allowed below.
  for (int i = 0; i < 200; ++i) big.WriteString(u"Key" + qv::Utf8ToUtf16(std::to_string(i)), U16(100, u'x'), 0);

  // Writing the temporary file fails part way: the process may not write files this large.
  signal(SIGXFSZ, SIG_IGN);
  // With that signal ignored, a write past the limit fails with EFBIG instead of ending the
  // process.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // The soft limit alone is lowered, so the process may raise it back to the saved value.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto e = Thrown([&] { big.Save(); });
  // Put back before the checks, since the limit holds for the whole process and would also hit
  // later writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(e.GetErrCode(), EFBIG);
  EXPECT_EQ(ReadBytes(file_), old);
  EXPECT_TRUE(StrayFiles().empty());

  // The same store saves once writing works again.
  big.Save();
  CQVJsonSerializer r(file_.string());
  r.Load();
  EXPECT_EQ(r.ReadString(u"Key199", u"", 0), U16(100, u'x'));
}

TEST_F(SettingsStore, SaveIntoAReadOnlyDirectoryLeavesTheOldFileIntact) {
  {
    CQVJsonSerializer w(file_.string());
    WriteSample(w);
    w.Save();
  }
  const std::string old = ReadBytes(file_);
  CQVJsonSerializer s(file_.string());
  s.WriteInt(u"New", 1);

  // Root ignores permission bits, so there the directory is made immutable instead.
  bool immutable = false;
  if (geteuid() == 0) {
    const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    // Reads the flags first and adds one bit, so that others the folder carries are kept.
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) close(fd);
    if (!immutable) GTEST_SKIP() << "cannot make a directory unwritable for root here";
  } else {
    // Read and execute stay, so the old file can still be found and read while no new file can be
    // made beside it.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const auto e = Thrown([&] { s.Save(); });
  // The folder is unlocked before any check: TearDown restores permission bits but does not clear
  // the immutable flag, which would keep the folder from being deleted.
  if (immutable) {
    const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    ioctl(fd, FS_IOC_GETFLAGS, &flags);
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
  } else {
    fs::permissions(dir_, fs::perms::owner_all);
  }
  // Which of the two comes back depends on how the folder was locked, so both are accepted.
  EXPECT_TRUE(e.GetErrCode() == EACCES || e.GetErrCode() == EPERM) << e.GetErrCode();
  EXPECT_NE(Narrow(e.GetErrString()).find(file_.string()), std::string::npos);
  EXPECT_EQ(ReadBytes(file_), old);
  EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(SettingsStore, SaveIntoAMissingDirectoryThrows) {
  // Two levels are missing. Unlike the key file, whose folders are made when needed, the settings
  // file needs its folder to exist already.
  const fs::path path = dir_ / "no" / "such" / "settings.json";
  CQVJsonSerializer s(path.string());
  s.WriteInt(u"A", 1);
  EXPECT_EQ(Thrown([&] { s.Save(); }).GetErrCode(), ENOENT);
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

}  // namespace
