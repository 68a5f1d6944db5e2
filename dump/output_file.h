// The dump script file: text is appended (as UTF-8) to a buffer that goes to the file on
// WritePending (which the dump connection calls at the end of every statement, unless the file
// is written in blocks), Flush, Close and destruction, and whenever it has grown to a block; a
// statement thus reaches the file in one system call, however it was assembled.
//
// Every file failure (open, write, flush, close) is thrown as CQVMySQLException with the
// file cause. Once a block could not be written the file is broken: the bytes after the
// failure would follow a gap, so every later write, flush or close throws the same cause
// again instead of reporting success.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/qv_defs.h"
#include "platform/file.h"

class CQVMySQLDumpOutputFile {
 public:
  // Pending bytes that make the buffer go to the file.
  static constexpr size_t kBlockSize = size_t{1} << 20;

  CQVMySQLDumpOutputFile();
  // Writes what is pending and closes the file. A failure here cannot be thrown; it is shown
  // through the message-box handler so that it is never silent.
  ~CQVMySQLDumpOutputFile();
  CQVMySQLDumpOutputFile(const CQVMySQLDumpOutputFile&) = delete;
  CQVMySQLDumpOutputFile& operator=(const CQVMySQLDumpOutputFile&) = delete;

  // Opens the file for writing without sharing (a second exclusive opener is refused with
  // the sharing-violation cause), creating it when missing. With append set an existing
  // file keeps its contents and writing goes on at its end (a pipe or a terminal, which has
  // no end to move to, is written where it stands); otherwise it is emptied.
  // A file still open is closed first (see Close).
  void Open(const std::u16string& fileName, bool append);
  bool IsOpen() const;
  std::u16string GetFileName() const;

  // Adds the UTF-8 form of the text (a surrogate pair as one four-byte sequence, no byte
  // order mark) to the buffer; writes the buffer once it holds a block. Not open: engine
  // number 8.
  void Append(std::u16string_view text);
  // Lets `build` append UTF-8 bytes to the buffer itself (no copy in between); when it
  // throws, what it appended is taken back. Writes the buffer once it holds a block.
  template <class Build>
  void AppendBuilt(Build build) {
    RequireWritable();
    const size_t mark = pending_.size();
    try {
      build(pending_);
    } catch (...) {
      pending_.resize(mark);
      throw;
    }
    if (pending_.size() >= kBlockSize) WritePending();
  }
  // Writes every pending byte to the file.
  void WritePending();
  // The end of a statement: its bytes go to the file now, unless the file is written in blocks.
  void EndStatement() {
    if (!inBlocks_) WritePending();
  }
  // With `on`, the end of a statement writes nothing by itself: the bytes go to the file in
  // blocks of kBlockSize (and on WritePending, SkipToEnd, Flush and Close), in far fewer
  // system calls, for a file no one reads before it is complete. Off (the default): every
  // statement is in the file once the call that wrote it returns.
  void SetWriteInBlocks(bool on) { inBlocks_ = on; }
  // Writes every pending byte and makes the file durable (fsync).
  void Flush();
  // Writes every pending byte and closes the file, as a dump tool leaves its script: in the
  // system's hands, not forced to the disk (Flush does that). The file is closed even when
  // this throws. Closing a file that is not open does nothing.
  void Close();

  // Bytes waiting in the buffer.
  size_t GetPendingSize() const { return pending_.size(); }
  // With `bytes` set, the file is asked after about every `bytes` written to start writing
  // them to the disk, so that Flush at the end waits for little; 0 (the default): never.
  void SetWriteBehind(size_t bytes) { writeBehind_ = bytes; }
  // Writes what is pending and goes on at the end of the file, which another writer may have
  // made longer in between.
  void SkipToEnd();

 private:
  // Converts the file exception into the engine exception; remembers write failures.
  [[noreturn]] void Fail(class CQVFileException* error, bool breaks);
  void ThrowIfBroken() const;
  // Not open: engine number 8; broken: the failure again.
  void RequireWritable() const;

  CQVFile file_;
  std::u16string fileName_;
  std::string pending_;
  // The cause and errno of the failure that broke the file; 0 while it is sound.
  int brokenCause_ = 0;
  int brokenErrno_ = 0;
  size_t writeBehind_ = 0;
  bool inBlocks_ = false;
  size_t sinceWriteBack_ = 0;  // bytes written since the last write-back was asked for
};
