// The settings store a Linux host hands to the descriptions: a tree of named sections with
// integer and string values, kept in memory and saved to one JSON file.
//
// Behaviour the descriptions and hosts can rely on:
// - Child sections keep their creation order (GetSectionNames), in memory and in the file.
//   Section and value names are compared exactly (case matters). Sections and values are
//   separate name spaces; an int and a string value share one.
// - EnterSection of a missing child with create 0 enters an empty transient section that is
//   never stored: every read there returns its default, HasSection is 0, GetSectionNames is
//   empty, and writes, removals and sections entered below it are dropped. LeaveSection
//   returns to the parent as usual.
// - Reading a value of the other kind (ReadInt of a string, ReadString of an int) throws: the
//   stored value is not silently replaced by the default.
// - Encoded strings (the encoded flag 1) are encrypted with libsodium crypto_secretbox under a
//   per-user key file and stored as "enc:v1:" + base64; they read back exactly as written and
//   never appear as plain text. The key file is made on the first encoded write (mode 0600,
//   exclusive create; its directory 0700). Reading an encoded value with a wrong key, or one
//   that was altered, or reading with encoded 1 a value that was stored plain, throws.
// - Load() reads the whole file before it changes anything: a missing, unreadable, corrupt or
//   truncated file throws and leaves both the file and the tree in memory as they were. A
//   successful Load replaces the tree and makes the root current.
// - Save() is atomic: the tree goes to a temporary file in the same directory, which is
//   synced and renamed over the settings file, and the directory is synced. If any step
//   fails the old file is left intact (the temporary file is removed) and Save throws. The
//   file is written with mode 0600.
// - Plain strings must be valid UTF-16: a text with an unpaired surrogate is refused with an
//   exception when written (JSON holds only valid Unicode). Encoded strings take any text.
//
// Failures throw CQVMySQLException in its text-and-code form (number -6): the text names the
// file and the reason, the code is the errno of the failing system call, or EBADMSG (74) when
// the data read back is not what it must be (not JSON, cut short, not this store's layout, a
// damaged key file or encoded value, a value of the other kind).
//
// An object is used from one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/qv_defs.h"
#include "core/serializer.h"

class QV_EXPORT CQVJsonSerializer : public CQVSerializer {
 public:
  // path: the settings file (a file-system path, UTF-8). keyPath: the key file for encoded
  // values; empty selects DefaultKeyPath(). Nothing is read or created until it is needed:
  // a new object holds an empty root section.
  explicit CQVJsonSerializer(std::string path, std::string keyPath = {});
  ~CQVJsonSerializer() override;
  CQVJsonSerializer(const CQVJsonSerializer&) = delete;
  CQVJsonSerializer& operator=(const CQVJsonSerializer&) = delete;

  std::vector<std::u16string> GetSectionNames() override;
  int HasSection(const std::u16string& name) override;
  void EnterSection(const std::u16string& name, int create) override;
  // Throws when the current section is the root.
  void LeaveSection() override;
  // A missing child is not an error.
  void RemoveSection(const std::u16string& name) override;
  int ReadInt(const std::u16string& name, int defaultValue) override;
  std::u16string ReadString(const std::u16string& name, const std::u16string& defaultValue, int encoded) override;
  void WriteInt(const std::u16string& name, int value) override;
  void WriteString(const std::u16string& name, const std::u16string& value, int encoded) override;

  // Replaces the tree with the file's content.
  void Load();
  // Writes the tree to the file.
  void Save();

  const std::string& GetPath() const;
  const std::string& GetKeyPath() const;
  // $XDG_CONFIG_HOME/qvcore/settings.key, or ~/.config/qvcore/settings.key when
  // XDG_CONFIG_HOME is unset, empty or not an absolute path.
  static std::string DefaultKeyPath();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
