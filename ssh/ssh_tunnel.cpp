/*
 * Opens a local TCP port whose connections are carried through an SSH server to a MySQL server.
 * Create checks the settings, connects with libssh, verifies the host key, logs in, opens the
 * listening socket, and hands session and socket to a TunnelForwarder, which does the forwarding.
 * The order matters: no password or key is offered before the host key has been accepted, and
 * nothing listens before the login has succeeded. Failures found on the way are thrown as
 * CQVSSHTunnelException with a number for the step, and the object then stays closed.
 */
#include "ssh/ssh_tunnel.h"

#include <arpa/inet.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>

#include "base/format.h"
#include "base/text.h"
#include "ssh/tunnel_forwarder.h"

namespace {

// Connecting and each step of the login give up after this long.
constexpr long kConnectTimeoutSeconds = 30;

// In these texts %s takes UTF-16 and %S takes narrow text such as libssh messages. Format cannot
// be relied on to catch a swapped argument, so keep each call in step with its text.
constexpr char16_t kMsgNoHost[] = u"The SSH tunnel settings name no SSH server";
constexpr char16_t kMsgBadPort[] = u"The SSH server port %ld is not a valid TCP port";
constexpr char16_t kMsgNoRemoteHost[] = u"The SSH tunnel settings name no MySQL server to forward to";
constexpr char16_t kMsgBadRemotePort[] = u"The MySQL server port %ld behind the SSH server is not a valid TCP port";
constexpr char16_t kMsgNoKeyFile[] = u"SSH login with a private key is chosen, but no private-key file is named";
constexpr char16_t kMsgNoKnownHosts[] = u"The SSH tunnel settings name no known-hosts file";
constexpr char16_t kMsgBadOption[] = u"The SSH tunnel setting \"%S\" is not accepted: %S";
constexpr char16_t kMsgConnect[] = u"Could not connect to the SSH server %s: %S";
constexpr char16_t kMsgHostUnknown[] =
    u"The host key of the SSH server %s (%S) is not listed in the known-hosts file %s; "
    u"the tunnel was not opened";
// The file comes first here, whereas the other host-key texts begin with the server.
constexpr char16_t kMsgKnownHostsMissing[] =
    u"The known-hosts file %s does not exist or cannot be read, so the host key of the SSH "
    u"server %s (%S) cannot be verified; the tunnel was not opened";
constexpr char16_t kMsgHostChanged[] =
    u"The host key of the SSH server %s (%S) does not match the key listed for it in the "
    u"known-hosts file %s: the key has changed or someone is intercepting the connection; "
    u"the tunnel was not opened";
constexpr char16_t kMsgHostOther[] =
    u"The SSH server %s presented a host key (%S) of another type than the key listed for it "
    u"in the known-hosts file %s; the tunnel was not opened";
constexpr char16_t kMsgHostCheck[] =
    u"The host key of the SSH server %s could not be checked against the known-hosts file "
    u"%s: %S";
constexpr char16_t kMsgPasswordRefused[] = u"The SSH server %s refused the password of user %s";
constexpr char16_t kMsgKeyUnreadable[] = u"The private-key file %s cannot be read";
constexpr char16_t kMsgKeyUndecodable[] =
    u"The private-key file %s could not be loaded: it holds no private key, or its "
    u"passphrase is missing or wrong";
constexpr char16_t kMsgKeyRefused[] = u"The SSH server %s did not accept the key in %s for user %s";
constexpr char16_t kMsgNoAgent[] = u"No SSH agent is available (SSH_AUTH_SOCK is not set)";
constexpr char16_t kMsgAgentRefused[] = u"The SSH server %s accepted none of the SSH agent's keys for user %s";
constexpr char16_t kMsgAuthPartial[] =
    u"The SSH server %s asks user %s for a further login step, which the tunnel does not "
    u"support";
// The user comes before the server here, the reverse of the refusal texts above.
constexpr char16_t kMsgAuthError[] = u"Login of user %s on the SSH server %s failed: %S";
constexpr char16_t kMsgListen[] = u"Could not listen on 127.0.0.1 for the SSH tunnel: %S";
constexpr char16_t kMsgThread[] = u"Could not start forwarding through the SSH tunnel: %S";

// Being noreturn, it lets callers go on without a return or break after it, as the switch in
// VerifyHostKey does.
[[noreturn]] void Fail(int number, const std::u16string& text) { throw CQVSSHTunnelException(text, number); }

// Runs on every early exit from Create until the session is released to the forwarder, including
// when the connection was never made.
struct SessionDeleter {
  void operator()(ssh_session session) const {
    ssh_disconnect(session);
    ssh_free(session);
  }
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionDeleter>;

struct KeyDeleter {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyDeleter>;

// Closes the socket when OpenListener throws; Release hands it to the caller and disarms the
// destructor.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int Release() {
    const int result = fd;
    fd = -1;
    return result;
  }
};

std::string SystemError(int error) { return std::system_category().message(error); }

// Zero is refused too, so the accepted range is 1 to 65535.
bool ValidPort(long port) { return port > 0 && port <= 65535; }

// libssh takes the value as an untyped pointer, so T must be exactly the type the option expects:
// unsigned for the port, long for the timeout, int for the host-key check. The compiler cannot
// notice a mismatch.
template <typename T>
void SetOption(ssh_session session, ssh_options_e option, const char* name, const T* value) {
  if (ssh_options_set(session, option, value) < 0)
    Fail(SSHErrBadSettings, qv::Format(kMsgBadOption, name, ssh_get_error(session)));
}

// The type and SHA-256 fingerprint of the server's host key, as OpenSSH shows them.
std::string HostKeyText(ssh_session session) {
  // This text only fills error messages, so a failure here shortens it instead of throwing: "key
  // unknown" without a key, or the type alone without a hash.
  ssh_key raw = nullptr;
  if (ssh_get_server_publickey(session, &raw) != SSH_OK) return "key unknown";
  KeyPtr key(raw);
  std::string text = ssh_key_type_to_char(ssh_key_type(key.get()));
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
    if (char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length)) {
      text += ' ';
      text += fingerprint;
      ssh_string_free_char(fingerprint);
    }
    // The hash was allocated by libssh and has to be released by its matching function, as does
    // the fingerprint text above.
    ssh_clean_pubkey_hash(&hash);
  }
  return text;
}

// Only a key listed for this server in the settings' known-hosts file is trusted.
void VerifyHostKey(ssh_session session, const std::u16string& server, const std::u16string& knownHosts) {
  // Needs a connected session, since the server presents its key during the key exchange in
  // ssh_connect.
  const ssh_known_hosts_e state = ssh_session_is_known_server(session);
  if (state == SSH_KNOWN_HOSTS_OK) return;
  const std::string key = HostKeyText(session);
  // libssh reports a file it cannot read like an empty one; say which it is.
  if ((state == SSH_KNOWN_HOSTS_UNKNOWN || state == SSH_KNOWN_HOSTS_NOT_FOUND) &&
      ::access(qv::Utf16ToUtf8(knownHosts).c_str(), R_OK) != 0)
    Fail(SSHErrHostKey, qv::Format(kMsgKnownHostsMissing, knownHosts.c_str(), server.c_str(), key.c_str()));
  // SSH_KNOWN_HOSTS_OK has already returned, so every path from here ends in Fail and an unlisted
  // key is never added to the file.
  switch (state) {
    case SSH_KNOWN_HOSTS_UNKNOWN:
      Fail(SSHErrHostKey, qv::Format(kMsgHostUnknown, server.c_str(), key.c_str(), knownHosts.c_str()));
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      Fail(SSHErrHostKey, qv::Format(kMsgKnownHostsMissing, knownHosts.c_str(), server.c_str(), key.c_str()));
    case SSH_KNOWN_HOSTS_CHANGED:
      Fail(SSHErrHostKey, qv::Format(kMsgHostChanged, server.c_str(), key.c_str(), knownHosts.c_str()));
    case SSH_KNOWN_HOSTS_OTHER:
      Fail(SSHErrHostKey, qv::Format(kMsgHostOther, server.c_str(), key.c_str(), knownHosts.c_str()));
    // Takes in SSH_KNOWN_HOSTS_ERROR, for which libssh holds the reason.
    default: Fail(SSHErrHostKey, qv::Format(kMsgHostCheck, server.c_str(), knownHosts.c_str(), ssh_get_error(session)));
  }
}

// Logs in the way the settings say. No text produced here carries the password or the
// passphrase.
void Authenticate(ssh_session session, const CQVSSHTunnelInfo& info, const std::u16string& server,
                  const std::u16string& user) {
  // Starts as an error, so an authentication kind that matches no case ends in the failure at the
  // bottom and not in a login.
  int rc = SSH_AUTH_ERROR;
  switch (info.GetAuthKind()) {
    case SSHAuthPrivateKey: {
      const std::u16string file = info.GetKeyFile();
      const std::string path = qv::Utf16ToUtf8(file);
      const std::string passphrase = qv::Utf16ToUtf8(info.GetPassphrase());
      ssh_key raw = nullptr;
      // An empty passphrase is passed as null, meaning none was given. With no callback to ask for
      // one, an encrypted key then fails to load and gets the undecodable text.
      const int loaded = ssh_pki_import_privkey_file(path.c_str(), passphrase.empty() ? nullptr : passphrase.c_str(),
                                                     nullptr, nullptr, &raw);
      // libssh returns SSH_EOF when the file is missing or may not be read, which is told apart
      // from bad contents.
      if (loaded == SSH_EOF) Fail(SSHErrAuth, qv::Format(kMsgKeyUnreadable, file.c_str()));
      if (loaded != SSH_OK || !raw) Fail(SSHErrAuth, qv::Format(kMsgKeyUndecodable, file.c_str()));
      KeyPtr key(raw);
      rc = ssh_userauth_publickey(session, nullptr, key.get());
      if (rc == SSH_AUTH_DENIED)
        Fail(SSHErrAuth, qv::Format(kMsgKeyRefused, server.c_str(), file.c_str(), user.c_str()));
      break;
    }
    case SSHAuthAgent: {
      // Checked first so that a missing agent gets its own message and is not mistaken for refused
      // keys.
      const char* agent = std::getenv("SSH_AUTH_SOCK");
      if (!agent || !*agent) Fail(SSHErrAuth, kMsgNoAgent);
      rc = ssh_userauth_agent(session, nullptr);
      if (rc == SSH_AUTH_DENIED) Fail(SSHErrAuth, qv::Format(kMsgAgentRefused, server.c_str(), user.c_str()));
      break;
    }
    case SSHAuthPassword: {
      const std::string password = qv::Utf16ToUtf8(info.GetPassword());
      rc = ssh_userauth_password(session, nullptr, password.c_str());
      if (rc == SSH_AUTH_DENIED) Fail(SSHErrAuth, qv::Format(kMsgPasswordRefused, server.c_str(), user.c_str()));
      break;
    }
  }
  if (rc == SSH_AUTH_SUCCESS) return;
  // The server accepted this method but demands another one as well, so the session is not logged
  // in.
  if (rc == SSH_AUTH_PARTIAL) Fail(SSHErrAuth, qv::Format(kMsgAuthPartial, server.c_str(), user.c_str()));
  Fail(SSHErrAuth, qv::Format(kMsgAuthError, user.c_str(), server.c_str(), ssh_get_error(session)));
}

// A listening socket on 127.0.0.1 at a port the system picks.
int OpenListener(long* port) {
  // Owns the descriptor until Release, so each Fail below closes it.
  Fd socket;
  socket.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket.fd < 0) Fail(SSHErrListen, qv::Format(kMsgListen, SystemError(errno).c_str()));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Bound to loopback, the port can be reached from this machine alone.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel choose a free one; getsockname then overwrites address with the real
  // number, which is converted from network byte order for the caller.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(socket.fd, SOMAXCONN) < 0 ||
      ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&address), &length) < 0)
    Fail(SSHErrListen, qv::Format(kMsgListen, SystemError(errno).c_str()));
  *port = ntohs(address.sin_port);
  return socket.Release();
}

}  // namespace

// Keeps TunnelForwarder out of the header; a null impl_ means the tunnel is closed.
struct CQVSSHTunnel::Impl {
  std::unique_ptr<qv::TunnelForwarder> forwarder;
};

CQVSSHTunnel::CQVSSHTunnel() = default;

CQVSSHTunnel::~CQVSSHTunnel() { Free(); }

void CQVSSHTunnel::Create(const CQVSSHTunnelInfo& info) {
  // The old tunnel goes and the port is zeroed before anything can throw, so a failed Create
  // leaves no earlier tunnel or port to be taken for the new one.
  Free();
  info.SetLocalPort(0);

  const std::u16string host = qv::Trim(info.GetSSHHost());
  const long port = info.GetSSHPort();
  const std::u16string remoteHost = qv::Trim(info.GetRemoteHost());
  const long remotePort = info.GetRemotePort();
  const std::u16string knownHosts = info.GetKnownHostsPath();
  // These checks come before any network traffic, so bad settings fail at once with
  // SSHErrBadSettings.
  if (host.empty()) Fail(SSHErrBadSettings, kMsgNoHost);
  if (!ValidPort(port)) Fail(SSHErrBadSettings, qv::Format(kMsgBadPort, port));
  if (remoteHost.empty()) Fail(SSHErrBadSettings, kMsgNoRemoteHost);
  if (!ValidPort(remotePort)) Fail(SSHErrBadSettings, qv::Format(kMsgBadRemotePort, remotePort));
  if (info.GetAuthKind() == SSHAuthPrivateKey && info.GetKeyFile().empty()) Fail(SSHErrBadSettings, kMsgNoKeyFile);
  if (knownHosts.empty()) Fail(SSHErrBadSettings, kMsgNoKnownHosts);

  SessionPtr session(ssh_new());
  if (!session) throw std::bad_alloc();
  ssh_session s = session.get();
  // Only these settings decide: no ~/.ssh/config may relax the host-key check or send the
  // connection elsewhere.
  const bool processConfig = false;
  SetOption(s, SSH_OPTIONS_PROCESS_CONFIG, "process config", &processConfig);
  const std::string host8 = qv::Utf16ToUtf8(host);
  SetOption(s, SSH_OPTIONS_HOST, "SSH host", host8.c_str());
  const unsigned port32 = static_cast<unsigned>(port);
  SetOption(s, SSH_OPTIONS_PORT, "SSH port", &port32);
  const std::string user8 = qv::Utf16ToUtf8(info.GetSSHUser());
  // An empty user name logs in as the local user, as ssh does.
  SetOption(s, SSH_OPTIONS_USER, "SSH user", user8.empty() ? nullptr : user8.c_str());
  const std::string knownHosts8 = qv::Utf16ToUtf8(knownHosts);
  // The user's and the system-wide list are both pointed at the same file. Setting just one would
  // let a key listed in the other default file pass.
  SetOption(s, SSH_OPTIONS_KNOWNHOSTS, "known-hosts file", knownHosts8.c_str());
  SetOption(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "known-hosts file", knownHosts8.c_str());
  const int strict = 1;
  SetOption(s, SSH_OPTIONS_STRICTHOSTKEYCHECK, "host key check", &strict);
  const long timeout = kConnectTimeoutSeconds;
  SetOption(s, SSH_OPTIONS_TIMEOUT, "timeout", &timeout);
  // Turns off the delaying of small TCP packets, which would slow short queries and replies.
  const int noDelay = 1;
  SetOption(s, SSH_OPTIONS_NODELAY, "no delay", &noDelay);

  // Used in messages only: host "gate" and port 22 give "gate:22".
  const std::u16string server = qv::Format(u"%s:%ld", host.c_str(), port);
  if (ssh_connect(s) != SSH_OK) Fail(SSHErrConnect, qv::Format(kMsgConnect, server.c_str(), ssh_get_error(s)));
  VerifyHostKey(s, server, knownHosts);

  std::u16string user = qv::Utf8ToUtf16(user8);
  // With no user in the settings, libssh is asked for the name it will use, so that login errors
  // can show it.
  if (user.empty()) {
    char* effective = nullptr;
    if (ssh_options_get(s, SSH_OPTIONS_USER, &effective) == SSH_OK && effective) {
      user = qv::Utf8ToUtf16(effective);
      ssh_string_free_char(effective);
    }
  }
  Authenticate(s, info, server, user);

  long localPort = 0;
  const int listener = OpenListener(&localPort);
  // release() ends the ownership held here, so the session's deleter no longer runs in Create and
  // s must not be used from this point on.
  auto forwarder = std::make_unique<qv::TunnelForwarder>(session.release(), listener, qv::Utf16ToUtf8(remoteHost),
                                                         static_cast<int>(remotePort));
  try {
    forwarder->Start();
  } catch (const std::system_error& e) {
    // Start reports a thread that cannot be created as std::system_error; callers of Create get it
    // as SSHErrForward instead.
    Fail(SSHErrForward, qv::Format(kMsgThread, e.what()));
  }
  // Set after Start has succeeded, so IsOpen cannot see a forwarder that failed to start. The port
  // is published last for the same reason.
  impl_ = std::make_unique<Impl>();
  impl_->forwarder = std::move(forwarder);
  info.SetLocalPort(localPort);
}

// Destroying Impl destroys the forwarder with it; on a closed tunnel impl_ is null and nothing
// happens.
void CQVSSHTunnel::Free() { impl_.reset(); }

// The null test comes first because forwarder can be reached only through impl_. The answer can
// change to 0 without a call to Free, when the forwarder stops running.
int CQVSSHTunnel::IsOpen() const { return impl_ && impl_->forwarder->IsRunning() ? 1 : 0; }
