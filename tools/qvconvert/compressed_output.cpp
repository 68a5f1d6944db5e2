/*
 * Pipes a dump through gzip or zstd into an open file. The constructor starts a thread running
 * Compress, which reads the pipe until every write end is closed. The writer therefore opens
 * EnginePath first, WriterOpened then drops this object's own write end, and Finish joins the
 * thread once the writer has closed. The thread sets error_ and streamError_ without a lock, so
 * they may be read only after that join.
 */
#include "tools/qvconvert/compressed_output.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/qvconvert/tool_error.h"

namespace {

constexpr size_t kBlock = 1 << 17;

// Writes all bytes; the errno of a failure, 0 on success.
int WriteAll(int fd, const char* data, size_t size) {
  // write() may take fewer bytes than asked, so the rest is offered again until nothing is left.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

CompressedOutput::CompressedOutput(int fd, const std::string& name, Options::Compression kind)
    : fd_(fd), name_(name), kind_(kind) {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) {
    // errno is saved before close can change it; fd_ is closed by hand because a throwing
    // constructor runs no destructor.
    const int err = errno;
    ::close(fd_);
    throw ToolError("cannot write the dump file " + name_ + ": " + std::strerror(err));
  }
  thread_ = std::thread([this] { Compress(); });
}

CompressedOutput::~CompressedOutput() {
  // The write end goes first: while it is open, the thread's read never sees the end and join
  // would wait forever.
  if (pipe_[1] >= 0) ::close(pipe_[1]);
  if (thread_.joinable()) thread_.join();
  if (pipe_[0] >= 0) ::close(pipe_[0]);
  if (fd_ >= 0) ::close(fd_);
}

// Opening this path needs pipe_[1] still open, so it must happen before WriterOpened.
std::string CompressedOutput::EnginePath() const { return "/proc/self/fd/" + std::to_string(pipe_[1]); }

void CompressedOutput::WriterOpened() {
  ::close(pipe_[1]);
  pipe_[1] = -1;
}

void CompressedOutput::Compress() {
  std::vector<char> in(kBlock), out(kBlock);
  z_stream gzip{};
  ZSTD_CCtx* zstd = nullptr;
  if (kind_ == Options::Compression::Gzip) {
    // 15 + 16: the gzip wrapper, which gunzip and zcat read.
    streamError_ = deflateInit2(&gzip, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK;
  } else {
    zstd = ZSTD_createCCtx();
    streamError_ = zstd == nullptr;
  }
  // Emits what the compressor gives for `data` (or the end of the stream, with `last`).
  auto put = [&](const char* data, size_t size, bool last) {
    if (kind_ == Options::Compression::Gzip) {
      gzip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      gzip.avail_in = static_cast<uInt>(size);
      int rc = Z_OK;
      // A completely filled output block means more may be pending; the last call repeats until
      // Z_STREAM_END.
      do {
        gzip.next_out = reinterpret_cast<Bytef*>(out.data());
        gzip.avail_out = static_cast<uInt>(out.size());
        rc = deflate(&gzip, last ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) streamError_ = true;
        if (!error_) error_ = WriteAll(fd_, out.data(), out.size() - gzip.avail_out);
      } while (!streamError_ && (gzip.avail_out == 0 || (last && rc != Z_STREAM_END)));
    } else {
      ZSTD_inBuffer input{data, size, 0};
      size_t left = 0;
      do {
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        // With ZSTD_e_end the result is what remains to be flushed, so 0 means the frame is
        // complete.
        left = ZSTD_compressStream2(zstd, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
        if (ZSTD_isError(left)) {
          streamError_ = true;
          break;
        }
        if (!error_) error_ = WriteAll(fd_, out.data(), output.pos);
      } while (last ? left != 0 : input.pos < input.size);
    }
  };
  for (;;) {
    const ssize_t n = ::read(pipe_[0], in.data(), in.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // After a failure the pipe is still drained, so the writer never waits on it.
    if (!error_ && !streamError_) put(in.data(), static_cast<size_t>(n), false);
  }
  // Reached for empty input too, which still yields a valid compressed stream.
  if (!error_ && !streamError_) put(nullptr, 0, true);
  if (kind_ == Options::Compression::Gzip)
    deflateEnd(&gzip);
  else
    ZSTD_freeCCtx(zstd);
}

void CompressedOutput::Finish(bool sync) {
  if (pipe_[1] >= 0) {
    ::close(pipe_[1]);
    pipe_[1] = -1;
  }
  thread_.join();
  // EINVAL and EROFS mean the target does not support syncing, which is no write failure.
  if (!error_ && sync && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) error_ = errno;
  if (::close(fd_) != 0 && !error_) error_ = errno;
  fd_ = -1;
  if (error_) throw ToolError("cannot write the dump file " + name_ + ": " + std::strerror(error_));
  if (streamError_) throw ToolError("compressing the dump file " + name_ + " failed");
}
