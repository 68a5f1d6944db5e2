/*
 * Turns a random libuuid UUID into braced upper-case UTF-16 text.
 */
#include "platform/guid.h"

#include <uuid/uuid.h>

#include "base/text.h"

namespace qv {

std::u16string NewGuidString() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters plus the terminating null.
  char text[37];
  uuid_unparse_upper(id, text);
  std::u16string out;
  out.reserve(38);
  out.push_back(u'{');
  out += FromAscii(text);
  out.push_back(u'}');
  return out;
}

}  // namespace qv
