#include "util/git/door.h"

#include <git2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/sync/context.h"
#include "libs/base/sync/timer.h"
#include "util/git/config_files.h"
#include "util/net/http_client.h"

namespace git {

const base::Error ErrConfigRefused = base::Error::New("git's configuration is refused");

namespace {

// A refusal: its own text, the cause kept, and matched by ErrConfigRefused.
class Refusal : public base::ErrorNode {
 public:
  Refusal(std::string message, base::Error cause) : message_(std::move(message)), cause_(std::move(cause)) {}
  std::string Message() const override { return message_; }
  base::Error Cause() const override { return cause_; }
  bool Matches(const base::ErrorNode& target) const override {
    return this == &target || &target == ErrConfigRefused.node();
  }

 private:
  std::string message_;
  base::Error cause_;
};

base::Error Refuse(std::string message, base::Error cause) {
  return base::Error(std::make_shared<Refusal>(std::move(message), std::move(cause)));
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

// Runs git, with the line about a slow run for one that only reads.
base::RunResult RunAndWatch(const base::Command& cmd, GitAccess access) {
  base::Timer timer;
  if (access == GitAccess::kReads) {
    std::chrono::nanoseconds after;
    {
      std::lock_guard<std::mutex> lock(Notice().mu);
      after = Notice().after;
    }
    // The command line names the step; an address in it loses its user
    // information.
    std::string line = base::Sprintf(
        "Git has not finished '%s' after %s: it may be waiting on a hook or on a command its configuration names. "
        "Press Ctrl+C to stop the run.",
        net::RedactURLsInText(cmd.String()), Duration(after));
    timer = base::AfterFunc(after, [line = std::move(line)] {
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
    });
  }
  base::RunResult r = base::RunCommand(base::Background(), cmd);
  (void)timer.Stop();  // false when the line was already given: nothing to undo
  return r;
}

// Git's messages on standard error as one line: each message without its
// "fatal: " or "warning: " mark, a message's continued lines joined to it.
std::string GitsWords(std::string_view text) {
  std::vector<std::string> messages;
  for (auto raw : base::Split(text, '\n')) {
    std::string line(base::TrimSpace(raw));
    if (line.empty()) continue;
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
    } else {
      messages.back() += " " + line;
    }
  }
  std::string out;
  for (const auto& m : messages) out += (out.empty() ? "" : "; ") + m;
  return out;
}

// Git's own reading of its configuration for a run in `dir`: nothing when
// git reads it, or cannot be run there at all (that is the run's own
// failure, told where it happens).
base::Error AskGit(const std::string& dir) {
  base::Command cmd = GitCommand({"config", "--list"});
  cmd.dir = dir;
  cmd.stdout_to = base::Output::Discard();
  cmd.stderr_to = base::Output::Capture();
  cmd.stderr_to.max_capture = 64 * 1024;
  base::RunResult r = RunAndWatch(cmd, GitAccess::kReads);
  if (!r.started || !base::As<base::ExitError>(r.err)) return {};
  std::string words = GitsWords(r.stderr_text);
  if (words.empty()) words = base::Sprintf("git config --list failed: %v", r.err);
  return Refuse(words, r.err);
}

std::string Key(const std::string& dir) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : dir;
}

}  // namespace

base::Command GitCommand(std::vector<std::string> args) {
  base::Command cmd;
  cmd.path = "git";
  cmd.args = std::move(args);
  cmd.stdout_to = base::Output::Capture();
  return cmd;
}

base::Error Door::Check(const std::string& dir) {
  const std::string from = dir.empty() ? "." : dir;
  static std::mutex mu;
  static auto* answers = new std::map<std::string, base::Error>;  // kept until the process ends
  // Held while the answer is made: a second caller waits for it rather
  // than making it again.
  std::lock_guard<std::mutex> lock(mu);
  const std::string key = Key(from);
  if (auto it = answers->find(key); it != answers->end()) return it->second;
  base::Error answer;
  if (base::Error err = CheckConfigFiles(from)) {
    answer = Refuse(err.Message(), err);
  } else {
    answer = AskGit(from);
  }
  answers->emplace(key, answer);
  return answer;
}

base::Result<Repository> Door::Open(const std::string& path, bool search_parents) {
  if (base::Error err = Check(path)) return err;
  InitGitLibrary();
  git_repository* repo = nullptr;
  const unsigned flags = search_parents ? 0 : GIT_REPOSITORY_OPEN_NO_SEARCH;
  const int rc = git_repository_open_ext(&repo, path.c_str(), flags, nullptr);
  if (rc == GIT_ENOTFOUND) return base::Error::New("repository does not exist");
  if (rc != 0) {
    const git_error* e = git_error_last();
    return base::Error::New(e != nullptr && e->message != nullptr ? e->message : base::Sprintf("git error %d", rc));
  }
  return Repository(std::shared_ptr<git_repository>(repo, git_repository_free));
}

base::RunResult Door::Run(const base::Command& cmd, GitAccess access) {
  if (base::Error err = Check(cmd.dir)) {
    base::RunResult refused;
    refused.err = err;
    return refused;
  }
  return RunAndWatch(cmd, access);
}

void Door::SetSlowNotice(std::function<void(std::string_view)> say, std::chrono::nanoseconds after) {
  std::lock_guard<std::mutex> lock(Notice().mu);
  Notice().say = std::move(say);
  Notice().after = after;
}

std::string RefusedReading(const base::Error& err) {
  return base::Is(err, base::files::ErrNotRegular) ? "the files it reads first" : "its configuration";
}

std::string RefusalRemedy(const base::Error& err) {
  if (base::Is(err, base::files::ErrNotRegular)) {
    return "Replace it with a regular file, or remove it, and run the command again.";
  }
  return "Correct git's configuration where git says, and run the command again.";
}

}  // namespace git
