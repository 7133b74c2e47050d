#include "libs/base/os/local_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/base/core/format.h"

namespace base {

namespace {

Error SysError(std::string_view what, int errnum) { return Error::New(Sprintf("%s: %s", what, std::strerror(errnum))); }

// A socket address holds a path of at most this many bytes.
constexpr size_t kMaxPath = sizeof(sockaddr_un{}.sun_path) - 1;

sockaddr_un Address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

}  // namespace

Result<std::unique_ptr<LocalListener>> LocalListener::Open() {
  // The folder's name, the socket's and their separators.
  constexpr size_t kOwn = sizeof("/zn-migrate-XXXXXX/s") - 1;
  const char* tmp = std::getenv("TMPDIR");
  std::string base_dir = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  if (base_dir.size() + kOwn > kMaxPath) base_dir = "/tmp";
  std::vector<char> name(base_dir.begin(), base_dir.end());
  for (char c : std::string_view("/zn-migrate-XXXXXX")) name.push_back(c);
  name.push_back('\0');
  // A fresh folder of mode 0700: nobody else can reach the socket, nor
  // put another in its place.
  if (::mkdtemp(name.data()) == nullptr) return SysError("mkdtemp " + std::string(name.data()), errno);
  std::unique_ptr<LocalListener> l(new LocalListener);
  l->dir_ = name.data();
  l->path_ = l->dir_ + "/s";
  l->fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (l->fd_ < 0) return SysError("socket", errno);
  const sockaddr_un addr = Address(l->path_);
  if (::bind(l->fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return SysError("bind " + l->path_, errno);
  }
  if (::listen(l->fd_, 8) != 0) return SysError("listen", errno);
  return l;
}

LocalListener::~LocalListener() {
  if (fd_ >= 0) ::close(fd_);
  Remove();
}

void LocalListener::Remove() {
  if (removed_.exchange(true)) return;
  if (!path_.empty()) (void)::unlink(path_.c_str());
  if (!dir_.empty()) (void)::rmdir(dir_.c_str());
}

Result<int> LocalListener::Accept() const {
  const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c >= 0) return c;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return -1;
  return {-1, SysError("accept", errno)};
}

Result<int> ConnectLocal(const std::string& path) {
  if (path.size() > kMaxPath) return {-1, Error::New("socket path too long: " + path)};
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, SysError("socket", errno)};
  const sockaddr_un addr = Address(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    ::close(fd);
    return {-1, SysError("connect " + path, e)};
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
