// A dump script compressed on its way into its file: the dump writer writes into a pipe
// (EnginePath), and a thread of this object compresses what arrives there (gzip through zlib,
// or zstd) into the file. The writer's statements are in the pipe when their operation
// returns; a failure of the compressed file is thrown by Finish, which every complete dump
// calls after the writer closed its end of the pipe.
#pragma once

#include <string>
#include <thread>

#include "tools/qvconvert/command_line.h"

class CompressedOutput {
 public:
  // `fd` is the file to write (owned from here on); `name` names it in messages.
  CompressedOutput(int fd, const std::string& name, Options::Compression kind);
  // Stops the thread; what was not finished is dropped.
  ~CompressedOutput();
  CompressedOutput(const CompressedOutput&) = delete;
  CompressedOutput& operator=(const CompressedOutput&) = delete;

  // The path through which the writer opens the pipe.
  std::string EnginePath() const;
  // Once the writer has opened the pipe: the pipe's end here is closed, so the writer's
  // closing ends the stream.
  void WriterOpened();
  // After the writer closed the pipe: ends the compressed stream, makes the file durable when
  // `sync` and closes it. Throws ToolError with the file's name and the cause.
  void Finish(bool sync);

 private:
  void Compress();

  int fd_;
  std::string name_;
  Options::Compression kind_;
  int pipe_[2] = {-1, -1};
  std::thread thread_;
  int error_ = 0;             // errno of the first failure of the file
  bool streamError_ = false;  // the compressor itself failed
};
