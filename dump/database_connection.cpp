/*
 * Turns what would be server commands into the text of one SQL script file. Create checks and
 * stores the settings and opens the file; statements then go from WriteQuery through
 * WriteRowQuery, which adds the line feed, to file_. QuotesNames picks the quoted or bare template
 * and NameText prepares the name for it. Recreate replaces the in-memory description when a file
 * is opened or a database selected, so pointers into the old one end there.
 */
#include "dump/database_connection.h"

#include <new>
#include <stdexcept>

#include "mysql/database_info.h"
#include "base/format.h"
#include "base/text.h"
#include "mysql/database_connection_info.h"
#include "dump/database_connection_info.h"
#include "engine/messages.h"
#include "engine/mysql_exception.h"
#include "mysql/reserved_words.h"

namespace {

constexpr char16_t kSpecialSymbols[] = u"|'\"\\:/*<>";
constexpr char16_t kGarbageReplace[] = u"_";

constexpr char16_t kUseQuoted[] = u"USE `%s`;";
constexpr char16_t kUseBare[] = u"USE %s;";
constexpr char16_t kCreateDatabaseQuoted[] = u"CREATE DATABASE `%s`;";
constexpr char16_t kCreateDatabaseBare[] = u"CREATE DATABASE %s;";
constexpr char16_t kDropDatabaseQuoted[] = u"DROP DATABASE IF EXISTS `%s`;";
constexpr char16_t kDropDatabaseBare[] = u"DROP DATABASE IF EXISTS %s;";

// The product named in the header; the version text after it is empty.
constexpr char16_t kProductName[] = u"Ketterly Studio";
constexpr char kProductVersion[] = "";

// The character sets a dump offers for its tables.
constexpr const char16_t* kCharSets[] = {
    u"armscii8", u"ascii",   u"big5",  u"binary", u"cp1250", u"cp1251", u"cp1256",  u"cp1257", u"cp850",
    u"cp852",    u"cp866",   u"dec8",  u"euckr",  u"gb2312", u"gbk",    u"geostd8", u"greek",  u"hebrew",
    u"hp8",      u"keybcs2", u"koi8r", u"koi8u",  u"latin1", u"latin2", u"latin5",  u"latin7", u"macce",
    u"macroman", u"sjis",    u"swe7",  u"tis620", u"ucs2",   u"ujis",   u"utf8",
};

// A name written bare must read as that name: letters, digits, _ and $, not beginning with a
// digit (1e5 would read as a number), and no reserved word (a table named select).
bool IsPlainWord(std::u16string_view name) {
  // The empty test must come first, since name[0] may not be read on an empty view. An empty name
  // is not plain, so it gets quoted.
  if (name.empty() || (name[0] >= u'0' && name[0] <= u'9') || qv::IsMySQLReservedWord(name)) return false;
  bool digitsOnly = true;
  for (const char16_t c : name) {
    const bool digit = c >= u'0' && c <= u'9';
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'$';
    if (!digit && !letter) return false;
    if (!digit) digitsOnly = false;
  }
  return !digitsOnly;
}

// A line feed keeps comment lines apart from the statements after them only when it is
// made of line breaks and holds a line feed proper.
bool IsLineBreak(const std::u16string& lineFeed) {
  if (lineFeed.empty()) return false;
  // CR LF and LF LF pass; a lone CR fails because hasLF stays false, and LF followed by a blank
  // fails at the blank.
  bool hasLF = false;
  for (const char16_t c : lineFeed) {
    if (c == u'\n')
      hasLF = true;
    else if (c != u'\r')
      return false;
  }
  return hasLF;
}

}  // namespace

CQVMySQLDumpDatabaseConnection::CQVMySQLDumpDatabaseConnection() = default;

CQVMySQLDumpDatabaseConnection::~CQVMySQLDumpDatabaseConnection() = default;

long CQVMySQLDumpDatabaseConnection::GetRecordsCountTable(CQVTableInfo*, DBRoles, CQVFilterInfo*) { return 0; }

std::u16string CQVMySQLDumpDatabaseConnection::GetSpecialSymbols() { return kSpecialSymbols; }

bool CQVMySQLDumpDatabaseConnection::QuotesNames(std::initializer_list<std::u16string_view> names) const {
  if (quoteNames_) return true;
  // One name that is not plain gets the whole statement quoted: orders together with my-table puts
  // quotes around both.
  for (const auto name : names)
    if (!IsPlainWord(name)) return true;
  return false;
}

// A single backquote inside a quoted name would end it early, so a`b becomes a``b.
std::u16string CQVMySQLDumpDatabaseConnection::NameText(const std::u16string& name, bool quoted) {
  if (!quoted) return name;
  std::u16string out;
  out.reserve(name.size() + 2);
  for (const char16_t c : name) {
    out += c;
    if (c == u'`') out += c;
  }
  return out;
}

// The line breaks of the message are converted before the name is put in. A file name such as
// C:\new therefore keeps its backslash and n instead of being split over two lines.
std::u16string CQVMySQLDumpDatabaseConnection::CommentText(unsigned messageId, const std::u16string& name) const {
  const std::u16string text = qv::LoadMessage(messageId);
  std::u16string layout;
  for (size_t i = 0; i < text.size(); ++i) {
    // A message may spell a break as a backslash and an n, and both are consumed here. A backslash
    // at the very end is copied.
    if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
      layout += lineFeed_;
      ++i;
    } else if (text[i] == u'\n') {
      layout += lineFeed_;
    } else {
      layout += text[i];
    }
  }
  std::u16string oneLine = name;
  for (char16_t& c : oneLine)
    if (c == u'\r' || c == u'\n') c = u' ';
  if (messageId == qv::kMsgDumpFileHeader)
    return qv::Format(layout.c_str(), oneLine.c_str(), kProductName, kProductVersion);
  return qv::Format(layout.c_str(), oneLine.c_str());
}

void CQVMySQLDumpDatabaseConnection::WriteQuery(const std::u16string& text) {
  WriteRowQuery(text);
  file_.EndStatement();
}

// The whole line is built before the file is touched, so running out of memory leaves no half
// statement in its buffer. Errors from file_ are raised outside the try block and pass through
// unchanged.
void CQVMySQLDumpDatabaseConnection::WriteRowQuery(const std::u16string& text) {
  std::u16string line;
  try {
    line.reserve(text.size() + lineFeed_.size());
    line += text;
    line += lineFeed_;
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  } catch (const std::length_error&) {
    qv::ThrowOutOfMemory();
  }
  file_.Append(line);
  file_.EndStatement();
}

void CQVMySQLDumpDatabaseConnection::Flush() { file_.Flush(); }

void CQVMySQLDumpDatabaseConnection::Close() { file_.Close(); }

void CQVMySQLDumpDatabaseConnection::Recreate() {
  // The new description is filled before it replaces the old one, so an exception on the way keeps
  // the old one in place and the number unchanged.
  auto fresh = std::make_unique<CQVMySQLDatabaseInfo>();
  fresh->SetGarbageSymbols(GetSpecialSymbols());
  fresh->SetGarbageReplace(kGarbageReplace);
  database_ = std::move(fresh);
  ++descriptionNumber_;
}

// databaseName_ changes only after both writes have succeeded; when one throws, the old name
// stays, though the description is already empty.
void CQVMySQLDumpDatabaseConnection::SelectDB(const std::u16string& name) {
  Recreate();
  const bool quoted = QuotesNames({name});
  WriteQuery(qv::Format(quoted ? kUseQuoted : kUseBare, NameText(name, quoted).c_str()));
  WriteQuery(u"");
  databaseName_ = name;
}

// SelectDB starts a description again, so one NewDB raises the description number by two.
void CQVMySQLDumpDatabaseConnection::NewDB(const std::u16string& name) {
  Recreate();
  const bool quoted = QuotesNames({name});
  WriteQuery(qv::Format(quoted ? kCreateDatabaseQuoted : kCreateDatabaseBare, NameText(name, quoted).c_str()));
  SelectDB(name);
}

void CQVMySQLDumpDatabaseConnection::DeleteDB(const std::u16string& name, int) {
  const bool quoted = QuotesNames({name});
  WriteQuery(qv::Format(quoted ? kDropDatabaseQuoted : kDropDatabaseBare, NameText(name, quoted).c_str()));
}

int CQVMySQLDumpDatabaseConnection::ExistDB(const std::u16string&) { return 0; }

CQVDatabaseInfo* CQVMySQLDumpDatabaseConnection::GetDumpDatabaseInfo() {
  if (!database_) Recreate();
  return database_.get();
}

CQVDatabaseInfo* CQVMySQLDumpDatabaseConnection::GetDatabaseInfo(int, int) {
  // Makes the description if there is none yet. The list below is cleared before it is filled, or
  // repeated calls would add the same names again.
  GetDumpDatabaseInfo();
  if (auto* charSets = database_->GetSupportedCharSets()) {
    charSets->clear();
    for (const char16_t* name : kCharSets) charSets->emplace_back(name);
  }
  return database_.get();
}

CQVDatabaseConnectionInfo* CQVMySQLDumpDatabaseConnection::GetDatabaseConnectionInfo() {
  auto made = std::make_unique<CQVMySQLDumpDatabaseConnectionInfo>();
  made->SetDatabaseName(databaseName_);
  // The settings constructor presets the user root, so the blank must be set.
  made->SetUserName(u"");
  made->SetUserPass(u"");
  made->SetOutputFileName(outputFileName_);
  made->SetInsertComments(insertComments_);
  made->SetLineFeedChars(lineFeed_);
  made->SetVersionNew(quoteNames_);
  settings_ = std::move(made);
  return settings_.get();
}

std::u16string CQVMySQLDumpDatabaseConnection::GetConnectionString() { return outputFileName_; }

void CQVMySQLDumpDatabaseConnection::Create(CQVDatabaseConnectionInfo* settings) {
  qv::RequireArgument(settings);
  // All values are read before the other Create closes the open file, so an accessor that throws
  // leaves the connection as it was.
  const std::u16string database = settings->GetDatabaseName();
  const std::u16string fileName = settings->GetOutputFileName();
  const std::u16string lineFeed = settings->GetLineFeedChars();
  const int quoteNames = settings->GetVersionNew();
  const int insertComments = settings->GetInsertComments();
  Create(database, fileName, lineFeed, quoteNames, insertComments);
}

void CQVMySQLDumpDatabaseConnection::Create(CQVMySQLDatabaseConnectionInfo* settings) {
  // The cast selects the overload for the base class; without it this method would call itself
  // without end.
  Create(static_cast<CQVDatabaseConnectionInfo*>(settings));
}

void CQVMySQLDumpDatabaseConnection::Create(const std::u16string& database, const std::u16string& fileName,
                                            const std::u16string& lineFeed, int quoteNames, int insertComments) {
  // Checked first, while the previous file is still open and the old settings are in force.
  if (!IsLineBreak(lineFeed)) throw CQVMySQLException(EngineErrors::InvalidArgument);
  file_.Close();
  Recreate();
  databaseName_ = database;
  headerFileName_ = fileName;
  outputFileName_ = fileName;
  quoteNames_ = quoteNames;
  lineFeed_ = lineFeed;
  // WriteRowStatement ends its lines with this UTF-8 copy, so it must change together with
  // lineFeed_.
  lineFeedUtf8_ = qv::Utf16ToUtf8(lineFeed);
  insertComments_ = insertComments;
  if (!database.empty()) {
    file_.Open(fileName, true);
    return;
  }
  file_.Open(fileName, false);
  // The header needs the open file and the new lineFeed_, so it comes last.
  if (insertComments_) WriteQuery(CommentText(qv::kMsgDumpFileHeader, headerFileName_));
}
