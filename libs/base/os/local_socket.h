// A channel between this process and the programs it starts, which they
// reach by a path: a listening Unix socket in a fresh folder that only this
// user may enter, both removed when it closes. What passes through it is
// never written to a file.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"

namespace base {

class LocalListener {
 public:
  // Makes the folder (mode 0700, under $TMPDIR, or /tmp when that is unset
  // or too long for a socket's address) and listens on a socket in it.
  static Result<std::unique_ptr<LocalListener>> Open();
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // The socket's path, for the programs that connect.
  const std::string& Path() const { return path_; }
  // The listening descriptor (non-blocking), for poll; accept with Accept.
  int Fd() const { return fd_; }
  // One waiting connection (close-on-exec); -1 with no error when none
  // waits.
  Result<int> Accept() const;
  // Removes the socket and its folder now (no one connects any more), for
  // a process that ends before the listener closes; from any thread, once
  // or more.
  void Remove();

 private:
  LocalListener() = default;
  std::atomic<bool> removed_{false};
  int fd_ = -1;
  std::string dir_, path_;
};

// Connects to the socket at `path`.
Result<int> ConnectLocal(const std::string& path);

// The user id of the process at the other end of a connected Unix socket,
// as the kernel recorded it when the connection was made.
Result<uid_t> PeerUid(int fd);

}  // namespace base
