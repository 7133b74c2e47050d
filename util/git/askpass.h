// Git's and ssh's questions for a credential (a user name, a password, a
// key's passphrase), asked at the program's own prompt.
//
// Git runs without a terminal (every child has a session of its own), so it
// cannot ask there. A run that may need a credential (a push, a look at the
// remote's branches) gets this program as its ask-password program
// (GIT_ASKPASS, and SSH_ASKPASS with SSH_ASKPASS_REQUIRE=force for ssh):
// git starts it with the question as its one argument, and it hands the
// question to the running program through a socket in a folder only this
// user may enter, with a one-time token that the environment carries. The
// running program checks that the peer is this user and gave the token,
// asks the user through the command's terminal interface and sends the
// answer back the same way; the helper prints it for git. The answer is
// never logged, never written to a file, and never put in an argument or
// an environment variable.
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

namespace git {

// Asks the user `question`; `hidden`: typed without echo.
using Asker = std::function<base::Result<std::string>(std::string_view question, bool hidden)>;

// Where git's questions go from now on (the command's terminal interface);
// none: nowhere, git asks nobody.
void SetAsker(Asker asker);
// Whether git's questions reach the user.
bool CanAsk();

// First thing in main: when this process was started as git's or ssh's
// ask-password program, hands the question on and gives the exit status
// (0 with the answer printed, 1 when there is none); nothing otherwise.
std::optional<int> RunAsAskpass(int argc, char** argv);

// Whether git's or ssh's question asks for a secret (typed without echo):
// all but a user name and a yes/no question.
bool IsHiddenQuestion(std::string_view question);

// For the length of one git run that may need a credential: the channel
// its questions come through, open while the object lives when an asker is
// set and the user has named no ask-password program of their own.
class CredentialQuestions {
 public:
  CredentialQuestions();
  ~CredentialQuestions();
  CredentialQuestions(const CredentialQuestions&) = delete;
  CredentialQuestions& operator=(const CredentialQuestions&) = delete;

  // The changes to the run's environment (for base::EnvWith).
  const std::vector<std::string>& Env() const { return env_; }

  // The channel's end in this process (askpass.cpp).
  struct Server;

 private:
  std::shared_ptr<Server> server_;
  std::vector<std::string> env_;
};

// Ends every question being asked and refuses the next: the program's stop,
// so that a git run waiting on an answer ends at once.
void EndQuestions();

// Matched (base::Is) by the failure of a git run that could not get a
// credential.
extern const base::Error ErrNoCredential;
// Whether git's output tells of a credential it could not get, or one the
// remote refused.
bool NeedsCredential(std::string_view output);
// The failure `run_err` of a git run that could not get a credential,
// matched by ErrNoCredential: its text `what` and then git's own words
// (`output`), its lines joined.
base::Error CredentialFailure(std::string_view what, const base::Error& run_err, std::string_view output);

// What the user can do when git could not get a credential.
std::string CredentialRemedy();

}  // namespace git
