#include "util/git/git_util.h"

#include <git2.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"
#include "libs/base/os/signal.h"
#include "libs/base/sync/stopping.h"

namespace git {

namespace {

void InitLibrary() {
  // Once per process; the library stays up until the process ends.
  static const int once = git_libgit2_init();
  (void)once;
}

// An interrupted run changes no repository: the thread waits here for the
// program's end.
void BeforeChange() { base::stopping::ParkIfPending(); }

// Held around each operation that takes one of the repository's locks (the
// index, a reference, HEAD): git leaves no lock behind when interrupted, and
// neither may the program, whose stop ends the process wherever it is. An
// interrupt that comes meanwhile takes effect once the operation is done;
// one that came first keeps it from beginning.
class Change {
 public:
  Change() = default;

 private:
  // Members are made in this order: the park comes before the hold.
  bool parked_ = (BeforeChange(), true);
  base::SignalHold hold_;
};

// The library's last error as an error value.
base::Error LibError(int rc) {
  const git_error* e = git_error_last();
  std::string msg = e != nullptr && e->message != nullptr ? e->message : base::Sprintf("git error %d", rc);
  return base::Error::New(msg);
}

template <class T, void (*Free)(T*)>
struct Owned {
  T* p = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p != nullptr) Free(p);
  }
};
using OwnedRef = Owned<git_reference, git_reference_free>;
using OwnedObject = Owned<git_object, git_object_free>;
using OwnedIndex = Owned<git_index, git_index_free>;
using OwnedTree = Owned<git_tree, git_tree_free>;
using OwnedSig = Owned<git_signature, git_signature_free>;
using OwnedConfig = Owned<git_config, git_config_free>;
using OwnedStatus = Owned<git_status_list, git_status_list_free>;
using OwnedIter = Owned<git_branch_iterator, git_branch_iterator_free>;
using OwnedRemote = Owned<git_remote, git_remote_free>;

char IndexCode(unsigned s) {
  if (s & GIT_STATUS_INDEX_NEW) return 'A';
  if (s & GIT_STATUS_INDEX_MODIFIED) return 'M';
  if (s & GIT_STATUS_INDEX_DELETED) return 'D';
  if (s & GIT_STATUS_INDEX_RENAMED) return 'R';
  if (s & GIT_STATUS_INDEX_TYPECHANGE) return 'T';
  return ' ';
}

char WorktreeCode(unsigned s) {
  if (s & GIT_STATUS_WT_NEW) return '?';
  if (s & GIT_STATUS_WT_MODIFIED) return 'M';
  if (s & GIT_STATUS_WT_DELETED) return 'D';
  if (s & GIT_STATUS_WT_RENAMED) return 'R';
  if (s & GIT_STATUS_WT_TYPECHANGE) return 'T';
  return ' ';
}

constexpr std::string_view kHeadsPrefix = "refs/heads/";

}  // namespace

std::string CheckoutOptions::String() const {
  return base::Sprintf("{Branch:%s Create:%t Keep:%t Force:%t}", Branch, Create, Keep, Force);
}

std::string CommitOptions::String() const {
  if (!Author) return "{Author:<nil>}";
  return base::Sprintf("{Author:%s <%s>}", Author->Name, Author->Email);
}

std::string PushOptions::String() const {
  return base::Sprintf("{RemoteName:%s RefSpecs:%v}", RemoteName, RefSpecs);
}

bool IsClean(const Status& status) {
  for (const auto& [path, st] : status) {
    if (st.Staging != ' ' || st.Worktree != ' ') return false;
  }
  return true;
}

std::string ScopeName(ConfigScope scope) {
  switch (scope) {
    case ConfigScope::kLocal:
      return "local";
    case ConfigScope::kGlobal:
      return "global";
    case ConfigScope::kSystem:
      return "system";
  }
  return "unknown";
}

base::Result<Repository> gitUtil::PlainOpenWithOptions(const std::string& path, const PlainOpenOptions& opts) {
  InitLibrary();
  git_repository* repo = nullptr;
  unsigned flags = opts.DetectDotGit ? 0 : GIT_REPOSITORY_OPEN_NO_SEARCH;
  int rc = git_repository_open_ext(&repo, path.c_str(), flags, nullptr);
  if (rc != 0) {
    base::Error err = rc == GIT_ENOTFOUND ? base::Error::New("repository does not exist") : LibError(rc);
    logger->Error("Failed to open repository", "path", path, "error", err);
    return err;
  }
  return Repository(std::shared_ptr<git_repository>(repo, git_repository_free));
}

base::Result<Repository> gitUtil::OpenRepository(const std::string& path) {
  return PlainOpenWithOptions(path, PlainOpenOptions{.DetectDotGit = true});
}

base::Result<Worktree> gitUtil::GetWorktree(const Repository& repo) {
  const char* dir = repo ? git_repository_workdir(repo.handle()) : nullptr;
  if (dir == nullptr) {
    base::Error err = base::Error::New("worktree not available in a bare repository");
    logger->Error("Failed to get repository worktree", "error", err);
    return err;
  }
  std::string root = dir;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return Worktree{repo, root};
}

base::Result<std::vector<std::string>> gitUtil::Branches(const Repository& repo) {
  OwnedIter it;
  int rc = git_branch_iterator_new(&it.p, repo.handle(), GIT_BRANCH_LOCAL);
  if (rc != 0) {
    base::Error err = LibError(rc);
    logger->Error("Failed to get repository branches", "error", err);
    return err;
  }
  std::vector<std::string> names;
  for (;;) {
    git_reference* ref = nullptr;
    git_branch_t type;
    rc = git_branch_next(&ref, &type, it.p);
    if (rc == GIT_ITEROVER) break;
    if (rc != 0) {
      base::Error err = LibError(rc);
      logger->Error("Failed to get repository branches", "error", err);
      return err;
    }
    names.emplace_back(git_reference_name(ref));
    git_reference_free(ref);
  }
  return names;
}

base::Error gitUtil::Checkout(const Worktree& wt, const CheckoutOptions& opts) {
  const Change change;
  auto fail = [&](base::Error err) {
    logger->Error("Failed to checkout worktree", "options", opts.String(), "error", err);
    return err;
  };
  git_repository* repo = wt.repo.handle();
  if (opts.Branch.rfind(kHeadsPrefix, 0) != 0) {
    return fail(base::Error::New(base::Sprintf("not a branch reference: %q", opts.Branch)));
  }
  std::string short_name = opts.Branch.substr(kHeadsPrefix.size());
  OwnedObject target;
  int rc = 0;
  if (opts.Create) {
    OwnedRef head;
    if ((rc = git_repository_head(&head.p, repo)) != 0) return fail(LibError(rc));
    OwnedObject commit;
    if ((rc = git_reference_peel(&commit.p, head.p, GIT_OBJECT_COMMIT)) != 0) return fail(LibError(rc));
    OwnedRef branch;
    rc = git_branch_create(&branch.p, repo, short_name.c_str(), reinterpret_cast<git_commit*>(commit.p), 0);
    if (rc != 0) return fail(LibError(rc));
    if ((rc = git_reference_peel(&target.p, branch.p, GIT_OBJECT_COMMIT)) != 0) return fail(LibError(rc));
  } else {
    OwnedRef branch;
    if ((rc = git_reference_lookup(&branch.p, repo, opts.Branch.c_str())) != 0) return fail(LibError(rc));
    if ((rc = git_reference_peel(&target.p, branch.p, GIT_OBJECT_COMMIT)) != 0) return fail(LibError(rc));
  }
  git_checkout_options co = GIT_CHECKOUT_OPTIONS_INIT;
  // A safe checkout leaves every local change that does not collide with
  // the target in place; only force throws them away.
  co.checkout_strategy = opts.Force ? GIT_CHECKOUT_FORCE : GIT_CHECKOUT_SAFE;
  if ((rc = git_checkout_tree(repo, target.p, &co)) != 0) return fail(LibError(rc));
  if ((rc = git_repository_set_head(repo, opts.Branch.c_str())) != 0) return fail(LibError(rc));
  return {};
}

base::Result<Status> gitUtil::GetStatus(const Worktree& wt) {
  git_status_options so = GIT_STATUS_OPTIONS_INIT;
  so.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  so.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
             GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
  OwnedStatus list;
  int rc = git_status_list_new(&list.p, wt.repo.handle(), &so);
  if (rc != 0) {
    base::Error err = LibError(rc);
    logger->Error("Failed to get worktree status", "error", err);
    return err;
  }
  Status out;
  size_t n = git_status_list_entrycount(list.p);
  for (size_t i = 0; i < n; ++i) {
    const git_status_entry* e = git_status_byindex(list.p, i);
    if (e->status == GIT_STATUS_CURRENT || (e->status & GIT_STATUS_IGNORED)) continue;
    const git_diff_delta* d = e->head_to_index != nullptr ? e->head_to_index : e->index_to_workdir;
    std::string path = d->new_file.path != nullptr ? d->new_file.path : d->old_file.path;
    FileStatus fs{IndexCode(e->status), WorktreeCode(e->status)};
    if (fs.Worktree == '?') fs.Staging = '?';
    out[path] = fs;
  }
  return out;
}

base::Error gitUtil::Add(const Worktree& wt, const std::string& path) {
  const Change change;
  auto fail = [&](base::Error err) {
    logger->Error("Failed to add to worktree", "glob", path, "error", err);
    return err;
  };
  OwnedIndex index;
  int rc = git_repository_index(&index.p, wt.repo.handle());
  if (rc != 0) return fail(LibError(rc));
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string full = wt.root + "/" + p;
  struct stat st{};
  bool exists = ::lstat(full.c_str(), &st) == 0;
  if (!exists && git_index_get_bypath(index.p, p.c_str(), 0) == nullptr) {
    // Perhaps a directory of tracked files that were all deleted: update_all
    // below stages those; a path that names nothing at all is an error.
    bool tracked_below = false;
    size_t n = git_index_entrycount(index.p);
    for (size_t i = 0; i < n && !tracked_below; ++i) {
      const char* e = git_index_get_byindex(index.p, i)->path;
      tracked_below = std::strncmp(e, (p + "/").c_str(), p.size() + 1) == 0;
    }
    if (!tracked_below) return fail(base::Error::New(base::Sprintf("entry not found: %s", path)));
  }
  if (exists && !S_ISDIR(st.st_mode)) {
    // A file named by its path is an explicit request: the ignore rules
    // decide what a directory brings along, not whether this file counts.
    if ((rc = git_index_add_bypath(index.p, p.c_str())) != 0) return fail(LibError(rc));
    if ((rc = git_index_write(index.p)) != 0) return fail(LibError(rc));
    return {};
  }
  // The path is taken literally (a directory and all below it), never as a
  // pattern: pattern characters are escaped, so the path matches only itself
  // and what lies below it.
  std::string spec_text;
  if (p != ".") {
    for (char c : p) {
      if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') spec_text.push_back('\\');
      spec_text.push_back(c);
    }
  }
  char* spec_ptr = spec_text.data();
  git_strarray spec{&spec_ptr, spec_text.empty() ? size_t{0} : size_t{1}};
  if ((rc = git_index_add_all(index.p, &spec, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr)) != 0) {
    return fail(LibError(rc));
  }
  if ((rc = git_index_update_all(index.p, &spec, nullptr, nullptr)) != 0) return fail(LibError(rc));
  if ((rc = git_index_write(index.p)) != 0) return fail(LibError(rc));
  return {};
}

namespace {

// Refuses `path` (shown as `shown`) when it is there but is not a regular
// file, tested without opening it: the library opens these files for
// reading, which a FIFO holds up for ever. Through a link only what would
// be waited on counts (a FIFO, a socket): of a device the library reads the
// size it claims, nothing. A missing or unreadable one is git's own
// business.
base::Error RefuseIrregular(const std::string& path, const std::string& shown) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISLNK(st.st_mode) && (::stat(path.c_str(), &st) != 0 || (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)))) {
    return {};
  }
  return base::Error::Wrap(shown + " is not a regular file", base::files::ErrNotRegular);
}

// A path the configuration names, "~/" expanded; empty when not set.
std::string ConfiguredPath(git_config* cfg, const char* key) {
  git_buf buf = GIT_BUF_INIT;
  std::string out;
  if (cfg != nullptr && git_config_get_path(&buf, cfg, key) == 0 && buf.ptr != nullptr) out = buf.ptr;
  git_buf_dispose(&buf);
  return out;
}

// The user's own file of that name in git's configuration folder.
std::string UserConfigFile(const char* name) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return base::files::Join(xdg, "git", name);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return base::files::Join(home, ".config", "git", name);
  return "";
}

}  // namespace

base::Error gitUtil::CheckRuleFiles(const Worktree& wt) {
  auto fail = [&](base::Error err) {
    logger->Error("Refused the repository's ignore and attribute files", "error", err);
    return err;
  };
  git_repository* repo = wt.repo.handle();
  const std::string root = wt.root;
  auto shown = [&](const std::string& path) {
    return path.size() > root.size() && path.starts_with(root + "/") ? path.substr(root.size() + 1) : path;
  };
  // The repository's own files and those its configuration names.
  std::vector<std::string> files;
  if (const char* common = git_repository_commondir(repo); common != nullptr) {
    files.push_back(base::files::Join(common, "info", "exclude"));
    files.push_back(base::files::Join(common, "info", "attributes"));
  }
  OwnedConfig cfg;
  if (git_repository_config_snapshot(&cfg.p, repo) != 0) cfg.p = nullptr;
  for (auto [key, name] : {std::pair{"core.excludesFile", "ignore"}, std::pair{"core.attributesFile", "attributes"}}) {
    std::string path = ConfiguredPath(cfg.p, key);
    if (path.empty()) path = UserConfigFile(name);
    if (!path.empty()) files.push_back(path);
  }
  if (std::getenv("GIT_ATTR_NOSYSTEM") == nullptr) files.emplace_back("/etc/gitattributes");
  for (const auto& f : files) {
    if (auto err = RefuseIrregular(f, shown(f))) return fail(err);
  }
  // Those of the work tree's directories. Git enters neither a repository's
  // own folder nor a repository nested in the work tree.
  base::Error refused;
  (void)base::files::WalkDir(root, [&](const std::string& path, const base::files::DirEntry* e, base::Error err) {
    if (err || e == nullptr) return base::Error();
    if (e->is_dir && path != root) {
      if (e->name == ".git") return base::files::SkipDir;
      struct stat st {};
      if (::lstat((path + "/.git").c_str(), &st) == 0) return base::files::SkipDir;
    }
    if (e->is_regular || (e->name != ".gitignore" && e->name != ".gitattributes")) return base::Error();
    refused = RefuseIrregular(path, shown(path));
    return refused ? base::files::SkipAll : base::Error();
  });
  if (refused) return fail(refused);
  return {};
}

base::Result<IndexState> gitUtil::GetIndexState(const Worktree& wt, const std::string& path) {
  auto fail = [&](base::Error err) -> base::Result<IndexState> {
    logger->Error("Failed to read the index", "path", path, "error", err);
    return err;
  };
  git_repository* repo = wt.repo.handle();
  OwnedIndex index;
  int rc = git_repository_index(&index.p, repo);
  if (rc != 0) return fail(LibError(rc));
  IndexState out;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t n = git_index_entrycount(index.p);
  for (size_t i = 0; i < n && !out.HasPath; ++i) {
    std::string_view e = git_index_get_byindex(index.p, i)->path;
    out.HasPath = p == "." || e == p || (e.size() > p.size() && e.starts_with(p) && e[p.size()] == '/');
  }
  git_oid tree_id;
  if ((rc = git_index_write_tree(&tree_id, index.p)) != 0) return fail(LibError(rc));
  OwnedRef head;
  rc = git_repository_head(&head.p, repo);
  if (rc == GIT_EUNBORNBRANCH || rc == GIT_ENOTFOUND) {
    out.ChangesHead = n > 0;  // the first commit: anything at all is a change
    return out;
  }
  if (rc != 0) return fail(LibError(rc));
  OwnedObject commit;
  if ((rc = git_reference_peel(&commit.p, head.p, GIT_OBJECT_COMMIT)) != 0) return fail(LibError(rc));
  const git_oid* head_tree = git_commit_tree_id(reinterpret_cast<const git_commit*>(commit.p));
  out.ChangesHead = git_oid_cmp(head_tree, &tree_id) != 0;
  return out;
}

base::Result<size_t> gitUtil::RemoveFromIndex(const Worktree& wt, const std::string& path) {
  const Change change;
  auto fail = [&](base::Error err) -> base::Result<size_t> {
    logger->Error("Failed to remove from the index", "path", path, "error", err);
    return err;
  };
  OwnedIndex index;
  int rc = git_repository_index(&index.p, wt.repo.handle());
  if (rc != 0) return fail(LibError(rc));
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Every stage of each entry, so that no half of a conflict stays behind.
  std::vector<std::pair<std::string, int>> doomed;
  const size_t n = git_index_entrycount(index.p);
  for (size_t i = 0; i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index.p, i);
    std::string_view name = e->path;
    if (name == p || (name.size() > p.size() && name.starts_with(p) && name[p.size()] == '/')) {
      doomed.emplace_back(e->path, git_index_entry_stage(e));
    }
  }
  if (doomed.empty()) return size_t{0};
  for (const auto& [name, stage] : doomed) {
    if ((rc = git_index_remove(index.p, name.c_str(), stage)) != 0) return fail(LibError(rc));
  }
  if ((rc = git_index_write(index.p)) != 0) return fail(LibError(rc));
  return doomed.size();
}

base::Result<bool> gitUtil::FileMatchesHead(const Worktree& wt, const std::string& path) {
  auto fail = [&](base::Error err) -> base::Result<bool> {
    logger->Error("Failed to compare with the head commit", "path", path, "error", err);
    return {false, err};
  };
  git_repository* repo = wt.repo.handle();
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  OwnedRef head;
  int rc = git_repository_head(&head.p, repo);
  if (rc == GIT_EUNBORNBRANCH || rc == GIT_ENOTFOUND) return false;
  if (rc != 0) return fail(LibError(rc));
  OwnedObject tree;
  if ((rc = git_reference_peel(&tree.p, head.p, GIT_OBJECT_TREE)) != 0) return fail(LibError(rc));
  Owned<git_tree_entry, git_tree_entry_free> entry;
  rc = git_tree_entry_bypath(&entry.p, reinterpret_cast<git_tree*>(tree.p), p.c_str());
  if (rc == GIT_ENOTFOUND) return false;
  if (rc != 0) return fail(LibError(rc));
  const git_filemode_t mode = git_tree_entry_filemode(entry.p);
  if (mode != GIT_FILEMODE_BLOB && mode != GIT_FILEMODE_BLOB_EXECUTABLE) return false;
  // A link on the disk would be staged as the link, not as what it points at.
  const std::string full = wt.root + "/" + p;
  struct stat st = {};
  if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  git_oid disk;
  if ((rc = git_repository_hashfile(&disk, repo, full.c_str(), GIT_OBJECT_BLOB, p.c_str())) != 0) {
    return fail(LibError(rc));
  }
  return git_oid_equal(&disk, git_tree_entry_id(entry.p)) != 0;
}

base::Result<std::string> gitUtil::Commit(const Worktree& wt, const std::string& message, const CommitOptions& opts) {
  const Change change;
  auto fail = [&](base::Error err) -> base::Result<std::string> {
    logger->Error("Failed to commit worktree", "message", message, "options", opts.String(), "error", err);
    return err;
  };
  git_repository* repo = wt.repo.handle();
  OwnedIndex index;
  int rc = git_repository_index(&index.p, repo);
  if (rc != 0) return fail(LibError(rc));
  git_oid tree_id;
  if ((rc = git_index_write_tree(&tree_id, index.p)) != 0) return fail(LibError(rc));
  OwnedTree tree;
  if ((rc = git_tree_lookup(&tree.p, repo, &tree_id)) != 0) return fail(LibError(rc));
  OwnedObject parent;
  OwnedRef head;
  rc = git_repository_head(&head.p, repo);
  if (rc == 0) {
    if ((rc = git_reference_peel(&parent.p, head.p, GIT_OBJECT_COMMIT)) != 0) return fail(LibError(rc));
  } else if (rc != GIT_EUNBORNBRANCH && rc != GIT_ENOTFOUND) {
    return fail(LibError(rc));
  }
  OwnedSig author;
  if (opts.Author) {
    const base::Time& when = opts.Author->When;
    int offset_minutes = when.Offset() / 60;
    rc = git_signature_new(&author.p, opts.Author->Name.c_str(), opts.Author->Email.c_str(),
                           static_cast<git_time_t>(when.Unix()), offset_minutes);
  } else {
    rc = git_signature_default(&author.p, repo);
  }
  if (rc != 0) return fail(LibError(rc));
  const git_commit* parents[1] = {reinterpret_cast<const git_commit*>(parent.p)};
  git_oid commit_id;
  rc = git_commit_create(&commit_id, repo, "HEAD", author.p, author.p, nullptr, message.c_str(), tree.p,
                         parent.p != nullptr ? 1 : 0, parents);
  if (rc != 0) return fail(LibError(rc));
  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof hex, &commit_id);
  return {hex, {}};
}

base::Result<Config> gitUtil::ConfigScoped(const Repository& repo, ConfigScope scope) {
  auto fail = [&](base::Error err) -> base::Result<Config> {
    logger->Error("Failed to get scoped config", "scope", ScopeName(scope), "error", err);
    return err;
  };
  OwnedConfig all;
  int rc = git_repository_config(&all.p, repo.handle());
  if (rc != 0) return fail(LibError(rc));
  // The narrowest level first; each wider one only fills what is still empty.
  std::vector<git_config_level_t> levels = {GIT_CONFIG_LEVEL_APP, GIT_CONFIG_LEVEL_LOCAL};
  if (scope != ConfigScope::kLocal) {
    levels.push_back(GIT_CONFIG_LEVEL_GLOBAL);
    levels.push_back(GIT_CONFIG_LEVEL_XDG);
  }
  if (scope == ConfigScope::kSystem) {
    levels.push_back(GIT_CONFIG_LEVEL_SYSTEM);
    levels.push_back(GIT_CONFIG_LEVEL_PROGRAMDATA);
  }
  Config out;
  for (git_config_level_t level : levels) {
    OwnedConfig one;
    rc = git_config_open_level(&one.p, all.p, level);
    if (rc == GIT_ENOTFOUND) continue;
    if (rc != 0) return fail(LibError(rc));
    for (auto [key, field] : {std::pair{"user.name", &out.UserName}, std::pair{"user.email", &out.UserEmail}}) {
      if (!field->empty()) continue;
      git_buf buf = GIT_BUF_INIT;
      rc = git_config_get_string_buf(&buf, one.p, key);
      if (rc == 0) *field = buf.ptr;
      git_buf_dispose(&buf);
      if (rc != 0 && rc != GIT_ENOTFOUND) return fail(LibError(rc));
    }
  }
  return out;
}

base::Result<GitUserConfig> gitUtil::GlobalGitConfig() {
  auto [repo, err] = OpenRepository(".");
  if (err) return err;
  auto [cfg, cerr] = ConfigScoped(repo, ConfigScope::kGlobal);
  if (cerr) return cerr;
  return GitUserConfig{cfg.UserName, cfg.UserEmail};
}

base::Error gitUtil::Push(const Repository& repo, const PushOptions& opts) {
  BeforeChange();
  auto fail = [&](base::Error err) {
    logger->Error("Failed to push to repository", "options", opts.String(), "error", err);
    return err;
  };
  // The remote is made from its configured address without the library's
  // address rewriting (url.*.insteadOf): that search, also behind a lookup
  // by name, leaks inside the packaged library.
  OwnedConfig cfg;
  int rc = git_repository_config_snapshot(&cfg.p, repo.handle());
  if (rc != 0) return fail(LibError(rc));
  git_buf url = GIT_BUF_INIT;
  rc = git_config_get_string_buf(&url, cfg.p, ("remote." + opts.RemoteName + ".url").c_str());
  if (rc != 0) {
    git_buf_dispose(&url);
    return fail(rc == GIT_ENOTFOUND ? base::Error::New(base::Sprintf("remote '%s' does not exist", opts.RemoteName))
                                    : LibError(rc));
  }
  OwnedRemote remote;
  git_remote_create_options ro = GIT_REMOTE_CREATE_OPTIONS_INIT;
  ro.repository = repo.handle();
  ro.flags = GIT_REMOTE_CREATE_SKIP_INSTEADOF | GIT_REMOTE_CREATE_SKIP_DEFAULT_FETCHSPEC;
  rc = git_remote_create_with_opts(&remote.p, url.ptr, &ro);
  git_buf_dispose(&url);
  if (rc != 0) return fail(LibError(rc));
  std::vector<char*> specs;
  std::vector<std::string> copies = opts.RefSpecs;
  for (auto& s : copies) specs.push_back(s.data());
  git_strarray arr{specs.data(), specs.size()};
  git_push_options po = GIT_PUSH_OPTIONS_INIT;
  // The upload waits on the network and takes no local lock: an interrupt
  // may end it. Only the update of the local references after it is held.
  if ((rc = git_remote_upload(remote.p, specs.empty() ? nullptr : &arr, &po)) != 0) return fail(LibError(rc));
  {
    const Change change;
    rc = git_remote_update_tips(remote.p, &po.callbacks, 0, GIT_REMOTE_DOWNLOAD_TAGS_UNSPECIFIED, nullptr);
  }
  git_remote_disconnect(remote.p);
  if (rc != 0) return fail(LibError(rc));
  return {};
}

base::Error ValidateBranchName(std::string_view branch) {
  InitLibrary();
  if (branch.empty()) return base::Error::New("invalid branch name '': a branch name cannot be empty");
  if (branch.front() == '-') {
    return base::Error::New(base::Sprintf("invalid branch name '%s': a branch name cannot begin with '-'", branch));
  }
  int valid = 0;
  std::string full = std::string(kHeadsPrefix) + std::string(branch);
  if (git_reference_name_is_valid(&valid, full.c_str()) != 0 || valid == 0 || branch == "HEAD") {
    return base::Error::New(
        base::Sprintf("invalid branch name '%s': it is not a valid git reference name", branch));
  }
  return {};
}

base::Error ValidateRemoteName(std::string_view remote) {
  InitLibrary();
  if (remote.empty()) return base::Error::New("invalid remote name '': a remote name cannot be empty");
  if (remote.front() == '-') {
    return base::Error::New(base::Sprintf("invalid remote name '%s': a remote name cannot begin with '-'", remote));
  }
  int valid = 0;
  std::string name(remote);
  if (git_remote_name_is_valid(&valid, name.c_str()) != 0 || valid == 0) {
    return base::Error::New(base::Sprintf("invalid remote name '%s': it is not a valid git remote name", remote));
  }
  return {};
}

}  // namespace git
