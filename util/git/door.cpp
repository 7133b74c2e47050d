#include "util/git/door.h"

#include <git2.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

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

namespace {

namespace files = base::files;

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
// so, else in single quotes.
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
  return base::Is(err, base::files::ErrNotRegular) ? "the files it reads first" : "its configuration";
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
  return "Correct git's configuration where git says, and run the command again.";
}

}  // namespace git
