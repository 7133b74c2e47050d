// The files git opens before it looks at anything else, for any command:
// the configuration of the system, of the user and of the repository and
// the files their includes name, and the repository's own files that every
// look at it reads (HEAD and its references, the index, the object stores'
// indexes and chains, the submodules'). One of them that never ends (a
// FIFO) holds git up for ever, so each is looked at first (CheckFirstReads,
// RefuseEndless), without being opened in a way that could wait. Beside
// them: how git finds the repository of a folder (FindRepository, ReadDotGit)
// and where its other files lie (UserGitFile, SystemGitFile, IndexFile),
// for the rule-file check of the work tree (git_util.cpp).
//
// A new file git reads belongs here when every git command reads it; a
// file that one command alone reads (the push's pre-push hook) is checked
// where the door makes that run; one git opens later, unforeseen, is left
// to the door's watch of a run that waits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"

namespace git {

// How the readers of a file take a link there. Git follows a link to its
// configuration and to the rule files outside the work tree, and reads a
// device there as it reads the device itself (kFollowed). A rule file in
// the work tree it does not follow: a link there to a device reads as
// nothing, one to a FIFO or a socket is still refused (kDevicesEmpty).
enum class LinkReading { kFollowed, kDevicesEmpty };

// Refuses `path` ("`shown` is not a regular file", wrapping
// base::files::ErrNotRegular) when opening and reading it could wait for
// ever or never end: a FIFO, a socket, a device other than the null
// device, or a link to one of these (to a FIFO or a socket only, with
// kDevicesEmpty; RefusedFileOf gives the file). Anything else passes: a regular file, a folder, a
// missing path or a link that leads nowhere are the reader's own business.
// Nothing is opened.
base::Error RefuseEndless(const std::string& path, const std::string& shown,
                          LinkReading links = LinkReading::kFollowed);

// The file a refusal of RefuseEndless or CheckFirstReads names.
struct RefusedFile {
  enum class Why {
    kEndless,   // it could wait for ever or never end
    kTooLarge,  // a configuration file over 16 MiB, not looked into
  };
  std::string path;   // as it was looked at
  std::string shown;  // as the refusal names it
  Why why = Why::kEndless;
};
// The refused file of `err` (looking through wrapping); none for another
// error.
std::optional<RefusedFile> RefusedFileOf(const base::Error& err);

// The user's file `name` in git's configuration folder
// ($XDG_CONFIG_HOME/git, else ~/.config/git); "" without a home.
std::string UserGitFile(const std::string& name);
// The file `name` of the installed git's system configuration folder
// (/etc for a git installed under /usr, else the installation's etc).
std::string SystemGitFile(const std::string& name);

// The files that the includes of a configuration file's content name
// (include.path and includeIf.<condition>.path, whatever the condition),
// as written, in the order of the content. Reading stops at the first line
// git would refuse, as git stops there.
std::vector<std::string> ConfigIncludes(std::string_view content);
// An include's file: "%(prefix)/" leads to git's installation folder, "~/"
// and "~user/" to a home folder, a relative path is taken from the
// including file's folder. Put together as text, never cleaned, so that a
// ".." after a link leads where git's own opening of the file leads; ""
// when git could not expand it.
std::string ResolveInclude(const std::string& value, const std::string& including_file);

// The folders of a repository.
struct RepositoryDirs {
  // The top of the work tree, where `git rev-parse --show-toplevel` puts it.
  std::string work_root;
  // The repository's own folder: ".git", or what a ".git" file names (a
  // linked work tree's, a submodule's, one made apart from its work tree).
  std::string git_dir;
  // What the work trees of one repository share (objects, references,
  // the configuration): git_dir, or what its "commondir" file names.
  std::string common_dir;
};
// `path` with every link resolved, as the file system resolves it; the
// text itself when nothing is there.
std::string RealPath(const std::string& path);

// The index file of the repository: GIT_INDEX_FILE for the outermost one
// (`top`; a submodule's git takes none from the environment), else the
// git folder's "index".
std::string IndexFile(const RepositoryDirs& repo, bool top);

// Whether git takes `dir` for a git folder: a HEAD it can read (or one it
// would wait on), and objects and references, its own or in the folder its
// "commondir" names.
bool IsGitDirectory(const std::string& dir);
// What the work trees of the repository of the git folder `git_dir` share:
// the folder its "commondir" file names, else the git folder itself.
std::string CommonDirOf(const std::string& git_dir);
// What git makes of the ".git" entry of a folder.
struct DotGit {
  // The git folder it is or names (resolved); "" for none.
  std::string git_dir;
  // A file that names no git folder: git stops there, in its own words,
  // rather than going on to the folders above.
  bool broken = false;
};
DotGit ReadDotGit(const std::string& dir);
// Whether `dir` is the top of a repository of its own: its ".git" is a git
// folder or names one. Git's walk of a work tree enters any other folder,
// whatever ".git" entry it holds.
bool HoldsRepository(const std::string& dir);

// The repository that holds `dir`, found as git finds it: from the folder
// itself (not the link the shell came by), GIT_DIR, else the nearest
// ".git" going up that is or names a git folder (an empty or broken ".git"
// folder is passed over; a ".git" file that names none stops the search,
// as git stops there with an error); then GIT_WORK_TREE and
// GIT_COMMON_DIR. Paths are resolved by the file system, so a ".." after a
// link leads where it leads for git. Only a ".git" file, HEAD and a
// "commondir" file are read, and nothing is opened in a way that could
// wait. The work tree that core.worktree gives is git's own answer
// (Door::Where).
std::optional<RepositoryDirs> FindRepository(const std::string& dir);

// Refuses, as RefuseEndless does, a file that git reads
// at once for a command run in `dir`: the configuration of the system and
// of the user (as the environment chooses them) and every file their
// includes name, followed ten deep, those named by the command line's
// configuration in the environment (GIT_CONFIG_PARAMETERS, GIT_CONFIG_COUNT);
// then for the repository that holds `dir` its configuration, HEAD and the
// references it leads to (five files deep), the index and a split index's
// shared ones, packed-refs, grafts and shallow files, .gitmodules, and for
// each object store (its own and the alternates, seven deep) the
// alternates file, the commit graph and its chain, the multi-pack index
// and the packs' indexes; and the same for each submodule that the index
// records and that is checked out. A configuration file over 16 MiB
// is refused as well, not passed over with what it includes.
// A file of the repository's is named from the work tree's root, others in
// full.
base::Error CheckFirstReads(const std::string& dir);
// The same for the repository `repo` (none: the files outside any).
base::Error CheckFirstReads(const std::optional<RepositoryDirs>& repo);

}  // namespace git
