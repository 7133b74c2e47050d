#include "system/file_util.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "constants/dirs.h"
#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/process.h"
#include "libs/base/os/staging.h"
#include "libs/ozm/v2/ozmsimple/ozmsimple.h"
#include "system/log.h"

namespace sys {

OutputPath OutputPath::Inside(std::string_view rel) const {
  if (!filling_) {
    base::Stop(
        base::Sprintf("%s is not an output folder being written whole: a file inside it needs its own entry "
                      "in its command's table of outputs",
                      path_));
  }
  return {base::files::Join(path_, rel), true};
}

namespace files = base::files;

namespace {

// Closes a descriptor on every way out; a failed close is not reported,
// the data having been written (or the copy having failed) already.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) (void)::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

base::Result<struct stat> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return files::MakePathError("stat", path, errno);
  return st;
}

base::Error WriteAllTo(int fd, const std::string& path, std::string_view data) {
  if (int e = files::WriteAll(fd, data)) return files::MakePathError("write", path, e);
  return {};
}

base::Result<std::string> ReadLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return files::MakePathError("readlink", path, errno);
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// A link is recreated as a link to the same target: the copy never
// follows it, so a link that points back up the tree cannot loop. What
// stands at the destination is replaced, as a copied file would be.
base::Error CopyLink(const std::string& src, const std::string& dst) {
  auto [target, err] = ReadLink(src);
  if (err) return err;
  return files::LinkWhole(target, dst);
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The path with every link on the way resolved.
base::Result<std::string> RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return files::MakePathError("realpath", path, errno);
  std::string out(real);
  ::free(real);
  return out;
}

base::Error RefuseLink(const std::string& path, const std::string& target, const char* why) {
  return base::Error::Wrap(base::Sprintf("%s is a link to %s, %s", path, target, why), files::ErrSymlink);
}

// Why a copy by content cannot take the link at `path`, or no error: it
// must lead to a regular file inside `root` (the working directory's real
// path).
base::Error CheckLink(const std::string& path, const std::string& root) {
  auto [target, lerr] = ReadLink(path);
  if (lerr) return lerr;
  auto [real, rerr] = RealPath(path);
  if (rerr) {
    const auto* pe = base::As<files::PathError>(rerr);
    if (pe && (pe->errnum() == ENOENT || pe->errnum() == ENOTDIR)) {
      return RefuseLink(path, target, "which does not exist");
    }
    if (pe && pe->errnum() == ELOOP) return RefuseLink(path, target, "which leads back to itself");
    return rerr;
  }
  if (!files::Within(real, root)) return RefuseLink(path, target, "outside the working directory");
  auto [fd, oerr] = files::OpenRegular(real, O_RDONLY);
  if (oerr) {
    if (base::Is(oerr, files::ErrNotRegular)) return RefuseLink(path, target, "which is not a regular file");
    return oerr;
  }
  (void)::close(fd);  // only opened to learn what it is
  return {};
}

base::Error NotRegular(const std::string& path) {
  return base::Error::Wrap(base::Sprintf("%s is not a regular file", path), files::ErrNotRegular);
}

// The entries of the directory `dir` as a copy by content meets them.
base::Error CheckTree(const std::string& dir, const std::string& root) {
  auto [entries, err] = files::ReadDir(dir);
  if (err) return err;
  for (const auto& e : entries) {
    const std::string path = files::Join(dir, e.name);
    base::Error ce;
    if (e.is_dir) {
      ce = CheckTree(path, root);
    } else if (e.is_symlink) {
      ce = CheckLink(path, root);
    } else if (!e.is_regular) {
      ce = NotRegular(path);
    }
    if (ce) return ce;
  }
  return {};
}

// The check of CheckCopySource against `root`. The source itself may be a
// link to a directory inside it: that is where the copy starts.
base::Error CheckSource(const std::string& src, const std::string& root) {
  auto [st, serr] = Stat(src);
  const bool dir = !serr && S_ISDIR(st.st_mode);
  if (!dir && IsLink(src)) return CheckLink(src, root);
  if (serr) return serr;
  auto [real, rerr] = RealPath(src);
  if (rerr) return rerr;
  if (!files::Within(real, root)) return base::Errorf("%s lies outside the working directory", src);
  if (dir) return CheckTree(src, root);
  if (!S_ISREG(st.st_mode)) return NotRegular(src);
  return {};
}

// Copies the bytes of the open file `in` (`src`) to `out` (`dst`).
base::Error CopyBytes(int in, const std::string& src, int out, const std::string& dst) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return files::MakePathError("read", src, errno);
    }
    if (n == 0) return {};
    if (auto e = WriteAllTo(out, dst, std::string_view(buf, static_cast<size_t>(n)))) return e;
  }
}

// How a copy writes each file: in place into a folder being made, which no
// one reads before it is complete (a staging folder); whole where it may
// replace a file that is read, such as a copy beside the user's own.
using files::Write;

// Copies the bytes and the mode of the regular file at `src`, links
// followed; no link is followed where it writes, so that nothing the
// commands write leaves the working directory through one that a
// repository holds.
base::Error CopyContent(const std::string& src, const std::string& dst, Write how) {
  // Only a regular file is read: a FIFO or device in a tree would block or
  // never end.
  auto [in_fd, oerr] = files::OpenRegular(src, O_RDONLY);
  if (oerr) return oerr;
  Fd in(in_fd);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return files::MakePathError("stat", src, errno);
  const mode_t mode = st.st_mode & 07777;
  return files::WriteFile(
      dst, how, files::Links::kRefuse, [&](int out) { return CopyBytes(in.get(), src, out, dst); }, mode,
      files::FileMode::kExact);
}

// One file of a copy: with `root` (a copy by content) a link is checked
// again, for it may have changed since the source was checked.
base::Error CopyEntry(const std::string& src, const std::string& dst, const std::string* root, Write how) {
  if (IsLink(src)) {
    if (root == nullptr) return CopyLink(src, dst);
    if (auto e = CheckLink(src, *root)) return e;
  }
  return CopyContent(src, dst, how);
}

// CopyFile's copy: the one file whole.
base::Error CopyOneFile(const std::string& src, const std::string& dst, const std::string* root) {
  return CopyEntry(src, dst, root, Write::kWhole);
}

base::Error CopyTree(const std::string& src, const std::string& dst, const std::string* root) {
  auto [st, err] = Stat(src);
  if (err) return err;
  if (auto e = files::MkdirAllNoFollow(dst, st.st_mode & 0777)) return e;
  auto [entries, rerr] = files::ReadDir(src);
  if (rerr) return rerr;
  for (const auto& e : entries) {
    std::string from = files::Join(src, e.name);
    std::string to = files::Join(dst, e.name);
    base::Error ce = e.is_dir ? CopyTree(from, to, root) : CopyEntry(from, to, root, Write::kInPlace);
    if (ce) return ce;
  }
  return {};
}

// The working directory as a copy by content bounds links: its real path.
base::Result<std::string> CopyRoot() { return RealPath("."); }

// Copies with `copy` (a tree or one entry). Links copied by their targets
// are bounded by the working directory, and the whole source is checked
// against it before anything is written.
base::Error CopyWith(base::Error (*copy)(const std::string&, const std::string&, const std::string*),
                     const std::string& src, const std::string& dst, Links links) {
  if (links == Links::kKeep) return copy(src, dst, nullptr);
  auto [root, err] = CopyRoot();
  if (err) return err;
  if (auto ce = CheckSource(src, root)) return ce;
  return copy(src, dst, &root);
}

}  // namespace

qvlog::Logger& LoggerOrOff(const qvlog::LoggerPtr& logger) {
  if (logger) return *logger;
  static const qvlog::LoggerPtr off = [] {
    qvlog::LoggerOptions o;
    o.Level = qvlog::Level::kOff;
    return qvlog::LoggerPtr(qvlog::New(o));
  }();
  return *off;
}

base::Result<std::string> FileUtil::ReadFileAtMost(const std::string& path, size_t limit) {
  auto [data, err] = ReadFile(path);
  if (err) return err;
  if (data.size() > limit) {
    return base::Error::Wrap("read " + path + ": " + files::ErrTooLarge.Message(), files::ErrTooLarge);
  }
  return std::move(data);
}

qvlog::Logger& fileUtil::Log() { return LoggerOrOff(logger); }

base::Error fileUtil::ChangeDirectory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) return files::MakePathError("chdir", path, errno);
  return {};
}

bool fileUtil::CommandExists(const std::string& name) {
  auto [path, err] = base::LookPath(name);
  if (err) {
    Log().Error(base::Sprintf("%s command not found %v", name, err));
    return false;
  }
  return true;
}

base::Error fileUtil::CopyDir(const std::string& src, const std::string& dst, Links links) {
  return CopyWith(CopyTree, src, dst, links);
}

base::Error fileUtil::CopyFile(const std::string& src, const OutputPath& dst, Links links) {
  return CopyWith(CopyOneFile, src, dst.Path(), links);
}

base::Error fileUtil::CheckCopySource(const std::string& src) {
  auto [root, err] = CopyRoot();
  if (err) return err;
  return CheckSource(src, root);
}

base::Error fileUtil::CopyDirFromEmbeddedFs(const base::embed::FS& tree, const std::string& src,
                                            const std::string& dst) {
  auto [entries, err] = tree.ReadDir(src);
  if (err) return base::Errorf("failed to read directory: %w", err);
  for (const auto& e : entries) {
    std::string from = files::Join(src, e.name);
    std::string to = files::Join(dst, e.name);
    if (e.is_dir) {
      if (auto me = files::MkdirAllNoFollow(to, kDirMode)) {
        return base::Errorf("failed to create directory: %w", me);
      }
      if (auto ce = CopyDirFromEmbeddedFs(tree, from, to)) return ce;
    } else if (auto ce = CopyFileFromEmbeddedFs(tree, from, to)) {
      return ce;
    }
  }
  return {};
}

base::Error fileUtil::CopyFileFromEmbeddedFs(const base::embed::FS& tree, const std::string& src,
                                             const std::string& dst) {
  auto [data, err] = tree.ReadFile(src);
  if (err) return base::Errorf("failed to open embedded file: %w", err);
  // Whole: the copy may bring a file of an existing folder up to date.
  bool wrote = false;
  base::Error werr = files::WriteFile(
      dst, files::Write::kWhole, files::Links::kRefuse,
      [&](int fd) {
        wrote = true;
        return WriteAllTo(fd, dst, data);
      },
      kFileMode);
  if (werr && wrote) return base::Errorf("failed to copy file content: %w", werr);
  if (werr) return base::Errorf("failed to create destination file: %w", werr);
  return {};
}

base::Error fileUtil::CreateDirectory(const std::string& path) { return files::MkdirAllNoFollow(path, kDirMode); }

base::Error fileUtil::DecodeOzmFile(const std::string& path, base::Ref target) {
  return ozmsimple::DecodeFile(path, nullptr, target);
}

bool fileUtil::DirectoryExists(const std::string& path) {
  auto [st, err] = Stat(path);
  if (err) {
    Log().Error(base::Sprintf("Error checking directory: %v", err));
    return false;
  }
  return S_ISDIR(st.st_mode);
}

bool fileUtil::FileExists(const std::string& path) {
  auto [st, err] = Stat(path);
  if (!err) return true;
  if (!base::Is(err, files::ErrNotExist)) {
    Log().Error("Error checking file existence", "filePath", path, "error", err);
  }
  return false;
}

base::Result<std::string> fileUtil::GetCurrentWorkingDirectory() { return files::WorkingDir(); }

base::Result<std::vector<std::string>> fileUtil::GetFilesByExtensionFromPath(const std::string& root,
                                                                             const std::string& ext) {
  std::vector<std::string> out;
  auto err = files::WalkDir(root, [&](const std::string& path, const files::DirEntry*, base::Error e) -> base::Error {
    if (e) return e;
    if (files::Ext(path) == ext || path.ends_with(ext)) out.push_back(path);
    return {};
  });
  if (err) return err;
  return out;
}

base::Result<std::vector<std::string>> fileUtil::GetFilesByExtensionFromRootDirOnly(const std::string& dir,
                                                                                    const std::string& ext) {
  auto [entries, err] = files::ReadDir(dir);
  if (err) return err;
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (!e.is_dir && files::Ext(e.name) == ext) out.push_back(files::Join(dir, e.name));
  }
  return out;
}

base::Result<std::string> fileUtil::GetFolderNameFromLocalModuleSourceInsideRootDir(const std::string& wd,
                                                                                    const std::string& source) {
  auto [abs, err] = files::Abs(files::Join(wd, source));
  if (err) {
    Log().Error("Error resolving absolute path", "src", source, "error", err);
    return base::Errorf("error resolving absolute path: %w", err);
  }
  auto [rel, rerr] = files::Rel(wd, abs);
  if (rerr) {
    Log().Error("Error getting relative path", "cwd", wd, "absPath", abs, "error", rerr);
    return base::Errorf("error getting relative path: %w", rerr);
  }
  if (rel == ".") return rel;
  return rel.substr(0, rel.find('/'));
}

base::Result<std::string> fileUtil::GetHomeDir() { return files::HomeDir(); }

bool fileUtil::IsLocalModuleSourceInsideCurrentWorkingDir(const std::string& path) {
  return !path.empty() && !files::LeavesDir(path);
}

// A FIFO or a device would block or never end: only regular files are read.
base::Result<std::string> fileUtil::ReadFile(const std::string& path) { return files::ReadFile(path); }

base::Result<std::string> fileUtil::ReadFileAtMost(const std::string& path, size_t limit) {
  return files::ReadRegularFile(path, limit);
}

base::Result<std::vector<std::string>> fileUtil::ScanForDirectoriesContainingFilesWithExtensions(
    const std::string& root, const std::vector<std::string>& skip_dirs, const std::vector<std::string>& extensions) {
  auto [st, err] = Stat(root);
  if (err) return err;
  if (!S_ISDIR(st.st_mode)) return base::Errorf("%s is not a directory", root);
  std::set<std::string> found;  // byte order, each once
  auto werr =
      files::WalkDir(root, [&](const std::string& path, const files::DirEntry* entry, base::Error e) -> base::Error {
        if (e) return e;
        if (entry->is_dir) return {};
        // The walk builds each path as its folder's and a name.
        const size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (found.count(dir) != 0) return {};
        std::string ext = files::Ext(entry->name);
        bool wanted = false;
        for (const auto& x : extensions) wanted = wanted || ext == x;
        if (!wanted) return {};
        // The tool's own folders and the generated configuration are never
        // migrated; a skip entry excludes only that directory itself.
        if (dir.find(".zarnith") != std::string::npos || dir.find(constants::kMigrationConfigsDir) != std::string::npos)
          return {};
        for (const auto& s : skip_dirs) {
          if (dir == s) return {};
        }
        found.insert(dir);
        return {};
      });
  if (werr) return werr;
  return std::vector<std::string>(found.begin(), found.end());
}

base::Error fileUtil::WriteFile(const OutputPath& path, std::string_view data) {
  if (auto err = files::WriteFile(path.Path(), files::Write::kWhole, files::Links::kRefuse, data, kFileMode)) {
    Log().Error("Error writing file", "error", err);
    return err;
  }
  return {};
}

base::Error FileUtil::WriteDirectoriesWhole(const std::vector<OutputPath>& paths, const FillOutputs& fill) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const auto& p : paths) names.push_back(p.Path());
  return StageDirectoriesWhole(names, [&](const std::vector<std::string>& staged) {
    if (staged.size() != names.size()) base::Stop("a file system staged other folders than it was given");
    std::vector<OutputPath> filling;
    filling.reserve(staged.size());
    for (size_t i = 0; i < staged.size(); ++i) {
      std::string_view of;
      const bool beside = files::Dir(staged[i]) == files::Dir(names[i]) &&
                          base::staging::Parse(files::Base(staged[i]), &of) && of == files::Base(names[i]);
      if (!beside && staged[i] != names[i]) {
        base::Stop(base::Sprintf("%s is no staging folder of the output %s", staged[i], names[i]));
      }
      filling.push_back(Filling(staged[i]));
    }
    return fill(filling);
  });
}

base::Error fileUtil::StageDirectoriesWhole(const std::vector<std::string>& paths, const FillStaged& fill) {
  return files::WriteDirsWhole(paths, fill, kDirMode);
}

base::Error fileUtil::WritePrivateFile(const OutputPath& path, std::string_view data) {
  // An existing file is narrowed too; the content is never readable by
  // others, not even while it is written.
  base::Error err = files::WriteFile(path.Path(), files::Write::kWhole, files::Links::kRefuse, data, kPrivateFileMode,
                                     files::FileMode::kExact);
  if (err) Log().Error("Error writing file", "error", err);
  return err;
}

}  // namespace sys
