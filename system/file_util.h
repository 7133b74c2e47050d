// The file system as the commands see it: one interface, so that a command
// test can put a fake in its place, and the one real implementation.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/os/embed.h"
#include "libs/base/os/files.h"
#include "libs/qvlog/qvlog.h"

namespace cmdcommon {
class Outputs;
}  // namespace cmdcommon

namespace sys {

class FileUtil;
namespace testing {
class MockFileUtil;
}  // namespace testing

// A path a command may write: an entry of its table of outputs (only
// cmdcommon::Outputs makes one from a name), or a path inside an output
// folder that WriteDirectoriesWhole is filling. The writes of FileUtil take
// nothing else, so that a writer cannot skip the table and write an output
// whose leftover the sweep would not know.
class OutputPath {
 public:
  const std::string& Path() const { return path_; }
  // The path `rel` inside this folder; only for a folder being filled (its
  // staging name), where anything written is put in place with it or
  // removed. On any other entry it is a programming error.
  OutputPath Inside(std::string_view rel) const;

 private:
  OutputPath(std::string path, bool filling) : path_(std::move(path)), filling_(filling) {}
  friend class cmdcommon::Outputs;
  friend class FileUtil;
  std::string path_;
  bool filling_;
};

// Fills the output folders being written whole, named by their staging names.
using FillOutputs = std::function<base::Error(const std::vector<OutputPath>& staged)>;
// The same for an implementation of FileUtil, which names the folders it
// made by their paths.
using FillStaged = std::function<base::Error(const std::vector<std::string>& staged)>;

// Permission bits of what the services create (before the umask).
inline constexpr int kDirMode = 0755;
inline constexpr int kFileMode = 0644;
// Files that hold variable values or tokens.
inline constexpr int kPrivateFileMode = 0600;

// How a copy treats a symbolic link of its source.
enum class Links {
  // Made again as a link to the same target: for a folder of the program's
  // own, whose links (the tool's plugin cache) must stay what they are.
  kKeep,
  // The regular file that the link leads to inside the working directory is
  // copied in its place, so that the copy stands on its own wherever it
  // lands; any other link is refused by name (a cause that matches
  // base::files::ErrSymlink). A link to a directory is never followed, so a
  // link that points back up the tree cannot make the copy loop.
  kCopyTargets,
};

class FileUtil {
 public:
  virtual ~FileUtil() = default;

  // Process-wide: every later relative path of every task resolves against
  // the new directory.
  virtual base::Error ChangeDirectory(const std::string& path) = 0;
  // Whether `name` is found on the search path (a name with a slash is
  // tested as a path); logs the lookup failure.
  virtual bool CommandExists(const std::string& name) = 0;
  // Copies a tree, each file with its mode, treating links as `links`
  // says. Like every operation that creates or writes here, it follows no
  // link below the working directory where it writes ("open P: E is a
  // symbolic link"). With Links::kCopyTargets the whole source is checked
  // (CheckCopySource) before anything is written.
  virtual base::Error CopyDir(const std::string& src, const std::string& dst, Links links) = 0;
  // Copies the folder `src` of `tree` ("." for all of it) into the existing
  // directory `dst`, creating sub-folders; each file whole, as WriteFile
  // writes, so an existing folder can be brought up to date.
  virtual base::Error CopyDirFromEmbeddedFs(const base::embed::FS& tree, const std::string& src,
                                            const std::string& dst) = 0;
  // Copies one file with its mode, a link as `links` says, whole as WriteFile
  // writes (CopyDir writes a tree's files in place: it fills new folders).
  virtual base::Error CopyFile(const std::string& src, const OutputPath& dst, Links links) = 0;
  // What a copy with Links::kCopyTargets would refuse in `src` (a file or a
  // tree), found without writing anything: the first link that leads
  // outside the working directory, to nothing or to anything but a regular
  // file, or an entry that is neither a directory nor a regular file; named
  // as `src` names it. A source that itself lies outside the working
  // directory is refused too.
  virtual base::Error CheckCopySource(const std::string& src) = 0;
  virtual base::Error CopyFileFromEmbeddedFs(const base::embed::FS& tree, const std::string& src,
                                             const std::string& dst) = 0;
  // Creates the directory and its missing parents; an existing one is fine.
  virtual base::Error CreateDirectory(const std::string& path) = 0;
  // Decodes one configuration file into a tagged record, without variables
  // or functions; the diagnostics are the error.
  virtual base::Error DecodeOzmFile(const std::string& path, base::Ref target) = 0;
  template <class T>
  base::Error DecodeOzmFile(const std::string& path, T* target) {
    return DecodeOzmFile(path, base::Ref::To(*target));
  }
  // False (and a log line) on any failure, a missing path included.
  virtual bool DirectoryExists(const std::string& path) = 0;
  // A directory counts; a missing path is false without a log line.
  virtual bool FileExists(const std::string& path) = 0;
  virtual base::Result<std::string> GetCurrentWorkingDirectory() = 0;
  // Every path under `root` (directories too) whose text ends in `ext`, in
  // walk order.
  virtual base::Result<std::vector<std::string>> GetFilesByExtensionFromPath(const std::string& root,
                                                                             const std::string& ext) = 0;
  // The files directly in `dir` whose extension is `ext`, as "dir/name".
  virtual base::Result<std::vector<std::string>> GetFilesByExtensionFromRootDirOnly(const std::string& dir,
                                                                                    const std::string& ext) = 0;
  // The first folder of a local module source below the working directory
  // ("." for the directory itself, ".." for one outside it).
  virtual base::Result<std::string> GetFolderNameFromLocalModuleSourceInsideRootDir(const std::string& wd,
                                                                                    const std::string& source) = 0;
  virtual base::Result<std::string> GetHomeDir() = 0;
  // Lexical: false for empty and absolute paths and for those that climb out.
  virtual bool IsLocalModuleSourceInsideCurrentWorkingDir(const std::string& path) = 0;
  // A regular file only (links followed): a FIFO or a device is refused,
  // and so is a file longer than base::files::kMaxReadSize.
  virtual base::Result<std::string> ReadFile(const std::string& path) = 0;
  // ReadFile for a file that is small when it is what it should be: one
  // longer than `limit` bytes is refused (base::files::ErrTooLarge). The
  // real file system stops reading at the limit.
  virtual base::Result<std::string> ReadFileAtMost(const std::string& path, size_t limit);
  // The directories under `root` that directly hold a file with one of the
  // extensions, sorted, less the tool's own folders and `skip_dirs`.
  virtual base::Result<std::vector<std::string>> ScanForDirectoriesContainingFilesWithExtensions(
      const std::string& root, const std::vector<std::string>& skip_dirs,
      const std::vector<std::string>& extensions) = 0;
  // Writes the file whole, following no link (base::files::WriteFile): a
  // reader finds the old content or the new, never a part, whatever stops
  // the run. A new file gets kFileMode, an existing one keeps its mode.
  // Logs a failure.
  virtual base::Error WriteFile(const OutputPath& path, std::string_view data) = 0;
  // Writes the output folders `paths` whole or not at all: `fill` writes
  // into folders made (kDirMode) under temporary names beside them, which
  // are put in place, an older folder replaced, only once it succeeds, and
  // removed when it fails (base::files::WriteDirsWhole). The folders
  // `fill` gets are each the staging name of its path (or the path itself,
  // for a fake that fills in place): anything else is a programming error.
  base::Error WriteDirectoriesWhole(const std::vector<OutputPath>& paths, const FillOutputs& fill);
  // WriteFile for content that must stay the user's own (variable values,
  // tokens): the file ends up with kPrivateFileMode, also when it existed.
  virtual base::Error WritePrivateFile(const OutputPath& path, std::string_view data) = 0;

 private:
  // An implementation's part of WriteDirectoriesWhole: makes the folders
  // `paths` whole, `fill` given the folders it made. The entries `fill`
  // writes in are made from these by WriteDirectoriesWhole alone, so that
  // an implementation (or a subclass made to get one) cannot name an entry
  // the table does not list.
  virtual base::Error StageDirectoriesWhole(const std::vector<std::string>& paths, const FillStaged& fill) = 0;
  static OutputPath Filling(std::string path) { return {std::move(path), true}; }
  // Its tests have no table to take an entry from.
  friend class testing::MockFileUtil;
};

// The real file system. Holds no state but the command's logger, so tasks
// may share one.
struct fileUtil : FileUtil {
  qvlog::LoggerPtr logger;

  explicit fileUtil(qvlog::LoggerPtr l = nullptr) : logger(std::move(l)) {}

  base::Error ChangeDirectory(const std::string& path) override;
  bool CommandExists(const std::string& name) override;
  base::Error CopyDir(const std::string& src, const std::string& dst, Links links) override;
  base::Error CopyDirFromEmbeddedFs(const base::embed::FS& tree, const std::string& src,
                                    const std::string& dst) override;
  base::Error CopyFile(const std::string& src, const OutputPath& dst, Links links) override;
  base::Error CheckCopySource(const std::string& src) override;
  base::Error CopyFileFromEmbeddedFs(const base::embed::FS& tree, const std::string& src,
                                     const std::string& dst) override;
  base::Error CreateDirectory(const std::string& path) override;
  using FileUtil::DecodeOzmFile;
  base::Error DecodeOzmFile(const std::string& path, base::Ref target) override;
  bool DirectoryExists(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  base::Result<std::string> GetCurrentWorkingDirectory() override;
  base::Result<std::vector<std::string>> GetFilesByExtensionFromPath(const std::string& root,
                                                                     const std::string& ext) override;
  base::Result<std::vector<std::string>> GetFilesByExtensionFromRootDirOnly(const std::string& dir,
                                                                            const std::string& ext) override;
  base::Result<std::string> GetFolderNameFromLocalModuleSourceInsideRootDir(const std::string& wd,
                                                                            const std::string& source) override;
  base::Result<std::string> GetHomeDir() override;
  bool IsLocalModuleSourceInsideCurrentWorkingDir(const std::string& path) override;
  base::Result<std::string> ReadFile(const std::string& path) override;
  base::Result<std::string> ReadFileAtMost(const std::string& path, size_t limit) override;
  base::Result<std::vector<std::string>> ScanForDirectoriesContainingFilesWithExtensions(
      const std::string& root, const std::vector<std::string>& skip_dirs,
      const std::vector<std::string>& extensions) override;
  base::Error WriteFile(const OutputPath& path, std::string_view data) override;
  base::Error WritePrivateFile(const OutputPath& path, std::string_view data) override;

 protected:
  base::Error StageDirectoriesWhole(const std::vector<std::string>& paths, const FillStaged& fill) override;

 private:
  qvlog::Logger& Log();
};

}  // namespace sys
