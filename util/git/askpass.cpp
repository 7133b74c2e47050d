#include "util/git/askpass.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/local_socket.h"
#include "libs/base/os/process.h"
#include "libs/base/os/secret.h"
#include "libs/base/sync/context.h"
#include "util/git/door.h"
#include "util/ui/ui.h"

namespace git {

const base::Error ErrNoCredential = base::Error::New("git could not get a credential");

namespace {

// The helper's marks in git's environment: the channel's name, and the
// token it takes.
constexpr const char* kSocketVar = "ZN_MIGRATE_ASKPASS";
constexpr const char* kTokenVar = "ZN_MIGRATE_ASKPASS_TOKEN";

// A question or an answer longer than this is no question or answer.
constexpr size_t kMaxMessage = 16 * 1024;
// How long a connection may take to send its question: one that sends
// nothing is dropped, and holds no other meanwhile.
constexpr int kRequestMillis = 10000;
// Connections served at once; more are closed unread.
constexpr size_t kMaxConnections = 8;

// The answer's mark: a reply without it is no answer (the user gave none),
// told apart from an empty answer.
constexpr char kAnswerMark = '=';
// What kind of question the helper brings: one to answer, or a notice that
// ssh ends itself (SSH_ASKPASS_PROMPT=none, a security key to touch) or
// one to confirm.
constexpr char kAsk = '?', kNotice = 'n', kConfirm = 'c';

struct Askers {
  std::mutex mu;
  Asker asker;
  bool ended = false;
  std::set<CredentialQuestions::Server*> servers;
  // Why the last channel could not be opened, for the remedy.
  std::string no_channel;
  // One question at a time at the terminal, whichever run asks.
  std::mutex asking;
  std::atomic<int> open{0};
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

// Reads `fd` to its end into `out` (a secret's buffer: no copy is left
// behind), at most kMaxMessage bytes, while `wake` (when not -1) stays
// quiet, for at most `millis` (-1: no limit). False when cut short.
bool ReadAll(int fd, int wake, int millis, std::string* out) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(millis);
  char buf[1024];
  bool whole = false;
  for (;;) {
    int wait = -1;
    if (millis >= 0) {
      wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (wait <= 0) break;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int r = ::poll(fds, wake >= 0 ? 2 : 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (wake >= 0 && fds[1].revents != 0)) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = n == 0;
      break;
    }
    if (out->size() + static_cast<size_t>(n) > kMaxMessage) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::explicit_bzero(buf, sizeof buf);
  return whole;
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

base::Result<std::string> ThisProgram() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) {
    return base::Error::New(base::Sprintf("this program's own path is unknown: %s", std::strerror(errno)));
  }
  return std::string(buf, static_cast<size_t>(n));
}

// A variable of `env` ("NAME=value" entries).
std::optional<std::string> EnvValue(const std::vector<std::string>& env, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& e : env) {
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
      found = e.substr(name.size() + 1);
    }
  }
  return found;
}

bool NonEmpty(const std::optional<std::string>& v) { return v.has_value() && !v->empty(); }

}  // namespace

// Serves the questions of one git run: one thread takes the connections,
// each served on a thread of its own.
struct CredentialQuestions::Server {
  std::unique_ptr<base::LocalListener> listener;
  int wake[2] = {-1, -1};
  std::string token;
  Asker asker;
  std::thread thread;
  std::mutex mu;
  bool ended = false;
  struct Connection {
    std::thread thread;
    base::CancelFunc cancel;
    int fd = -1;  // while served, for End
    std::atomic<bool> done{false};
  };
  std::list<Connection> connections;

  ~Server() {
    for (int fd : wake) {
      if (fd >= 0) ::close(fd);
    }
  }

  // No more questions: those being asked end unanswered.
  void End() {
    std::lock_guard<std::mutex> lock(mu);
    if (ended) return;
    ended = true;
    // The helper gets no answer at once, whatever the thread that serves it
    // is waiting on (a prompt held by the stop), and git's run ends.
    for (auto& c : connections) {
      if (c.fd >= 0) (void)::shutdown(c.fd, SHUT_RDWR);
      if (c.cancel) c.cancel();
    }
    const char c = 0;
    (void)!::write(wake[1], &c, 1);
  }

  // After End: waits for every thread.
  void Join() {
    if (thread.joinable()) thread.join();
    for (auto& c : connections) {
      if (c.thread.joinable()) c.thread.join();
    }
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
      std::lock_guard<std::mutex> lock(mu);
      // Those that ended make room.
      for (auto it = connections.begin(); it != connections.end();) {
        if (it->done) {
          it->thread.join();
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
      if (ended || connections.size() >= kMaxConnections) {
        ::close(c);
        continue;
      }
      auto [ctx, cancel] = base::WithCancel(base::Background());
      Connection& conn = connections.emplace_back();
      conn.cancel = cancel;
      conn.fd = c;
      conn.thread = std::thread([this, c, ctx = ctx, &conn] {
        Answer(c, ctx, conn.cancel);
        {
          std::lock_guard<std::mutex> lock(mu);
          conn.fd = -1;
        }
        ::close(c);
        conn.cancel();
        conn.done = true;
      });
    }
  }

  // Cancels `ctx` when the other end of `c` goes (git's helper ended,
  // killed, or ssh ended it) until `stop` is readable.
  static void WatchAsker(int c, int stop, const base::CancelFunc& cancel) {
    for (;;) {
      pollfd fds[2] = {{c, 0, 0}, {stop, POLLIN, 0}};
      const int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || fds[1].revents != 0) return;
      if (fds[0].revents & (POLLHUP | POLLERR)) {
        cancel();
        return;
      }
    }
  }

  void Answer(int c, const base::Context& ctx, const base::CancelFunc& cancel) {
    // Another user is refused before anything is read.
    auto [uid, uerr] = base::PeerUid(c);
    if (uerr || uid != ::getuid()) return;
    std::string request = base::SecretBuffer(kMaxMessage);
    const bool whole = ReadAll(c, wake[0], kRequestMillis, &request);
    const size_t nl = request.find('\n');
    const bool valid = whole && nl != std::string::npos && nl + 1 < request.size() &&
                       SameToken(std::string_view(request).substr(0, nl), token);
    if (!valid) {
      base::Forget(&request);
      return;
    }
    const char kind = request[nl + 1];
    const std::string question = ShownQuestion(base::TrimSpace(std::string_view(request).substr(nl + 2)));
    base::Forget(&request);

    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) return;
    std::thread watcher([c, s = stop[0], &cancel] { WatchAsker(c, s, cancel); });
    std::string reply = base::SecretBuffer(kMaxMessage + 1);
    {
      std::unique_lock<std::mutex> one_at_a_time(State().asking);
      if (!ctx.IsDone()) {
        // The answer may be a secret from the moment it is typed.
        base::SecretHeld held;
        State().open.fetch_add(1);
        auto [answer, aerr] = [&] {
          ui::QuestionsEndWith ends(ctx);
          return asker(question, kind == kAsk && IsHiddenQuestion(question));
        }();
        State().open.fetch_sub(1);
        if (!aerr && kind != kNotice && !ctx.IsDone() && answer.size() < kMaxMessage) {
          reply += kAnswerMark;
          reply += answer;
        }
        base::Forget(&answer);
        if (!reply.empty()) (void)SendAll(c, reply);
        base::Forget(&reply);
      }
    }
    (void)!::write(stop[1], "", 1);
    watcher.join();
    ::close(stop[0]);
    ::close(stop[1]);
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

bool QuestionOpen() { return State().open.load() > 0; }

bool IsHiddenQuestion(std::string_view question) {
  const std::string q = base::ToLower(question);
  if (q.starts_with("username")) return false;
  return q.find("(yes/no") == std::string::npos;
}

std::string ShownQuestion(std::string_view question) {
  std::string out;
  for (size_t i = 0; i < question.size(); ++i) {
    const auto b = static_cast<unsigned char>(question[i]);
    // A C1 control character, in UTF-8.
    const bool c1 = b == 0xc2 && i + 1 < question.size() && static_cast<unsigned char>(question[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(question[i + 1]) <= 0x9f;
    if (c1) {
      out += base::Sprintf("\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(question[++i])));
    } else if ((b < 0x20 && b != '\n') || b == 0x7f) {
      out += base::Sprintf("\\x%02x", static_cast<unsigned>(b));
    } else {
      out += question[i];
    }
  }
  return out;
}

Answerers WhoAnswers(const std::function<std::optional<std::string>(std::string_view)>& env,
                     const std::optional<std::string>& core_askpass) {
  Answerers who;
  // Git's order: the first of these that is set names the program; one set
  // empty names none, and git would ask at the terminal, which the
  // program's prompt stands in for.
  const std::optional<std::string> git_askpass = env("GIT_ASKPASS");
  const std::optional<std::string> ssh_askpass = env("SSH_ASKPASS");
  const std::optional<std::string>& gits = git_askpass ? git_askpass : core_askpass ? core_askpass : ssh_askpass;
  const bool git_from_ssh = !git_askpass && !core_askpass && NonEmpty(ssh_askpass);
  who.git_ours = !NonEmpty(gits);
  // Ssh's rules: its program only when told to, or with a display to show
  // it on; never when told never (there is no terminal, so the prompt
  // stands in).
  const std::string require = env("SSH_ASKPASS_REQUIRE").value_or("");
  const bool ssh_uses_it = NonEmpty(ssh_askpass) && require != "never" &&
                           (require == "force" || require == "prefer" || NonEmpty(env("DISPLAY")));
  who.ssh_ours = !ssh_uses_it;
  if (git_from_ssh && who.ssh_ours) who.git_keeps = *ssh_askpass;
  return who;
}

std::unique_ptr<CredentialQuestions> CredentialQuestions::For(base::Command* child, const GitSettings* settings) {
  Asker asker;
  {
    std::lock_guard<std::mutex> lock(State().mu);
    if (State().ended) return nullptr;
    asker = State().asker;
  }
  // Without a terminal nobody is asked: git fails in its own words.
  if (!asker) return nullptr;
  const std::vector<std::string> env = child->env ? *child->env : base::Environ();
  const Answerers who = WhoAnswers([&env](std::string_view name) { return EnvValue(env, name); },
                                   settings ? settings->Get("core.askPass") : std::nullopt);
  if (!who.git_ours && !who.ssh_ours) return nullptr;

  auto failed = [](const base::Error& err) -> std::unique_ptr<CredentialQuestions> {
    std::lock_guard<std::mutex> lock(State().mu);
    State().no_channel = err.Message();
    return nullptr;
  };
  auto [program, perr] = ThisProgram();
  if (perr) return failed(perr);
  auto [token, terr] = NewToken();
  if (terr) return failed(terr);
  auto [listener, lerr] = base::LocalListener::Open();
  if (lerr) return failed(lerr);
  auto server = std::make_shared<Server>();
  if (::pipe2(server->wake, O_CLOEXEC) != 0) {
    return failed(base::Error::New(base::Sprintf("pipe: %s", std::strerror(errno))));
  }
  server->listener = std::move(listener);
  server->token = token;
  server->asker = std::move(asker);
  {
    std::lock_guard<std::mutex> lock(State().mu);
    if (State().ended) return nullptr;
    State().servers.insert(server.get());
    State().no_channel.clear();
  }
  Server* s = server.get();
  server->thread = std::thread([s] { s->Serve(); });

  std::unique_ptr<CredentialQuestions> q(new CredentialQuestions);
  q->env_ = {std::string(kSocketVar) + "=" + server->listener->Name(), std::string(kTokenVar) + "=" + token};
  if (who.git_ours) q->env_.push_back("GIT_ASKPASS=" + program);
  if (!who.git_keeps.empty()) q->env_.push_back("GIT_ASKPASS=" + who.git_keeps);
  if (who.ssh_ours) {
    q->env_.push_back("SSH_ASKPASS=" + program);
    q->env_.push_back("SSH_ASKPASS_REQUIRE=force");
  }
  child->env = base::EnvWith(env, q->env_);
  q->server_ = std::move(server);
  return q;
}

CredentialQuestions::~CredentialQuestions() {
  if (!server_) return;
  {
    std::lock_guard<std::mutex> lock(State().mu);
    State().servers.erase(server_.get());
  }
  server_->End();
  server_->Join();
}

void EndQuestions() {
  std::lock_guard<std::mutex> lock(State().mu);
  State().ended = true;
  for (CredentialQuestions::Server* s : State().servers) s->End();
}

std::optional<int> RunAsAskpass(int argc, char** argv) {
  const char* name = std::getenv(kSocketVar);
  const char* token = std::getenv(kTokenVar);
  if (name == nullptr || token == nullptr || argc != 2) return std::nullopt;
  auto say = [](const std::string& why) {
    (void)WriteAll(STDERR_FILENO,
                   base::Sprintf("zn-migrate: started as git's ask-password program (%s is set), but %s. To run "
                                 "zn-migrate itself, unset %s and %s.\n",
                                 kSocketVar, why, kSocketVar, kTokenVar));
    return 1;
  };
  // The answer this process holds is not to be dumped; and it ends with
  // the program that asked (git's helper, ssh), so that the question ends
  // too.
  base::SecretHeld held;
  const pid_t parent = ::getppid();
  (void)::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
  if (::getppid() != parent) return 1;
  auto [fd, err] = base::ConnectLocal(name);
  if (err) return say(base::Sprintf("the program that would ask is not there (%v)", err));
  // Someone else's listener under that name gets no question.
  auto [uid, uerr] = base::PeerUid(fd);
  if (uerr || uid != ::getuid()) {
    ::close(fd);
    return say("the channel it names is not this user's");
  }
  const char* prompt = std::getenv("SSH_ASKPASS_PROMPT");
  const char kind = prompt == nullptr                       ? kAsk
                    : std::string_view(prompt) == "none"    ? kNotice
                    : std::string_view(prompt) == "confirm" ? kConfirm
                                                            : kAsk;
  std::string request = std::string(token) + "\n" + kind + argv[1];
  std::string reply = base::SecretBuffer(kMaxMessage + 1);
  const bool asked = SendAll(fd, request) && ::shutdown(fd, SHUT_WR) == 0 && ReadAll(fd, -1, -1, &reply);
  ::close(fd);
  base::Forget(&request);
  if (!asked || reply.empty() || reply[0] != kAnswerMark) {
    base::Forget(&reply);
    return 1;
  }
  reply[0] = '\n';
  // The answer, then its line feed.
  const bool written = WriteAll(STDOUT_FILENO, std::string_view(reply).substr(1)) && WriteAll(STDOUT_FILENO, "\n");
  base::Forget(&reply);
  return written ? 0 : 1;
}

namespace {

// Ssh's words when it would not trust the remote's host key.
constexpr std::string_view kHostKeyFailed = "Host key verification failed";
constexpr std::string_view kHostKeyChanged = "REMOTE HOST IDENTIFICATION HAS CHANGED";

}  // namespace

bool NeedsCredential(std::string_view output) {
  for (std::string_view sign :
       {std::string_view("terminal prompts disabled"), std::string_view("could not read Username"),
        std::string_view("could not read Password"), std::string_view("Authentication failed"),
        std::string_view("Permission denied (publickey"), std::string_view("Invalid username or password"),
        std::string_view("read_passphrase"), kHostKeyFailed}) {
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
    std::string_view l = base::TrimSpace(line);
    // The frame of ssh's warning of a changed host key: its words stay.
    while (l.starts_with('@')) l = base::TrimSpace(l.substr(1));
    while (l.ends_with('@')) l = base::TrimSpace(l.substr(0, l.size() - 1));
    if (!l.empty()) words += (words.size() == what.size() ? "" : " ") + std::string(l);
  }
  return base::Error(std::make_shared<NoCredential>(std::move(words), run_err));
}

std::string CredentialRemedy(const base::Error& err) {
  const std::string said = err ? err.Message() : "";
  if (said.find(kHostKeyChanged) != std::string::npos) {
    return "Ssh refused the remote because its host key is not the one known for it. Ask the code host whether its "
           "key changed: if it did, remove the old key (ssh-keygen -R <host>), check the new key's fingerprint "
           "against the one the code host publishes and accept it (ssh -T git@<host>); if it did not, do not "
           "connect: someone may be between you and the remote. Then run the command again.";
  }
  if (said.find(kHostKeyFailed) != std::string::npos) {
    return "Ssh did not accept the remote's host key. Check its fingerprint against the one the code host "
           "publishes, accept it (ssh -T git@<host>, or add it to ~/.ssh/known_hosts) and run the command again.";
  }
  std::string no_channel;
  {
    std::lock_guard<std::mutex> lock(State().mu);
    no_channel = State().no_channel;
  }
  if (CanAsk() && !no_channel.empty()) {
    return "Git's questions for the remote's credentials could not be brought to this terminal (" + no_channel +
           "), so none was asked. For an https remote, set up a credential helper that holds them: run 'git config "
           "--global credential.helper \"cache --timeout=3600\"', then 'git ls-remote' here, which asks for them "
           "once; for an ssh remote, add your key to an ssh agent (ssh-add); then run the command again.";
  }
  if (CanAsk()) {
    return "Check the user name and password (or access token) for the remote, or your ssh key's passphrase, and run "
           "the command again.";
  }
  return "Git had no terminal to ask for the remote's credentials on. For an https remote, set up a credential "
         "helper that holds them: run 'git config --global credential.helper \"cache --timeout=3600\"', then 'git "
         "credential approve' and give it the lines protocol=https, host=<host>, username=<user> and "
         "password=<token>, then an empty line; for an ssh remote, add your key to an ssh agent (ssh-add); or run "
         "the command in a terminal, where it asks for them; then run the command again.";
}

}  // namespace git
