/*
 * Tests a code against the client library's two error ranges, bounds included.
 */
#include "mysql/client_errors.h"

#include <errmsg.h>

namespace qv {

bool IsClientError(unsigned code) {
  return (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) || (code >= CER_MIN_ERROR && code <= CER_MAX_ERROR);
}

}  // namespace qv
