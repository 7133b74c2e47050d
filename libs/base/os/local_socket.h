// A channel between this process and the programs it starts: a listening
// Unix socket with a name in the system's abstract namespace, not in the
// file system. So no folder can be swapped for another user's, nothing is
// removed through a link, and nothing is left behind however the process
// ends: the name goes with the last descriptor. Anyone may connect to such
// a name, so each side checks who is at the other end (PeerUid) before it
// trusts what it reads; what passes through is never written to a file.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "libs/base/core/error.h"

namespace base {

class LocalListener {
 public:
  // Listens on a fresh name that nobody else can guess.
  static Result<std::unique_ptr<LocalListener>> Open();
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // The name to connect to (ConnectLocal), printable, for the programs that
  // connect.
  const std::string& Name() const { return name_; }
  // The listening descriptor (non-blocking), for poll; accept with Accept.
  int Fd() const { return fd_; }
  // One waiting connection (close-on-exec); -1 with no error when none
  // waits.
  Result<int> Accept() const;

 private:
  LocalListener() = default;
  int fd_ = -1;
  std::string name_;
};

// Connects to the listener named `name` (LocalListener::Name).
Result<int> ConnectLocal(const std::string& name);

// The user id of the process at the other end of a connected Unix socket,
// as the kernel recorded it when the connection (or, seen from a client,
// the listener) was made.
Result<uid_t> PeerUid(int fd);

}  // namespace base
