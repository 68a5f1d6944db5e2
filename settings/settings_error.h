// How the settings library reports failures: CQVMySQLException in its text-and-code form.
// The code is the errno of the failing system call, or EBADMSG when data read back (the
// settings file, the key file, an encoded value) is not what it must be.
#pragma once

#include <string>

namespace qv::settings {

// Throws "<what>: <system message for err>" with code err.
[[noreturn]] void ThrowSystemError(const std::u16string& what, int err);
// Throws the text with code EBADMSG.
[[noreturn]] void ThrowBadData(const std::u16string& what);

}  // namespace qv::settings
