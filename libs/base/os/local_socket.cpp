#include "libs/base/os/local_socket.h"

#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "libs/base/core/format.h"

namespace base {

namespace {

Error SysError(std::string_view what, int errnum) { return Error::New(Sprintf("%s: %s", what, std::strerror(errnum))); }

// The address of the abstract name `name`: a leading NUL byte, then the
// name, its length counted (no terminating NUL).
Result<socklen_t> Address(const std::string& name, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  if (name.empty() || name.size() > sizeof(addr->sun_path) - 1) return {0, Error::New("no such channel: " + name)};
  std::memcpy(addr->sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// A name of 128 random bits: another user cannot bind it first, and
// finding it (the system lists abstract names) gives them nothing but a
// connection that the peer check refuses.
Result<std::string> FreshName() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysError("getrandom", errno);
    got += static_cast<size_t>(n);
  }
  std::string name = Sprintf("zn-migrate-%d-", static_cast<int>(::getuid()));
  for (unsigned char b : bytes) name += Sprintf("%02x", static_cast<unsigned>(b));
  return name;
}

}  // namespace

Result<std::unique_ptr<LocalListener>> LocalListener::Open() {
  std::unique_ptr<LocalListener> l(new LocalListener);
  l->fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (l->fd_ < 0) return SysError("socket", errno);
  // A name in use (by chance, or taken by another process) is passed over
  // for the next.
  for (int tries = 0;; ++tries) {
    auto [name, err] = FreshName();
    if (err) return err;
    sockaddr_un addr;
    auto [len, aerr] = Address(name, &addr);
    if (aerr) return aerr;
    if (::bind(l->fd_, reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
      l->name_ = name;
      break;
    }
    if (errno != EADDRINUSE || tries == 8) return SysError("bind", errno);
  }
  if (::listen(l->fd_, 8) != 0) return SysError("listen", errno);
  return l;
}

LocalListener::~LocalListener() {
  if (fd_ >= 0) ::close(fd_);
}

Result<int> LocalListener::Accept() const {
  const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c >= 0) return c;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return -1;
  return {-1, SysError("accept", errno)};
}

Result<int> ConnectLocal(const std::string& name) {
  sockaddr_un addr;
  auto [len, aerr] = Address(name, &addr);
  if (aerr) return {-1, aerr};
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, SysError("socket", errno)};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    const int e = errno;
    ::close(fd);
    return {-1, SysError("connect " + name, e)};
  }
  return fd;
}

Result<uid_t> PeerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return {0, SysError("SO_PEERCRED", errno)};
  return cred.uid;
}

}  // namespace base
