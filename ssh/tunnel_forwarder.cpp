#include "ssh/tunnel_forwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace qv {

namespace {

// The most one read or write moves, and the most that waits in either direction of one
// connection before its reader is held back.
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kBufferLimit = 4 * kChunk;
// Longest sleep of the loop when nothing happens. Stop wakes it at once through the
// wake-up descriptor; the bound only matters if some libssh event slipped past the flags.
constexpr int kIdleWaitMs = 500;
// While a channel waits for the server's confirmation, which may arrive during any call
// into the session, the loop looks again this often.
constexpr int kOpeningWaitMs = 5;
// How long accepting pauses when the process is out of descriptors or memory.
constexpr std::chrono::milliseconds kAcceptPause{100};
// The address the SSH server is told the forwarded connection comes from.
constexpr const char* kOriginHost = "127.0.0.1";

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

bool SessionAlive(ssh_session session) {
  return ssh_is_connected(session) && !(ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR));
}

}  // namespace

void TunnelForwarder::Buffer::Consume(size_t n) {
  start_ += n;
  if (start_ == data_.size()) {
    data_.clear();
    start_ = 0;
  }
}

char* TunnelForwarder::Buffer::Reserve(size_t n) {
  // Drop what was consumed before growing, so the queue never creeps forward in memory.
  if (start_ > 0 && start_ >= data_.size() / 2) {
    data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  const size_t old = data_.size();
  data_.resize(old + n);
  return data_.data() + old;
}

void TunnelForwarder::Buffer::Commit(size_t reserved, size_t used) { data_.resize(data_.size() - (reserved - used)); }

TunnelForwarder::TunnelForwarder(ssh_session session, int listener, std::string remoteHost, int remotePort)
    : session_(session), listener_(listener), remoteHost_(std::move(remoteHost)), remotePort_(remotePort) {}

TunnelForwarder::~TunnelForwarder() {
  Stop();
  CloseAll();
  if (event_) {
    ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
  }
  if (session_) {
    ssh_disconnect(session_);
    ssh_free(session_);
  }
  if (listener_ >= 0) ::close(listener_);
  if (wake_ >= 0) ::close(wake_);
}

void TunnelForwarder::Start() {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  const int flags = ::fcntl(listener_, F_GETFL);
  if (flags < 0 || ::fcntl(listener_, F_SETFL, flags | O_NONBLOCK) < 0)
    throw std::system_error(errno, std::generic_category(), "fcntl");

  // From here on no call into the session may wait.
  ssh_set_blocking(session_, 0);
  event_ = ssh_event_new();
  if (!event_ || ssh_event_add_session(event_, session_) != SSH_OK)
    throw std::system_error(ENOMEM, std::generic_category(), "ssh_event");

  ssh_callbacks_init(&callbacks_);
  callbacks_.userdata = this;
  callbacks_.channel_data_function = &TunnelForwarder::OnChannelData;
  callbacks_.channel_eof_function = &TunnelForwarder::OnChannelEvent;
  callbacks_.channel_close_function = &TunnelForwarder::OnChannelEvent;
  callbacks_.channel_write_wontblock_function = &TunnelForwarder::OnWindow;

  running_ = true;
  try {
    thread_ = std::thread(&TunnelForwarder::Run, this);
  } catch (...) {
    running_ = false;
    throw;
  }
}

void TunnelForwarder::Stop() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  // An eventfd write fails only when the counter would overflow, which a wake-up never does.
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  thread_.join();
}

int TunnelForwarder::OnChannelData(ssh_session, ssh_channel, void*, uint32_t, int, void* self) {
  // Leave the bytes in the channel's own buffer: Pump reads them when the local side has
  // room, and libssh reopens the window as they are read.
  static_cast<TunnelForwarder*>(self)->channelActivity_ = true;
  return 0;
}

void TunnelForwarder::OnChannelEvent(ssh_session, ssh_channel, void* self) {
  static_cast<TunnelForwarder*>(self)->channelActivity_ = true;
}

int TunnelForwarder::OnWindow(ssh_session, ssh_channel, uint32_t, void* self) {
  static_cast<TunnelForwarder*>(self)->channelActivity_ = true;
  return 0;
}

void TunnelForwarder::Run() {
  std::vector<pollfd> fds;
  bool progress = true;
  for (;;) {
    fds.clear();
    fds.push_back({wake_, POLLIN, 0});
    const short sessionEvents = POLLIN | ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) ? POLLOUT : 0);
    fds.push_back({ssh_get_fd(session_), sessionEvents, 0});
    // Out of descriptors, the listener would report the same waiting connection at once
    // again and again; accepting pauses for a moment instead.
    const auto now = std::chrono::steady_clock::now();
    const bool accepting = now >= acceptResume_;
    fds.push_back({listener_, static_cast<short>(accepting ? POLLIN : 0), 0});
    bool opening = false;
    for (const auto& link : links_) {
      short events = 0;
      if (link->open && !link->socketEof && link->toChannel.size() < kBufferLimit) events |= POLLIN;
      if (!link->toSocket.empty()) events |= POLLOUT;
      opening = opening || !link->open;
      fds.push_back({link->fd, events, 0});
    }
    int timeout = kIdleWaitMs;
    if (opening) timeout = kOpeningWaitMs;
    if (progress || channelActivity_) timeout = 0;
    if (!accepting) {
      const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(acceptResume_ - now);
      timeout = std::min(timeout, static_cast<int>(pause.count()) + 1);
    }
    channelActivity_ = false;

    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;

    // Let libssh read and answer whatever the server sent, whether or not a channel asks.
    ssh_event_dopoll(event_, 0);
    if (!SessionAlive(session_)) break;

    progress = false;
    if (accepting) AcceptAll(&progress);
    for (auto it = links_.begin(); it != links_.end();) {
      if (Pump(**it, &progress)) {
        ++it;
      } else {
        CloseLink(**it);
        it = links_.erase(it);
        progress = true;
      }
    }
  }
  // Nothing is forwarded any more: close the listener too, so new connections are refused at
  // once instead of waiting for an answer that never comes.
  CloseAll();
  if (listener_ >= 0) {
    ::close(listener_);
    listener_ = -1;
  }
  running_ = false;
}

void TunnelForwarder::AcceptAll(bool* progress) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        acceptResume_ = std::chrono::steady_clock::now() + kAcceptPause;
      return;
    }
    // Requests and answers are small and alternate; do not let them wait for more.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto link = std::make_unique<Link>();
    link->fd = fd;
    link->originPort = ntohs(peer.sin_port);
    link->channel = ssh_channel_new(session_);
    if (!link->channel) {
      ::close(fd);
      continue;
    }
    ssh_set_channel_callbacks(link->channel, &callbacks_);
    links_.push_back(std::move(link));
    *progress = true;
  }
}

bool TunnelForwarder::Pump(Link& link, bool* progress) {
  if (!link.open) {
    const int rc =
        ssh_channel_open_forward(link.channel, remoteHost_.c_str(), remotePort_, kOriginHost, link.originPort);
    if (rc == SSH_AGAIN) return true;
    // Refused by the server (or the session failed): the local client sees its connection
    // closed before any byte came.
    if (rc != SSH_OK) return false;
    link.open = true;
    *progress = true;
  }

  // Local client to channel.
  if (!link.socketEof && link.toChannel.size() < kBufferLimit) {
    char* to = link.toChannel.Reserve(kChunk);
    const ssize_t n = ::recv(link.fd, to, kChunk, 0);
    link.toChannel.Commit(kChunk, n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0) {
      *progress = true;
    } else if (n == 0) {
      link.socketEof = true;
      *progress = true;
    } else if (!WouldBlock(errno)) {
      return false;
    }
  }
  if (!link.toChannel.empty()) {
    // Never more than the window the server grants: a write then never has to wait.
    const size_t n =
        std::min({link.toChannel.size(), kChunk, static_cast<size_t>(ssh_channel_window_size(link.channel))});
    if (n > 0) {
      const int written = ssh_channel_write(link.channel, link.toChannel.data(), static_cast<uint32_t>(n));
      if (written < 0) return false;
      if (written > 0) {
        link.toChannel.Consume(static_cast<size_t>(written));
        *progress = true;
      }
    }
  }
  if (link.socketEof && link.toChannel.empty() && !link.channelEofSent) {
    if (ssh_channel_send_eof(link.channel) == SSH_ERROR) return false;
    link.channelEofSent = true;
    *progress = true;
  }

  // Channel to local client.
  if (!link.channelEof && link.toSocket.size() < kBufferLimit) {
    char* to = link.toSocket.Reserve(kChunk);
    const int n = ssh_channel_read_nonblocking(link.channel, to, kChunk, 0);
    link.toSocket.Commit(kChunk, n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0) {
      *progress = true;
    } else if (n == SSH_EOF || (n == 0 && ssh_channel_is_closed(link.channel))) {
      link.channelEof = true;
      *progress = true;
    } else if (n < 0) {
      return false;
    }
  }
  if (!link.toSocket.empty()) {
    const ssize_t n = ::send(link.fd, link.toSocket.data(), link.toSocket.size(), MSG_NOSIGNAL);
    if (n > 0) {
      link.toSocket.Consume(static_cast<size_t>(n));
      *progress = true;
    } else if (n < 0 && !WouldBlock(errno)) {
      return false;
    }
  }
  if (link.channelEof && link.toSocket.empty() && !link.socketShutDown) {
    ::shutdown(link.fd, SHUT_WR);
    link.socketShutDown = true;
    *progress = true;
  }

  // Done once both directions have ended, or the remote end has gone and all it sent is out.
  if (link.socketShutDown && (link.channelEofSent || ssh_channel_is_closed(link.channel))) return false;
  return true;
}

void TunnelForwarder::CloseLink(Link& link) {
  if (link.fd >= 0) {
    ::close(link.fd);
    link.fd = -1;
  }
  if (link.channel) {
    if (link.open) ssh_channel_close(link.channel);
    ssh_channel_free(link.channel);
    link.channel = nullptr;
  }
}

void TunnelForwarder::CloseAll() {
  for (auto& link : links_) CloseLink(*link);
  links_.clear();
}

}  // namespace qv
