// The local message socket over AF_UNIX stream sockets.
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Carries short messages over AF_UNIX sockets: Listen binds a socket file, Accept takes one
// connection, reads its message and closes it, and SendLocalMessage is the client side. Both ends
// build their address here, where an empty path or one that leaves no room for the closing zero is
// refused. Listen must succeed before Accept can return true.
bool AddressOf(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

long OwnUserId() { return static_cast<long>(::getuid()); }

int TLocalListener::Listen(const std::string& path) {
  Close();
  sockaddr_un addr{};
  if (!AddressOf(path, addr)) return ENAMETOOLONG;
  struct stat st {};
  // lstat does not follow links, so a symbolic link, even to a socket, is refused and not
  // unlinked.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return EEXIST;
    ::unlink(path.c_str());
  }
  // Non-blocking, so that accept4 returns at once when no connection waits.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    return err;
  }
  fd_ = fd;
  path_ = path;
  return 0;
}

bool TLocalListener::Accept(TLocalMessage& message, int timeoutMs) {
  message = {};
  if (fd_ < 0) return false;
  const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return false;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred)
    message.PeerUid = static_cast<long>(cred.uid);
  // Each read asks only for what is left of the 256 bytes: after 200, at most 56.
  while (message.Text.size() < 256) {
    pollfd p{c, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(c, buf, sizeof buf - message.Text.size());
    if (n <= 0) break;
    message.Text.append(buf, static_cast<std::size_t>(n));
    const std::size_t lf = message.Text.find('\n');
    if (lf != std::string::npos) {
      // Bytes that arrived after the line feed are dropped.
      message.Text.resize(lf + 1);
      break;
    }
  }
  ::close(c);
  return true;
}

void TLocalListener::Close() {
  // Only a successful Listen sets fd_, so the unlink below concerns a path this object bound.
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

int SendLocalMessage(const std::string& path, const std::string& text) {
  sockaddr_un addr{};
  if (!AddressOf(path, addr)) return ENAMETOOLONG;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int err = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    err = errno;
  else if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    err = errno != 0 ? errno : EIO;
  ::close(fd);
  return err;
}

}  // namespace platform
