#include "util/git/askpass.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/local_socket.h"

namespace git {

const base::Error ErrNoCredential = base::Error::New("git could not get a credential");

namespace {

// The helper's marks in git's environment: where the running program
// listens, and the token it takes.
constexpr const char* kSocketVar = "ZN_MIGRATE_ASKPASS";
constexpr const char* kTokenVar = "ZN_MIGRATE_ASKPASS_TOKEN";

// A question or an answer longer than this is no question or answer.
constexpr size_t kMaxMessage = 16 * 1024;

// The answer's mark: a reply without it is no answer (the user gave none),
// told apart from an empty answer.
constexpr char kAnswerMark = '=';

struct Askers {
  std::mutex mu;
  Asker asker;
  bool ended = false;
  std::set<CredentialQuestions::Server*> servers;
};
Askers& State() {
  static Askers* state = new Askers;  // used by the stop's thread until the process ends
  return *state;
}

// Writes all of `data` to `fd`; false when it could not.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads `fd` to its end, at most kMaxMessage bytes; while `wake` (when not
// -1) stays quiet. False when cut short.
bool ReadAll(int fd, int wake, std::string* out) {
  char buf[4096];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int r = ::poll(fds, wake >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (wake >= 0 && fds[1].revents != 0)) return false;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
    if (out->size() > kMaxMessage) return false;
  }
}

void Forget(std::string* secret) {
  if (!secret->empty()) ::explicit_bzero(secret->data(), secret->size());
  secret->clear();
}

bool SameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

base::Result<std::string> NewToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Error::New(base::Sprintf("getrandom: %s", std::strerror(errno)));
    got += static_cast<size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes) hex += base::Sprintf("%02x", static_cast<unsigned>(b));
  return hex;
}

std::string ThisProgram() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0';
}

}  // namespace

// Serves the questions of one git run on a thread of its own.
struct CredentialQuestions::Server {
  std::unique_ptr<base::LocalListener> listener;
  int wake[2] = {-1, -1};
  std::string token;
  Asker asker;
  std::thread thread;
  std::mutex mu;
  int conn = -1;  // the connection being answered, for End
  bool ended = false;

  ~Server() {
    for (int fd : wake) {
      if (fd >= 0) ::close(fd);
    }
  }

  // No more questions: the one being asked goes unanswered.
  void End() {
    std::lock_guard<std::mutex> lock(mu);
    ended = true;
    // The process may end before the run does: nothing is left behind.
    listener->Remove();
    if (conn >= 0) (void)::shutdown(conn, SHUT_RDWR);
    const char c = 0;
    (void)!::write(wake[1], &c, 1);
  }

  void Serve() {
    for (;;) {
      pollfd fds[2] = {{listener->Fd(), POLLIN, 0}, {wake[0], POLLIN, 0}};
      const int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || fds[1].revents != 0) return;
      auto [c, err] = listener->Accept();
      if (err) return;
      if (c < 0) continue;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (ended) {
          ::close(c);
          return;
        }
        conn = c;
      }
      Answer(c);
      std::lock_guard<std::mutex> lock(mu);
      conn = -1;
      ::close(c);
    }
  }

  void Answer(int c) {
    std::string request;
    if (!ReadAll(c, wake[0], &request)) return;
    auto [uid, uerr] = base::PeerUid(c);
    if (uerr || uid != ::getuid()) return;
    const size_t nl = request.find('\n');
    if (nl == std::string::npos || !SameToken(std::string_view(request).substr(0, nl), token)) return;
    const std::string question(base::TrimSpace(std::string_view(request).substr(nl + 1)));
    auto [answer, aerr] = asker(question, IsHiddenQuestion(question));
    std::string reply;
    if (!aerr) {
      reply.reserve(answer.size() + 1);
      reply += kAnswerMark;
      reply += answer;
    }
    Forget(&answer);
    {
      std::lock_guard<std::mutex> lock(mu);
      if (ended) reply.clear();
    }
    if (!reply.empty()) (void)SendAll(c, reply);
    Forget(&reply);
  }
};

void SetAsker(Asker asker) {
  std::lock_guard<std::mutex> lock(State().mu);
  State().asker = std::move(asker);
}

bool CanAsk() {
  std::lock_guard<std::mutex> lock(State().mu);
  return static_cast<bool>(State().asker) && !State().ended;
}

bool IsHiddenQuestion(std::string_view question) {
  const std::string q = base::ToLower(question);
  if (q.starts_with("username")) return false;
  return q.find("(yes/no") == std::string::npos;
}

CredentialQuestions::CredentialQuestions() {
  Asker asker;
  {
    std::lock_guard<std::mutex> lock(State().mu);
    if (State().ended) return;
    asker = State().asker;
  }
  // The user's own ask-password program answers for them.
  if (!asker || Set("GIT_ASKPASS")) return;
  const std::string program = ThisProgram();
  if (program.empty()) return;
  auto server = std::make_shared<Server>();
  auto [token, terr] = NewToken();
  if (terr) return;
  auto [listener, lerr] = base::LocalListener::Open();
  if (lerr) return;
  if (::pipe2(server->wake, O_CLOEXEC) != 0) return;
  server->listener = std::move(listener);
  server->token = token;
  server->asker = std::move(asker);
  {
    std::lock_guard<std::mutex> lock(State().mu);
    if (State().ended) return;
    State().servers.insert(server.get());
  }
  Server* s = server.get();
  server->thread = std::thread([s] { s->Serve(); });
  env_ = {"GIT_ASKPASS=" + program, std::string(kSocketVar) + "=" + server->listener->Path(),
          std::string(kTokenVar) + "=" + token};
  if (!Set("SSH_ASKPASS")) {
    // ssh asks its program, with no display as well, only when told to.
    env_.push_back("SSH_ASKPASS=" + program);
    env_.push_back("SSH_ASKPASS_REQUIRE=force");
  }
  server_ = std::move(server);
}

CredentialQuestions::~CredentialQuestions() {
  if (!server_) return;
  {
    std::lock_guard<std::mutex> lock(State().mu);
    State().servers.erase(server_.get());
  }
  server_->End();
  if (server_->thread.joinable()) server_->thread.join();
}

void EndQuestions() {
  std::lock_guard<std::mutex> lock(State().mu);
  State().ended = true;
  for (CredentialQuestions::Server* s : State().servers) s->End();
}

std::optional<int> RunAsAskpass(int argc, char** argv) {
  const char* path = std::getenv(kSocketVar);
  const char* token = std::getenv(kTokenVar);
  if (path == nullptr || token == nullptr || argc != 2) return std::nullopt;
  auto [fd, err] = base::ConnectLocal(path);
  if (err) return 1;
  std::string request = std::string(token) + "\n" + argv[1];
  std::string reply;
  const bool asked = SendAll(fd, request) && ::shutdown(fd, SHUT_WR) == 0 && ReadAll(fd, -1, &reply);
  ::close(fd);
  if (!asked || reply.empty() || reply[0] != kAnswerMark) {
    Forget(&reply);
    return 1;
  }
  reply[0] = '\n';
  // The answer, then its line feed.
  const bool written = WriteAll(STDOUT_FILENO, std::string_view(reply).substr(1)) && WriteAll(STDOUT_FILENO, "\n");
  Forget(&reply);
  return written ? 0 : 1;
}

bool NeedsCredential(std::string_view output) {
  for (std::string_view sign :
       {"terminal prompts disabled", "could not read Username", "could not read Password", "Authentication failed",
        "Permission denied (publickey", "Invalid username or password", "read_passphrase"}) {
    if (output.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

namespace {

class NoCredential : public base::ErrorNode {
 public:
  NoCredential(std::string message, base::Error cause) : message_(std::move(message)), cause_(std::move(cause)) {}
  std::string Message() const override { return message_; }
  base::Error Cause() const override { return cause_; }
  bool Matches(const base::ErrorNode& target) const override {
    return this == &target || &target == ErrNoCredential.node();
  }

 private:
  std::string message_;
  base::Error cause_;
};

}  // namespace

base::Error CredentialFailure(std::string_view what, const base::Error& run_err, std::string_view output) {
  std::string words(what);
  for (auto line : base::Split(output, '\n')) {
    const std::string_view l = base::TrimSpace(line);
    if (!l.empty()) words += (words.size() == what.size() ? "" : " ") + std::string(l);
  }
  return base::Error(std::make_shared<NoCredential>(std::move(words), run_err));
}

std::string CredentialRemedy() {
  if (CanAsk()) {
    return "Check the user name and password (or access token) for the remote, or your ssh key's passphrase, and run "
           "the command again.";
  }
  return "Git had no terminal to ask for the remote's credentials on. For an https remote, set up a credential "
         "helper that holds them (git config --global credential.helper), for an ssh remote, add your key to an ssh "
         "agent (ssh-add), or run the command in a terminal, where it asks for them; then run the command again.";
}

}  // namespace git
