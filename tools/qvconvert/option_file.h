// The connection options of MariaDB/MySQL option files, read as the mariadb client reads
// them, from the groups [client] and [qvconvert]: "key=value" lines ('_' and '-' alike in keys,
// a "loose-" prefix ignored, values optionally quoted, '#' and ';' comments), "!include FILE"
// and "!includedir DIR". A later value of a key replaces an earlier one. A file that others
// may write is ignored with a warning, as the client does.
//
// Which files: ~/.my.cnf when it exists, or only the file of --defaults-file (which must
// exist), then the file of --defaults-extra-file (which must exist); none with --no-defaults.
#pragma once

#include <map>
#include <string>
#include <vector>

class OptionFile {
 public:
  static OptionFile Load(const std::string& defaultsFile, const std::string& extraFile, bool noDefaults);

  // Reads one file; a missing file is an error only when it must exist. Throws ToolError
  // naming the file and line of a syntax error.
  void Read(const std::string& path, bool mustExist);
  // Reads option-file text (`path` only names it in errors and resolves includes).
  void ReadText(const std::string& text, const std::string& path, int depth = 0);

  // The value of a key, null when no file set it. A key given without a value has "".
  const std::string* Get(const std::string& key) const;
  // The files read, in order (for messages).
  const std::vector<std::string>& GetFiles() const { return files_; }
  // Where a key's value came from ("FILE line N").
  std::string OriginOf(const std::string& key) const;

 private:
  void ReadFile(const std::string& path, bool mustExist, int depth);

  std::map<std::string, std::string> values_;
  std::map<std::string, std::string> origins_;
  std::vector<std::string> files_;
};
