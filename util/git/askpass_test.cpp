#include "util/git/askpass.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "libs/base/os/local_socket.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace git {
namespace {

TEST(AskpassTest, WhichQuestionsAreTypedWithoutEcho) {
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

TEST(AskpassTest, GitsWordsForAMissingOrRefusedCredential) {
  const std::map<std::string, bool> cases = {
      {"fatal: could not read Username for 'http://127.0.0.1:8080': terminal prompts disabled", true},
      {"fatal: could not read Username for 'https://example.com': No such device or address", true},
      {"fatal: could not read Password for 'https://alice@example.com': terminal prompts disabled", true},
      {"remote: Invalid username or password.\nfatal: Authentication failed for 'https://example.com/o/r.git/'", true},
      {"git@example.com: Permission denied (publickey).\nfatal: Could not read from remote repository.", true},
      // Failures that no credential mends.
      {"fatal: 'origin' does not appear to be a git repository", false},
      {" ! [rejected]        main -> main (non-fast-forward)\nerror: failed to push some refs", false},
      {"fatal: unable to access 'http://127.0.0.1:1/r.git/': Failed to connect to 127.0.0.1 port 1", false},
  };
  for (const auto& [output, needs] : cases) EXPECT_EQ(NeedsCredential(output), needs) << output;
}

TEST(AskpassTest, TheFailureCarriesGitsWordsOnOneLine) {
  const base::Error run = base::Error::New("exit status 128");
  const base::Error err =
      CredentialFailure("failed to push the commit: ", run,
                        "fatal: could not read Username for 'http://h': terminal prompts disabled\n\n");
  EXPECT_TRUE(base::Is(err, ErrNoCredential));
  EXPECT_EQ(err.Message(),
            "failed to push the commit: fatal: could not read Username for 'http://h': terminal "
            "prompts disabled");
  EXPECT_FALSE(base::Is(run, ErrNoCredential));
}

// The environment `changes` give, by name.
std::map<std::string, std::string> ByName(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> out;
  for (const auto& c : changes) out[c.substr(0, c.find('='))] = c.substr(c.find('=') + 1);
  return out;
}

// What the helper would send, and the reply it gets.
std::string Exchange(const std::string& path, const std::string& request) {
  auto [fd, err] = base::ConnectLocal(path);
  if (err) return "connect failed: " + err.Message();
  (void)!::write(fd, request.data(), request.size());
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[256];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return reply;
}

struct Asked {
  std::string question;
  bool hidden = false;
};

TEST(AskpassTest, QuestionsReachTheAskerAndAnswersComeBack) {
  base::ScratchDir scratch;
  base::ScopedEnv tmp("TMPDIR", scratch.path().c_str());
  base::ScopedEnv own("GIT_ASKPASS", nullptr);
  base::ScopedEnv ssh("SSH_ASKPASS", nullptr);
  std::vector<Asked> asked;
  base::Result<std::string> answer;
  SetAsker([&](std::string_view q, bool hidden) {
    asked.push_back({std::string(q), hidden});
    return answer;
  });
  struct Case {
    std::string name;
    bool right_token;
    std::string question;
    base::Result<std::string> answer;
    std::string reply;  // what the helper reads
    bool asks;
  };
  const std::vector<Case> cases = {
      {"a password", true, "Password for 'http://h': ", {"s3cret", {}}, "=s3cret", true},
      {"a user name", true, "Username for 'http://h': ", {"alice", {}}, "=alice", true},
      {"an empty answer is one", true, "Password for 'http://h': ", {"", {}}, "=", true},
      {"no answer", true, "Password for 'http://h': ", {"", base::Error::New("EOF")}, "", true},
      {"another token", false, "Password for 'http://h': ", {"s3cret", {}}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    answer = c.answer;
    std::string path;
    {
      CredentialQuestions questions;
      auto env = ByName(questions.Env());
      ASSERT_EQ(env.count("ZN_MIGRATE_ASKPASS"), 1u);
      path = env["ZN_MIGRATE_ASKPASS"];
      EXPECT_EQ(env["GIT_ASKPASS"], env["SSH_ASKPASS"]);
      EXPECT_EQ(env["SSH_ASKPASS_REQUIRE"], "force");
      std::string token = env["ZN_MIGRATE_ASKPASS_TOKEN"];
      EXPECT_EQ(token.size(), 32u);
      if (!c.right_token) token[0] = token[0] == '0' ? '1' : '0';
      EXPECT_EQ(Exchange(path, token + "\n" + c.question), c.reply);
    }
    ASSERT_EQ(asked.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(asked[0].question, c.question.substr(0, c.question.size() - 1));
      EXPECT_EQ(asked[0].hidden, IsHiddenQuestion(c.question));
    }
    // Gone with the run: nobody can ask through it later.
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << path;
  }
  SetAsker(nullptr);
}

TEST(AskpassTest, NoChannelWhereNobodyAsksOrTheUsersOwnProgramDoes) {
  base::ScratchDir scratch;
  base::ScopedEnv tmp("TMPDIR", scratch.path().c_str());
  struct Case {
    std::string name;
    bool asker;
    const char* git_askpass;
    const char* ssh_askpass;
    std::vector<std::string> names;  // of the environment's changes
  };
  const std::vector<Case> cases = {
      {"no terminal", false, nullptr, nullptr, {}},
      {"the user's GIT_ASKPASS", true, "/usr/bin/true", nullptr, {}},
      {"the user's SSH_ASKPASS stays ssh's",
       true,
       nullptr,
       "/usr/bin/true",
       {"GIT_ASKPASS", "ZN_MIGRATE_ASKPASS", "ZN_MIGRATE_ASKPASS_TOKEN"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedEnv own("GIT_ASKPASS", c.git_askpass);
    base::ScopedEnv ssh("SSH_ASKPASS", c.ssh_askpass);
    if (c.asker) {
      SetAsker([](std::string_view, bool) { return base::Result<std::string>{"x", {}}; });
    } else {
      SetAsker(nullptr);
    }
    EXPECT_EQ(CanAsk(), c.asker);
    CredentialQuestions questions;
    std::vector<std::string> names;
    for (const auto& [name, value] : ByName(questions.Env())) names.push_back(name);
    EXPECT_EQ(names, c.names);
  }
  SetAsker(nullptr);
}

TEST(AskpassTest, NotTheHelperWithoutItsMarks) {
  base::ScopedEnv socket("ZN_MIGRATE_ASKPASS", nullptr);
  char name[] = "zn-migrate";
  char question[] = "Password: ";
  char* argv[] = {name, question, nullptr};
  EXPECT_FALSE(RunAsAskpass(2, argv).has_value());
}

}  // namespace
}  // namespace git
