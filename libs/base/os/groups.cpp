#include "libs/base/os/groups.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/owned_fd.h"

namespace base {

namespace {

// A descriptor closed when it goes out of scope.
using Fd = os_internal::OwnedFd;

// A file of /proc/<id>/, read whole (the system gives its size as 0).
Result<std::string> ProcFile(const std::string& id, const std::string& name) {
  const std::string path = "/proc/" + id + "/" + name;
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.ok()) return files::MakePathError("open", path, errno);
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return files::MakePathError("read", path, errno);
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > (size_t{1} << 20)) break;
  }
  return out;
}

// Where a link of /proc/<id>/ leads; "" when it cannot be read.
std::string ProcLink(const std::string& id, const std::string& name) {
  const std::string path = "/proc/" + id + "/" + name;
  char buf[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "";
  return std::string(buf, static_cast<size_t>(n));
}

// A number of /proc/<id>/syscall: decimal, or hexadecimal after "0x".
bool ParseProcNumber(std::string_view text, uint64_t& out) {
  int base = 10;
  if (text.starts_with("0x")) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// The text at `address` in the memory of process `id`, up to its end
// (a zero byte); "" when it cannot be read or goes on past PATH_MAX.
std::string ReadCString(const std::string& id, uint64_t address) {
  const std::string path = "/proc/" + id + "/mem";
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok() || address == 0) return "";
  std::string out;
  constexpr uint64_t kPage = 4096;
  while (out.size() < PATH_MAX) {
    // A page at a time: the text may end just before memory that is not
    // mapped.
    char buf[kPage];
    const uint64_t at = address + out.size();
    const size_t want = static_cast<size_t>(kPage - at % kPage);
    const ssize_t n = pread(fd.get(), buf, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    const void* zero = memchr(buf, 0, static_cast<size_t>(n));
    if (zero != nullptr) return out + std::string(buf, static_cast<const char*>(zero) - buf);
    out.append(buf, static_cast<size_t>(n));
  }
  return "";
}

}  // namespace

std::vector<int> GroupMembers(int group) {
  std::vector<int> out;
  if (group <= 0) return out;
  // A listing cut short by a process that ended meanwhile still names
  // those read before it: better than none.
  auto [entries, err] = files::ReadDir("/proc");
  (void)err;
  for (const auto& e : entries) {
    if (e.name.empty() || e.name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (name) state ppid pgrp ...": the name may hold anything, the
    // fields come after its last ")".
    auto [stat, serr] = ProcFile(e.name, "stat");
    const size_t close = stat.rfind(')');
    if (serr || close == std::string::npos) continue;
    std::vector<std::string_view> fields;
    for (auto f : Split(std::string_view(stat).substr(close + 1), ' ')) {
      if (!f.empty()) fields.push_back(f);
    }
    if (fields.size() > 2 && fields[2] == std::to_string(group)) out.push_back(std::stoi(e.name));
  }
  return out;
}

std::string BlockedOpening(int pid) {
  if (pid <= 0) return "";
  const std::string id = std::to_string(pid);
  // "<call> <arg0> ... <arg5> <sp> <pc>" while in a call; "running" or
  // "-1 ..." otherwise.
  auto [call, err] = ProcFile(id, "syscall");
  if (err) return "";
  std::vector<uint64_t> nums;
  for (auto f : Split(TrimSpace(call), ' ')) {
    uint64_t v = 0;
    if (!ParseProcNumber(f, v)) return "";
    nums.push_back(v);
  }
  if (nums.size() < 7) return "";
  // Which argument holds the path, and the folder it is taken from.
  int path_arg = -1;
  bool has_dirfd = false;
#ifdef SYS_open
  if (nums[0] == SYS_open) path_arg = 0;
#endif
#ifdef SYS_creat
  if (nums[0] == SYS_creat) path_arg = 0;
#endif
  if (nums[0] == SYS_openat) path_arg = 1, has_dirfd = true;
#ifdef SYS_openat2
  if (nums[0] == SYS_openat2) path_arg = 1, has_dirfd = true;
#endif
  if (path_arg < 0) return "";
  std::string path = ReadCString(id, nums[1 + path_arg]);
  if (path.empty()) return "";
  if (path[0] != '/') {
    // A descriptor's number is an int: the register's upper half is not
    // part of it.
    const int dirfd = has_dirfd ? static_cast<int>(static_cast<uint32_t>(nums[1])) : AT_FDCWD;
    const std::string from = ProcLink(id, dirfd == AT_FDCWD ? "cwd" : "fd/" + std::to_string(dirfd));
    if (from.empty()) return "";
    path = from + (from.ends_with('/') ? "" : "/") + path;
  }
  // Still in the same call: the path read belongs to it.
  auto [again, aerr] = ProcFile(id, "syscall");
  if (aerr || again != call) return "";
  return path;
}

}  // namespace base
