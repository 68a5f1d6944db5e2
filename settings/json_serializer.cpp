/*
 * Keeps a tree of named settings in memory and moves it to and from a JSON file. Reads and writes
 * act on the section at the top of a stack that EnterSection and LeaveSection push and pop, so
 * those two calls have to be paired. Load parses the file, and Reader checks it and builds a new
 * tree before the old one is replaced; Save writes the tree from the root, whatever section is
 * current. Names and plain texts are held as UTF-8 and converted at the public methods, while
 * encoded texts pass through the cipher.
 */
#include "settings/json_serializer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "base/format.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "settings/settings_error.h"
#include "settings/value_cipher.h"

using qv::settings::ThrowBadData;
using qv::settings::ThrowSystemError;
using Json = nlohmann::ordered_json;

namespace {

// File layout: {"format": "QVSettings", "version": 1, "root": SECTION}, where
// SECTION = {"values": {NAME: int or string, ...}, "sections": [{"name": NAME, ...SECTION}, ...]}.
// Arrays keep the creation order of child sections explicit for any JSON reader.
constexpr const char* kFormatName = "QVSettings";
constexpr int kFormatVersion = 1;
// Deeper nesting than any description writes is taken as a damaged file.
constexpr int kMaxDepth = 256;

// One node of the tree. Lookups scan the vectors from the front, so names have to stay unique
// within each one or the later entry would be hidden. Children are held by pointer, so a Section
// keeps its address when the vector grows; the frames of the stack rely on that.
struct Section {
  using Value = std::variant<int, std::string>;
  std::vector<std::pair<std::string, Value>> values;
  std::vector<std::pair<std::string, std::unique_ptr<Section>>> children;

  Value* FindValue(const std::string& name) {
    for (auto& v : values)
      if (v.first == name) return &v.second;
    return nullptr;
  }
  Section* FindChild(const std::string& name) {
    for (auto& c : children)
      if (c.first == name) return c.second.get();
    return nullptr;
  }
  // An existing name keeps its place and may change kind, from an integer to a text or back.
  void SetValue(const std::string& name, Value value) {
    if (Value* existing = FindValue(name))
      *existing = std::move(value);
    else
      values.emplace_back(name, std::move(value));
  }
};

// A level of the current-section path; a null section is a transient one.
struct Frame {
  Section* section;
  std::string name;
};

// In the formats, narrow strings go with %S and UTF-16 ones with %s. The pointer lasts only as
// long as the string it came from.
const char* C(const std::string& s) { return s.c_str(); }

// A high half followed by a low half is one character, e.g. D83D DE00, and the index steps over
// both. A low half met by itself, or a high half at the end or before anything else, is unpaired.
bool HasUnpairedSurrogate(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xd800 && c <= 0xdbff) {
      if (i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff)
        ++i;
      else
        return true;
    } else if (c >= 0xdc00 && c <= 0xdfff) {
      return true;
    }
  }
  return false;
}

// UTF-8 for the file; JSON holds only valid Unicode, so an unpaired surrogate is refused.
std::string ToUtf8(const std::u16string& text, const char16_t* what) {
  if (HasUnpairedSurrogate(text))
    ThrowBadData(
        qv::Format(u"The %s cannot be stored in the settings file: it holds an unpaired "
                   u"UTF-16 surrogate",
                   what));
  return qv::Utf16ToUtf8(text);
}

Json ToJson(const Section& section) {
  Json values = Json::object();
  for (const auto& [name, value] : section.values) {
    if (const int* i = std::get_if<int>(&value))
      values[name] = *i;
    else
      values[name] = std::get<std::string>(value);
  }
  Json children = Json::array();
  for (const auto& [name, child] : section.children) {
    Json entry = Json::object();
    entry["name"] = name;
    Json body = ToJson(*child);
    entry["values"] = std::move(body["values"]);
    entry["sections"] = std::move(body["sections"]);
    children.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["values"] = std::move(values);
  out["sections"] = std::move(children);
  return out;
}

class Reader {
 public:
  explicit Reader(const std::string& path) : path_(path) {}

  std::unique_ptr<Section> Document(const Json& doc) {
    if (!doc.is_object()) Bad(u"it is not a JSON object");
    const auto format = doc.find("format");
    if (format == doc.end() || !format->is_string() || format->get<std::string>() != kFormatName)
      Bad(u"it is not a settings file of this library");
    const auto version = doc.find("version");
    if (version == doc.end() || !version->is_number_integer()) Bad(u"its version is missing");
    if (version->get<long long>() != kFormatVersion)
      Bad(u"it was written in a format version this library does not read");
    const auto root = doc.find("root");
    if (root == doc.end()) Bad(u"its root section is missing");
    auto out = std::make_unique<Section>();
    ReadSection(*root, *out, "", 0, false);
    return out;
  }

 private:
  [[noreturn]] void Bad(const std::u16string& why, const std::string& where = {}) {
    if (where.empty()) ThrowBadData(qv::Format(u"The settings file \"%S\" is damaged: %s", C(path_), why.c_str()));
    ThrowBadData(
        qv::Format(u"The settings file \"%S\" is damaged: section \"%S\": %s", C(path_), C(where), why.c_str()));
  }

  // Fills out from one section object and calls itself for the children. A missing "values" or
  // "sections" leaves that part empty, but an unknown member is refused. where is the path for
  // messages, e.g. "a/b"; named allows the "name" member, which the parent has already read.
  void ReadSection(const Json& j, Section& out, const std::string& where, int depth, bool named) {
    // The root is depth 0, so 256 levels below it pass and the 257th is refused.
    if (depth > kMaxDepth) Bad(u"sections are nested too deeply", where);
    if (!j.is_object()) Bad(u"a section is not a JSON object", where);
    for (const auto& [key, member] : j.items()) {
      if (key == "values") {
        if (!member.is_object()) Bad(u"\"values\" is not an object", where);
        for (const auto& [name, value] : member.items()) {
          if (value.is_string()) {
            out.values.emplace_back(name, value.get<std::string>());
          } else if (value.is_number_integer() && !value.is_number_float()) {
            // The parser holds non-negative numbers as unsigned, and these are compared before any
            // signed conversion: 18446744073709551615 would otherwise turn into -1 and pass. So
            // 2147483647 fits and 2147483648 does not, while -2147483648 is accepted through the
            // signed branch.
            const bool fits = value.is_number_unsigned()
                                  ? value.get<unsigned long long>() <= INT_MAX
                                  : value.get<long long>() >= INT_MIN && value.get<long long>() <= INT_MAX;
            if (!fits) Bad(qv::Format(u"the value \"%S\" is out of the integer range", C(name)), where);
            out.values.emplace_back(name, static_cast<int>(value.get<long long>()));
          } else {
            Bad(qv::Format(u"the value \"%S\" is neither an integer nor a text", C(name)), where);
          }
        }
      } else if (key == "sections") {
        if (!member.is_array()) Bad(u"\"sections\" is not an array", where);
        for (const auto& child : member) {
          if (!child.is_object()) Bad(u"a child section is not a JSON object", where);
          const auto name = child.find("name");
          if (name == child.end() || !name->is_string()) Bad(u"a child section has no name", where);
          const std::string childName = name->get<std::string>();
          // Unlike the members of a parsed object, array entries can repeat a name, and FindChild
          // would never reach the second one.
          if (out.FindChild(childName)) Bad(qv::Format(u"the child section \"%S\" appears twice", C(childName)), where);
          auto section = std::make_unique<Section>();
          ReadSection(child, *section, where.empty() ? childName : where + "/" + childName, depth + 1, true);
          out.children.emplace_back(childName, std::move(section));
        }
      } else if (!(named && key == "name")) {
        Bad(qv::Format(u"unknown member \"%S\"", C(key)), where);
      }
    }
  }

  // A reference, not a copy: the string given to the constructor has to outlive the Reader, as
  // impl_->path does in Load.
  const std::string& path_;
};

std::string ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowSystemError(qv::Format(u"The settings file \"%S\" cannot be opened", C(path)), errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    close(fd);
    ThrowSystemError(qv::Format(u"The settings file \"%S\" is not a regular file", C(path)), err);
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      ThrowSystemError(qv::Format(u"The settings file \"%S\" cannot be read", C(path)), err);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

// Replaces the file atomically: temporary file in the same directory, fsync, rename, fsync of
// the directory. The old file stays intact until the rename, and the temporary file is
// removed on every failure.
void WriteFileAtomically(const std::string& path, const std::string& data) {
  const size_t slash = path.find_last_of('/');
  // E.g. "/a/s.json" gives "/a", "/s.json" gives "/" and "s.json" gives ".". The temporary file
  // has to be in that directory because rename cannot cross file systems.
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "/." + base + ".tmp-XXXXXX";
  const std::u16string what = qv::Format(u"The settings file \"%S\" cannot be saved", C(path));

  const int fd = mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) ThrowSystemError(what, errno);
  // err is passed in, so the errno of the failed step survives close and unlink. open is false
  // once close has been tried: Linux releases the descriptor even when close reports an error, and
  // its number may already belong to another file.
  auto fail = [&](int err, bool open) {
    if (open) close(fd);
    unlink(temp.c_str());
    ThrowSystemError(what, err);
  };
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, true);
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Has to come before the rename, or a crash could leave the new name on a file whose data never
  // reached the disk.
  if (fsync(fd) != 0) fail(errno, true);
  if (close(fd) != 0) fail(errno, false);
  if (rename(temp.c_str(), path.c_str()) != 0) fail(errno, false);

  // Makes the rename itself durable; file systems that cannot sync a directory say EINVAL.
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) ThrowSystemError(what, errno);
  if (fsync(dirFd) != 0 && errno != EINVAL) {
    const int err = errno;
    close(dirFd);
    ThrowSystemError(what, err);
  }
  close(dirFd);
}

}  // namespace

struct CQVJsonSerializer::Impl {
  Impl(std::string filePath, std::string keyPath)
      : path(std::move(filePath)), cipher(std::move(keyPath)), root(std::make_unique<Section>()) {}

  // Null inside a transient section, so callers test it before use; the root stands in when the
  // stack is empty.
  Section* Current() const { return stack.empty() ? root.get() : stack.back().section; }

  std::string Where() const {
    std::string out;
    for (const auto& f : stack) out += (out.empty() ? "" : "/") + f.name;
    return out.empty() ? std::string("(root)") : out;
  }

  [[noreturn]] void WrongKind(const std::string& name, const char16_t* stored, const char16_t* asked) const {
    ThrowBadData(qv::Format(u"The setting \"%S\" in section \"%S\" of \"%S\" is %s, not %s", C(name), C(Where()),
                            C(path), stored, asked));
  }

  std::string path;
  CQVValueCipher cipher;
  std::unique_ptr<Section> root;
  // The entered sections below the root, innermost last. The frames point into the tree that root
  // owns, so replacing root means clearing them.
  std::vector<Frame> stack;
};

CQVJsonSerializer::CQVJsonSerializer(std::string path, std::string keyPath)
    : impl_(std::make_unique<Impl>(std::move(path), std::move(keyPath))) {}

CQVJsonSerializer::~CQVJsonSerializer() = default;

std::vector<std::u16string> CQVJsonSerializer::GetSectionNames() {
  std::vector<std::u16string> names;
  if (Section* s = impl_->Current())
    for (const auto& c : s->children) names.push_back(qv::Utf8ToUtf16(c.first));
  return names;
}

int CQVJsonSerializer::HasSection(const std::u16string& name) {
  Section* s = impl_->Current();
  return s && s->FindChild(ToUtf8(name, u"section name")) ? 1 : 0;
}

void CQVJsonSerializer::EnterSection(const std::u16string& name, int create) {
  // Converted before anything changes: when the name is refused nothing is pushed, and no
  // LeaveSection is due.
  const std::string key = ToUtf8(name, u"section name");
  Section* parent = impl_->Current();
  Section* child = parent ? parent->FindChild(key) : nullptr;
  if (!child && parent && create) {
    parent->children.emplace_back(key, std::make_unique<Section>());
    child = parent->children.back().second.get();
  }
  // Pushed even when child is null, so that the matching LeaveSection has something to pop. A null
  // parent gives a null child whatever create says, which makes everything entered below a
  // transient section transient too.
  impl_->stack.push_back(Frame{child, key});
}

void CQVJsonSerializer::LeaveSection() {
  if (impl_->stack.empty())
    throw CQVMySQLException(
        u"LeaveSection was called in the root section of the settings store: enter and "
        u"leave are not paired",
        static_cast<unsigned>(EINVAL));
  impl_->stack.pop_back();
}

void CQVJsonSerializer::RemoveSection(const std::u16string& name) {
  Section* s = impl_->Current();
  if (!s) return;
  const std::string key = ToUtf8(name, u"section name");
  for (auto it = s->children.begin(); it != s->children.end(); ++it) {
    if (it->first == key) {
      // Deletes the whole subtree. The stack holds just the current section and its ancestors, so
      // no frame points into what is erased.
      s->children.erase(it);
      return;
    }
  }
}

int CQVJsonSerializer::ReadInt(const std::u16string& name, int defaultValue) {
  Section* s = impl_->Current();
  if (!s) return defaultValue;
  const std::string key = ToUtf8(name, u"setting name");
  const Section::Value* v = s->FindValue(key);
  if (!v) return defaultValue;
  if (const int* i = std::get_if<int>(v)) return *i;
  impl_->WrongKind(key, u"a text", u"an integer");
}

std::u16string CQVJsonSerializer::ReadString(const std::u16string& name, const std::u16string& defaultValue,
                                             int encoded) {
  Section* s = impl_->Current();
  if (!s) return defaultValue;
  const std::string key = ToUtf8(name, u"setting name");
  const Section::Value* v = s->FindValue(key);
  // The default comes back as it was given, without being decoded, even when encoded is set.
  if (!v) return defaultValue;
  const std::string* text = std::get_if<std::string>(v);
  if (!text) impl_->WrongKind(key, u"an integer", u"a text");
  if (!encoded) return qv::Utf8ToUtf16(*text);
  try {
    return impl_->cipher.Decode(*text);
  } catch (const CQVMySQLException& e) {
    // Name the setting, never its content.
    throw CQVMySQLException(qv::Format(u"%s (setting \"%S\" in section \"%S\" of \"%S\")", e.GetErrString().c_str(),
                                       C(key), C(impl_->Where()), C(impl_->path)),
                            static_cast<unsigned>(e.GetErrCode()));
  }
}

void CQVJsonSerializer::WriteInt(const std::u16string& name, int value) {
  Section* s = impl_->Current();
  if (!s) return;
  s->SetValue(ToUtf8(name, u"setting name"), value);
}

void CQVJsonSerializer::WriteString(const std::u16string& name, const std::u16string& value, int encoded) {
  Section* s = impl_->Current();
  if (!s) return;
  const std::string key = ToUtf8(name, u"setting name");
  // Conversion or encryption finishes before SetValue runs, so a refused text leaves the old value
  // in place. The cipher gets the UTF-16 text itself, which is why the surrogate check applies to
  // plain texts alone.
  s->SetValue(key, encoded ? impl_->cipher.Encode(value) : ToUtf8(value, u"text"));
}

void CQVJsonSerializer::Load() {
  const std::string data = ReadWholeFile(impl_->path);
  Json doc;
  try {
    doc = Json::parse(data);
  } catch (const Json::exception& e) {
    ThrowBadData(qv::Format(u"The settings file \"%S\" is damaged or cut short: %S", C(impl_->path), e.what()));
  }
  // Built aside; a throw up to here leaves the old tree and the stack untouched.
  auto root = Reader(impl_->path).Document(doc);
  impl_->root = std::move(root);
  // The frames point into the tree just freed, so they must go before another call uses them.
  impl_->stack.clear();
}

void CQVJsonSerializer::Save() {
  Json doc = Json::object();
  doc["format"] = kFormatName;
  doc["version"] = kFormatVersion;
  doc["root"] = ToJson(*impl_->root);
  std::string text;
  try {
    // Json checks UTF-8 when it dumps, not when a string is stored, so a bad byte in a name or
    // text shows up here, before any file is touched. The 2 is the indent.
    text = doc.dump(2) + "\n";
  } catch (const Json::exception& e) {
    ThrowBadData(qv::Format(u"The settings file \"%S\" cannot be saved: %S", C(impl_->path), e.what()));
  }
  WriteFileAtomically(impl_->path, text);
}

const std::string& CQVJsonSerializer::GetPath() const { return impl_->path; }
const std::string& CQVJsonSerializer::GetKeyPath() const { return impl_->cipher.KeyPath(); }
std::string CQVJsonSerializer::DefaultKeyPath() { return CQVValueCipher::DefaultKeyPath(); }
