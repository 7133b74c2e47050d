#include "util/git/watch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "libs/base/core/format.h"
#include "libs/base/core/redact.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/groups.h"
#include "libs/base/sync/context.h"
#include "libs/base/sync/timer.h"
#include "util/git/askpass.h"
#include "util/git/first_reads.h"
#include "util/git/refusal.h"

namespace git {

namespace {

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

// A run's folder as the refusals and the hook answers are kept by: the
// folder itself, whatever link leads to it.
std::string FolderKey(const std::string& dir) { return RealPath(dir.empty() ? "." : dir); }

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

// Git's subcommand in a command line, and the words after it: the
// options before it (a value given to "-c" or "-C" included) are git's own.
std::pair<std::string, std::vector<std::string>> Subcommand(const base::Command& cmd) {
  for (size_t i = 0; i < cmd.args.size(); ++i) {
    const std::string& a = cmd.args[i];
    if (a == "-c" || a == "-C") {
      ++i;
      continue;
    }
    if (a.starts_with('-')) continue;
    return {a, std::vector<std::string>(cmd.args.begin() + static_cast<long>(i) + 1, cmd.args.end())};
  }
  return {};
}

// The line about a slow run: what git may be waiting on (the remote only
// where the run speaks to one, by its name), and what Ctrl+C does to it. A
// run that writes is let finish by the stop, up to its limit.
std::string SlowLine(const base::Command& cmd, GitAccess access, std::chrono::nanoseconds after) {
  // The command line names the step; an address in it loses its user
  // information.
  const std::string shown = base::RedactURLsInText(cmd.String());
  std::string remote;
  auto [verb, rest] = Subcommand(cmd);
  if (verb == "push" || verb == "fetch" || verb == "ls-remote" || verb == "pull") {
    remote = "the remote";
    for (const auto& a : rest) {
      if (a == "--") continue;
      if (!a.starts_with('-')) {
        remote = base::Sprintf("the remote '%s'", base::RedactURLsInText(a));
        break;
      }
    }
    remote += ", on ";
  }
  const std::string waits = base::Sprintf(
      "Git has not finished '%s' after %s: it may be waiting on %sa hook, on a command its configuration names "
      "or on a file that never ends.",
      shown, Duration(after), remote);
  if (access == GitAccess::kWrites) {
    return base::Sprintf("%s Press Ctrl+C to stop the run: git is let finish first, for up to %s, and then ended.",
                         waits, Duration(base::kChildStopGrace));
  }
  return waits + " Press Ctrl+C to stop the run.";
}

// The hooks a git run starts that git cannot run and would wait on for
// ever: a push whose pre-push hook is not a regular file (a FIFO, a
// folder) waits for the remote's side, which waits for the refs the hook
// never read. Git says where it looks for the hook (core.hooksPath or the
// repository's own hooks), from the run's folder. No error for a run that
// starts no such hook, or where git cannot say.
base::Error RefuseHooks(const base::Command& cmd) {
  if (Subcommand(cmd).first != "push") return {};
  // Where git looks for the hook, asked once a run for each folder.
  static auto* asked = new std::pair<std::mutex, std::map<std::string, std::string>>;  // kept until the process ends
  std::string hook;
  {
    std::lock_guard<std::mutex> lock(asked->first);
    if (auto it = asked->second.find(FolderKey(cmd.dir)); it != asked->second.end()) {
      hook = it->second;
    }
  }
  if (hook.empty()) {
    base::Command ask = GitChild({"rev-parse", "--git-path", "hooks/pre-push"});
    ask.dir = cmd.dir;
    ask.env = cmd.env;
    ask.stdout_to.max_capture = 64 * 1024;
    base::RunResult r = RunAndWatch(ask, GitAccess::kReads);
    if (base::Is(r.err, ErrConfigRefused)) return r.err;
    hook = std::string(base::TrimSpace(r.stdout_text));
    if (r.err || hook.empty() || hook.find('\n') != std::string::npos) return {};
    std::lock_guard<std::mutex> lock(asked->first);
    asked->second.emplace(FolderKey(cmd.dir), hook);
  }
  const std::string path = base::files::IsAbs(hook) ? hook : base::files::Join(cmd.dir.empty() ? "." : cmd.dir, hook);
  struct stat st {};
  // Git runs the hook it may execute; one it may not it passes over.
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return {};
  base::Error err = base::Error::Wrap(ShownFrom(cmd.dir, path) + " is not a regular file", base::files::ErrNotRegular);
  return Refuse(err.Message(), err);
}

}  // namespace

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
    KeepRefusal(cmd.dir, refusal);
  }
  cancel();
  return r;
}

base::Error RefusedRun(const std::string& dir) {
  std::lock_guard<std::mutex> lock(RefusedRunsKept().mu);
  auto it = RefusedRunsKept().by_dir.find(FolderKey(dir));
  return it == RefusedRunsKept().by_dir.end() ? base::Error() : it->second;
}

void KeepRefusal(const std::string& dir, const base::Error& refusal) {
  std::lock_guard<std::mutex> lock(RefusedRunsKept().mu);
  RefusedRunsKept().by_dir.emplace(FolderKey(dir), refusal);
}

void SetNotice(std::function<void(std::string_view)> say, std::chrono::nanoseconds after) {
  std::lock_guard<std::mutex> lock(Notice().mu);
  Notice().say = std::move(say);
  Notice().after = after;
}

}  // namespace git
