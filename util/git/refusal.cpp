#include "util/git/refusal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "util/git/answers.h"

namespace git {

namespace files = base::files;

const base::Error ErrConfigRefused = base::Error::New("git's configuration is refused");

namespace {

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

}  // namespace

base::Error Refuse(std::string message, base::Error cause, Refused what, std::string remedy) {
  return base::Error(std::make_shared<Refusal>(std::move(message), std::move(cause), what, std::move(remedy)));
}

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

namespace {

// Where to run a command that names `shown`: a file of the repository is
// named from the top of the work tree.
std::string From(const std::string& shown) { return files::IsAbs(shown) ? "" : " from the top of the work tree"; }

// The remedy of an index git cannot read: git makes it again from the last
// commit once it is gone. `word` is the index as the command names it,
// `shown` as the repository's files are named (where to run it); `lead`
// and `aside` are the caller's words before the command and in its
// parenthesis.
std::string IndexRemedy(std::string_view lead, const std::string& word, const std::string& shown,
                        std::string_view aside) {
  return base::Sprintf(
      "%s from the last commit: run 'rm %s && git reset -q'%s (your files stay as they are%s), and run the "
      "command again.",
      lead, word, From(shown), aside);
}

// The remedy of a repository git refuses to read, one that keeps the
// repository: what git can make again is made again, what it lacks is got
// back.
std::string RepositoryRemedy(std::string_view words, const RepositoryDirs& dirs) {
  if (words.find("index") != std::string_view::npos) {
    std::string index = IndexFile(dirs, true);
    if (!dirs.work_root.empty() && files::Within(index, dirs.work_root))
      index = files::Rel(dirs.work_root, index).value;
    return IndexRemedy("Let git make the index again", base::ShellWord(index), index,
                       "; what you had staged is to be staged again");
  }
  if (words.find("object") != std::string_view::npos || words.find("pack") != std::string_view::npos) {
    return "Run 'git fsck' to see what git is missing, get it back from the remote ('git fetch') or from a copy of "
           "the repository, and run the command again.";
  }
  return "";
}

}  // namespace

base::Error RepositoryRefusal(const base::RunResult& r, const RepositoryDirs& dirs) {
  Statement said = GitsStatement(r.stderr_text);
  std::string words = said.words.empty() ? base::Sprintf("git failed: %v", r.err) : GitsWords(r.stderr_text);
  std::string remedy = RepositoryRemedy(words, dirs);
  return Refuse(std::move(words), r.err, Refused::kRepository, remedy.empty() ? said.remedy : remedy);
}

namespace {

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
  const std::set<std::string> branches = LocalBranches(CommonDirOf(git_dir));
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

// `path`, a folder of the repository whose file `file` names, as a remedy
// names it: as the file is named (from the top of the work tree), or in
// full where it lies outside.
std::string Shown(const RefusedFile& file, const std::string& path) {
  if (files::IsAbs(file.shown) || !file.path.ends_with(file.shown)) return path;
  std::string top = file.path.substr(0, file.path.size() - file.shown.size());
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  const std::string real_top = RealPath(top), real = RealPath(path);
  if (real != real_top && files::Within(real, real_top)) return files::Rel(real_top, real).value;
  return real;
}

// The object's name (its hexadecimal digits) when `path` is a loose object
// of a git folder ("objects/xx/yyyy..."); "" otherwise.
std::string LooseObject(const std::string& path) {
  const std::string name = files::Base(path), fan = files::Base(files::Dir(path));
  const std::string objects = files::Dir(files::Dir(path));
  const bool hex =
      std::all_of(name.begin(), name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }) &&
      std::all_of(fan.begin(), fan.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!hex || fan.size() != 2 || (name.size() != 38 && name.size() != 62) || files::Base(objects) != "objects")
    return "";
  return fan + name;
}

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
    const std::string word = base::ShellWord(file->shown);
    if (name == "HEAD" && IsGitDirectory(dir)) {
      // Without HEAD the folder is no repository at all.
      const std::string branch = BranchOfHead(dir);
      if (branch.empty()) {
        // The branches are where the work trees share them.
        const std::string common = Shown(*file, CommonDirOf(dir));
        return base::Sprintf(
            "Replace it with a regular file that names the branch you were on, one line such as "
            "\"ref: refs/heads/main\" (the branches are the files below %s and the lines of %s), and run the "
            "command again.",
            files::Join(common, "refs/heads"), files::Join(common, "packed-refs"));
      }
      return base::Sprintf(
          "Replace it with a regular file that names the branch: run 'rm %s && echo \"ref: refs/heads/%s\" > %s'%s "
          "(%s is the branch the repository was last on), and run the command again.",
          word, branch, word, From(file->shown), branch);
    }
    if (const std::string object = LooseObject(file->path); !object.empty()) {
      // One of git's objects: git needs it to read what refers to it (a
      // commit, HEAD's tree), and removing it alone leaves the repository
      // without it.
      return base::Sprintf(
          "It is git's object %s, which git needs to read the repository. Get it back: if the remote has it "
          "(it was pushed), run 'rm %s && git fetch --refetch'%s; else copy the file of that name from a copy of "
          "the repository's objects folder in its place. 'git fsck' then shows whether anything is still "
          "missing. Run the command again.",
          object, word, From(file->shown));
    }
    if (name == "index" && IsGitDirectory(dir)) {
      // Without the index every file looks deleted; git makes it again.
      return IndexRemedy("Remove it and let git make it again", word, file->shown, "");
    }
    return "Replace it with a regular file, or remove it, and run the command again.";
  }
  if (base::Is(err, base::files::ErrNotRegular)) {
    return "Replace it with a regular file, or remove it, and run the command again.";
  }
  const Refusal* refusal = base::As<Refusal>(err);
  if (refusal != nullptr && !refusal->remedy().empty()) {
    const std::string& remedy = refusal->remedy();
    // Git's own remedy ends with what to type (a path): the program's step
    // after it stands apart. The program's own ends with it already.
    if (remedy.ends_with("run the command again.")) return remedy;
    return AsSentence(remedy) + " Then run the command again.";
  }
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

}  // namespace git
