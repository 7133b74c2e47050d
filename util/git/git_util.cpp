#include "util/git/git_util.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/sync/stopping.h"
#include "util/git/door.h"
#include "util/git/first_reads.h"
#include "util/git/ignore_rules.h"
#include "util/git/index_view.h"

namespace git {

namespace {

// An interrupted run changes no repository: the thread waits here for the
// program's end. A change under way is git's own run, which the stop lets
// finish (the door runs every change so).
void BeforeChange() { base::stopping::ParkIfPending(); }

// `path` as git names it in the index and in trees: without the slashes
// that may end a folder.
std::string IndexPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

constexpr std::string_view kHeadsPrefix = "refs/heads/";

// Runs git in `dir` through the door, standard error captured apart from
// the answer; a failure in git's own words.
base::RunResult GitIn(const std::string& dir, std::vector<std::string> args, GitAccess access,
                      std::optional<std::string> input = std::nullopt, std::vector<std::string> env = {}) {
  GitCommand cmd(std::move(args));
  cmd.dir = dir;
  cmd.stdin_text = std::move(input);
  if (!env.empty()) cmd.env = base::EnvWith(base::Environ(), env);
  cmd.stderr_to = base::Output::Capture();
  cmd.stderr_to.max_capture = 64 * 1024;
  base::RunResult r = Door::Run(cmd, access);
  if (r.err && r.started) {
    std::string words = GitsWords(r.stderr_text);
    r.err = base::Error::Wrap(words.empty() ? base::Sprintf("%s: %v", cmd.String(), r.err) : words, r.err);
  }
  return r;
}

base::RunResult GitIn(const Worktree& wt, std::vector<std::string> args, GitAccess access,
                      std::optional<std::string> input = std::nullopt, std::vector<std::string> env = {}) {
  return GitIn(wt.root, std::move(args), access, std::move(input), std::move(env));
}

// The parts of git's answer that `-z` ends with a NUL, views into it.
std::vector<std::string_view> NulFields(std::string_view text ZN_LIFETIMEBOUND) {
  std::vector<std::string_view> out;
  for (auto f : base::Split(text, '\0')) out.push_back(f);
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Whether git answered "no" rather than failing: exit status 1 with
// nothing said (git diff --quiet, git rev-parse --verify -q).
bool SaidNo(const base::RunResult& r) { return r.started && r.exit_code == 1 && r.stderr_text.empty(); }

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
  auto fail = [&](base::Error err) -> base::Result<Repository> {
    logger->Error("Failed to open repository", "path", path, "error", err);
    return err;
  };
  // Git's own answer of where the repository is, asked once a run.
  auto [place, err] = Door::Where(path);
  if (err) return fail(err);
  const std::string here = RealPath(path.empty() ? "." : path);
  const std::string& top = place.dirs.work_root;
  if (!place.in_repository || (!opts.DetectDotGit && here != (top.empty() ? place.dirs.git_dir : top))) {
    return fail(base::Error::New("repository does not exist"));
  }
  return Repository(place.dirs);
}

base::Result<Repository> gitUtil::OpenRepository(const std::string& path) {
  return PlainOpenWithOptions(path, PlainOpenOptions{.DetectDotGit = true});
}

base::Result<Worktree> gitUtil::GetWorktree(const Repository& repo) {
  if (!repo || repo.dirs().work_root.empty()) {
    base::Error err = base::Error::New("worktree not available in a bare repository");
    logger->Error("Failed to get repository worktree", "error", err);
    return err;
  }
  std::string root = repo.dirs().work_root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return Worktree{repo, root};
}

namespace {

// The folder a run on the repository goes from: its work tree, or its git
// folder when it has none.
std::string RunFolder(const Repository& repo) {
  return repo.dirs().work_root.empty() ? repo.dirs().git_dir : repo.dirs().work_root;
}

}  // namespace

base::Result<std::vector<std::string>> gitUtil::Branches(const Repository& repo) {
  base::RunResult r = GitIn(RunFolder(repo), {"for-each-ref", "--format=%(refname)", "refs/heads/"}, GitAccess::kReads);
  if (r.err) {
    logger->Error("Failed to get repository branches", "error", r.err);
    return r.err;
  }
  std::vector<std::string> names;
  for (auto line : base::Split(r.stdout_text, '\n')) {
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

base::Error gitUtil::Checkout(const Worktree& wt, const CheckoutOptions& opts) {
  BeforeChange();
  auto fail = [&](base::Error err) {
    logger->Error("Failed to checkout worktree", "options", opts.String(), "error", err);
    return err;
  };
  if (opts.Branch.rfind(kHeadsPrefix, 0) != 0) {
    return fail(base::Error::New(base::Sprintf("not a branch reference: %q", opts.Branch)));
  }
  const std::string short_name = opts.Branch.substr(kHeadsPrefix.size());
  // Git's own switch: a branch made at HEAD moves only the references (the
  // index is not even written again), an existing one carries local
  // changes over or is refused in git's words, and HEAD's log says where
  // it moved.
  std::vector<std::string> args = {"checkout", "--quiet", "--no-guess"};
  if (opts.Force) args.emplace_back("--force");
  if (opts.Create) args.emplace_back("-b");
  args.push_back(short_name);
  args.emplace_back("--");
  base::RunResult r = GitIn(wt, std::move(args), GitAccess::kWrites);
  if (r.err) return fail(r.err);
  return {};
}

base::Result<Status> gitUtil::GetStatus(const Worktree& wt) {
  // Without the index refresh that git's status writes when it can: the
  // look only reads, and so may be cut short by a stop.
  base::RunResult r =
      GitIn(wt, {"--no-optional-locks", "status", "--porcelain=v1", "-z", "--untracked-files=all"}, GitAccess::kReads);
  if (r.err) {
    logger->Error("Failed to get worktree status", "error", r.err);
    return r.err;
  }
  Status out;
  const std::vector<std::string_view> fields = NulFields(r.stdout_text);
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string_view f = fields[i];
    if (f.size() < 4 || f[2] != ' ') {
      base::Error err = base::Error::New(base::Sprintf("git's status gave a line it does not give: %q", f));
      logger->Error("Failed to get worktree status", "error", err);
      return err;
    }
    const char x = f[0], y = f[1];
    // A rename or a copy names where it came from next.
    if (x == 'R' || x == 'C' || y == 'R' || y == 'C') ++i;
    if (x == '!') continue;
    out[std::string(f.substr(3))] = FileStatus{x, y};
  }
  return out;
}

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

namespace {

// The index's entries of `path` (literal) and of all below it, one line of
// `git ls-files --stage` each (every stage of a conflict).
base::Result<std::vector<std::string>> IndexEntries(const Worktree& wt, const std::string& path) {
  base::RunResult r =
      GitIn(wt, {"--literal-pathspecs", "ls-files", "--stage", "-z", "--", IndexPath(path)}, GitAccess::kReads);
  if (r.err) return r.err;
  std::vector<std::string> out;
  for (auto f : NulFields(r.stdout_text)) out.emplace_back(f);
  return out;
}

}  // namespace

base::Error gitUtil::Add(const Worktree& wt, const std::string& path) {
  BeforeChange();
  auto fail = [&](base::Error err) {
    logger->Error("Failed to add to worktree", "glob", path, "error", err);
    return err;
  };
  const std::string p = IndexPath(path);
  const std::string full = wt.root + "/" + p;
  struct stat st {};
  const bool exists = ::lstat(full.c_str(), &st) == 0;
  if (!exists) {
    // Perhaps a folder of tracked files that were all deleted: git stages
    // their removal; a path that names nothing at all is an error.
    auto [entries, err] = IndexEntries(wt, p);
    if (err) return fail(err);
    if (entries.empty()) return fail(base::Error::New(base::Sprintf("entry not found: %s", path)));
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
    // The listing answers for the folder's own files: what is absent or a
    // regular file needs no look of its own. Git opens them without
    // listing, so a folder that cannot be listed has each looked at.
    auto [entries, lerr] = base::files::ListDir(dir);
    auto entry = [&](std::string_view name) -> const base::files::DirEntry* {
      auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                 [](const base::files::DirEntry& e, std::string_view n) { return e.name < n; });
      return it != entries.end() && it->name == name ? &*it : nullptr;
    };
    // A repository of its own has its own rules; a folder whose ".git" is
    // none is entered as any other.
    if (!rel.empty() && (lerr || entry(".git") != nullptr) && HoldsRepository(dir)) return {};
    bool own_ignore = false;
    for (const char* name : {".gitignore", ".gitattributes"}) {
      const base::files::DirEntry* e = lerr ? nullptr : entry(name);
      if (!lerr && e == nullptr) continue;
      if (e != nullptr && e->is_regular) {
        own_ignore = own_ignore || std::string_view(name) == ".gitignore";
        continue;
      }
      const std::string path = dir + "/" + name;
      if (auto err = RefuseEndless(path, shown_ + rel + name, LinkReading::kDevicesEmpty)) return err;
      // Git reads a folder's ignore file only when it is the file itself,
      // not a link.
      struct stat st {};
      if (lerr && std::string_view(name) == ".gitignore" && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        own_ignore = true;
      }
    }
    std::unique_ptr<IgnoreList> own;
    if (own_ignore) {
      own = std::make_unique<IgnoreList>(ReadIgnoreList(dir + "/.gitignore", rel));
      chain_.insert(chain_.begin(), own.get());
    }
    base::Error err = VisitBelow(entries, rel, excluded);
    if (own) chain_.erase(chain_.begin());
    return err;
  }

 private:
  base::Error VisitBelow(const std::vector<base::files::DirEntry>& entries, const std::string& rel, bool excluded) {
    // A folder that cannot be listed is git's own business.
    std::vector<std::pair<std::string, bool>> below;
    for (const auto& e : entries) {
      if (!e.is_dir || e.name == ".git") continue;
      const bool out = excluded || IsIgnored(chain_, rel + e.name, true, fold_);
      if (out && !Tracked(rel + e.name + "/")) continue;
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

// The rule files git reads for the work tree `root` of the repository
// `dirs`; `top` is the outermost work tree's root, from which files are
// named.
base::Error CheckRules(const RepositoryDirs& dirs, const std::string& root, const std::string& top, int depth) {
  auto shown = [&](const std::string& path) {
    return path != top && base::files::Within(path, top) ? base::files::Rel(top, path).value : path;
  };
  // The repository's own files and those its configuration names.
  const std::string exclude = base::files::Join(dirs.common_dir, "info", "exclude");
  std::vector<std::string> files = {exclude, base::files::Join(dirs.common_dir, "info", "attributes")};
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
  if (std::getenv("GIT_ATTR_NOSYSTEM") == nullptr) files.push_back(SystemGitFile("gitattributes"));
  // The index tells which ignored folders git still enters: it is looked
  // at before it is read.
  const std::string index_file = IndexFile(dirs, depth == 0);
  files.push_back(index_file);
  for (const auto& f : files) {
    if (auto err = RefuseEndless(f, shown(f))) return err;
  }
  // Read once a run: the configuration check has read it for the
  // submodules already.
  auto [index, ierr] = ReadIndexView(index_file, dirs.git_dir);
  if (ierr) return ierr;  // git refuses to walk the work tree over it
  const bool fold = settings.Bool("core.ignoreCase", false);
  // The repository's exclusions come before the user's.
  std::vector<IgnoreList> outer;
  outer.push_back(ReadIgnoreList(exclude, ""));
  if (!excludes_file.empty()) outer.push_back(ReadIgnoreList(excludes_file, ""));
  const std::string prefix = root == top ? "" : shown(root) + "/";
  RuleWalk walk(root, prefix, fold, std::move(outer), *index);
  if (auto err = walk.Visit("")) return err;
  if (depth >= kMaxSubmoduleDepth) return {};
  for (const auto& path : index->Gitlinks()) {
    const std::string sub_root = base::files::Join(root, path);
    struct stat st {};
    if (::lstat(base::files::Join(sub_root, ".git").c_str(), &st) != 0) continue;  // not checked out
    // Git's answer for the submodule reads its own configuration: through
    // the door, which checks that first, as for the outer repository.
    auto [sub, serr] = Door::Where(sub_root);
    if (serr) return serr;
    if (!sub.in_repository || sub.dirs.work_root.empty() || sub.dirs.work_root != RealPath(sub_root)) continue;
    if (auto err = CheckRules(sub.dirs, sub.dirs.work_root, top, depth + 1)) return err;
  }
  return {};
}

}  // namespace

base::Error gitUtil::CheckRuleFiles(const Worktree& wt) {
  if (auto err = CheckRules(wt.repo.dirs(), wt.root, wt.root, 0)) {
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
  IndexState out;
  auto [entries, err] = IndexEntries(wt, path);
  if (err) return fail(err);
  out.HasPath = !entries.empty();
  // What a commit made now would change: git's comparison of the index with
  // HEAD's tree (with none yet, with the empty tree), submodules included.
  base::RunResult r =
      GitIn(wt, {"diff", "--cached", "--quiet", "--no-ext-diff", "--ignore-submodules=none"}, GitAccess::kReads);
  if (r.err && !SaidNo(r)) return fail(r.err);
  out.ChangesHead = SaidNo(r);
  return out;
}

base::Result<size_t> gitUtil::RemoveFromIndex(const Worktree& wt, const std::string& path) {
  BeforeChange();
  auto fail = [&](base::Error err) -> base::Result<size_t> {
    logger->Error("Failed to remove from the index", "path", path, "error", err);
    return err;
  };
  auto [entries, err] = IndexEntries(wt, path);
  if (err) return fail(err);
  if (entries.empty()) return size_t{0};
  // Every stage of each entry goes, so that no half of a conflict stays
  // behind; the files themselves are not touched.
  std::set<std::string> names;
  for (const auto& e : entries) {
    const size_t tab = e.find('\t');
    if (tab != std::string::npos) names.insert(e.substr(tab + 1));
  }
  std::string input;
  for (const auto& n : names) input += n + '\0';
  base::RunResult r = GitIn(wt, {"update-index", "--force-remove", "-z", "--stdin"}, GitAccess::kWrites, input);
  if (r.err) return fail(r.err);
  return entries.size();
}

base::Result<bool> gitUtil::FileMatchesHead(const Worktree& wt, const std::string& path) {
  auto fail = [&](base::Error err) -> base::Result<bool> {
    logger->Error("Failed to compare with the head commit", "path", path, "error", err);
    return {false, err};
  };
  const std::string p = IndexPath(path);
  // No commit yet: nothing is committed.
  base::RunResult head = GitIn(wt, {"rev-parse", "--quiet", "--verify", "HEAD^{commit}"}, GitAccess::kReads);
  if (SaidNo(head)) {
    // A branch yet to be born, or a HEAD git cannot read: git says which.
    base::RunResult born = GitIn(wt, {"rev-parse", "--verify", "--end-of-options", "HEAD"}, GitAccess::kReads);
    if (born.err && born.stderr_text.find("unknown revision") == std::string::npos &&
        born.stderr_text.find("Needed a single revision") == std::string::npos) {
      return fail(born.err);
    }
    if (!born.err) {
      base::RunResult peel = GitIn(wt, {"cat-file", "-e", "HEAD^{commit}"}, GitAccess::kReads);
      if (peel.err) return fail(peel.err);
    }
    return false;
  }
  if (head.err) return fail(head.err);
  base::RunResult tree =
      GitIn(wt, {"--literal-pathspecs", "ls-tree", "-z", "--full-tree", "HEAD", "--", p}, GitAccess::kReads);
  if (tree.err) return fail(tree.err);
  // "<mode> <type> <object>\t<path>"
  std::string object;
  for (auto f : NulFields(tree.stdout_text)) {
    const size_t tab = f.find('\t');
    if (tab == std::string_view::npos || f.substr(tab + 1) != p) continue;
    const auto parts = base::Split(f.substr(0, tab), ' ');
    if (parts.size() == 3 && parts[1] == "blob" && (parts[0] == "100644" || parts[0] == "100755")) {
      object = std::string(parts[2]);
    }
  }
  if (object.empty()) return false;
  // A link on the disk would be staged as the link, not as what it points at.
  const std::string full = wt.root + "/" + p;
  struct stat st = {};
  if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // What git would store of the file: only git runs the filters the
  // attributes name.
  base::RunResult r = GitIn(wt, {"--literal-pathspecs", "hash-object", "--", p}, GitAccess::kReads);
  if (r.err) return fail(r.err);
  return std::string(base::TrimSpace(r.stdout_text)) == object;
}

namespace {

// An identity as git takes it from its environment: "Name", "email" and the
// date in git's own form ("<seconds> <+hhmm>").
std::vector<std::string> IdentityEnv(const char* who, const Signature& sig) {
  const int minutes = sig.When.Offset() / 60;
  const int off = minutes < 0 ? -minutes : minutes;
  const std::string date = base::Sprintf("@%d %c%02d%02d", static_cast<long long>(sig.When.Unix()),
                                         minutes < 0 ? '-' : '+', off / 60, off % 60);
  return {base::Sprintf("GIT_%s_NAME=%s", who, sig.Name), base::Sprintf("GIT_%s_EMAIL=%s", who, sig.Email),
          base::Sprintf("GIT_%s_DATE=%s", who, date)};
}

}  // namespace

base::Result<std::string> gitUtil::Commit(const Worktree& wt, const std::string& message, const CommitOptions& opts) {
  BeforeChange();
  auto fail = [&](base::Error err) -> base::Result<std::string> {
    logger->Error("Failed to commit worktree", "message", message, "options", opts.String(), "error", err);
    return err;
  };
  // Without an identity given, both are git's own; an author given alone is
  // the committer too.
  std::vector<std::string> env;
  if (opts.Author) {
    for (auto& e : IdentityEnv("AUTHOR", *opts.Author)) env.push_back(std::move(e));
  }
  if (const std::optional<Signature>& committer = opts.Committer ? opts.Committer : opts.Author) {
    for (auto& e : IdentityEnv("COMMITTER", *committer)) env.push_back(std::move(e));
  }
  // The message comes on standard input, whole: git's hooks run and its
  // signing applies as for any commit of the user's, and a refusal is
  // git's (or the hook's) words.
  base::RunResult r =
      GitIn(wt, {"commit", "--quiet", "--no-edit", "--cleanup=verbatim", "--file=-"}, GitAccess::kWrites, message, env);
  if (r.err) {
    // A hook's own lines come before git's: both are what the user reads.
    std::string said(base::TrimSpace(r.stderr_text));
    if (!said.empty() && r.started) {
      std::string lines;
      for (auto line : base::Split(said, '\n')) {
        const std::string l(base::TrimSpace(line));
        if (!l.empty() && !l.starts_with("hint:")) lines += (lines.empty() ? "" : " ") + l;
      }
      r.err = base::Error::Wrap(lines, r.err);
    }
    return fail(r.err);
  }
  base::RunResult head = GitIn(wt, {"rev-parse", "--verify", "HEAD^{commit}"}, GitAccess::kReads);
  if (head.err) return fail(head.err);
  return std::string(base::TrimSpace(head.stdout_text));
}

base::Result<Config> gitUtil::ConfigScoped(const Repository& repo, ConfigScope scope) {
  auto fail = [&](base::Error err) -> base::Result<Config> {
    logger->Error("Failed to get scoped config", "scope", ScopeName(scope), "error", err);
    return err;
  };
  base::RunResult r =
      GitIn(RunFolder(repo), {"config", "--includes", "--show-scope", "-z", "--get-regexp", "^user\\.(name|email)$"},
            GitAccess::kReads);
  if (r.err && !SaidNo(r)) return fail(r.err);
  // The narrowest scope first; each wider one only fills what is still
  // empty. Within a scope the last value stands, as in git.
  std::vector<std::string> scopes = {"command", "worktree", "local"};
  if (scope != ConfigScope::kLocal) scopes.emplace_back("global");
  if (scope == ConfigScope::kSystem) scopes.emplace_back("system");
  std::map<std::string, std::map<std::string, std::string>> by_scope;  // scope: key: value
  const std::vector<std::string_view> fields = NulFields(r.stdout_text);
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    const std::string_view entry = fields[i + 1];
    const size_t nl = entry.find('\n');
    const std::string key = base::ToLowerASCII(entry.substr(0, nl));
    by_scope[std::string(fields[i])][key] = nl == std::string_view::npos ? "" : std::string(entry.substr(nl + 1));
  }
  Config out;
  for (const auto& s : scopes) {
    const auto it = by_scope.find(s);
    if (it == by_scope.end()) continue;
    for (auto [key, field] : {std::pair{"user.name", &out.UserName}, std::pair{"user.email", &out.UserEmail}}) {
      if (field->empty() && it->second.count(key) != 0) *field = it->second.at(key);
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
  if (auto err = ValidateRemoteName(opts.RemoteName)) return err;
  std::vector<std::string> args = {"push", "--quiet", "--", opts.RemoteName};
  for (const auto& s : opts.RefSpecs) args.push_back(s);
  GitCommand cmd(std::move(args));
  cmd.dir = RunFolder(repo);
  cmd.may_ask = true;
  cmd.stderr_to = base::Output::Capture();
  cmd.stderr_to.max_capture = 64 * 1024;
  // The push records what it pushed in the repository's references.
  base::RunResult r = Door::Run(cmd, GitAccess::kWrites);
  if (r.err) {
    const std::string words = r.started ? GitsWords(r.stderr_text) : "";
    base::Error err = words.empty() ? r.err : base::Error::Wrap(words, r.err);
    logger->Error("Failed to push to repository", "options", opts.String(), "error", err);
    return err;
  }
  return {};
}

namespace {

// Whether git takes `ref` for a well-formed reference name.
bool GitTakesRef(const std::string& ref) {
  // Git's rule of a reference's name does not change within a run: each
  // name is asked once (a step checks the same branch and remote again).
  static auto* asked = new std::pair<std::mutex, std::map<std::string, bool>>;  // kept until the process ends
  {
    std::lock_guard<std::mutex> lock(asked->first);
    if (auto it = asked->second.find(ref); it != asked->second.end()) return it->second;
  }
  base::RunResult r = GitIn("", {"check-ref-format", ref}, GitAccess::kReads);
  // Git that could not be run at all has not answered: asked again.
  if (r.err && !r.started) return false;
  std::lock_guard<std::mutex> lock(asked->first);
  asked->second.emplace(ref, !r.err);
  return !r.err;
}

}  // namespace

base::Error ValidateBranchName(std::string_view branch) {
  if (branch.empty()) return base::Error::New("invalid branch name '': a branch name cannot be empty");
  if (branch.front() == '-') {
    return base::Error::New(base::Sprintf("invalid branch name '%s': a branch name cannot begin with '-'", branch));
  }
  if (branch == "HEAD" || !GitTakesRef(std::string(kHeadsPrefix) + std::string(branch))) {
    return base::Error::New(
        base::Sprintf("invalid branch name '%s': it is not a valid git reference name", branch));
  }
  return {};
}

base::Error ValidateRemoteName(std::string_view remote) {
  if (remote.empty()) return base::Error::New("invalid remote name '': a remote name cannot be empty");
  if (remote.front() == '-') {
    return base::Error::New(base::Sprintf("invalid remote name '%s': a remote name cannot begin with '-'", remote));
  }
  // Git takes a remote's name where its branches' names can hold it.
  if (remote == "." || remote == ".." || !GitTakesRef("refs/remotes/" + std::string(remote) + "/test")) {
    return base::Error::New(base::Sprintf("invalid remote name '%s': it is not a valid git remote name", remote));
  }
  return {};
}

}  // namespace git
