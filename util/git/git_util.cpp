#include "util/git/git_util.h"

#include <git2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/signal.h"
#include "libs/base/sync/stopping.h"
#include "util/git/config_files.h"
#include "util/git/door.h"
#include "util/git/ignore_rules.h"
#include "util/git/index_view.h"

namespace git {

namespace {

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
using OwnedAnnotated = Owned<git_annotated_commit, git_annotated_commit_free>;

// `path` as git names it in the index and in trees: without the slashes
// that may end a folder.
std::string IndexPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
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
  auto who = [](const std::optional<Signature>& s) {
    return s ? base::Sprintf("%s <%s>", s->Name, s->Email) : std::string("<nil>");
  };
  return base::Sprintf("{Author:%s Committer:%s}", who(Author), who(Committer));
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
  auto [repo, err] = Door::Open(path, opts.DetectDotGit);
  if (err) {
    logger->Error("Failed to open repository", "path", path, "error", err);
    return err;
  }
  return repo;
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
  int rc = 0;
  if (opts.Create) {
    // A branch made at HEAD's commit has HEAD's tree: no file, and nothing
    // in the index, changes, so only the references move (unless local
    // changes are to be dropped). Made from the annotated HEAD, its log
    // says it was created from HEAD.
    OwnedAnnotated head;
    if ((rc = git_annotated_commit_from_revspec(&head.p, repo, "HEAD")) != 0) return fail(LibError(rc));
    OwnedRef branch;
    if ((rc = git_branch_create_from_annotated(&branch.p, repo, short_name.c_str(), head.p, 0)) != 0) {
      return fail(LibError(rc));
    }
    if (!opts.Force) {
      if ((rc = git_repository_set_head(repo, opts.Branch.c_str())) != 0) return fail(LibError(rc));
      return {};
    }
  }
  OwnedObject target;
  {
    OwnedRef branch;
    if ((rc = git_reference_lookup(&branch.p, repo, opts.Branch.c_str())) != 0) return fail(LibError(rc));
    if ((rc = git_reference_peel(&target.p, branch.p, GIT_OBJECT_COMMIT)) != 0) return fail(LibError(rc));
  }
  // A branch whose commit holds HEAD's tree changes no file either; only a
  // forced switch, which drops local changes, still needs the checkout.
  OwnedObject head_commit;
  const bool same_tree = !opts.Force && git_revparse_single(&head_commit.p, repo, "HEAD^{commit}") == 0 &&
                         git_oid_equal(git_commit_tree_id(reinterpret_cast<const git_commit*>(head_commit.p)),
                                       git_commit_tree_id(reinterpret_cast<const git_commit*>(target.p))) != 0;
  if (!same_tree) {
    git_checkout_options co = GIT_CHECKOUT_OPTIONS_INIT;
    // A safe checkout leaves every local change that does not collide with
    // the target in place; only force throws them away.
    co.checkout_strategy = opts.Force ? GIT_CHECKOUT_FORCE : GIT_CHECKOUT_SAFE;
    if ((rc = git_checkout_tree(repo, target.p, &co)) != 0) return fail(LibError(rc));
  }
  if ((rc = git_repository_set_head(repo, opts.Branch.c_str())) != 0) return fail(LibError(rc));
  return {};
}

base::Result<Status> gitUtil::GetStatus(const Worktree& wt) {
  git_status_options so = GIT_STATUS_OPTIONS_INIT;
  so.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  // Submodules are asked one by one below: the library's status of a
  // submodule within the whole tree's comparison loses memory it allocates
  // itself (nothing it hands back), which a sanitized run reports at exit.
  so.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
             GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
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
  // The submodules are the index's entries of commits (by their paths,
  // which the library takes for names). Listing them through the library's
  // walk of the submodules loses memory in the same way.
  std::vector<std::string> paths;
  {
    OwnedIndex index;
    if ((rc = git_repository_index(&index.p, wt.repo.handle())) != 0) {
      base::Error err = LibError(rc);
      logger->Error("Failed to get worktree status", "error", err);
      return err;
    }
    const size_t entries = git_index_entrycount(index.p);
    for (size_t i = 0; i < entries; ++i) {
      const git_index_entry* e = git_index_get_byindex(index.p, i);
      if (e->mode == GIT_FILEMODE_COMMIT && git_index_entry_stage(e) == 0) paths.emplace_back(e->path);
    }
  }
  for (const auto& path : paths) {
    // As the whole tree's comparison told it: a new or removed commit in
    // the index, and a work tree that differs (another commit checked out,
    // changed or untracked files, as the submodule's ignore setting has it);
    // one never checked out is unchanged.
    unsigned int st = 0;
    rc = git_submodule_status(&st, wt.repo.handle(), path.c_str(), GIT_SUBMODULE_IGNORE_UNSPECIFIED);
    if (rc != 0) {
      base::Error err = LibError(rc);
      logger->Error("Failed to get worktree status", "error", err, "submodule", path);
      return err;
    }
    FileStatus fs{' ', ' '};
    if (st & GIT_SUBMODULE_STATUS_INDEX_ADDED)
      fs.Staging = 'A';
    else if (st & GIT_SUBMODULE_STATUS_INDEX_MODIFIED)
      fs.Staging = 'M';
    else if (st & GIT_SUBMODULE_STATUS_INDEX_DELETED)
      fs.Staging = 'D';
    if (st & GIT_SUBMODULE_STATUS_WD_DELETED) {
      fs.Worktree = 'D';
    } else if (st & (GIT_SUBMODULE_STATUS_WD_MODIFIED | GIT_SUBMODULE_STATUS_WD_INDEX_MODIFIED |
                     GIT_SUBMODULE_STATUS_WD_WD_MODIFIED | GIT_SUBMODULE_STATUS_WD_UNTRACKED)) {
      fs.Worktree = 'M';
    }
    if (fs.Staging != ' ' || fs.Worktree != ' ') out[path] = fs;
  }
  return out;
}

namespace {

// Runs git in the work tree through the door; a failure in git's own words.
base::RunResult GitIn(const Worktree& wt, std::vector<std::string> args, GitAccess access) {
  GitCommand cmd(std::move(args));
  cmd.dir = wt.root;
  cmd.stderr_to = base::Output::Capture();
  cmd.stderr_to.max_capture = 64 * 1024;
  base::RunResult r = Door::Run(cmd, access);
  if (r.err && r.started) {
    std::string words = GitsWords(r.stderr_text);
    r.err = base::Error::Wrap(words.empty() ? base::Sprintf("%s: %v", cmd.String(), r.err) : words, r.err);
  }
  return r;
}

// One identity line of `git var` ("Name <email> 1700000000 +0100").
base::Result<Signature> ParseIdent(std::string_view line) {
  line = base::TrimSpace(line);
  auto bad = [&] { return base::Error::New(base::Sprintf("git gave no identity it could use: %q", line)); };
  const size_t open = line.rfind('<');
  const size_t close = line.rfind('>');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return bad();
  Signature sig;
  sig.Name = std::string(base::TrimSpace(line.substr(0, open)));
  sig.Email = std::string(line.substr(open + 1, close - open - 1));
  const auto when = base::Split(base::TrimSpace(line.substr(close + 1)), ' ');
  if (when.size() != 2 || when[1].size() != 5 || (when[1][0] != '+' && when[1][0] != '-')) return bad();
  char* end = nullptr;
  const std::string secs(when[0]);
  const long long unix_secs = std::strtoll(secs.c_str(), &end, 10);
  if (secs.empty() || *end != '\0') return bad();
  for (char c : when[1].substr(1)) {
    if (c < '0' || c > '9') return bad();
  }
  const std::string tz(when[1]);
  int offset = ((tz[1] - '0') * 10 + (tz[2] - '0')) * 60 + (tz[3] - '0') * 10 + (tz[4] - '0');
  if (tz[0] == '-') offset = -offset;
  sig.When = base::Time::Unix(unix_secs).In(offset * 60);
  return sig;
}

}  // namespace

base::Result<Signature> gitUtil::Identity(const Worktree& wt, IdentityRole role) {
  const char* var = role == IdentityRole::kAuthor ? "GIT_AUTHOR_IDENT" : "GIT_COMMITTER_IDENT";
  base::RunResult r = GitIn(wt, {"var", var}, GitAccess::kReads);
  if (r.err) {
    logger->Error("Failed to get the git identity", "variable", std::string(var), "error", r.err);
    return r.err;
  }
  auto [sig, err] = ParseIdent(r.stdout_text);
  if (err) logger->Error("Failed to get the git identity", "variable", std::string(var), "error", err);
  return {sig, err};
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
  std::string p = IndexPath(path);
  std::string full = wt.root + "/" + p;
  struct stat st{};
  bool exists = ::lstat(full.c_str(), &st) == 0;
  if (!exists && git_index_get_bypath(index.p, p.c_str(), 0) == nullptr) {
    // Perhaps a directory of tracked files that were all deleted: git
    // stages their removal; a path that names nothing at all is an error.
    bool tracked_below = false;
    size_t n = git_index_entrycount(index.p);
    for (size_t i = 0; i < n && !tracked_below; ++i) {
      const char* e = git_index_get_byindex(index.p, i)->path;
      tracked_below = e != p && base::files::Within(e, p);
    }
    if (!tracked_below) return fail(base::Error::New(base::Sprintf("entry not found: %s", path)));
  }
  // Git itself stages the path: only git runs the filters an attribute
  // names (an encrypting clean filter, a large-file pointer), and refuses
  // what git refuses (a path outside a sparse checkout), in its own words.
  // The path is taken literally, never as a pattern. A file named by its
  // path is an explicit request: the ignore rules decide what a directory
  // brings along, not whether this file counts.
  const bool file = exists && !S_ISDIR(st.st_mode);
  base::RunResult r =
      GitIn(wt, {"--literal-pathspecs", "add", file ? "--force" : "--all", "--", p}, GitAccess::kWrites);
  if (r.err && !file && r.stderr_text.find("ignored by one of your .gitignore files") != std::string::npos) {
    // The folder itself is excluded: it brings along only the changes of
    // what git already tracks there.
    r = GitIn(wt, {"--literal-pathspecs", "add", "--update", "--", p}, GitAccess::kWrites);
  }
  if (r.err) return fail(r.err);
  // The library keeps the index it read; what git wrote is read afresh.
  if ((rc = git_index_read(index.p, 1)) != 0) return fail(LibError(rc));
  return {};
}

namespace {

// The rules of an ignore file; none when it is not a regular file.
IgnoreList ReadIgnoreList(const std::string& path, std::string base) {
  auto [text, err] = base::files::ReadRegularFile(path);
  if (err) return IgnoreList{std::move(base), {}};
  return ParseIgnoreList(text, std::move(base));
}

// The work tree's folders as git walks them: a folder that the rules read
// so far exclude is not entered unless the index holds files below it (git
// enters it for them), nor git's own folder or a repository nested in the
// tree. In each folder entered, its ignore and attribute files are looked
// at first, then its ignore rules are read for what lies below. Folders are
// taken in name order, so the first file refused is always the same one.
class RuleWalk {
 public:
  // `shown`: what goes before a path from the root in a refusal.
  RuleWalk(std::string root, std::string shown, bool fold, std::vector<IgnoreList> outer, const IndexView& index)
      : root_(std::move(root)), shown_(std::move(shown)), fold_(fold), outer_(std::move(outer)), index_(index) {
    for (const auto& list : outer_) chain_.push_back(&list);
  }

  // `rel`: the folder from the root, "" or ending in "/"; `excluded`: the
  // rules exclude it, or a folder it is in (git enters it for the index's
  // files only, and everything below is excluded as well).
  base::Error Visit(const std::string& rel, bool excluded = false) {
    const std::string dir = rel.empty() ? root_ : root_ + "/" + rel.substr(0, rel.size() - 1);
    for (const char* name : {".gitignore", ".gitattributes"}) {
      if (auto err = RefuseEndless(dir + "/" + name, shown_ + rel + name, LinkReading::kDevicesEmpty)) return err;
    }
    // Git reads a folder's ignore file only when it is the file itself,
    // not a link.
    const std::string ignore_file = dir + "/.gitignore";
    struct stat st {};
    std::unique_ptr<IgnoreList> own;
    if (::lstat(ignore_file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      own = std::make_unique<IgnoreList>(ReadIgnoreList(ignore_file, rel));
      chain_.insert(chain_.begin(), own.get());
    }
    base::Error err = VisitBelow(dir, rel, excluded);
    if (own) chain_.erase(chain_.begin());
    return err;
  }

 private:
  base::Error VisitBelow(const std::string& dir, const std::string& rel, bool excluded) {
    // A folder that cannot be listed is git's own business.
    auto [entries, lerr] = base::files::ReadDir(dir);
    std::vector<std::pair<std::string, bool>> below;
    for (const auto& e : entries) {
      if (!e.is_dir || e.name == ".git") continue;
      const bool out = excluded || IsIgnored(chain_, rel + e.name, true, fold_);
      if (out && !Tracked(rel + e.name + "/")) continue;
      // A repository of its own has its own rules; a folder whose ".git"
      // is none is entered as any other.
      if (HoldsRepository(dir + "/" + e.name)) continue;
      below.emplace_back(e.name, out);
    }
    for (const auto& [name, out] : below) {
      if (auto err = Visit(rel + name + "/", out)) return err;
    }
    return {};
  }

  // Whether the index holds a file below the folder `rel` ("a/b/"), as
  // git looks under core.ignoreCase.
  bool Tracked(const std::string& rel) const { return index_.HoldsBelow(rel, fold_); }

  std::string root_;
  std::string shown_;
  bool fold_;
  std::vector<IgnoreList> outer_;
  const IndexView& index_;
  // Deepest folder's rules first, the repository's and the user's last.
  std::vector<const IgnoreList*> chain_;
};

// Git looks into the submodules in the work tree too, each with its own
// rules; so deep at most.
constexpr int kMaxSubmoduleDepth = 16;

// The rule files git reads for the work tree `root` of `repo`; `top` is the
// outermost work tree's root, from which files are named.
base::Error CheckRules(git_repository* repo, const std::string& root, const std::string& top, int depth) {
  auto shown = [&](const std::string& path) {
    return path != top && base::files::Within(path, top) ? base::files::Rel(top, path).value : path;
  };
  // The repository's own files and those its configuration names.
  std::string exclude;
  std::vector<std::string> files;
  if (const char* common = git_repository_commondir(repo); common != nullptr) {
    exclude = base::files::Join(common, "info", "exclude");
    files.push_back(exclude);
    files.push_back(base::files::Join(common, "info", "attributes"));
  }
  // The settings as git applies them, from every place git takes them
  // (the environment's command line and conditional includes too).
  auto [place, perr] = Door::Where(root);
  if (perr) return perr;
  const GitSettings& settings = *place.settings;
  std::string excludes_file;
  for (auto [key, name] : {std::pair{"core.excludesFile", "ignore"}, std::pair{"core.attributesFile", "attributes"}}) {
    std::string path = settings.Path(key, root);
    if (path.empty()) path = UserGitFile(name);
    if (path.empty()) continue;
    files.push_back(path);
    if (std::string_view(name) == "ignore") excludes_file = path;
  }
  if (std::getenv("GIT_ATTR_NOSYSTEM") == nullptr) {
    files.push_back(SystemGitFile("gitattributes"));
    files.emplace_back("/etc/gitattributes");  // the library's, wherever git is
  }
  // The index tells which ignored folders git still enters: it is looked
  // at before it is read.
  const std::string index_file = base::files::Join(git_repository_path(repo), "index");
  files.push_back(index_file);
  for (const auto& f : files) {
    if (auto err = RefuseEndless(f, shown(f))) return err;
  }
  // Read once a run: the configuration check has read it for the
  // submodules already.
  auto [index, ierr] = ReadIndexView(index_file, git_repository_path(repo));
  if (ierr) return ierr;  // git refuses to walk the work tree over it
  const bool fold = settings.Bool("core.ignoreCase", false);
  // The repository's exclusions come before the user's.
  std::vector<IgnoreList> outer;
  if (!exclude.empty()) outer.push_back(ReadIgnoreList(exclude, ""));
  if (!excludes_file.empty()) outer.push_back(ReadIgnoreList(excludes_file, ""));
  const std::string prefix = root == top ? "" : shown(root) + "/";
  RuleWalk walk(root, prefix, fold, std::move(outer), *index);
  if (auto err = walk.Visit("")) return err;
  if (depth >= kMaxSubmoduleDepth) return {};
  for (const auto& path : index->Gitlinks()) {
    const std::string sub_root = base::files::Join(root, path);
    struct stat st {};
    if (::lstat(base::files::Join(sub_root, ".git").c_str(), &st) != 0) continue;  // not checked out
    // Opening the submodule reads its own configuration: through the door,
    // which checks that first, as for the outer repository.
    auto [sub, serr] = Door::Open(sub_root, false);
    if (base::Is(serr, ErrConfigRefused)) return serr;
    if (serr || git_repository_workdir(sub.handle()) == nullptr) continue;
    if (auto err = CheckRules(sub.handle(), sub_root, top, depth + 1)) return err;
  }
  return {};
}

}  // namespace

base::Error gitUtil::CheckRuleFiles(const Worktree& wt) {
  if (auto err = CheckRules(wt.repo.handle(), wt.root, wt.root, 0)) {
    logger->Error("Refused the repository's ignore and attribute files", "error", err);
    return err;
  }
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
  const size_t n = git_index_entrycount(index.p);
  for (size_t i = 0; i < n && !out.HasPath; ++i) {
    std::string_view e = git_index_get_byindex(index.p, i)->path;
    out.HasPath = base::files::Within(e, path);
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
  std::string p = IndexPath(path);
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
  std::string p = IndexPath(path);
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
  // What git would store of the file: only git runs the filters the
  // attributes name.
  base::RunResult r = GitIn(wt, {"--literal-pathspecs", "hash-object", "--", p}, GitAccess::kReads);
  if (r.err) return fail(r.err);
  git_oid disk;
  if ((rc = git_oid_fromstr(&disk, std::string(base::TrimSpace(r.stdout_text)).c_str())) != 0) {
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
  // Without an author given, both are git's own: the identity `git var`
  // gives, from the environment (GIT_AUTHOR_NAME, GIT_COMMITTER_DATE ...)
  // and every configuration git reads (GIT_CONFIG_COUNT as well); an
  // author given alone is the committer too.
  std::optional<Signature> author = opts.Author;
  std::optional<Signature> committer = opts.Committer;
  for (auto [who, role] :
       {std::pair{&author, IdentityRole::kAuthor}, std::pair{&committer, IdentityRole::kCommitter}}) {
    if (*who) continue;
    if (role == IdentityRole::kCommitter && opts.Author) {
      *who = author;
      continue;
    }
    auto [sig, err] = Identity(wt, role);
    if (err) return fail(err);
    *who = sig;
  }
  OwnedSig author_sig;
  OwnedSig committer_sig;
  for (auto [sig, out] : {std::pair{&*author, &author_sig}, std::pair{&*committer, &committer_sig}}) {
    rc = git_signature_new(&out->p, sig->Name.c_str(), sig->Email.c_str(), static_cast<git_time_t>(sig->When.Unix()),
                           sig->When.Offset() / 60);
    if (rc != 0) return fail(LibError(rc));
  }
  const git_commit* parents[1] = {reinterpret_cast<const git_commit*>(parent.p)};
  git_oid commit_id;
  rc = git_commit_create(&commit_id, repo, "HEAD", author_sig.p, committer_sig.p, nullptr, message.c_str(), tree.p,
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
  InitGitLibrary();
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
  InitGitLibrary();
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
