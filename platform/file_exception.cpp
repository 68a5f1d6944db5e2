#include "platform/file_exception.h"

#include <cerrno>

CQVFileException::CQVFileException(int cause, int osError, const std::u16string& fileName)
    : cause_(cause), osError_(osError), fileName_(fileName) {}

CQVFileException::~CQVFileException() = default;

int CQVFileException::GetCause() const { return cause_; }
int CQVFileException::GetOsError() const { return osError_; }
std::u16string CQVFileException::GetFileName() const { return fileName_; }

int CQVFileException::CauseFromErrno(int err) {
  switch (err) {
    case 0: return None;
    case ENOENT: return FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return BadPath;
    case EMFILE:
    case ENFILE: return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return AccessDenied;
    case EBADF: return InvalidFile;
    case ESPIPE: return BadSeek;
    case EIO: return HardIO;
    case ENOSPC:
    case EDQUOT:
    // A file at the size limit of the process can grow no further, as on a full disk.
    case EFBIG: return DiskFull;
    default:
      // EWOULDBLOCK is not mapped here: only a refused exclusive lock means a sharing
      // violation, and CQVFile reports that case itself.
      return Generic;
  }
}
