#include "tools/qvconvert/long_name_check.h"

#include "tools/qvconvert/tool_error.h"

void LongNameCheck::Check(const std::string& object, const std::string& name) {
  // MySQL counts characters: every byte of UTF-8 but the continuation bytes starts one.
  size_t characters = 0;
  for (unsigned char c : name) characters += (c & 0xC0) != 0x80;
  if (characters > kMaxLength) refused_.push_back(object);
}

void LongNameCheck::ThrowIfAny() const {
  if (refused_.empty()) return;
  std::string list;
  for (const std::string& object : refused_) list += (list.empty() ? "" : ", ") + object;
  throw ToolError("names longer than 64 characters, which MySQL cannot hold: " + list);
}
