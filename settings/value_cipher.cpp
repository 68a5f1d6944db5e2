/*
 * Seals setting texts into printable strings and opens them again with one secret key kept in a
 * file. Encode and Decode both go through LoadKey, which reads the key once and keeps it in the
 * object until the destructor wipes it; Encode lets it create a missing file, Decode does not.
 * Failures leave by exception, so a returned value is complete. LoadKey changes the object without
 * a lock, so threads sharing one object need ordering from outside.
 */
#include "settings/value_cipher.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "settings/settings_error.h"

namespace {

using qv::settings::ThrowBadData;
using qv::settings::ThrowSystemError;

// Encode writes these seven characters and IsEncoded looks for them; with another prefix, values
// already stored would no longer be recognised.
constexpr std::string_view kPrefix = "enc:v1:";
// key_ is declared with a literal 32, and this ties that number to the size libsodium reads.
static_assert(crypto_secretbox_KEYBYTES == 32);

const char* C(const std::string& s) { return s.c_str(); }

// sodium_init returns 1 when it has already run, so only a negative result is a failure and
// repeated calls are fine.
void EnsureSodium() {
  if (sodium_init() < 0) ThrowBadData(u"The encryption library cannot be initialised");
}

std::string HomeDirectory() {
  const char* home = getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with found left null when the user has no entry, so both are tested.
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  ThrowBadData(u"The home directory is unknown, so the settings key file has no place");
}

// Makes every missing directory of the path with mode 0700.
void MakeDirectories(const std::string& dir) {
  if (dir.empty()) return;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) ThrowSystemError(qv::Format(u"\"%S\" is not a directory", C(dir)), ENOTDIR);
    return;
  }
  const size_t slash = dir.find_last_of('/');
  // mkdir makes one level, so parents come first: with only "/a" present, "/a/b/c" makes "/a/b"
  // and then itself. The test slash > 0 ends the recursion at the root.
  if (slash != std::string::npos && slash > 0) MakeDirectories(dir.substr(0, slash));
  // EEXIST is accepted because another process may make the directory between the stat and this
  // call.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    ThrowSystemError(qv::Format(u"The directory \"%S\" cannot be made", C(dir)), errno);
  chmod(dir.c_str(), 0700);  // the umask may have narrowed it further; never wider
}

// "/k" gives "/", "a/k" gives "a", and "k" gives an empty string, for which MakeDirectories does
// nothing.
std::string ParentDirectory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// write may take fewer bytes than asked, so the loop continues with the rest. On failure errno is
// left for the caller.
bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CQVValueCipher::CQVValueCipher(std::string keyPath)
    : keyPath_(keyPath.empty() ? DefaultKeyPath() : std::move(keyPath)) {}

CQVValueCipher::~CQVValueCipher() { sodium_memzero(key_.data(), key_.size()); }

std::string CQVValueCipher::DefaultKeyPath() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  const std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : HomeDirectory() + "/.config";
  return base + "/qvcore/settings.key";
}

bool CQVValueCipher::IsEncoded(const std::string& stored) {
  // substr stops at the end of a shorter text, so such a text compares unequal instead of
  // throwing.
  return std::string_view(stored).substr(0, kPrefix.size()) == kPrefix;
}

void CQVValueCipher::LoadKey(bool create) {
  if (haveKey_) return;
  EnsureSodium();
  int fd = open(keyPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    MakeDirectories(ParentDirectory(keyPath_));
    // O_EXCL lets one process create the file; a loser gets EEXIST and reads the winner's key
    // below. Overwriting it would make values sealed under the first key undecodable.
    fd = open(keyPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      randombytes_buf(key_.data(), key_.size());
      const bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, key_.data(), key_.size()) && fsync(fd) == 0;
      // Saved here because close may change errno.
      const int err = errno;
      if (close(fd) != 0 || !ok) {
        // A partly written file left behind would be reported as damaged on the next load.
        // haveKey_ is still false, so a later call starts afresh.
        unlink(keyPath_.c_str());
        sodium_memzero(key_.data(), key_.size());
        ThrowSystemError(qv::Format(u"The settings key file \"%S\" cannot be written", C(keyPath_)), ok ? errno : err);
      }
      haveKey_ = true;
      return;
    }
    if (errno != EEXIST)
      ThrowSystemError(qv::Format(u"The settings key file \"%S\" cannot be made", C(keyPath_)), errno);
    fd = open(keyPath_.c_str(), O_RDONLY | O_CLOEXEC);  // another process made it first
  }
  if (fd < 0) ThrowSystemError(qv::Format(u"The settings key file \"%S\" cannot be opened", C(keyPath_)), errno);

  // One byte more than the key, so a file that is too long shows up: a 40-byte file stops at got =
  // 33, which is not 32.
  unsigned char buffer[33];
  size_t got = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      ThrowSystemError(qv::Format(u"The settings key file \"%S\" cannot be read", C(keyPath_)), err);
    }
    if (n == 0 || (got += static_cast<size_t>(n)) == sizeof buffer) break;
  }
  close(fd);
  if (got != key_.size()) {
    sodium_memzero(buffer, sizeof buffer);
    ThrowBadData(qv::Format(u"The settings key file \"%S\" is damaged: it must hold exactly %u bytes", C(keyPath_),
                            static_cast<unsigned>(key_.size())));
  }
  std::copy(buffer, buffer + key_.size(), key_.begin());
  sodium_memzero(buffer, sizeof buffer);
  haveKey_ = true;
}

std::string CQVValueCipher::Encode(const std::u16string& plain) {
  LoadKey(true);
  // One spare byte keeps the buffers non-null for an empty text.
  const size_t messageLen = plain.size() * 2;
  std::vector<unsigned char> message(messageLen + 1);
  // The low byte goes first whatever the machine's byte order: the unit 0x20AC becomes AC 20.
  for (size_t i = 0; i < plain.size(); ++i) {
    message[2 * i] = static_cast<unsigned char>(plain[i] & 0xff);
    message[2 * i + 1] = static_cast<unsigned char>(plain[i] >> 8);
  }
  // Nonce, tag and ciphertext lie in one block. The first two take 24 and 16 bytes, so a text of
  // two units gives 24 + 16 + 4 = 44.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + messageLen);
  unsigned char* nonce = sealed.data();
  // Each value needs a fresh nonce, as reusing one under the same key breaks the cipher's secrecy.
  // Encoding the same text twice therefore gives different strings.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES, message.data(), messageLen, nonce, key_.data());
  sodium_memzero(message.data(), message.size());

  // The length includes a terminating zero: 44 bytes need 61, the resize below leaves 60, and the
  // prefix brings the result to 67.
  std::string text(sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return std::string(kPrefix) + text;
}

std::u16string CQVValueCipher::Decode(const std::string& stored) {
  if (!IsEncoded(stored)) ThrowBadData(u"An encoded setting is stored without its encoding");
  const std::string_view body = std::string_view(stored).substr(kPrefix.size());
  std::vector<unsigned char> sealed(body.size());
  size_t sealedLen = 0;
  // With a null end pointer, characters left over after the base64 text count as an error. The
  // length test keeps the two subtractions below from wrapping around.
  if (sodium_base642bin(sealed.data(), sealed.size(), body.data(), body.size(), nullptr, &sealedLen, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      sealedLen < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    ThrowBadData(u"An encoded setting is damaged");
  // Loaded after the format checks, so a malformed value is reported without needing the key file.
  LoadKey(false);
  const size_t boxLen = sealedLen - crypto_secretbox_NONCEBYTES;
  const size_t messageLen = boxLen - crypto_secretbox_MACBYTES;
  std::vector<unsigned char> message(messageLen + 1);
  if (crypto_secretbox_open_easy(message.data(), sealed.data() + crypto_secretbox_NONCEBYTES, boxLen, sealed.data(),
                                 key_.data()) != 0)
    ThrowBadData(
        qv::Format(u"An encoded setting cannot be decoded with the key file \"%S\": "
                   u"the key is not the one it was written with, or the value was altered",
                   C(keyPath_)));
  // Text is made of two-byte units, so an odd length cannot have come from Encode.
  if (messageLen % 2 != 0) ThrowBadData(u"An encoded setting is damaged");
  std::u16string plain(messageLen / 2, u'\0');
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<char16_t>(message[2 * i] | (message[2 * i + 1] << 8));
  sodium_memzero(message.data(), message.size());
  return plain;
}
