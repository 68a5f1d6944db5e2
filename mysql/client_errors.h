// Which failures come from the client library itself rather than from the server.
#pragma once

namespace qv {

// Whether an error number is the client library's own (a lost session, a timeout, a statement
// that never reached the server) rather than the server's judgement of a statement.
bool IsClientError(unsigned code);

}  // namespace qv
