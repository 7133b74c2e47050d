#include "util/git/door.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "libs/base/core/format.h"
#include "libs/base/core/redact.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/groups.h"
#include "libs/base/sync/context.h"
#include "libs/base/sync/timer.h"
#include "util/git/askpass.h"
#include "util/git/config_files.h"

namespace git {

namespace files = base::files;

const base::Error ErrConfigRefused = base::Error::New("git's configuration is refused");

namespace {

// Git's pass once the program has reserved git (Door::ReserveGit).
base::ProgramPass& GitPass() {
  static base::ProgramPass pass;
  return pass;
}

// The door's own child running git with `args`, standard output captured.
base::Command Git(std::vector<std::string> args) {
  base::Command cmd;
  cmd.path = "git";
  cmd.pass = GitPass();
  cmd.args = std::move(args);
  cmd.stdout_to = base::Output::Capture();
  return cmd;
}

// What a refusal is about.
enum class Refused { kFiles, kConfiguration, kRepository };

// A refusal: its own text, the cause kept, and matched by ErrConfigRefused;
// with git's remedy when git gave one.
class Refusal : public base::ErrorNode {
 public:
  Refusal(std::string message, base::Error cause, Refused what, std::string remedy)
      : message_(std::move(message)), cause_(std::move(cause)), what_(what), remedy_(std::move(remedy)) {}
  std::string Message() const override { return message_; }
  base::Error Cause() const override { return cause_; }
  bool Matches(const base::ErrorNode& target) const override {
    return this == &target || &target == ErrConfigRefused.node();
  }
  Refused what() const { return what_; }
  const std::string& remedy() const { return remedy_; }

 private:
  std::string message_;
  base::Error cause_;
  Refused what_;
  std::string remedy_;
};

base::Error Refuse(std::string message, base::Error cause, Refused what = Refused::kFiles, std::string remedy = "") {
  return base::Error(std::make_shared<Refusal>(std::move(message), std::move(cause), what, std::move(remedy)));
}

struct SlowNotice {
  std::mutex mu;
  std::function<void(std::string_view)> say;
  std::chrono::nanoseconds after = kSlowGitNotice;
};
SlowNotice& Notice() {
  static SlowNotice* notice = new SlowNotice;  // used by timer callbacks until the process ends
  return *notice;
}

std::string Duration(std::chrono::nanoseconds d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms % 1000 == 0) return base::Sprintf("%d seconds", static_cast<int>(ms / 1000));
  return base::Sprintf("%d milliseconds", static_cast<int>(ms));
}

std::string Key(const std::string& dir) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : dir;
}

// The runs refused for a file that never ends, by their folder's key: the
// check's answer for the folder from then on.
struct RefusedRuns {
  std::mutex mu;
  std::map<std::string, base::Error> by_dir;
};
RefusedRuns& RefusedRunsKept() {
  static auto* refused = new RefusedRuns;  // kept until the process ends
  return *refused;
}
base::Error RefusedRun(const std::string& dir) {
  std::lock_guard<std::mutex> lock(RefusedRunsKept().mu);
  auto it = RefusedRunsKept().by_dir.find(Key(dir.empty() ? "." : dir));
  return it == RefusedRunsKept().by_dir.end() ? base::Error() : it->second;
}

// How often a slow run is looked at again after its line.
constexpr std::chrono::seconds kLookAgain{1};

// A file of git's as a refusal names it: from the folder of the run when
// it lies there (the work tree's top, as the check names the repository's
// files), else in full.
std::string ShownFrom(const std::string& dir, const std::string& path) {
  auto [from, err] = base::files::Abs(dir.empty() ? "." : dir);
  if (err) return path;
  auto [full, ferr] = base::files::Abs(path);
  if (ferr) return path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(from.c_str(), nullptr), &std::free);
  for (const std::string& top : {from, real ? std::string(real.get()) : from}) {
    if (full != top && base::files::Within(full, top)) return base::files::Rel(top, full).value;
  }
  return full;
}

// The file that never ends a run's group waits to open, refused as the
// check refuses one; no error when none of the group waits on one (or the
// system does not show).
base::Error WaitsOnEndless(int group, const std::string& dir) {
  for (int pid : base::GroupMembers(group)) {
    const std::string path = base::BlockedOpening(pid);
    if (path.empty()) continue;
    if (base::Error err = RefuseEndless(path, ShownFrom(dir, path))) return Refuse(err.Message(), err);
  }
  return {};
}

// One git run watched: after the notice's delay, and from then on now and
// again, its group is looked at. One found waiting on a file that never
// ends is ended and refused; else, once, the line about the slow run is
// given.
class Watch : public std::enable_shared_from_this<Watch> {
 public:
  Watch(std::string line, std::string dir, base::CancelFunc cancel)
      : line_(std::move(line)), dir_(std::move(dir)), cancel_(std::move(cancel)) {}

  void Started(int pid) {
    std::lock_guard<std::mutex> lock(mu_);
    group_ = pid;
  }
  void Arm(std::chrono::nanoseconds after) {
    std::lock_guard<std::mutex> lock(mu_);
    if (done_) return;
    timer_ = base::AfterFunc(after, [self = shared_from_this()] { self->Look(); });
  }
  // The run has ended: nothing more is looked at; the refusal, if any.
  base::Error Done() {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
    (void)timer_.Stop();  // false when it ran already: nothing to undo
    return refusal_;
  }

 private:
  void Look() {
    int group = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (done_) return;
      group = group_;
    }
    if (base::Error err = group > 0 ? WaitsOnEndless(group, dir_) : base::Error()) {
      std::lock_guard<std::mutex> lock(mu_);
      if (done_) return;
      refusal_ = err;
      done_ = true;
      cancel_();
      return;
    }
    bool say = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (done_) return;
      // Not into the line of a question being asked: told once it is over.
      say = !told_ && !QuestionOpen();
      told_ = told_ || say;
    }
    if (say) Say(line_);
    Arm(kLookAgain);
  }

  static void Say(const std::string& line) {
    std::function<void(std::string_view)> say;
    {
      std::lock_guard<std::mutex> lock(Notice().mu);
      say = Notice().say;
    }
    if (say) {
      say(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }

  std::mutex mu_;
  const std::string line_;
  const std::string dir_;
  const base::CancelFunc cancel_;
  int group_ = 0;
  bool done_ = false, told_ = false;
  base::Timer timer_;
  base::Error refusal_;
};

// The line about a slow run: what git may be waiting on, and what Ctrl+C
// does to it. A run that writes is let finish by the stop, up to its limit.
std::string SlowLine(const base::Command& cmd, GitAccess access, std::chrono::nanoseconds after) {
  // The command line names the step; an address in it loses its user
  // information.
  const std::string shown = base::RedactURLsInText(cmd.String());
  if (access == GitAccess::kWrites) {
    return base::Sprintf(
        "Git has not finished '%s' after %s: it may be waiting on the remote, on a hook, on a command its "
        "configuration names or on a file that never ends. Press Ctrl+C to stop the run: git is let finish first, "
        "for up to %s, and then ended.",
        shown, Duration(after), Duration(base::kChildStopGrace));
  }
  return base::Sprintf(
      "Git has not finished '%s' after %s: it may be waiting on a hook, on a command its configuration names or "
      "on a file that never ends. Press Ctrl+C to stop the run.",
      shown, Duration(after));
}

base::RunResult RunAndWatch(const base::Command& cmd, GitAccess access);

// The hooks a git run starts that git cannot run and would wait on for
// ever: a push whose pre-push hook is not a regular file (a FIFO, a
// folder) waits for the remote's side, which waits for the refs the hook
// never read. Git says where it looks for the hook (core.hooksPath or the
// repository's own hooks), from the run's folder. No error for a run that
// starts no such hook, or where git cannot say.
base::Error RefuseHooks(const base::Command& cmd) {
  std::string verb;
  for (const auto& a : cmd.args) {
    if (!a.starts_with('-')) {
      verb = a;
      break;
    }
  }
  if (verb != "push") return {};
  // Where git looks for the hook, asked once a run for each folder.
  static auto* asked = new std::pair<std::mutex, std::map<std::string, std::string>>;  // kept until the process ends
  std::string hook;
  {
    std::lock_guard<std::mutex> lock(asked->first);
    if (auto it = asked->second.find(Key(cmd.dir.empty() ? "." : cmd.dir)); it != asked->second.end()) {
      hook = it->second;
    }
  }
  if (hook.empty()) {
    base::Command ask = Git({"rev-parse", "--git-path", "hooks/pre-push"});
    ask.dir = cmd.dir;
    ask.env = cmd.env;
    ask.stdout_to.max_capture = 64 * 1024;
    base::RunResult r = RunAndWatch(ask, GitAccess::kReads);
    if (base::Is(r.err, ErrConfigRefused)) return r.err;
    hook = std::string(base::TrimSpace(r.stdout_text));
    if (r.err || hook.empty() || hook.find('\n') != std::string::npos) return {};
    std::lock_guard<std::mutex> lock(asked->first);
    asked->second.emplace(Key(cmd.dir.empty() ? "." : cmd.dir), hook);
  }
  const std::string path = base::files::IsAbs(hook) ? hook : base::files::Join(cmd.dir.empty() ? "." : cmd.dir, hook);
  struct stat st {};
  // Git runs the hook it may execute; one it may not it passes over.
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return {};
  base::Error err = base::Error::Wrap(ShownFrom(cmd.dir, path) + " is not a regular file", base::files::ErrNotRegular);
  return Refuse(err.Message(), err);
}

// Runs git: a run that goes on is looked at (Watch) and told of.
base::RunResult RunAndWatch(const base::Command& cmd, GitAccess access) {
  if (base::Error err = RefuseHooks(cmd)) {
    base::RunResult refused;
    refused.err = err;
    return refused;
  }
  std::chrono::nanoseconds after;
  {
    std::lock_guard<std::mutex> lock(Notice().mu);
    after = Notice().after;
  }
  auto [ctx, cancel] = base::WithCancel(base::Background());
  auto watch = std::make_shared<Watch>(SlowLine(cmd, access, after), cmd.dir, cancel);
  base::Command run = cmd;
  // Git, waiting to open a file, ends on this one and removes its locks.
  run.cancel_signal = SIGTERM;
  run.signal_group = true;
  run.on_start = [watch, theirs = cmd.on_start](int pid) {
    watch->Started(pid);
    if (theirs) theirs(pid);
  };
  watch->Arm(after);
  base::RunResult r = base::RunCommand(ctx, run);
  if (base::Error refusal = watch->Done()) {
    r.err = refusal;
    r.context_err = {};
    std::lock_guard<std::mutex> lock(RefusedRunsKept().mu);
    RefusedRunsKept().by_dir.emplace(Key(cmd.dir.empty() ? "." : cmd.dir), refusal);
  }
  cancel();
  return r;
}

}  // namespace

std::string GitsWords(std::string_view text) {
  std::vector<std::string> messages;
  for (auto raw : base::Split(text, '\n')) {
    std::string line(base::TrimSpace(raw));
    // Advice on git's own options, which the program's user does not type.
    if (line.empty() || line.starts_with("hint:")) continue;
    bool starts = false;
    for (std::string_view mark : {"fatal: ", "error: ", "warning: "}) {
      if (line.starts_with(mark)) {
        line = line.substr(mark.size());
        starts = true;
        break;
      }
    }
    if (starts || messages.empty()) {
      bool seen = false;
      for (const auto& m : messages) seen = seen || m == line;
      if (!seen) messages.push_back(line);
      continue;
    }
    // A line of its own that begins a sentence ends the one before it,
    // which git leaves without a stop ("... from <file>" "This might be
    // ..."); an indented line (a file name) only continues it.
    std::string& last = messages.back();
    const bool indented = !raw.empty() && (raw.front() == ' ' || raw.front() == '\t');
    const bool sentence = !indented && std::isupper(static_cast<unsigned char>(line.front())) != 0;
    if (sentence && !last.empty() && std::string_view(".:!?").find(last.back()) == std::string_view::npos) {
      last += ".";
    }
    last += " " + line;
  }
  std::string out;
  for (const auto& m : messages) out += (out.empty() ? "" : "; ") + m;
  return out;
}

namespace {

// Git's statement on standard error, and the lines git gives after it as
// its remedy (such as the command that marks a repository as safe).
struct Statement {
  std::string words;
  std::string remedy;
};
Statement GitsStatement(std::string_view text) {
  Statement out;
  for (auto raw : base::Split(text, '\n')) {
    std::string line(base::TrimSpace(raw));
    if (line.empty()) continue;
    bool stating = out.words.empty();
    for (std::string_view mark : {"fatal: ", "error: ", "warning: ", "hint: "}) {
      if (line.starts_with(mark)) {
        stating = mark != "hint: ";
        line = line.substr(mark.size());
        break;
      }
    }
    std::string& to = stating ? out.words : out.remedy;
    to += (to.empty() ? "" : stating ? "; " : " ") + line;
  }
  return out;
}

// Git's words that say the folder lies in no repository at all (or none
// git may look for from there): the one failure that is no refusal.
bool OutsideAnyRepository(std::string_view words) { return words.starts_with("not a git repository (or any"); }

// A failure git states, as the door's refusal: about its configuration
// when git names that, else about the repository.
base::Error GitRefuses(const base::RunResult& r, std::string_view question) {
  Statement said = GitsStatement(r.stderr_text);
  if (said.words.empty()) {
    return Refuse(base::Sprintf("git %s failed: %v", question, r.err), r.err, Refused::kConfiguration);
  }
  // Git's statements about the repository itself (its ".git", its format,
  // its owner); any other is about the configuration it read.
  bool repository = false;
  for (std::string_view about : {"gitfile", ".git file", "not a git repository", "dubious ownership",
                                 "repository format", "repositoryformatversion"}) {
    repository = repository || said.words.find(about) != std::string::npos;
  }
  if (!repository) return Refuse(GitsWords(r.stderr_text), r.err, Refused::kConfiguration);
  return Refuse(said.words, r.err, Refused::kRepository, said.remedy);
}

// The question git answers with where it has the repository.
constexpr const char* kWhere[] = {"rev-parse",        "--absolute-git-dir",    "--path-format=absolute",
                                  "--git-common-dir", "--is-inside-work-tree", "--show-prefix",
                                  "--show-toplevel"};

// What the door keeps for one repository (or one folder outside any).
struct Answer {
  base::Error err;
  bool in_repository = false;
  RepositoryDirs dirs;
  std::shared_ptr<const GitSettings> settings = std::make_shared<GitSettings>();
};

std::string Real(const std::string& dir) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : dir;
}

base::RunResult AskGit(const std::string& dir, std::vector<std::string> args) {
  base::Command cmd = Git(std::move(args));
  cmd.dir = dir;
  cmd.stderr_to = base::Output::Capture();
  cmd.stderr_to.max_capture = 64 * 1024;
  return RunAndWatch(cmd, GitAccess::kReads);
}

// Git's answer of where the repository of `dir` is, into `answer`. Git that
// cannot be run at all leaves the finder's answer (that failure is told
// where a run happens).
void AskWhere(const std::string& dir, const std::optional<RepositoryDirs>& found, Answer& answer) {
  if (found) {
    answer.in_repository = true;
    answer.dirs = *found;
  }
  base::RunResult r = AskGit(dir, {std::begin(kWhere), std::end(kWhere)});
  if (base::Is(r.err, ErrConfigRefused)) {
    answer.err = r.err;
    return;
  }
  if (!r.started || (r.err && !base::As<base::ExitError>(r.err))) return;
  std::vector<std::string> lines;
  for (auto line : base::Split(r.stdout_text, '\n')) lines.emplace_back(line);
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (r.err) {
    const std::string words = GitsWords(r.stderr_text);
    if (OutsideAnyRepository(words)) {
      answer.in_repository = false;
      answer.dirs = {};
      return;
    }
    // All but the top answered: git names no work tree from there.
    if (lines.size() != 4 || words.find("must be run in a work tree") == std::string::npos) {
      answer.err = GitRefuses(r, "rev-parse");
      return;
    }
    lines.emplace_back();
  }
  // A path with a line break in it would make more lines: the finder's
  // answer stands then.
  if (lines.size() != 5) return;
  answer.in_repository = true;
  answer.dirs.git_dir = Real(lines[0]);
  answer.dirs.common_dir = Real(lines[1]);
  answer.dirs.work_root = lines[4].empty() ? "" : Real(lines[4]);
}

// The settings git applies from `dir`.
void AskSettings(const std::string& dir, Answer& answer) {
  base::RunResult r = AskGit(dir, {"config", "--list", "-z"});
  if (base::Is(r.err, ErrConfigRefused)) {
    answer.err = r.err;
    return;
  }
  if (!r.started || !r.err) {
    answer.settings = std::make_shared<GitSettings>(GitSettings::Parse(r.stdout_text));
    return;
  }
  if (base::As<base::ExitError>(r.err)) answer.err = GitRefuses(r, "config --list");
}

// The remedy of a repository git refuses to read, one that keeps the
// repository: what git can make again is made again, what it lacks is got
// back.
std::string RepositoryRemedy(std::string_view words, const RepositoryDirs& dirs) {
  if (words.find("index") != std::string_view::npos) {
    std::string index = IndexFile(dirs, true);
    if (!dirs.work_root.empty() && files::Within(index, dirs.work_root))
      index = files::Rel(dirs.work_root, index).value;
    return base::Sprintf(
        "Let git make the index again from the last commit: run 'rm %s && git reset -q'%s (your files stay as "
        "they are; what you had staged is to be staged again), and run the command again.",
        index, files::IsAbs(index) ? "" : " from the top of the work tree");
  }
  if (words.find("object") != std::string_view::npos || words.find("pack") != std::string_view::npos) {
    return "Run 'git fsck' to see what git is missing, get it back from the remote ('git fetch') or from a copy of "
           "the repository, and run the command again.";
  }
  return "";
}

// A failure git states about the repository it works in (its index, its
// objects), as the door's refusal, in git's words.
base::Error RepositoryRefusal(const base::RunResult& r, const RepositoryDirs& dirs) {
  Statement said = GitsStatement(r.stderr_text);
  std::string words = said.words.empty() ? base::Sprintf("git failed: %v", r.err) : GitsWords(r.stderr_text);
  std::string remedy = RepositoryRemedy(words, dirs);
  return Refuse(std::move(words), r.err, Refused::kRepository, remedy.empty() ? said.remedy : remedy);
}

// Whether git can read what every command in the work tree reads: the
// index and HEAD's commit and tree. Git's comparison of the two fails on a
// damaged index or a missing object; its answer itself (a change or none)
// is of no interest here.
void AskReadable(const std::string& dir, Answer& answer) {
  // The comparison reads the repository's exclusions and the user's, which
  // would hold it up for ever if they never ended.
  std::string excludes = answer.settings->Path("core.excludesFile", answer.dirs.work_root);
  if (excludes.empty()) excludes = UserGitFile("ignore");
  for (const std::string& file : {files::Join(answer.dirs.common_dir, "info", "exclude"), excludes}) {
    if (file.empty()) continue;
    const std::string& top = answer.dirs.work_root;
    const std::string shown = files::Within(file, top) && file != top ? files::Rel(top, file).value : file;
    if (base::Error err = RefuseEndless(file, shown)) {
      answer.err = Refuse(err.Message(), err);
      return;
    }
  }
  // (A file-system monitor is not asked: the work tree is not looked at.)
  base::RunResult r = AskGit(dir, {"-c", "core.fsmonitor=false", "diff-index", "--cached", "--quiet",
                                   "--ignore-submodules=all", "HEAD", "--"});
  if (r.started && r.exit_code == 128 && r.stderr_text.find("bad revision 'HEAD'") != std::string::npos) {
    // No commit yet (HEAD names a branch yet to be born): the index alone.
    r = AskGit(
        dir, {"-c", "core.fsmonitor=false", "diff", "--cached", "--quiet", "--no-ext-diff", "--ignore-submodules=all"});
  }
  if (base::Is(r.err, ErrConfigRefused)) {
    answer.err = r.err;
    return;
  }
  if (!r.started || !r.err || (r.exit_code == 1 && base::TrimSpace(r.stderr_text).empty())) return;
  if (base::As<base::ExitError>(r.err)) answer.err = RepositoryRefusal(r, answer.dirs);
}

bool SameDirs(const std::optional<RepositoryDirs>& found, const RepositoryDirs& git) {
  return found && Real(found->git_dir) == git.git_dir && Real(found->common_dir) == git.common_dir &&
         (git.work_root.empty() || Real(found->work_root) == git.work_root);
}

struct Answers {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const Answer>> by_key;
};
Answers& Kept() {
  static auto* kept = new Answers;  // kept until the process ends
  return *kept;
}

// The answer for `dir`, made once for its repository.
std::shared_ptr<const Answer> AnswerFor(const std::string& dir) {
  const std::string from = dir.empty() ? "." : dir;
  Answers& kept = Kept();
  // Held while the answer is made: a second caller waits for it rather
  // than making it again.
  std::lock_guard<std::mutex> lock(kept.mu);
  const std::optional<RepositoryDirs> found = FindRepository(from);
  const std::string key = found ? "repository " + Real(found->git_dir) : "folder " + Real(from);
  if (auto it = kept.by_key.find(key); it != kept.by_key.end()) return it->second;
  auto answer = std::make_shared<Answer>();
  if (base::Error err = CheckConfigFiles(found)) {
    answer->err = Refuse(err.Message(), err);
  } else {
    AskSettings(from, *answer);
    if (!answer->err) AskWhere(from, found, *answer);
    // Git has the repository elsewhere than the finder: what git reads
    // there is looked at before anything goes on.
    if (!answer->err && answer->in_repository && !SameDirs(found, answer->dirs)) {
      if (base::Error cerr = CheckConfigFiles(answer->dirs)) answer->err = Refuse(cerr.Message(), cerr);
    }
    if (!answer->err && answer->in_repository && !answer->dirs.work_root.empty()) AskReadable(from, *answer);
  }
  kept.by_key.emplace(key, answer);
  if (answer->in_repository) kept.by_key.emplace("repository " + answer->dirs.git_dir, answer);
  return answer;
}

// A key as git compares it: section and name in any case, a subsection
// in its own.
std::string NormalKey(std::string_view key) {
  std::string k(key);
  const size_t first = k.find('.'), last = k.rfind('.');
  for (size_t i = 0; i < k.size(); ++i) {
    if (i <= first || i > last) k[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(k[i])));
  }
  return k;
}

// Expands what git expands in a path setting; "" when it cannot.
std::string ExpandPath(const std::string& value, const std::string& from) {
  if (value.starts_with("%(prefix)/") || value.starts_with('~') || value.starts_with('/')) {
    return ResolveInclude(value, "/");
  }
  return files::Join(from, value);
}

}  // namespace

GitCommand::GitCommand(std::vector<std::string> git_args) : args(std::move(git_args)) {}

std::string GitCommand::String() const { return Child(GitAccess::kReads).String(); }

base::Command GitCommand::Child(GitAccess access) const {
  base::Command cmd = Git(args);
  cmd.env = env;
  cmd.dir = dir;
  cmd.stdin_text = stdin_text;
  cmd.stdout_to = stdout_to;
  cmd.stderr_to = stderr_to;
  cmd.merge_stderr = merge_stderr;
  // A run that writes may hold a lock (the index's, a ref's): cut short by
  // the stop's signal, git leaves it behind.
  cmd.finish_on_stop = access == GitAccess::kWrites;
  return cmd;
}

base::Error Door::Check(const std::string& dir) {
  // A run found waiting on a file that never ends refuses its folder
  // from then on.
  if (base::Error err = RefusedRun(dir)) return err;
  return AnswerFor(dir)->err;
}

base::Result<GitPlace> Door::Where(const std::string& dir) {
  if (base::Error err = RefusedRun(dir)) return err;
  const std::shared_ptr<const Answer> answer = AnswerFor(dir);
  if (answer->err) return answer->err;
  GitPlace place;
  place.settings = answer->settings;
  if (!answer->in_repository) return place;
  place.in_repository = true;
  place.dirs = answer->dirs;
  const std::string here = Real(dir.empty() ? "." : dir);
  const std::string& top = answer->dirs.work_root;
  place.in_work_tree = !top.empty() && files::Within(here, top) && !files::Within(here, answer->dirs.git_dir);
  if (place.in_work_tree && here != top) place.prefix = files::Rel(top, here).value + "/";
  return place;
}

base::RunResult Door::Run(const GitCommand& cmd, GitAccess access) {
  if (base::Error err = Check(cmd.dir)) {
    base::RunResult refused;
    refused.err = err;
    return refused;
  }
  base::Command child = cmd.Child(access);
  // Who answers the run's questions for a credential, and the channel to
  // the program's prompt where it does: open for the length of the run.
  std::unique_ptr<CredentialQuestions> questions;
  if (cmd.may_ask) {
    auto [place, perr] = Where(cmd.dir);
    questions = CredentialQuestions::For(&child, perr ? nullptr : place.settings.get());
  }
  return RunAndWatch(child, access);
}

base::Error Door::RefuseRun(const GitCommand& cmd, const base::RunResult& r) {
  if (base::Is(r.err, ErrConfigRefused)) return r.err;
  if (!r.started || !base::As<base::ExitError>(r.err)) return r.err;
  auto [place, perr] = Where(cmd.dir);
  if (perr) return perr;
  base::Error refusal = RepositoryRefusal(r, place.dirs);
  std::lock_guard<std::mutex> lock(RefusedRunsKept().mu);
  RefusedRunsKept().by_dir.emplace(Key(cmd.dir.empty() ? "." : cmd.dir), refusal);
  return refusal;
}

void Door::PinRepositoryEnvironment() {
  const char* git_dir = std::getenv("GIT_DIR");
  if (git_dir == nullptr || *git_dir == '\0') return;
  std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
  if (!here) return;
  // A relative path is git's from the folder it runs in: named in full, it
  // is the same from every folder a later run goes from.
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0' || *v == '/') continue;
    ::setenv(name, (std::string(here.get()) + "/" + v).c_str(), 1);
  }
  if (std::getenv("GIT_WORK_TREE") != nullptr) return;
  // Git alone given its folder takes the folder it runs in for the top of
  // the work tree (unless the configuration names one): the top it takes
  // here is the top of every later run.
  auto [place, err] = Where(".");
  if (err || !place.in_repository || place.dirs.work_root.empty()) return;
  ::setenv("GIT_WORK_TREE", place.dirs.work_root.c_str(), 1);
}

void Door::ReserveGit() { GitPass() = base::ReserveProgram("git"); }

void Door::SetSlowNotice(std::function<void(std::string_view)> say, std::chrono::nanoseconds after) {
  std::lock_guard<std::mutex> lock(Notice().mu);
  Notice().say = std::move(say);
  Notice().after = after;
}

namespace {

// Whether `dir` is a repository's own folder (".git", or a linked work
// tree's).
bool IsGitDir(const std::string& dir) {
  struct stat st {};
  return (::stat(files::Join(dir, "objects").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ||
         ::stat(files::Join(dir, "commondir").c_str(), &st) == 0;
}

// What the work trees of the repository of `git_dir` share.
std::string CommonDir(const std::string& git_dir) {
  auto [text, err] = files::ReadRegularFile(files::Join(git_dir, "commondir"), 4096);
  const std::string named(base::TrimSpace(text));
  if (err || named.empty()) return git_dir;
  return files::IsAbs(named) ? named : files::Join(git_dir, named);
}

// The local branches: the loose references and the packed ones.
std::set<std::string> LocalBranches(const std::string& common) {
  std::set<std::string> out;
  const std::string heads = files::Join(common, "refs", "heads");
  std::function<void(const std::string&)> walk = [&](const std::string& rel) {
    auto [entries, err] = files::ReadDir(rel.empty() ? heads : files::Join(heads, rel));
    for (const auto& e : entries) {
      const std::string name = rel.empty() ? e.name : rel + "/" + e.name;
      if (e.is_dir) {
        walk(name);
      } else if (e.is_regular) {
        out.insert(name);
      }
    }
  };
  walk("");
  auto [packed, err] = files::ReadRegularFile(files::Join(common, "packed-refs"));
  for (auto line : base::Split(packed, '\n')) {
    const size_t at = line.find(" refs/heads/");
    if (!line.starts_with('#') && !line.starts_with('^') && at != std::string_view::npos) {
      out.emplace(base::TrimSpace(line.substr(at + 12)));
    }
  }
  return out;
}

// The branch HEAD named, as far as the repository still tells: where the
// last switch in HEAD's log went (and what that branch was renamed to
// since), else the only branch there is; empty when it cannot be known.
std::string BranchOfHead(const std::string& git_dir) {
  const std::set<std::string> branches = LocalBranches(CommonDir(git_dir));
  auto [log, err] = files::ReadRegularFile(files::Join(git_dir, "logs", "HEAD"));
  std::string current;
  for (auto line : base::Split(log, '\n')) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view what = line.substr(tab + 1);
    constexpr std::string_view kSwitch = "checkout: moving from ";
    constexpr std::string_view kRename = "Branch: renamed refs/heads/";
    if (what.starts_with(kSwitch)) {
      const size_t to = what.rfind(" to ");
      if (to != std::string_view::npos) current = std::string(base::TrimSpace(what.substr(to + 4)));
    } else if (what.starts_with(kRename)) {
      const std::string_view rest = what.substr(kRename.size());
      const size_t to = rest.find(" to refs/heads/");
      if (to != std::string_view::npos && rest.substr(0, to) == current) {
        current = std::string(base::TrimSpace(rest.substr(to + 15)));
      }
    }
  }
  if (branches.count(current) != 0) return current;
  return branches.size() == 1 ? *branches.begin() : "";
}

// `shown` as a word of a command line: as it is when the shell leaves it
// so, else in double quotes, with ", \, $ and ` escaped.
std::string Word(const std::string& shown) {
  bool plain = !shown.empty();
  for (unsigned char c : shown) plain = plain && (std::isalnum(c) != 0 || std::strchr("/._-+@%:,~", c) != nullptr);
  if (plain) return shown;
  std::string out = "\"";
  for (char c : shown) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Where to run a command that names `shown`: a file of the repository is
// named from the top of the work tree.
std::string From(const std::string& shown) { return files::IsAbs(shown) ? "" : " from the top of the work tree"; }

}  // namespace

std::string RefusedReading(const base::Error& err) {
  if (base::Is(err, base::files::ErrNotRegular)) return "the files it reads first";
  const Refusal* refusal = base::As<Refusal>(err);
  return refusal != nullptr && refusal->what() == Refused::kRepository ? "the repository" : "its configuration";
}

std::string RefusalHeading(const base::Error& err) {
  if (const auto file = RefusedFileOf(err); file && file->why == RefusedFile::Why::kTooLarge) {
    return "The program cannot check git's configuration";
  }
  return "Git cannot read " + RefusedReading(err);
}

std::string RefusalRemedy(const base::Error& err) {
  const std::optional<RefusedFile> file = RefusedFileOf(err);
  if (file && file->why == RefusedFile::Why::kTooLarge) {
    // Split, every setting stays: git reads the included file as part of it.
    return "Move part of it into another file and name that file in it under [include] as path = <file>, so that "
           "each is smaller than 16 MiB, and run the command again.";
  }
  if (file) {
    const std::string dir = files::Dir(file->path);
    const std::string name = files::Base(file->path);
    const std::string word = Word(file->shown);
    if (name == "HEAD" && IsGitDir(dir)) {
      // Without HEAD the folder is no repository at all.
      const std::string branch = BranchOfHead(dir);
      if (branch.empty()) {
        return base::Sprintf(
            "Replace it with a regular file that names the branch you were on, one line such as "
            "\"ref: refs/heads/main\" (the branches are the files below %s and the lines of %s), and run the "
            "command again.",
            files::Join(files::Dir(file->shown), "refs/heads"), files::Join(files::Dir(file->shown), "packed-refs"));
      }
      return base::Sprintf(
          "Replace it with a regular file that names the branch: run 'rm %s && echo \"ref: refs/heads/%s\" > %s'%s "
          "(%s is the branch the repository was last on), and run the command again.",
          word, branch, word, From(file->shown), branch);
    }
    if (name == "index" && IsGitDir(dir)) {
      // Without the index every file looks deleted; git makes it again.
      return base::Sprintf(
          "Remove it and let git make it again from the last commit: run 'rm %s && git reset -q'%s (your files "
          "stay as they are), and run the command again.",
          word, From(file->shown));
    }
    return "Replace it with a regular file, or remove it, and run the command again.";
  }
  if (base::Is(err, base::files::ErrNotRegular)) {
    return "Replace it with a regular file, or remove it, and run the command again.";
  }
  const Refusal* refusal = base::As<Refusal>(err);
  // Git's own remedy ends with what to type (a path): the program's step
  // after it stands apart.
  if (refusal != nullptr && !refusal->remedy().empty()) return refusal->remedy() + " Then run the command again.";
  if (refusal != nullptr && refusal->what() == Refused::kRepository) {
    return "Mend what git names, or run the command where git finds the repository, and run it again.";
  }
  // A setting of the command line or the environment is in no file.
  if (err.Message().find(" in file ") != std::string::npos) {
    return "Correct git's configuration where git says, and run the command again.";
  }
  return "Correct the setting git names where it is given ('git config --list --show-origin' shows where each "
         "comes from), and run the command again.";
}

GitSettings GitSettings::Parse(std::string_view listed) {
  GitSettings out;
  for (auto entry : base::Split(listed, '\0')) {
    if (entry.empty()) continue;
    const size_t nl = entry.find('\n');
    const std::string key = NormalKey(entry.substr(0, nl));
    out.values_[key] = nl == std::string_view::npos ? "" : std::string(entry.substr(nl + 1));
    if (nl == std::string_view::npos) {
      out.valueless_.insert(key);
    } else {
      out.valueless_.erase(key);
    }
  }
  return out;
}

std::optional<std::string> GitSettings::Get(std::string_view key) const {
  auto it = values_.find(NormalKey(key));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool GitSettings::Bool(std::string_view key, bool otherwise) const {
  const std::optional<std::string> v = Get(key);
  if (!v) return otherwise;
  const std::string s = base::ToLowerASCII(*v);
  // "key" alone is true; "key =" is false.
  if (s.empty()) return valueless_.count(NormalKey(key)) != 0;
  if (s == "true" || s == "yes" || s == "on") return true;
  if (s == "false" || s == "no" || s == "off") return false;
  char* end = nullptr;
  const long n = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return otherwise;
  return n != 0;
}

std::string GitSettings::Path(std::string_view key, const std::string& from) const {
  const std::optional<std::string> v = Get(key);
  if (!v || v->empty()) return "";
  return ExpandPath(*v, from);
}

}  // namespace git
