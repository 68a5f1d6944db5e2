// Names that MySQL cannot hold: longer than 64 characters (tables, columns, indexes,
// constraints). They are collected while a source is described and refused all together,
// before anything is written.
#pragma once

#include <string>
#include <vector>

class LongNameCheck {
 public:
  static constexpr size_t kMaxLength = 64;

  // `object` names what carries the name: table "t", column "t.c", index "t.i".
  void Check(const std::string& object, const std::string& name);
  // Throws ToolError naming every name collected, when there is one.
  void ThrowIfAny() const;

 private:
  std::vector<std::string> refused_;
};
