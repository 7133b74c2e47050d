#include "libs/base/os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/os/files_at.h"
#include "libs/base/os/signal.h"
#include "libs/base/os/staging.h"
#include "libs/base/sync/stopping.h"

namespace base::files {

const Error ErrNotExist = Error::New("file does not exist");
const Error ErrExist = Error::New("file already exists");
const Error ErrPermission = Error::New("permission denied");
const Error ErrNotRegular = Error::New("not a regular file");
const Error ErrNotOwned = Error::New("not owned by the user");
const Error ErrSymlink = Error::New("is a symbolic link");
const Error ErrTooLarge = Error::New("file too large");
const Error ErrStaging = Error::New("the folders could not be written whole");
const Error SkipDir = Error::New("skip this directory");
const Error SkipAll = Error::New("skip everything and stop the walk");

namespace {

// The system's text for an error number, in lower case as the source
// language prints it ("no such file or directory").
std::string ErrnoText(int errnum) {
  char buf[256];
  std::string s = strerror_r(errnum, buf, sizeof buf);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z')) {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

std::string Str(std::string_view s) { return std::string(s); }

}  // namespace

PathError::PathError(std::string op, std::string path, int errnum)
    : op_(std::move(op)), path_(std::move(path)), errnum_(errnum) {}

std::string PathError::Message() const { return op_ + " " + path_ + ": " + ErrnoText(errnum_); }

Error PathError::Cause() const {
  switch (errnum_) {
    case ENOENT: return ErrNotExist;
    case EEXIST:
    case ENOTEMPTY: return ErrExist;
    case EACCES:
    case EPERM: return ErrPermission;
    default: return Error::New(ErrnoText(errnum_));
  }
}

Error MakePathError(std::string op, std::string path, int errnum) {
  return Error(std::make_shared<PathError>(std::move(op), std::move(path), errnum));
}

Result<std::string> HomeDir() {
  const char* h = std::getenv("HOME");
  if (h == nullptr || *h == '\0') return Error::New("$HOME is not defined");
  return {h, {}};
}

Result<std::string> WorkingDir() {
  // Never the shell's PWD, which may name the folder through a link: the
  // paths made from it would then differ from those the system and git give
  // for the same files, and its last element need not be the folder's name.
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd) return MakePathError("getwd", ".", errno);
  return {cwd.get(), {}};
}

Result<std::string> UserConfigDir() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x != nullptr && x[0] == '/') return {x, {}};
  const char* h = std::getenv("HOME");
  if (h == nullptr || *h == '\0') {
    return Error::New("neither $XDG_CONFIG_HOME nor $HOME are defined");
  }
  return Str(h) + "/.config";
}

Result<std::string> Executable() {
  std::string buf(256, '\0');
  while (true) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return MakePathError("readlink", "/proc/self/exe", errno);
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  size_t n = path.size();
  std::string out;
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out += '/';
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        // Back up to the previous slash.
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      while (r < n && path[r] != '/') out += path[r++];
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (auto e : elems) {
    if (e.empty()) continue;
    if (any) joined += '/';
    joined += e;
    any = true;
  }
  if (!any) return "";
  return Clean(joined);
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t i = path.rfind('/');
  if (i != std::string_view::npos) path.remove_prefix(i + 1);
  return Str(path);
}

std::string Dir(std::string_view path) {
  size_t i = path.rfind('/');
  return Clean(i == std::string_view::npos ? std::string_view() : path.substr(0, i + 1));
}

std::string Ext(std::string_view path) {
  for (size_t i = path.size(); i > 0 && path[i - 1] != '/'; --i) {
    if (path[i - 1] == '.') return Str(path.substr(i - 1));
  }
  return "";
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  auto [wd, err] = WorkingDir();
  if (err) return err;
  return Join(wd, path);
}

Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  std::string base = Clean(basepath);
  std::string targ = Clean(targpath);
  if (targ == base) return {".", {}};
  if (base == ".") base.clear();
  auto fail = [&] {
    return Result<std::string>{"", Errorf("Rel: can't make %s relative to %s", targpath, basepath)};
  };
  bool base_slashed = !base.empty() && base[0] == '/';
  bool targ_slashed = !targ.empty() && targ[0] == '/';
  if (base_slashed != targ_slashed) return fail();
  size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    if (targ.compare(t0, ti - t0, base, b0, bi - b0) != 0) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  if (base.compare(b0, bi - b0, "..") == 0) return fail();
  if (b0 != bl) {
    size_t seps = std::count(base.begin() + b0, base.end(), '/');
    std::string buf = "..";
    for (size_t k = 0; k < seps; ++k) buf += "/..";
    if (t0 != tl) buf += "/" + targ.substr(t0);
    return buf;
  }
  return targ.substr(t0);
}

bool LeavesDir(std::string_view path) {
  if (IsAbs(path)) return true;
  const std::string clean = Clean(path);
  return clean == ".." || clean.starts_with("../");
}

bool Within(std::string_view path, std::string_view dir) {
  const std::string p = Clean(path);
  const std::string d = Clean(dir);
  if (IsAbs(p) != IsAbs(d)) return false;
  if (d == ".") return p != ".." && !p.starts_with("../");
  if (p == d) return true;
  return p.size() > d.size() && p.starts_with(d) && (d == "/" || p[d.size()] == '/');
}

namespace {

DirEntry EntryFromStat(std::string name, const struct stat& st) {
  DirEntry e;
  e.name = std::move(name);
  e.is_dir = S_ISDIR(st.st_mode);
  e.is_symlink = S_ISLNK(st.st_mode);
  e.is_regular = S_ISREG(st.st_mode);
  return e;
}

}  // namespace

Result<std::vector<DirEntry>> ReadDir(std::string_view dir) {
  std::string d = Str(dir);
  struct CloseDir {
    void operator()(DIR* p) const { closedir(p); }
  };
  std::unique_ptr<DIR, CloseDir> h(opendir(d.c_str()));
  if (!h) return MakePathError("open", d, errno);
  std::vector<DirEntry> out;
  while (true) {
    errno = 0;
    struct dirent* ent = readdir(h.get());
    if (ent == nullptr) {
      if (errno != 0) return {std::move(out), MakePathError("readdirent", d, errno)};
      break;
    }
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    DirEntry e;
    e.name = name;
    if (ent->d_type != DT_UNKNOWN) {
      e.is_dir = ent->d_type == DT_DIR;
      e.is_symlink = ent->d_type == DT_LNK;
      e.is_regular = ent->d_type == DT_REG;
    } else {
      struct stat st {};
      if (fstatat(dirfd(h.get()), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return {std::move(out), MakePathError("lstat", Join(d, name), errno)};
      }
      e = EntryFromStat(name, st);
    }
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

namespace {

// The listings kept while a KeptListings lives, by absolute path.
struct Kept {
  std::mutex mu;
  bool on = false;
  bool sealed = false;
  std::string cwd;
  std::unordered_map<std::string, std::vector<DirEntry>> dirs;
};
Kept& TheKept() {
  static Kept* k = new Kept;  // never destroyed: a late walk may still ask
  return *k;
}

void DropKept() {
  Kept& k = TheKept();
  std::lock_guard<std::mutex> lock(k.mu);
  k.dirs.clear();
}

}  // namespace

KeptListings::KeptListings() {
  Kept& k = TheKept();
  std::lock_guard<std::mutex> lock(k.mu);
  if (k.on) Stop("base::files::KeptListings: one is alive already");
  k.on = true;
  // Without a working directory, nothing relative is kept.
  auto [wd, err] = WorkingDir();
  k.cwd = err ? std::string() : wd;
}

KeptListings::~KeptListings() {
  Kept& k = TheKept();
  std::lock_guard<std::mutex> lock(k.mu);
  k.on = false;
  k.sealed = false;
  k.dirs.clear();
}

void KeptListings::Seal() {
  Kept& k = TheKept();
  std::lock_guard<std::mutex> lock(k.mu);
  k.sealed = true;
}

std::string Child(std::string_view dir, std::string_view name) {
  if (dir == ".") return Str(name);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

Result<std::vector<DirEntry>> ListDir(std::string_view dir) {
  Kept& k = TheKept();
  std::string key;
  {
    std::lock_guard<std::mutex> lock(k.mu);
    if (!k.on || (!IsAbs(dir) && k.cwd.empty())) return ReadDir(dir);
    key = IsAbs(dir) ? Clean(dir) : Join(k.cwd, dir);
    // The second walk takes what the first kept; a third reads afresh.
    if (auto it = k.dirs.find(key); it != k.dirs.end()) {
      std::vector<DirEntry> entries = std::move(it->second);
      k.dirs.erase(it);
      return entries;
    }
  }
  auto [entries, err] = ReadDir(dir);
  if (err) return {std::move(entries), err};
  std::lock_guard<std::mutex> lock(k.mu);
  if (k.on && !k.sealed) k.dirs.emplace(std::move(key), entries);
  return entries;
}

namespace {

Error Walk(const std::string& path, const DirEntry& d, const WalkFunc& fn) {
  Error err = fn(path, &d, {});
  if (err || !d.is_dir) {
    if (err == SkipDir && d.is_dir) err = {};  // skip this directory only
    return err;
  }
  auto [entries, rerr] = ListDir(path);
  if (rerr) {
    err = fn(path, &d, rerr);
    if (err) {
      if (err == SkipDir) err = {};
      return err;
    }
  }
  for (const DirEntry& e : entries) {
    Error werr = Walk(Child(path, e.name), e, fn);
    if (werr) {
      if (werr == SkipDir) break;  // a file asked to skip the rest of this directory
      return werr;
    }
  }
  return {};
}

}  // namespace

Error WalkDir(std::string_view root, const WalkFunc& fn) {
  // Cleaned once: each child is then its folder's path and its name.
  std::string r = Clean(root);
  struct stat st {};
  Error err;
  if (lstat(r.c_str(), &st) != 0) {
    err = fn(r, nullptr, MakePathError("lstat", r, errno));
  } else {
    err = Walk(r, EntryFromStat(Base(r), st), fn);
  }
  if (err == SkipDir || err == SkipAll) return {};
  return err;
}

Result<std::string> ReadFile(std::string_view path) { return ReadRegularFile(path); }

namespace {

Error NotRegular(const std::string& p) { return Error::Wrap("open " + p + ": " + ErrNotRegular.Message(), ErrNotRegular); }

// Keeps `fd`, opened without waiting, only when it is a regular file (of the
// user's, with `own`), and makes it block again; closes it otherwise.
Result<int> KeepRegular(int fd, const std::string& p, bool own) {
  struct stat st {};
  Error refused;
  if (fstat(fd, &st) != 0) {
    refused = MakePathError("stat", p, errno);
  } else if (!S_ISREG(st.st_mode)) {
    refused = NotRegular(p);
  } else if (own && st.st_uid != geteuid()) {
    refused = Error::Wrap("open " + p + ": " + ErrNotOwned.Message(), ErrNotOwned);
  } else {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) refused = MakePathError("fcntl", p, errno);
  }
  if (refused) {
    close(fd);
    return {-1, refused};
  }
  return fd;
}

}  // namespace

namespace at {
// Once the program stops on an interrupt, nothing more is written or made
// (the thread waits there for the end); reading goes on.
void BeforeWriting(int open_flags) {
  if (open_flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) {
    stopping::ParkIfPending();
    // A listing kept from before may no longer be the folder's.
    DropKept();
  }
}
}  // namespace at
using at::BeforeWriting;

Result<int> OpenRegular(std::string_view path, int flags, mode_t mode, bool own) {
  BeforeWriting(flags);
  std::string p = Str(path);
  int fd = open(p.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  // A FIFO without a reader (or a device without a driver) answers ENXIO.
  if (fd < 0 && errno == ENXIO) return {-1, NotRegular(p)};
  if (fd < 0) return {-1, MakePathError("open", p, errno)};
  return KeepRegular(fd, p, own);
}

Result<std::string> ReadRegularFile(std::string_view path, size_t limit) {
  auto [fd, err] = OpenRegular(path, O_RDONLY);
  if (err) return err;
  const auto too_large = [&] { return Error::Wrap("read " + Str(path) + ": " + ErrTooLarge.Message(), ErrTooLarge); };
  std::string out;
  // The size is only a hint (a file may grow while it is read, and some
  // report none): the count below is what holds.
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    if (static_cast<uintmax_t>(st.st_size) > limit) {
      close(fd);
      return too_large();
    }
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return MakePathError("read", Str(path), e);
    }
    if (n == 0) break;
    if (static_cast<size_t>(n) > limit - out.size()) {
      close(fd);
      return too_large();
    }
    out.append(buf, n);
  }
  close(fd);
  return out;
}

namespace {

// A path split for opening without links: the directory it starts from
// (the working directory or the path's own directory, taken as it is) and
// the elements below it, each opened on its own.
struct Anchored {
  std::string root;
  std::vector<std::string> elems;
};

Anchored Anchor(std::string_view path) {
  const std::string clean = Clean(path);
  Anchored a;
  std::string rest;
  auto last_only = [&] {
    a.root = Dir(clean);
    rest = Base(clean);
  };
  if (IsAbs(clean)) {
    auto [wd, err] = WorkingDir();
    const std::string w = err ? std::string() : Clean(wd);
    if (w == "/" && clean != "/") {
      a.root = "/";
      rest = clean.substr(1);
    } else if (!w.empty() && clean != w && Within(clean, w)) {
      a.root = w;
      rest = clean.substr(w.size() + 1);
    } else {
      last_only();
    }
  } else if (LeavesDir(clean)) {
    last_only();
  } else {
    a.root = ".";
    rest = clean;
  }
  if (rest != "." && rest != "/") {
    for (size_t start = 0; start <= rest.size();) {
      size_t end = rest.find('/', start);
      if (end == std::string::npos) end = rest.size();
      if (end > start) a.elems.push_back(rest.substr(start, end - start));
      start = end + 1;
    }
  }
  return a;
}

Error LinkRefused(const std::string& op, const std::string& path, const std::string& elem) {
  return Error::Wrap(op + " " + path + ": " + elem + " " + ErrSymlink.Message(), ErrSymlink);
}

bool IsLinkAt(int dfd, const std::string& name) {
  struct stat st {};
  return fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The directory of the first `n` elements, opened (O_PATH) element by
// element without following a link; with `create`, missing ones are made.
Result<int> OpenDirs(const Anchored& a, size_t n, bool create, mode_t mode, const std::string& op,
                     const std::string& path) {
  int dfd = open(a.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return {-1, MakePathError(op, path, errno)};  // the path asked for, as a plain open names it
  std::string sofar = a.root == "." ? std::string() : a.root;
  for (size_t i = 0; i < n; ++i) {
    const std::string& e = a.elems[i];
    sofar = sofar.empty() ? e : Join(sofar, e);
    if (create && mkdirat(dfd, e.c_str(), mode) != 0 && errno != EEXIST) {
      int en = errno;
      close(dfd);
      return {-1, MakePathError("mkdir", sofar, en)};
    }
    int next = openat(dfd, e.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (next >= 0 && (fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))) {  // never the link itself
      close(next);
      next = -1;
      errno = ENOTDIR;
    }
    if (next < 0) {
      int en = errno;
      Error err = IsLinkAt(dfd, e) ? LinkRefused(op, path, sofar) : MakePathError(op, sofar, en);
      close(dfd);
      return {-1, err};
    }
    close(dfd);
    dfd = next;
  }
  return dfd;
}

}  // namespace

Result<int> OpenNoFollow(std::string_view path, int flags, mode_t mode) {
  BeforeWriting(flags);
  const std::string p = Str(path);
  Anchored a = Anchor(p);
  if (a.elems.empty()) return OpenRegular(p, flags, mode);  // "." or "/": nothing below to follow
  auto [dfd, err] = OpenDirs(a, a.elems.size() - 1, false, 0, "open", p);
  if (err) return {-1, err};
  const std::string& last = a.elems.back();
  int fd = openat(dfd, last.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    int en = errno;
    Error refused = en == ELOOP && IsLinkAt(dfd, last) ? LinkRefused("open", p, p)
                    : en == ENXIO                      ? NotRegular(p)
                                                       : MakePathError("open", p, en);
    // O_CREAT meeting a dangling link answers EEXIST.
    if (en == EEXIST && IsLinkAt(dfd, last)) refused = LinkRefused("open", p, p);
    close(dfd);
    return {-1, refused};
  }
  close(dfd);
  return KeepRegular(fd, p, false);
}

Error MkdirAllNoFollow(std::string_view path, mode_t mode) {
  BeforeWriting(O_CREAT);
  const std::string p = Str(path);
  Anchored a = Anchor(p);
  // A path outside the working directory is checked in its last element
  // only: what leads to it is made as any directory is.
  if (a.root != "." && a.root != "/") {
    auto [wd, werr] = WorkingDir();
    if (werr || Clean(wd) != a.root) {
      if (Error e = MkdirAll(a.root, mode)) return e;
    }
  }
  auto [dfd, err] = OpenDirs(a, a.elems.size(), true, mode, "mkdir", p);
  if (err) return err;
  close(dfd);
  return {};
}

size_t WriteNow(int fd, std::string_view data) {
  // The flag belongs to the open file, which the parent shell may share:
  // set only for these writes, then put back.
  const int fl = fcntl(fd, F_GETFL);
  if (fl < 0) return 0;
  const bool was_blocking = (fl & O_NONBLOCK) == 0;
  if (was_blocking && fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0) return 0;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (was_blocking) (void)fcntl(fd, F_SETFL, fl);
  return done;
}

void OccupyClosedStdio() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, as the lower ones are open.
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) close(null);
  }
}

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(n);
  }
  return 0;
}

Error at::Remove(int dfd, const std::string& name, const std::string& shown) {
  struct stat st {};
  if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Error() : MakePathError("lstat", shown, errno);
  }
  Error first;
  if (S_ISDIR(st.st_mode)) {
    int fd = openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return MakePathError("open", shown, errno);
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
      int en = errno;
      close(fd);
      return MakePathError("open", shown, en);
    }
    std::vector<std::string> names;
    while (struct dirent* ent = readdir(d)) {
      std::string n = ent->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    for (const auto& n : names) {
      if (Error e = at::Remove(dirfd(d), n, Join(shown, n)); e && !first) first = e;
    }
    closedir(d);
    if (unlinkat(dfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && !first) {
      first = MakePathError("remove", shown, errno);
    }
    return first;
  }
  if (unlinkat(dfd, name.c_str(), 0) != 0 && errno != ENOENT) return MakePathError("remove", shown, errno);
  return {};
}

namespace {

// A new directory in `dfd` named after `name` (".name.<what>-XXXXXX"); its
// name.
Result<std::string> MakeTempDirAt(int dfd, const std::string& name, const char* what, mode_t mode,
                                  const std::string& shown) {
  return staging::MakeBeside(dfd, name, what, shown, "mkdir",
                             [mode](int d, const char* tmp) { return mkdirat(d, tmp, mode) == 0 ? 0 : errno; });
}

// A failure of WriteDirsWhole itself: the failure's own message, of the
// kind ErrStaging.
class StagingFailure : public ErrorNode {
 public:
  explicit StagingFailure(Error err) : err_(std::move(err)) {}
  std::string Message() const override { return err_.Message(); }
  Error Cause() const override { return err_; }
  bool Matches(const ErrorNode& target) const override { return this == &target || &target == ErrStaging.node(); }

 private:
  Error err_;
};

Error StagingErr(Error err) { return err ? Error(std::make_shared<StagingFailure>(std::move(err))) : err; }

// One folder of WriteDirsWhole: its parent, opened, and the names in it.
struct Staged {
  std::string path;  // as the caller gave it, cleaned
  int parent = -1;
  std::string name;
  bool existed = false;
  uint64_t listed = 0;  // its entry in the list of staging folders
  std::string tmp;      // the folder being written, then (after an exchange) the old one
  std::string old;      // the old folder's side name when it could not be exchanged
  bool placed = false;  // the new folder stands at `name`
  bool exchanged = false;
};

Error Place(Staged& s) {
  const char* p = s.path.c_str();
  if (!s.existed) {
    // Not over a folder that appeared meanwhile.
    int rc = static_cast<int>(renameat2(s.parent, s.tmp.c_str(), s.parent, s.name.c_str(), RENAME_NOREPLACE));
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS))
      rc = renameat(s.parent, s.tmp.c_str(), s.parent, s.name.c_str());
    if (rc != 0) return MakePathError("rename", p, errno);
    s.placed = true;
    return {};
  }
  // The path names a whole folder at every moment: the old one until both
  // swap places.
  if (renameat2(s.parent, s.tmp.c_str(), s.parent, s.name.c_str(), RENAME_EXCHANGE) == 0) {
    s.placed = s.exchanged = true;
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS) return MakePathError("rename", p, errno);
  // A file system without the exchange: the old folder steps aside first.
  auto [old, err] = MakeTempDirAt(s.parent, s.name, "old", 0700, s.path);
  if (err) return err;
  s.old = old;
  if (renameat(s.parent, s.name.c_str(), s.parent, s.old.c_str()) != 0) return MakePathError("rename", p, errno);
  if (renameat(s.parent, s.tmp.c_str(), s.parent, s.name.c_str()) != 0) {
    const int en = errno;
    (void)renameat(s.parent, s.old.c_str(), s.parent, s.name.c_str());
    s.old.clear();
    return MakePathError("rename", p, en);
  }
  s.placed = true;
  return {};
}

// Puts back what stood at the path before Place.
void Unplace(Staged& s) {
  if (!s.placed) return;
  if (s.exchanged) {
    if (renameat2(s.parent, s.tmp.c_str(), s.parent, s.name.c_str(), RENAME_EXCHANGE) == 0) s.placed = false;
    return;
  }
  if (renameat(s.parent, s.name.c_str(), s.parent, s.tmp.c_str()) != 0) return;
  s.placed = false;
  if (!s.old.empty() && renameat(s.parent, s.old.c_str(), s.parent, s.name.c_str()) == 0) s.old.clear();
}

}  // namespace

Error RemoveAllNoFollow(std::string_view path) {
  const std::string p = Clean(path);
  Anchored a = Anchor(p);
  if (a.elems.empty()) return MakePathError("remove", p, EINVAL);
  auto [dfd, err] = OpenDirs(a, a.elems.size() - 1, false, 0, "remove", p);
  if (err) return Is(err, ErrNotExist) ? Error() : err;
  Error e = at::Remove(dfd, a.elems.back(), p);
  close(dfd);
  return e;
}

namespace {

// The directory that holds `path`, opened as OpenNoFollow opens it, and the
// name of `path` in it.
Result<int> OpenParentNoFollow(const std::string& path, const char* op, std::string* name) {
  Anchored a = Anchor(path);
  if (a.elems.empty()) return {-1, MakePathError(op, path, EISDIR)};  // "." or "/"
  *name = a.elems.back();
  return OpenDirs(a, a.elems.size() - 1, false, 0, op, path);
}

// Closes the directory descriptor of a whole write on every way out.
struct DirFd {
  int fd;
  ~DirFd() { close(fd); }
};

}  // namespace

namespace {

// WriteFile with Write::kWhole and Links::kRefuse: the content goes into a
// staging file beside `path`, listed while it is written, which is synced
// and renamed over it.
Error WriteWhole(const std::string& p, const FillFile& fill, mode_t mode, FileMode how) {
  std::string name;
  auto [dfd, derr] = OpenParentNoFollow(p, "open", &name);
  if (derr) return derr;
  DirFd dir{dfd};
  struct stat st {};
  const bool existed = fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!existed && errno != ENOENT) return MakePathError("lstat", p, errno);
  if (existed) {
    // The rename would replace a link, a FIFO or a device itself, and needs
    // no write permission on the file: both are checked here. The write
    // bits are looked at as well, as root may write any file.
    if (S_ISLNK(st.st_mode)) return LinkRefused("open", p, p);
    if (!S_ISREG(st.st_mode)) return NotRegular(p);
    if ((st.st_mode & 0222) == 0) return MakePathError("open", p, EACCES);
    if (faccessat(dfd, name.c_str(), W_OK, AT_EACCESS) != 0) {
      return MakePathError("open", p, errno);
    }
  }
  // A new file gets its mode at once (the umask applies); one that takes
  // another's bits is made private until they are set.
  const mode_t create_mode = existed || how == FileMode::kExact ? 0600 : mode;
  SignalHold hold;
  int fd = -1;
  std::string tmp;
  staging::Id listed = 0;
  {
    auto list = staging::ToMake();
    auto [made, terr] = staging::MakeBeside(dfd, name, "tmp", p, "open", [&](int d, const char* t) {
      fd = openat(d, t, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
      return fd >= 0 ? 0 : errno;
    });
    if (terr) return terr;
    tmp = made;
    listed = list.Add(dfd, tmp, Join(Dir(p), tmp));
  }
  Error err = fill(fd);
  auto failed = [&](const char* op) {
    if (!err) err = MakePathError(op, p, errno);
  };
  // The owner stays where the system lets it (root, or a group the user
  // is in); elsewhere the file becomes the user's, with the same bits.
  if (!err && existed && (st.st_uid != geteuid() || st.st_gid != getegid())) {
    (void)fchown(fd, st.st_uid, st.st_gid);
  }
  if (!err && (existed || how == FileMode::kExact) &&
      fchmod(fd, how == FileMode::kExact ? mode & 07777 : st.st_mode & 07777) != 0)
    failed("chmod");
  if (!err && fsync(fd) != 0) failed("sync");
  if (close(fd) != 0) failed("close");
  auto list = staging::ToRemove();
  if (!err && renameat(dfd, tmp.c_str(), dfd, name.c_str()) != 0) failed("rename");
  if (err) (void)unlinkat(dfd, tmp.c_str(), 0);
  list.Drop(listed);
  return err;
}

// WriteFile with Write::kInPlace: `path` created or truncated, opened as
// `open` opens it (following links or not).
Error WriteInPlace(const std::string& p, const FillFile& fill, mode_t mode, FileMode how, Links links) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  auto [fd, oerr] = links == Links::kRefuse ? OpenNoFollow(p, flags, mode) : OpenRegular(p, flags, mode);
  if (oerr) return oerr;
  Error err = fill(fd);
  if (!err && how == FileMode::kExact && fchmod(fd, mode & 07777) != 0) err = MakePathError("chmod", p, errno);
  if (close(fd) != 0 && !err) err = MakePathError("close", p, errno);
  return err;
}

// The path a write that follows links writes: a link's target (a dotfile
// kept elsewhere) rather than the link replaced by a plain file. The
// folders on the way may be links too (a ~/.config kept elsewhere): the
// path is taken as the system resolves it.
Result<std::string> Resolved(const std::string& p) {
  struct stat st {};
  const bool link = lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  const std::string resolve = link ? p : Dir(p);
  std::unique_ptr<char, decltype(&std::free)> real(realpath(resolve.c_str(), nullptr), &std::free);
  if (!real) return MakePathError("realpath", p, errno);
  return link ? std::string(real.get()) : Join(real.get(), Base(p));
}

}  // namespace

Error WriteFile(std::string_view path, Write how, Links links, const FillFile& fill, mode_t mode, FileMode perm) {
  BeforeWriting(O_CREAT);
  std::string p = Str(path);
  if (how == Write::kInPlace) return WriteInPlace(p, fill, mode, perm, links);
  if (links == Links::kFollow) {
    auto [real, err] = Resolved(p);
    if (err) return err;
    p = real;
  }
  return WriteWhole(p, fill, mode, perm);
}

Error WriteFile(std::string_view path, Write how, Links links, std::string_view data, mode_t mode, FileMode perm) {
  const std::string p = Str(path);
  return WriteFile(
      p, how, links,
      [&](int fd) -> Error {
        if (int e = WriteAll(fd, data)) return MakePathError("write", p, e);
        return {};
      },
      mode, perm);
}

Error LinkWhole(std::string_view target, std::string_view path) {
  BeforeWriting(O_CREAT);
  const std::string p = Str(path);
  const std::string t = Str(target);
  std::string name;
  auto [dfd, derr] = OpenParentNoFollow(p, "symlink", &name);
  if (derr) return derr;
  DirFd dir{dfd};
  struct stat st {};
  if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    return MakePathError("symlink", p, EISDIR);
  }
  SignalHold hold;
  auto list = staging::ToMake();
  auto [tmp, terr] = staging::MakeBeside(dfd, name, "tmp", p, "symlink", [&](int d, const char* n) {
    return symlinkat(t.c_str(), d, n) == 0 ? 0 : errno;
  });
  if (terr) return terr;
  const staging::Id listed = list.Add(dfd, tmp, Join(Dir(p), tmp));
  Error err;
  if (renameat(dfd, tmp.c_str(), dfd, name.c_str()) != 0) {
    err = MakePathError("symlink", p, errno);
    (void)unlinkat(dfd, tmp.c_str(), 0);
  }
  list.Drop(listed);
  return err;
}

Error RemoveFile(std::string_view path) {
  BeforeWriting(O_CREAT);
  const std::string p = Str(path);
  if (unlink(p.c_str()) != 0) return MakePathError("remove", p, errno);
  return {};
}

Error Chmod(std::string_view path, mode_t mode) {
  BeforeWriting(O_CREAT);
  const std::string p = Str(path);
  if (chmod(p.c_str(), mode) != 0) return MakePathError("chmod", p, errno);
  return {};
}

Error WriteDirsWhole(const std::vector<std::string>& paths, const FillDirs& fill, mode_t mode) {
  // A stop that has begun makes nothing here.
  BeforeWriting(O_CREAT);
  std::vector<Staged> dirs;
  auto close_all = [&] {
    for (auto& s : dirs) {
      if (s.parent >= 0) close(s.parent);
    }
  };
  // Every path is looked at before anything is made, so that a refusal
  // leaves the tree as it was.
  for (const auto& path : paths) {
    Staged s;
    s.path = Clean(path);
    Anchored a = Anchor(s.path);
    if (a.elems.empty()) {
      close_all();
      return StagingErr(MakePathError("mkdir", s.path, EINVAL));
    }
    auto [dfd, err] = OpenDirs(a, a.elems.size() - 1, false, 0, "mkdir", s.path);
    if (err) {
      close_all();
      return StagingErr(err);
    }
    s.parent = dfd;
    s.name = a.elems.back();
    dirs.push_back(s);
    struct stat st {};
    if (fstatat(dfd, s.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      Error refused = S_ISLNK(st.st_mode)    ? LinkRefused("mkdir", s.path, s.path)
                      : !S_ISDIR(st.st_mode) ? MakePathError("mkdir", s.path, ENOTDIR)
                                             : Error();
      if (refused) {
        close_all();
        return StagingErr(refused);
      }
      dirs.back().existed = true;
    } else if (errno != ENOENT) {
      const int en = errno;
      close_all();
      return StagingErr(MakePathError("lstat", s.path, en));
    }
  }
  SignalHold hold;
  // The staging folders leave the list with the run.
  auto unlist = [&](staging::Listing& list) {
    for (const auto& s : dirs) {
      if (s.listed != 0) list.Drop(s.listed);
    }
  };
  auto discard = [&](staging::Listing& list) {
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) Unplace(*it);
    for (auto& s : dirs) {
      if (!s.tmp.empty() && !s.placed) (void)at::Remove(s.parent, s.tmp, Join(Dir(s.path), s.tmp));
      if (!s.old.empty()) (void)renameat(s.parent, s.old.c_str(), s.parent, s.name.c_str());
    }
    unlist(list);
    close_all();
  };
  std::vector<std::string> staged;
  {
    auto list = staging::ToMake();
    for (auto& s : dirs) {
      auto [tmp, err] = MakeTempDirAt(s.parent, s.name, "tmp", mode, s.path);
      if (err) {
        discard(list);
        return StagingErr(err);
      }
      s.tmp = tmp;
      s.listed = list.Add(s.parent, tmp, Join(Dir(s.path), tmp));
      staged.push_back(Join(Dir(s.path), tmp));
    }
  }
  if (Error err = fill(staged)) {
    // The run's own folders, removed also when a stop has begun meanwhile.
    auto list = staging::ToRemove();
    discard(list);
    return err;
  }
  auto list = staging::ToMake();
  for (auto& s : dirs) {
    if (Error err = Place(s)) {
      discard(list);
      return StagingErr(err);
    }
  }
  // The old folders, now under staging names, go last. The new ones are
  // in place whatever becomes of them, so a part of an old one that cannot
  // be removed fails nothing: under its staging name no command takes it
  // for output.
  for (auto& s : dirs) {
    const std::string gone = s.exchanged ? s.tmp : s.old;
    if (!gone.empty()) (void)at::Remove(s.parent, gone, Join(Dir(s.path), gone));
  }
  unlist(list);
  close_all();
  return {};
}

Result<int> at::OpenDirNoFollow(std::string_view dir) {
  const std::string d = Clean(dir);
  const Anchored a = Anchor(d);
  auto [at, aerr] = OpenDirs(a, a.elems.size(), false, 0, "open", d);
  if (aerr) return {-1, aerr};
  // The O_PATH descriptor cannot be listed: the directory itself, opened.
  int dfd = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int oen = errno;
  close(at);
  if (dfd < 0) return {-1, MakePathError("open", d, oen)};
  return dfd;
}

Error MkdirAll(std::string_view path, mode_t mode) {
  BeforeWriting(O_CREAT);
  std::string p = Str(path);
  struct stat st {};
  if (stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return MakePathError("mkdir", p, ENOTDIR);
  }
  std::string parent = Dir(p);
  if (parent != p && parent != "." && parent != "/") {
    if (Error err = MkdirAll(parent, mode)) return err;
  }
  if (mkdir(p.c_str(), mode) != 0) {
    int e = errno;
    // Someone else may have made it meanwhile.
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return MakePathError("mkdir", p, e);
  }
  return {};
}

bool Exists(std::string_view path, ExistsMode mode) {
  struct stat st {};
  if (mode == ExistsMode::kLink) return lstat(Str(path).c_str(), &st) == 0;
  return stat(Str(path).c_str(), &st) == 0 || errno != ENOENT;
}

bool IsDir(std::string_view path) {
  struct stat st {};
  return stat(Str(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace base::files
