// Git's and ssh's questions for a credential (a user name, a password, a
// key's passphrase, a host key to accept), asked at the program's own
// prompt.
//
// Git runs without a terminal (every child has a session of its own), so it
// cannot ask there. For a run that may need a credential the door decides
// here who answers, as git and ssh would: git asks the program GIT_ASKPASS
// names, else core.askPass, else SSH_ASKPASS; ssh asks SSH_ASKPASS only with
// a DISPLAY or SSH_ASKPASS_REQUIRE. Where the user's own program would
// answer, it does; where nobody would (no terminal being the one git or ssh
// falls back on), this program stands in: git or ssh starts it with the
// question as its one argument, and it hands the question to the running
// program through a socket with a name in the system's abstract namespace
// (no file another user could replace), with a one-time token that the
// environment carries. Each side checks that the other is this user; the
// running program asks through the command's terminal interface and sends
// the answer back. The answer is never logged, never written to a file,
// never put in an argument or an environment variable, and is zeroed once
// sent; while one is held the process cannot be dumped.
//
// Without a terminal nothing is asked: git fails with its own words, and
// CredentialRemedy says what the user can do.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"

namespace base {
struct Command;
}

namespace git {

class GitSettings;

// Asks the user `question`; `hidden`: typed without echo.
using Asker = std::function<base::Result<std::string>(std::string_view question, bool hidden)>;

// Where git's questions go from now on (the command's terminal interface);
// none: nowhere, git asks nobody.
void SetAsker(Asker asker);
// Whether git's questions reach the user.
bool CanAsk();
// Whether a question of git's is being asked now (a notice is not to be
// written into its line).
bool QuestionOpen();

// First thing in main: when this process was started as git's or ssh's
// ask-password program, hands the question on and gives the exit status
// (0 with the answer printed, 1 when there is none, with a line that says
// why when the channel cannot be reached); nothing otherwise.
std::optional<int> RunAsAskpass(int argc, char** argv);

// Whether git's or ssh's question asks for a secret (typed without echo):
// all but a user name and a yes/no question.
bool IsHiddenQuestion(std::string_view question);
// The question as shown: its control characters (but its line feeds)
// escaped, so that an asker cannot move the cursor, clear the screen or
// hide what it asks.
std::string ShownQuestion(std::string_view question);

// Who answers the questions of one git run, decided from its environment
// (`env` looks a variable up) and git's core.askPass.
struct Answerers {
  bool git_ours = false;  // git's questions come to the program's prompt
  bool ssh_ours = false;  // ssh's do
  // The user's SSH_ASKPASS, which answers git's questions but which ssh
  // cannot use: git is given it as GIT_ASKPASS, as SSH_ASKPASS becomes the
  // program for ssh.
  std::string git_keeps;
};
Answerers WhoAnswers(const std::function<std::optional<std::string>(std::string_view)>& env,
                     const std::optional<std::string>& core_askpass);

// For the length of one git run that may need a credential: the channel
// its questions come through.
class CredentialQuestions {
 public:
  // Decides who answers the questions of `child` (a git run, with git's
  // `settings` where it has them) and, where it is this program, opens the
  // channel and changes the child's environment; null when nobody asks
  // here (no terminal, or the user's own programs answer).
  static std::unique_ptr<CredentialQuestions> For(base::Command* child, const GitSettings* settings);
  ~CredentialQuestions();
  CredentialQuestions(const CredentialQuestions&) = delete;
  CredentialQuestions& operator=(const CredentialQuestions&) = delete;

  // The variables For() set in the child's environment, for a caller (the
  // tests) to see what the child is given.
  const std::vector<std::string>& Env() const { return env_; }

  // The channel's end in this process (askpass.cpp).
  struct Server;

 private:
  CredentialQuestions() = default;
  std::shared_ptr<Server> server_;
  std::vector<std::string> env_;
};

// Ends every question being asked and refuses the next: the program's stop,
// so that a git run waiting on an answer ends at once.
void EndQuestions();

// Matched (base::Is) by the failure of a git run that could not get a
// credential, or whose remote ssh would not trust.
extern const base::Error ErrNoCredential;
// Whether git's output tells of a credential it could not get, one the
// remote refused, or a host key ssh would not accept.
bool NeedsCredential(std::string_view output);
// The failure `run_err` of a git run that could not get a credential,
// matched by ErrNoCredential: its text `what` and then git's and ssh's own
// words (`output`), its lines joined.
base::Error CredentialFailure(std::string_view what, const base::Error& run_err, std::string_view output);

// What the user can do when git could not get a credential (`err`, from
// CredentialFailure: a host key ssh refused has its own remedy).
std::string CredentialRemedy(const base::Error& err = {});

}  // namespace git
