// Encryption of the settings store's encoded values under a per-user key file.
//
// A value is stored as "enc:v1:" + base64(nonce || crypto_secretbox(UTF-16LE text)), so it
// reads back unit for unit, line breaks and unpaired surrogates included. The key is 32 random
// bytes in a file of its own, made with mode 0600 (exclusive create) in a directory of mode
// 0700 the first time a value is encoded; reading never creates it. Decoding with a wrong key,
// or a value that was altered, throws instead of returning anything.
//
// Failures throw CQVMySQLException in its text-and-code form: the code is the errno of the
// failing system call, or EBADMSG when a key file or an encoded value is not what it must be.
#pragma once

#include <array>
#include <string>

class CQVValueCipher {
 public:
  // An empty keyPath selects DefaultKeyPath().
  explicit CQVValueCipher(std::string keyPath);
  ~CQVValueCipher();
  CQVValueCipher(const CQVValueCipher&) = delete;
  CQVValueCipher& operator=(const CQVValueCipher&) = delete;

  // $XDG_CONFIG_HOME/qvcore/settings.key; ~/.config/qvcore/settings.key when XDG_CONFIG_HOME is
  // unset, empty or relative.
  static std::string DefaultKeyPath();
  // True when the text carries the encoded-value prefix.
  static bool IsEncoded(const std::string& stored);

  const std::string& KeyPath() const { return keyPath_; }
  // Encrypts under the key, creating the key file when there is none.
  std::string Encode(const std::u16string& plain);
  // Decrypts; throws on a missing key file, a wrong key or an altered value.
  std::u16string Decode(const std::string& stored);

 private:
  void LoadKey(bool create);

  std::string keyPath_;
  std::array<unsigned char, 32> key_{};
  bool haveKey_ = false;
};
