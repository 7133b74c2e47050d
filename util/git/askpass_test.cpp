/*
 * Tests the path a credential question takes from git or ssh to whoever answers it, from plain
 * text rules up to live sockets and a forked second user. SetAsker installs the callback that
 * answers; CredentialQuestions::For then changes a command's environment and opens a local socket,
 * and returns null when there is nothing to answer. A client sends the token, a newline, a
 * one-character kind mark and the text, and reads back the answer. The asker is shared by the
 * whole process, so a test that installs one sets it back to nullptr at its end.
 */
#include "util/git/askpass.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <istream>
#include <map>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/os/local_socket.h"
#include "libs/base/os/process.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "util/ui/ui.h"

namespace git {
namespace {

TEST(AskpassTest, WhichQuestionsAreTypedWithoutEcho) {
  // Keyed by the question, so a question listed twice would silently lose its second entry.
  const std::map<std::string, bool> cases = {
      {"Username for 'https://example.com':", false},
      {"Password for 'https://alice@example.com':", true},
      {"Enter passphrase for key '/home/u/.ssh/id_ed25519':", true},
      {"alice@example.com's password:", true},
      {"Are you sure you want to continue connecting (yes/no/[fingerprint])?", false},
      // A question of a kind not known here may well ask for a secret.
      {"Enter PIN for authenticator:", true},
  };
  for (const auto& [question, hidden] : cases) EXPECT_EQ(IsHiddenQuestion(question), hidden) << question;
}

// The verdict rests on the words of the output alone. A refused connection must give false
// although its line also starts with "fatal:" and names a URL; otherwise the user would be told to
// mend a password while the server is down.
TEST(AskpassTest, GitsWordsForAMissingOrRefusedCredential) {
  const std::map<std::string, bool> cases = {
      {"fatal: could not read Username for 'http://127.0.0.1:8080': terminal prompts disabled", true},
      {"fatal: could not read Username for 'https://example.com': No such device or address", true},
      {"fatal: could not read Password for 'https://alice@example.com': terminal prompts disabled", true},
      {"remote: Invalid username or password.\nfatal: Authentication failed for 'https://example.com/o/r.git/'", true},
      {"git@example.com: Permission denied (publickey).\nfatal: Could not read from remote repository.", true},
      {"Host key verification failed.\nfatal: Could not read from remote repository.", true},
      // Failures that no credential mends.
      {"fatal: 'origin' does not appear to be a git repository", false},
      {" ! [rejected]        main -> main (non-fast-forward)\nerror: failed to push some refs", false},
      {"fatal: unable to access 'http://127.0.0.1:1/r.git/': Failed to connect to 127.0.0.1 port 1", false},
  };
  for (const auto& [output, needs] : cases) EXPECT_EQ(NeedsCredential(output), needs) << output;
}

TEST(AskpassTest, TheFailureCarriesGitsWordsOnOneLine) {
  const base::Error run = base::Error::New("exit status 128");
  // The two line ends that close the output must vanish, and the prefix goes in front unchanged,
  // its own colon and blank included.
  const base::Error err =
      CredentialFailure("failed to push the commit: ", run,
                        "fatal: could not read Username for 'http://h': terminal prompts disabled\n\n");
  EXPECT_TRUE(base::Is(err, ErrNoCredential));
  EXPECT_EQ(err.Message(),
            "failed to push the commit: fatal: could not read Username for 'http://h': terminal "
            "prompts disabled");
  // The mark belongs to the new error only: the error passed in must come out as it was.
  EXPECT_FALSE(base::Is(run, ErrNoCredential));
}

TEST(AskpassTest, SshsOwnWordsAndWhatToDoForAHostKeyItRefused) {
  const base::Error run = base::Error::New("exit status 128");
  struct Case {
    std::string name;
    std::string output;
    std::string words;   // in the failure's text
    std::string remedy;  // in what to do
  };
  // The changed case shows how lines are folded. The two lines of bare @ signs vanish, the framed
  // line loses its @ signs and padding, and what remains is joined by single blanks. "Host key
  // verification failed." stands in both the declined and the changed output, so that sentence
  // alone cannot choose the remedy: the changed one must lead to ssh-keygen -R.
  const std::vector<Case> cases = {
      {"declined", "Host key verification failed.\nfatal: Could not read from remote repository.\n",
       "failed to push the commit: Host key verification failed. fatal: Could not read from remote repository.",
       "Ssh did not accept the remote's host key"},
      {"changed",
       "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
       "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
       "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
       "Host key for example.com has changed and you have requested strict checking.\n"
       "Host key verification failed.\n",
       "failed to push the commit: WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! Host key for example.com has "
       "changed and you have requested strict checking. Host key verification failed.",
       "ssh-keygen -R"},
      {"a password", "fatal: Authentication failed for 'https://h/r.git/'\n", "Authentication failed",
       "Check the user name and password"},
  };
  SetAsker([](std::string_view, bool) { return base::Result<std::string>{"", {}}; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks the table first: an output that is not taken for a credential failure has no business
    // in the steps below.
    ASSERT_TRUE(NeedsCredential(c.output));
    const base::Error err = CredentialFailure("failed to push the commit: ", run, c.output);
    // Both texts are searched for a part, so a case may name just the words that matter to it.
    EXPECT_NE(err.Message().find(c.words), std::string::npos) << err.Message();
    EXPECT_NE(CredentialRemedy(err).find(c.remedy), std::string::npos) << CredentialRemedy(err);
  }
  SetAsker(nullptr);
}

// The environment `changes` give, by name.
std::map<std::string, std::string> ByName(const std::vector<std::string>& changes) {
  // Splits at the first '=', so "A=b=c" gives A the value "b=c". When a name comes twice the last
  // entry wins.
  std::map<std::string, std::string> out;
  for (const auto& c : changes) out[c.substr(0, c.find('='))] = c.substr(c.find('=') + 1);
  return out;
}

// What the helper would send, and the reply it gets.
std::string Exchange(const std::string& name, const std::string& request) {
  // A failed connect is returned as text, so that a test comparing replies fails with the reason
  // in its output and does not mistake it for an empty reply.
  auto [fd, err] = base::ConnectLocal(name);
  if (err) return "connect failed: " + err.Message();
  (void)!::write(fd, request.data(), request.size());
  ::shutdown(fd, SHUT_WR);
  // The request carries no length, so the half close above marks its end while leaving the other
  // direction open for the reply. The reply is read the same way, until the far end closes.
  std::string reply;
  char buf[256];
  // A read error ends the loop just as the end of the stream does, and what came before it is
  // returned.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return reply;
}

// One call of the asker, with the question as it arrived there, after trimming and escaping.
struct Asked {
  std::string question;
  bool hidden = false;
};

// A git run's command with `env` as its whole environment.
base::Command GitRun(std::vector<std::string> env) {
  // The list is set even when it is empty, so a developer's own SSH_ASKPASS or DISPLAY is no part
  // of a case.
  base::Command cmd;
  cmd.env = std::move(env);
  return cmd;
}

// Git looks at GIT_ASKPASS, then core.askPass, then SSH_ASKPASS, and stops at the first that is
// set. Ssh knows SSH_ASKPASS alone, and uses it only with a display or when SSH_ASKPASS_REQUIRE
// says force or prefer; never rules it out even with a display. The two are therefore judged
// apart, and one may be ours while the other is the user's.
TEST(AskpassTest, GitsOrderForGitsQuestionsAndSshsRulesForItsOwn) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    // No value means that core.askPass is not configured.
    std::optional<std::string> core_askpass;
    bool git_ours, ssh_ours;
    // The user's SSH_ASKPASS, to be handed to git as GIT_ASKPASS because the variable itself is
    // taken over for ssh. It stays empty when GIT_ASKPASS or core.askPass is set: git stops there
    // and does not come to the replaced variable.
    std::string git_keeps;
  };
  const std::vector<Case> cases = {
      {"nothing of the user's", {}, {}, true, true, ""},
      {"GIT_ASKPASS", {{"GIT_ASKPASS", "/g"}}, {}, false, true, ""},
      {"core.askPass", {}, "/c", false, true, ""},
      {"GIT_ASKPASS over core.askPass", {{"GIT_ASKPASS", "/g"}}, "/c", false, true, ""},
      // Set empty: no program, git would ask at the terminal.
      {"GIT_ASKPASS empty", {{"GIT_ASKPASS", ""}, {"SSH_ASKPASS", "/s"}}, {}, true, true, ""},
      // Git asks SSH_ASKPASS; ssh cannot without a display, so the program
      // answers ssh while git keeps the user's.
      {"SSH_ASKPASS without a display", {{"SSH_ASKPASS", "/s"}}, {}, false, true, "/s"},
      {"SSH_ASKPASS with a display", {{"SSH_ASKPASS", "/s"}, {"DISPLAY", ":0"}}, {}, false, false, ""},
      {"SSH_ASKPASS forced", {{"SSH_ASKPASS", "/s"}, {"SSH_ASKPASS_REQUIRE", "force"}}, {}, false, false, ""},
      {"SSH_ASKPASS preferred", {{"SSH_ASKPASS", "/s"}, {"SSH_ASKPASS_REQUIRE", "prefer"}}, {}, false, false, ""},
      {"SSH_ASKPASS never",
       {{"SSH_ASKPASS", "/s"}, {"DISPLAY", ":0"}, {"SSH_ASKPASS_REQUIRE", "never"}},
       {},
       false,
       true,
       "/s"},
      {"GIT_ASKPASS and an SSH_ASKPASS ssh cannot use",
       {{"GIT_ASKPASS", "/g"}, {"SSH_ASKPASS", "/s"}},
       {},
       false,
       true,
       ""},
      {"core.askPass and a usable SSH_ASKPASS", {{"SSH_ASKPASS", "/s"}, {"DISPLAY", ":0"}}, "/c", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answerers who = WhoAnswers(
        [&](std::string_view name) -> std::optional<std::string> {
          auto it = c.env.find(std::string(name));
          // Unset and set empty must stay apart. An empty GIT_ASKPASS ends git's search, so in
          // that case SSH_ASKPASS=/s is not git's answerer and git's questions are ours.
          if (it == c.env.end()) return std::nullopt;
          return it->second;
        },
        c.core_askpass);
    EXPECT_EQ(who.git_ours, c.git_ours);
    EXPECT_EQ(who.ssh_ours, c.ssh_ours);
    EXPECT_EQ(who.git_keeps, c.git_keeps);
  }
}

TEST(AskpassTest, TheRunsEnvironmentSaysWhoAnswers) {
  SetAsker([](std::string_view, bool) { return base::Result<std::string>{"x", {}}; });
  struct Case {
    std::string name;
    std::vector<std::string> env;
    // The changes expected besides the socket name and the token; empty when the environment must
    // stay as it was.
    std::map<std::string, std::string> want;  // "program": this one
    bool channel;
  };
  const std::vector<Case> cases = {
      {"ours for both",
       {"PATH=/bin"},
       {{"GIT_ASKPASS", "program"}, {"SSH_ASKPASS", "program"}, {"SSH_ASKPASS_REQUIRE", "force"}},
       true},
      {"the user's for both", {"GIT_ASKPASS=/g", "SSH_ASKPASS=/s", "DISPLAY=:0"}, {}, false},
      {"the user's SSH_ASKPASS for git, ours for ssh",
       {"SSH_ASKPASS=/s"},
       {{"GIT_ASKPASS", "/s"}, {"SSH_ASKPASS", "program"}, {"SSH_ASKPASS_REQUIRE", "force"}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Command run = GitRun(c.env);
    auto questions = CredentialQuestions::For(&run, nullptr);
    // Null is the right result when the user's programs answer both git and ssh: no socket is
    // needed then.
    ASSERT_EQ(questions != nullptr, c.channel);
    if (!questions) {
      EXPECT_EQ(*run.env, c.env);
      continue;
    }
    auto env = ByName(*run.env);
    // Variables that have no part in the questions must survive the change. A name that is not
    // there reads as "" through the map.
    EXPECT_EQ(env["PATH"], c.env[0].starts_with("PATH=") ? "/bin" : "");
    EXPECT_EQ(env["ZN_MIGRATE_ASKPASS_TOKEN"].size(), 32u);
    EXPECT_FALSE(env["ZN_MIGRATE_ASKPASS"].empty());
    // The program's path differs from build to build, so it is taken from SSH_ASKPASS, which is
    // ours in both cases that get this far. GIT_ASKPASS is then held against it.
    const std::string program = env["ZN_MIGRATE_ASKPASS_TOKEN"].empty() ? "" : env["SSH_ASKPASS"];
    for (const auto& [name, value] : c.want) EXPECT_EQ(env[name], value == "program" ? program : value) << name;
    // Env() gives the changes and not the whole environment: three wanted names plus the socket
    // name and the token make five, with PATH not among them.
    EXPECT_EQ(ByName(questions->Env()).size(), c.want.size() + 2);
  }
  // Without a terminal nobody is asked, and nothing changes.
  SetAsker(nullptr);
  base::Command run = GitRun({"PATH=/bin"});
  EXPECT_EQ(CredentialQuestions::For(&run, nullptr), nullptr);
  EXPECT_EQ(*run.env, std::vector<std::string>{"PATH=/bin"});
}

// A stream whose reads wait until the process ends: an answer never typed.
class NeverTyped : public std::streambuf {
 protected:
  int_type underflow() override {
    std::unique_lock<std::mutex> lock(mu_);
    // The condition is never true, so a stray wakeup goes straight back to waiting. The return
    // below is there only to satisfy the signature.
    cv_.wait(lock, [] { return false; });
    return traits_type::eof();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
};

TEST(AskpassTest, QuestionsReachTheAskerAndAnswersComeBack) {
  std::vector<Asked> asked;
  base::Result<std::string> answer;
  std::mutex mu;
  // Exchange holds the test's thread until the reply ends, so the asker has to run on another
  // thread; the mutex guards the list it appends to.
  SetAsker([&](std::string_view q, bool hidden) {
    std::lock_guard<std::mutex> lock(mu);
    asked.push_back({std::string(q), hidden});
    return answer;
  });
  struct Case {
    std::string name;
    bool right_token;
    // The text as sent after the token line. Its first character tells the kind: '?' wants an
    // answer, 'n' is a notice.
    std::string question;
    base::Result<std::string> answer;
    // An answer is led by '=', which keeps an empty answer, "=", apart from no answer at all, "".
    std::string reply;  // what the helper reads
    std::string shown;  // the question asked; "" asks none
  };
  const std::vector<Case> cases = {
      {"a password", true, "?Password for 'http://h': ", {"s3cret", {}}, "=s3cret", "Password for 'http://h':"},
      {"a user name", true, "?Username for 'http://h': ", {"alice", {}}, "=alice", "Username for 'http://h':"},
      {"an empty answer is one", true, "?Password for 'http://h': ", {"", {}}, "=", "Password for 'http://h':"},
      {"no answer", true, "?Password for 'http://h': ", {"", base::Error::New("EOF")}, "", "Password for 'http://h':"},
      {"another token", false, "?Password for 'http://h': ", {"s3cret", {}}, "", ""},
      // An asker cannot move the cursor or clear the line it asks on.
      {"control characters",
       true,
       "?\x1b[2K\rPassword for 'http://h':\x07\xc2\x9b",
       {"s3cret", {}},
       "=s3cret",
       "\\x1b[2K\\x0dPassword for 'http://h':\\x07\\u009b"},
      // A notice that ssh ends itself: shown, its answer not given.
      {"a notice",
       true,
       "nConfirm user presence for key ED25519",
       {"", {}},
       "",
       "Confirm user presence for key ED25519"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    answer = c.answer;
    base::Command run = GitRun({});
    // Declared outside the block below so that the name can be tried again once the channel is
    // gone.
    std::string name;
    {
      auto questions = CredentialQuestions::For(&run, nullptr);
      ASSERT_NE(questions, nullptr);
      auto env = ByName(questions->Env());
      name = env["ZN_MIGRATE_ASKPASS"];
      std::string token = env["ZN_MIGRATE_ASKPASS_TOKEN"];
      // Changes one character and keeps the length. '0' becomes '1' and anything else becomes '0',
      // so the result differs from the real token whatever that is.
      if (!c.right_token) token[0] = token[0] == '0' ? '1' : '0';
      EXPECT_EQ(Exchange(name, token + "\n" + c.question), c.reply);
    }
    // A wrong token must not merely go unanswered: the asker may not be called at all, or a
    // stranger could put questions on the user's screen.
    ASSERT_EQ(asked.size(), c.shown.empty() ? 0u : 1u);
    if (!c.shown.empty()) {
      EXPECT_EQ(asked[0].question, c.shown);
      // The wording decides the echo only for a '?' question. A notice is passed on with hidden
      // false, even where IsHiddenQuestion would take its unknown words for a secret.
      EXPECT_EQ(asked[0].hidden, c.question[0] == '?' && IsHiddenQuestion(c.shown));
    }
    // Gone with the run: nobody can ask through it later.
    auto [fd, err] = base::ConnectLocal(name);
    // Leaving the block destroyed questions, and with it the listener, so the connect has to fail.
    EXPECT_TRUE(err);
    if (fd >= 0) ::close(fd);
  }
  SetAsker(nullptr);
}

TEST(AskpassTest, AQuestionEndsWhenItsAskerGoesAndASilentOneHoldsNoOther) {
  // The question's read outlives the test: it waits for ever.
  static std::istream* in = new std::istream(new NeverTyped);
  std::ostringstream out;
  ui::BasicUi u;
  u.Reader = in;
  u.Writer = &out;
  u.Interrupts = nullptr;
  // Raised on the asker's thread and polled by the test's thread, hence atomic.
  std::atomic<int> ended{0};
  SetAsker([&](std::string_view q, bool) {
    auto r = u.Ask(q);
    // Counts only an end of this kind. If Ask returned for another reason, the count would stay 0
    // and the check below would fail.
    if (r.err == ui::ErrQuestionEnded) ++ended;
    return r;
  });
  base::Command run = GitRun({});
  auto questions = CredentialQuestions::For(&run, nullptr);
  ASSERT_NE(questions, nullptr);
  auto env = ByName(questions->Env());
  const std::string request = env["ZN_MIGRATE_ASKPASS_TOKEN"] + "\n?Username for 'http://h': ";

  // Connected, and nothing sent: the next asker is heard all the same.
  auto [silent, serr] = base::ConnectLocal(env["ZN_MIGRATE_ASKPASS"]);
  ASSERT_FALSE(serr);
  // The second connection is made while the first is still open and silent. A listener that served
  // one at a time, waiting for the first to speak, would never reach this one.
  auto [fd, err] = base::ConnectLocal(env["ZN_MIGRATE_ASKPASS"]);
  ASSERT_FALSE(err);
  ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ::shutdown(fd, SHUT_WR);
  // The question is printed on another thread, so its arrival is polled for. The limit of five
  // seconds turns a hang into a failed check.
  const auto asked_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (out.str().find("Username") == std::string::npos && std::chrono::steady_clock::now() < asked_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(out.str().find("Username for 'http://h': "), std::string::npos) << out.str();
  // The helper goes (killed, or ended by ssh): the question ends with it.
  ::close(fd);
  const auto ended_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Nothing is ever typed, so Ask can return only because the helper's connection was closed.
  while (ended == 0 && std::chrono::steady_clock::now() < ended_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Exactly one: the silent connection sent no question and must not have caused one.
  EXPECT_EQ(ended, 1);
  ::close(silent);
  // The channel closes before its asker is taken away, so no question can come through it with
  // nobody set to answer.
  questions.reset();
  SetAsker(nullptr);
}

TEST(AskpassTest, TheHelperHandsTheQuestionOnAndPrintsTheAnswer) {
  SetAsker([](std::string_view, bool) { return base::Result<std::string>{"s3cret", {}}; });
  base::Command run = GitRun({});
  auto questions = CredentialQuestions::For(&run, nullptr);
  ASSERT_NE(questions, nullptr);
  auto env = ByName(questions->Env());
  // RunAsAskpass is called here in the test's own process with the arguments the helper would get,
  // the question being the first after the name. Writable arrays are used because argv holds plain
  // char pointers.
  char name[] = "zn-migrate";
  char question[] = "Password for 'http://h': ";
  char* argv[] = {name, question, nullptr};
  {
    // The two marks are what make a process the helper. They are set for this block alone and put
    // back at its end.
    base::ScopedEnv socket("ZN_MIGRATE_ASKPASS", env["ZN_MIGRATE_ASKPASS"].c_str());
    base::ScopedEnv token("ZN_MIGRATE_ASKPASS_TOKEN", env["ZN_MIGRATE_ASKPASS_TOKEN"].c_str());
    testing::internal::CaptureStdout();
    // A value means the call acted as the helper and gives its exit status, 0 once an answer is
    // printed. The answer goes out with a line end added.
    EXPECT_EQ(RunAsAskpass(2, argv), std::optional<int>(0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "s3cret\n");
  }
  questions.reset();
  SetAsker(nullptr);
  // Marks left set by hand, with nobody listening: it says why it stops.
  base::ScopedEnv socket("ZN_MIGRATE_ASKPASS", "zn-migrate-0-nobody");
  base::ScopedEnv token("ZN_MIGRATE_ASKPASS_TOKEN", "t");
  testing::internal::CaptureStderr();
  // Status 1, and not an empty optional: with the marks set it is still the helper, though one
  // that cannot do its work.
  EXPECT_EQ(RunAsAskpass(2, argv), std::optional<int>(1));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("unset ZN_MIGRATE_ASKPASS and ZN_MIGRATE_ASKPASS_TOKEN"), std::string::npos) << said;
}

TEST(AskpassTest, AnotherUserIsNotHeard) {
  // Only root can switch to another user id, which the child below needs.
  if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root to connect as a second local user";
  std::atomic<int> asked{0};
  SetAsker([&](std::string_view, bool) {
    ++asked;
    return base::Result<std::string>{"s3cret", {}};
  });
  base::Command run = GitRun({});
  auto questions = CredentialQuestions::For(&run, nullptr);
  ASSERT_NE(questions, nullptr);
  auto env = ByName(questions->Env());
  const std::string request = env["ZN_MIGRATE_ASKPASS_TOKEN"] + "\n?Password: ";
  int got[2];
  // Carries the child's result back, since after the fork the two no longer share memory.
  ASSERT_EQ(::pipe(got), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The group is given up before the user, because without root the group could no longer be
  // changed. The child leaves by _exit, or it would run on through the rest of the test and
  // destroy its copies of the parent's objects.
  if (pid == 0) {
    // With the right token, even.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    // A connect that fails would give "connect failed: ..." here. The empty reply wanted below
    // therefore stands for a connection that was closed unanswered.
    const std::string reply = Exchange(env["ZN_MIGRATE_ASKPASS"], request);
    (void)!::write(got[1], reply.data(), reply.size());
    ::_exit(0);
  }
  ::close(got[1]);
  std::string reply;
  char buf[64];
  // The parent closed its own write end first. While that stayed open, this loop would never see
  // the end of the pipe.
  for (ssize_t n; (n = ::read(got[0], buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
  ::close(got[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(reply, "");
  // The right token is not enough: the other user is turned away before the asker is reached.
  EXPECT_EQ(asked, 0);
  questions.reset();
  SetAsker(nullptr);
}

TEST(AskpassTest, NotTheHelperWithoutItsMarks) {
  // A null value takes the variable out of the environment for the length of the test.
  base::ScopedEnv socket("ZN_MIGRATE_ASKPASS", nullptr);
  char name[] = "zn-migrate";
  char question[] = "Password: ";
  char* argv[] = {name, question, nullptr};
  // An empty optional means that the call did not act as the helper, unlike the 0 or 1 it gives
  // when it did.
  EXPECT_FALSE(RunAsAskpass(2, argv).has_value());
}

}  // namespace
}  // namespace git
