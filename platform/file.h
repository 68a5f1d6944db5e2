// A file over POSIX descriptors, used for the dump script.
//
// Every failure throws a heap-allocated CQVFileException* (see platform/file_exception.h)
// whose cause comes from errno; a file that cannot be opened because its folder is missing
// reports BadPath rather than FileNotFound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/qv_defs.h"

class CQVFile {
 public:
  // Open flags; combine one access mode with the others.
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    // Create the file when missing; without modeNoTruncate an existing file is emptied.
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    // Every write goes to the end of the file.
    modeAppend = 0x4000,
    // No other opener that asks for exclusive use may hold the file at the same time
    // (flock(LOCK_EX|LOCK_NB)); a file held that way fails with SharingViolation.
    shareExclusive = 0x0010,
  };
  enum SeekPosition : int { begin = 0, current = 1, end = 2 };

  CQVFile();
  // Closes the file if open; never throws.
  virtual ~CQVFile();
  CQVFile(const CQVFile&) = delete;
  CQVFile& operator=(const CQVFile&) = delete;

  void Open(const std::u16string& fileName, unsigned flags);
  // Returns the new position from the start of the file.
  uint64_t Seek(int64_t offset, SeekPosition from);
  uint64_t SeekToEnd();
  // Writes all bytes straight to the descriptor (short writes are retried); there is no
  // buffer in between, so callers that write many small pieces should gather them first.
  void Write(const void* data, size_t size);
  // Reads up to size bytes; returns the number read (0 at the end of the file).
  size_t Read(void* data, size_t size);
  // Makes written data durable (fsync); not needed for other readers to see it.
  void Flush();
  uint64_t GetLength() const;
  uint64_t GetPosition() const;
  void Close();
  bool IsOpen() const;
  std::u16string GetFileName() const;

 private:
  [[noreturn]] void Fail(int err) const;

  int fd_ = -1;
  std::u16string fileName_;
};
