#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "platform/file_exception.h"

namespace {

bool ParentFolderExists(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CQVFile::CQVFile() = default;

CQVFile::~CQVFile() {
  if (fd_ >= 0) ::close(fd_);
}

void CQVFile::Fail(int err) const { throw new CQVFileException(CQVFileException::CauseFromErrno(err), err, fileName_); }

void CQVFile::Open(const std::u16string& fileName, unsigned flags) {
  // Reopening drops the previous file first; its close errors do not matter any more.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  fileName_ = fileName;

  int oflags = O_CLOEXEC;
  switch (flags & 0x3) {
    case modeWrite: oflags |= O_WRONLY; break;
    case modeReadWrite: oflags |= O_RDWR; break;
    default: oflags |= O_RDONLY; break;
  }
  const bool writable = (flags & 0x3) != modeRead;
  const bool exclusive = (flags & shareExclusive) != 0;
  bool truncate = false;
  if (flags & modeCreate) {
    oflags |= O_CREAT;
    truncate = writable && !(flags & modeNoTruncate);
  }
  if (flags & modeAppend) oflags |= O_APPEND;
  // With an exclusive open the file is emptied only once the lock is ours, so a refused
  // open never destroys the other opener's data.
  if (truncate && !exclusive) oflags |= O_TRUNC;

  const std::string path = qv::Utf16ToUtf8(fileName);
  int fd;
  do {
    fd = ::open(path.c_str(), oflags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    // A missing folder is a bad path, not a missing file, so the two get their own messages.
    if (err == ENOENT && !ParentFolderExists(path))
      throw new CQVFileException(CQVFileException::BadPath, err, fileName_);
    Fail(err);
  }

  // Only regular files are kept from other openers: a device or a pipe (/dev/full, /dev/stdout)
  // is shared by nature, and a lock on it would refuse every other process writing there.
  // Only regular files have a length to cut, too; O_TRUNC ignores devices and pipes as well.
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (exclusive && regular) {
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) throw new CQVFileException(CQVFileException::SharingViolation, err, fileName_);
      Fail(err);
    }
    if (truncate && ::ftruncate(fd, 0) < 0) {
      const int err = errno;
      ::close(fd);
      Fail(err);
    }
  }
  fd_ = fd;
}

uint64_t CQVFile::Seek(int64_t offset, SeekPosition from) {
  int whence = SEEK_SET;
  if (from == current) whence = SEEK_CUR;
  if (from == end) whence = SEEK_END;
  const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (pos < 0) {
    const int err = errno;
    // A position before the start of the file.
    if (err == EINVAL) throw new CQVFileException(CQVFileException::BadSeek, err, fileName_);
    Fail(err);
  }
  return static_cast<uint64_t>(pos);
}

uint64_t CQVFile::SeekToEnd() { return Seek(0, end); }

void CQVFile::StartWriteBack() noexcept {
  if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void CQVFile::Write(const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    // A device that accepts nothing is full.
    if (n == 0) Fail(ENOSPC);
    p += n;
    size -= static_cast<size_t>(n);
  }
}

size_t CQVFile::Read(void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void CQVFile::Flush() {
  if (::fsync(fd_) < 0) {
    const int err = errno;
    // Pipes and devices have nothing to push to storage.
    if (err == EINVAL || err == EROFS) return;
    Fail(err);
  }
}

uint64_t CQVFile::GetLength() const {
  struct stat st;
  if (::fstat(fd_, &st) < 0) Fail(errno);
  return static_cast<uint64_t>(st.st_size);
}

uint64_t CQVFile::GetPosition() const {
  const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) Fail(errno);
  return static_cast<uint64_t>(pos);
}

void CQVFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  // A failed close can mean written data was lost (e.g. on network file systems).
  if (::close(fd) < 0 && errno != EINTR) Fail(errno);
}

bool CQVFile::IsOpen() const { return fd_ >= 0; }

std::u16string CQVFile::GetFileName() const { return fileName_; }
