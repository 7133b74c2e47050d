// Files and paths: the user's directories, lexical path operations on
// slash-separated paths (no file system access), a sorted
// directory walk that does not follow links, and whole-file reads and
// writes, including an atomic replace for files users keep.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"

namespace base::files {

// Fixed errors that PathError causes match (with Is).
extern const Error ErrNotExist;    // "file does not exist"
extern const Error ErrExist;       // "file already exists"
extern const Error ErrPermission;  // "permission denied"
// Causes of OpenRegular's refusals.
extern const Error ErrNotRegular;  // "not a regular file"
extern const Error ErrNotOwned;    // "not owned by the user"
// Cause of the refusals of the NoFollow operations and of a read past its
// limit.
extern const Error ErrSymlink;     // "is a symbolic link"
extern const Error ErrTooLarge;    // "file too large"
// The kind of WriteDirsWhole's own failures (a path refused, a staging
// folder that cannot be made, a folder that cannot be put in place); the
// fill's failures come back as the fill gave them. The message is the
// failure's own.
extern const Error ErrStaging;  // "the folders could not be written whole"

// A failed operation on a path: "open a.zn: no such file or directory".
class PathError : public ErrorNode {
 public:
  PathError(std::string op, std::string path, int errnum);
  std::string Message() const override;
  // ErrNotExist, ErrExist or ErrPermission where the error number is one
  // of those, else an error with the system's text.
  Error Cause() const override;
  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  int errnum() const { return errnum_; }

 private:
  std::string op_;
  std::string path_;
  int errnum_;
};
Error MakePathError(std::string op, std::string path, int errnum);

// The user's home directory from HOME; an error when it is unset or empty.
Result<std::string> HomeDir();
// The working directory as the system knows it, links resolved, whatever
// the shell's PWD says: one name for the folder however it was reached.
Result<std::string> WorkingDir();
// XDG_CONFIG_HOME when it is absolute, else HOME/.config.
Result<std::string> UserConfigDir();
// The running program's own path.
Result<std::string> Executable();

// Lexical path operations.
//
// The shortest equivalent path: repeated slashes become one, "." elements
// go, each ".." goes with the element before it, ".." right after the root
// goes, and no trailing slash is kept ("a//b/./../c/" is "a/c", "/../x" is
// "/x"); a leading ".." of a relative path stays; "" and a path that
// empties become ".".
std::string Clean(std::string_view path);
// The non-empty elements joined by "/" and cleaned; "" when all are empty.
std::string Join(std::initializer_list<std::string_view> elems);
template <class... S>
std::string Join(const S&... elems) {
  return Join({std::string_view(elems)...});
}
// The last element ("." for "", "/" for only slashes).
std::string Base(std::string_view path);
// All but the last element, cleaned.
std::string Dir(std::string_view path);
// The extension of the last element, from its last dot: ".zn"; "" if none.
std::string Ext(std::string_view path);
bool IsAbs(std::string_view path);
// The path made absolute against the working directory, cleaned.
Result<std::string> Abs(std::string_view path);
// A relative path that leads from `base` to `target` lexically; an error
// when there is none ("Rel: can't make t relative to b").
Result<std::string> Rel(std::string_view base, std::string_view target);
// Whether `path`, read from a directory, leads out of it: once cleaned it
// is ".." or begins with "../". A name that only begins with two dots
// ("..notes") is a place inside; "" and "." are the directory itself. An
// absolute path counts as leaving: it is no place below the directory.
bool LeavesDir(std::string_view path);
// Whether `path` is `dir` or lies below it, lexically as Rel: both are
// cleaned first, so trailing slashes and "." elements do not count and
// "/a/b/../c" is not below "/a/b"; links are not followed (resolve them
// first where they matter). A name that only shares the directory's prefix
// ("/a/bc" against "/a/b") lies outside it. "/" holds every absolute path,
// "." (and "") every relative path that does not leave it; an absolute
// path never lies within a relative directory, nor the reverse.
bool Within(std::string_view path, std::string_view dir);

// One entry of a directory as the walk sees it. A symbolic link is not a
// directory here, whatever it points at.
struct DirEntry {
  std::string name;
  bool is_dir = false;
  bool is_symlink = false;
  bool is_regular = false;
};

// The entries of `dir` sorted by name (byte order), without "." and "..".
Result<std::vector<DirEntry>> ReadDir(std::string_view dir);

// While one is alive, each folder that a walk lists (WalkDir, ListDir) is
// kept for the next walk of it, which takes it instead of reading the
// folder again: two walks of one tree in a run (the check of git's rule
// files, then the search for configuration folders) open each folder once.
// For a span in which nothing changes the trees walked; any write through
// these functions drops what is kept. One at a time; a relative path is
// taken from the working directory the span began in.
class KeptListings {
 public:
  KeptListings();
  ~KeptListings();
  KeptListings(const KeptListings&) = delete;
  KeptListings& operator=(const KeptListings&) = delete;
  // From now on what is kept is only taken: the span's last walk keeps
  // nothing for a walk that will not come.
  void Seal();
};

// ReadDir, or the listing a walk kept for `dir` while KeptListings is alive.
Result<std::vector<DirEntry>> ListDir(std::string_view dir);

// `dir` + "/" + `name` for a clean `dir` and a name read from it, as Join
// gives it but without cleaning again (a walk builds one for every entry).
std::string Child(std::string_view dir, std::string_view name);

// Returned by a walk callback: skip this directory (or, for a file, the
// rest of its directory) / stop the whole walk. Neither is an error of the
// walk.
extern const Error SkipDir;
extern const Error SkipAll;

// The callback: `entry` is null only when `err` says that the root could
// not be read. For a directory that cannot be listed the callback is called
// a second time with the error.
using WalkFunc = std::function<Error(const std::string& path, const DirEntry* entry, Error err)>;
// Walks the tree under `root` in lexical order, root first, each path
// joined from `root` (cleaned once, its children built by Child); links
// are reported, never followed. The first error the callback returns
// (other than SkipDir/SkipAll) ends the walk and is returned.
Error WalkDir(std::string_view root, const WalkFunc& fn);

// The most that a whole-file read takes in unless its caller says otherwise:
// far above any configuration, variable-value, lock or manifest file, and
// small enough that a file with no end is refused long before memory runs
// out.
inline constexpr size_t kMaxReadSize = size_t{64} << 20;

// ReadRegularFile with the default limit. The files the commands read
// come from a repository or the user's home, which may hold a FIFO, a
// device or a link to one in their place: none of them is waited on or
// read without end.
Result<std::string> ReadFile(std::string_view path);
// Opens `path` with the open flags `flags` (close-on-exec added) and `mode`
// for a new file, without ever waiting (a FIFO or a device answers at once),
// and keeps the descriptor only when it is a regular file and, with `own`,
// one that belongs to the user ("open P: not a regular file"). The
// descriptor returned blocks again as usual.
Result<int> OpenRegular(std::string_view path, int flags, mode_t mode = 0, bool own = false);
// Reads a whole file: a link is followed, but only a regular file is read
// (OpenRegular: "open P: not a regular file"), and no more than `limit`
// bytes of it: a longer one is refused ("read P: file too large"), one whose
// size says so before anything is read.
Result<std::string> ReadRegularFile(std::string_view path, size_t limit = kMaxReadSize);

// What the program creates in the working directory (a repository) must
// stay there: a link that a repository holds in its place could otherwise
// lead a write to any file of the user's. These operations follow no
// symbolic link in the part of `path` below the working directory (all of a
// relative path; of an absolute one below the working directory, the part
// after it; of any other path, its last element) and refuse one with
// "open P: E is a symbolic link" (ErrSymlink), E naming the element.
//
// OpenRegular without following links: the directories on the way are
// opened element by element, and the last element must be a regular file.
Result<int> OpenNoFollow(std::string_view path, int flags, mode_t mode = 0);
// MkdirAll without following links; an existing directory is fine.
Error MkdirAllNoFollow(std::string_view path, mode_t mode = 0755);
// Writes all of `data` to the descriptor, retrying after interrupts; the
// error number, or 0.
int WriteAll(int fd, std::string_view data);
// Writes what the descriptor takes at once, never waiting for a reader (a
// full pipe, a stopped terminal): the bytes written. For clean-up output on
// the way out, where a missing byte is better than a process that hangs.
size_t WriteNow(int fd, std::string_view data);
// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no later open takes one of those numbers. First thing in
// main.
void OccupyClosedStdio();
// How WriteFile sets the permission bits of the file it writes.
enum class FileMode {
  // An existing file keeps its own bits and, where the system allows, its
  // owner and group; a new one gets the mode given, less the umask.
  kKeep,
  // The file ends up with exactly the mode given, also when it existed:
  // for content that must stay the user's own, or a copy of another file's.
  kExact,
};
// Writes the content of a file through the descriptor it is given; the
// error it returns ends the write.
using FillFile = std::function<Error(int fd)>;
// How WriteFile puts the content at `path`.
enum class Write {
  // Whole: a reader finds the old file or the new one and never a part.
  // The content goes into a staging file beside `path` (staging.h), which is
  // synced and renamed over it once complete and removed when anything
  // fails. For every file a user, git or a later command may read while it
  // is written. Parks first when the stop has begun (nothing is written
  // then) and holds the signals (SignalHold) from the staging file's making
  // to its rename or removal: an interrupt never leaves it behind and never
  // cuts the write in half.
  kWhole,
  // Created or truncated and written where it stands: for a file of a
  // folder that no one reads before it is complete (a staging folder of
  // WriteDirsWhole). Parks first when the stop has begun.
  kInPlace,
};
// Whether WriteFile follows symbolic links.
enum class Links {
  // No link is followed below the working directory, as the NoFollow
  // operations do: a link at `path` or on the way is refused (ErrSymlink),
  // and so is an existing entry that is not a regular file (ErrNotRegular)
  // or, written whole, one the user may not write (a read-only file stays
  // as it is). For what the program writes in a repository.
  kRefuse,
  // Links are followed and the file they lead to is written, a link's
  // target replaced: for files kept outside the working directory (a
  // shell's start-up file) that may be links to where their owner keeps
  // them. Only a regular file is written.
  kFollow,
};
// The one way a file is written: `fill` writes the content, put at `path`
// as `how` and `links` say. A new file gets `mode` less the umask; `perm`
// says what becomes of an existing file's bits (and, written whole, its
// owner, where the system allows).
Error WriteFile(std::string_view path, Write how, Links links, const FillFile& fill, mode_t mode = 0644,
                FileMode perm = FileMode::kKeep);
// WriteFile of `data`.
Error WriteFile(std::string_view path, Write how, Links links, std::string_view data, mode_t mode = 0644,
                FileMode perm = FileMode::kKeep);
// Puts a symbolic link to `target` at `path` as WriteFile puts a file
// whole: made under a staging name beside it and renamed over whatever file
// or link stood there, so the path never names nothing; a directory there
// is refused. Parks and holds as WriteFile does.
Error LinkWhole(std::string_view target, std::string_view path);
// Removes the file or link at `path`, never a directory ("remove P: ...");
// parks first when the stop has begun.
Error RemoveFile(std::string_view path);
// Sets the permission bits of `path` (links followed; "chmod P: ..."); parks
// first when the stop has begun.
Error Chmod(std::string_view path, mode_t mode);
// Writes the folders `paths` whole or not at all, for output that a later
// command takes as finished once it is there. Each folder is made empty
// (with `mode`) under a staging name in its parent, ".name.tmp-XXXXXX"
// (six of a-z0-9); `fill` writes into those, given in the order of
// `paths`, and reaches them only through that parameter. Only when it
// succeeds are they renamed into place, one after another: a folder that
// stood at a path from an earlier run is replaced then and removed. When
// `fill` fails (its error is returned untouched) or a rename does, the
// staging folders are removed, a folder already renamed is put back, and
// what stood at `paths` is as it was; a failure of the writer itself is
// an ErrStaging. The parents must exist and are reached without following
// links, as the NoFollow operations do; a path that is a link (ErrSymlink)
// or something else than a directory is refused before anything is made.
//
// An interrupt never leaves a staging folder behind: signals are held back
// (SignalHold) from the first folder made to the last one renamed or
// removed; a stop that began before (the signal arrived earlier) parks the
// caller on entry, and every staging folder stands on the list of
// temporaries that the stop empties (staging::RemoveAll) before the process
// ends.
using FillDirs = std::function<Error(const std::vector<std::string>& staged)>;
Error WriteDirsWhole(const std::vector<std::string>& paths, const FillDirs& fill, mode_t mode = 0755);
// Removes `path` and everything below it, following no link (a link is
// removed, never what it leads to); the directories on the way are opened
// as OpenNoFollow opens them. A missing `path` is fine.
Error RemoveAllNoFollow(std::string_view path);
// Creates `path` and missing parents; an existing directory is fine.
Error MkdirAll(std::string_view path, mode_t mode = 0755);
// How Exists looks at a path.
enum class ExistsMode {
  // The path itself: a dangling link is something there, and a path that
  // cannot be examined counts as nothing.
  kLink,
  // Through links, answering "nothing" only when the system says no such
  // file exists (a dangling link is nothing): a path that cannot be
  // examined for another reason, a missing permission or a file where a
  // directory should be, counts as there, so that reading it tells why.
  kTarget,
};
// Whether something is at `path`.
bool Exists(std::string_view path, ExistsMode mode = ExistsMode::kLink);
// Whether `path` is a directory (following links).
bool IsDir(std::string_view path);

}  // namespace base::files
