// The forwarding half of an open SSH tunnel: a listening socket on 127.0.0.1 and one thread
// that carries every accepted connection over its own direct-tcpip channel of an
// authenticated SSH session.
//
// libssh sessions are not thread-safe, so once Start has handed the session over, only the
// forwarding thread touches it until Stop has joined that thread. Every wait of the thread
// is bounded and it watches a wake-up descriptor, so Stop returns promptly.
#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv {

class TunnelForwarder {
 public:
  // Takes ownership of the session (connected and authenticated) and of the listening
  // socket (bound to 127.0.0.1, listening). Connections go to remoteHost:remotePort as the
  // SSH server sees it.
  TunnelForwarder(ssh_session session, int listener, std::string remoteHost, int remotePort);
  // Stops the thread, closes every connection and channel and the session.
  ~TunnelForwarder();
  TunnelForwarder(const TunnelForwarder&) = delete;
  TunnelForwarder& operator=(const TunnelForwarder&) = delete;

  // Starts the forwarding thread. Throws std::system_error when no thread can be started;
  // the destructor still releases everything.
  void Start();
  // Ends forwarding: wakes the thread and waits for it. Safe to call more than once.
  void Stop();
  // False once the thread has ended, on Stop or because the SSH session failed.
  bool IsRunning() const { return running_.load(); }

 private:
  // A byte queue between a socket and a channel.
  class Buffer {
   public:
    size_t size() const { return data_.size() - start_; }
    bool empty() const { return size() == 0; }
    const char* data() const { return data_.data() + start_; }
    void Consume(size_t n);
    // Makes room for up to n more bytes and returns where they go; Commit says how many came.
    char* Reserve(size_t n);
    void Commit(size_t reserved, size_t used);

   private:
    std::vector<char> data_;
    size_t start_ = 0;
  };

  struct Link {
    int fd = -1;
    ssh_channel channel = nullptr;
    int originPort = 0;
    bool open = false;       // the SSH server confirmed the channel
    bool socketEof = false;  // the local client sends nothing more
    bool channelEofSent = false;
    bool channelEof = false;  // the remote side sends nothing more
    bool socketShutDown = false;
    Buffer toChannel;
    Buffer toSocket;
  };

  void Run();
  void AcceptAll(bool* progress);
  // Moves what can be moved for one connection without waiting; false when it is done.
  bool Pump(Link& link, bool* progress);
  void CloseLink(Link& link);
  void CloseAll();

  static int OnChannelData(ssh_session, ssh_channel, void*, uint32_t, int, void* self);
  static void OnChannelEvent(ssh_session, ssh_channel, void* self);
  static int OnWindow(ssh_session, ssh_channel, uint32_t, void* self);

  ssh_session session_;
  int listener_;
  std::string remoteHost_;
  int remotePort_;
  int wake_ = -1;
  ssh_event event_ = nullptr;
  ssh_channel_callbacks_struct callbacks_{};
  std::vector<std::unique_ptr<Link>> links_;
  // Set from libssh callbacks whenever channel data or a channel end arrives, whichever
  // connection is being served at that moment; tells the loop to look again before waiting.
  bool channelActivity_ = false;
  // Until when accepting waits after running out of descriptors or memory.
  std::chrono::steady_clock::time_point acceptResume_{};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace qv
