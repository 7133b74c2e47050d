#include "libs/base/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/groups.h"
#include "libs/base/os/owned_fd.h"
#include "libs/base/sync/stopping.h"

extern char** environ;

namespace base {

const Error ErrNotFound = Error::New("executable file not found in $PATH");
const Error ErrStopping = Error::New("not started: the program is stopping");
const Error ErrOutputTooLarge = Error::New("output too large");
const Error ErrReservedProgram = Error::New("program reserved to its owner");

namespace {

const Error ErrDot = Error::New("cannot run executable found relative to current directory");

// An errno text in the lower-case form of the program's messages.
std::string ErrnoText(int e) {
  char buf[256];
  const char* s = strerror_r(e, buf, sizeof buf);
  std::string t = s ? s : "unknown error";
  if (!t.empty() && t[0] >= 'A' && t[0] <= 'Z' && !(t.size() > 1 && t[1] >= 'A' && t[1] <= 'Z')) {
    t[0] = static_cast<char>(t[0] - 'A' + 'a');
  }
  return t;
}

std::string SignalName(int sig) {
  static const char* const kNames[] = {
      nullptr,
      "hangup",
      "interrupt",
      "quit",
      "illegal instruction",
      "trace/breakpoint trap",
      "aborted",
      "bus error",
      "floating point exception",
      "killed",
      "user defined signal 1",
      "segmentation fault",
      "user defined signal 2",
      "broken pipe",
      "alarm clock",
      "terminated",
      "stack fault",
      "child exited",
      "continued",
      "stopped (signal)",
      "stopped",
      "stopped (tty input)",
      "stopped (tty output)",
      "urgent I/O condition",
      "CPU time limit exceeded",
      "file size limit exceeded",
      "virtual timer expired",
      "profiling timer expired",
      "window changed",
      "I/O possible",
      "power failure",
      "bad system call",
  };
  if (sig > 0 && sig < static_cast<int>(std::size(kNames))) return kNames[sig];
  return "signal " + std::to_string(sig);
}

using Fd = os_internal::OwnedFd;

bool MakePipe(Fd& r, Fd& w, int& err) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    err = errno;
    return false;
  }
  r = Fd(p[0]);
  w = Fd(p[1]);
  return true;
}

void SetNonBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

bool IsExecutable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) return false;
  return access(path.c_str(), X_OK) == 0;
}

// What the child reports through the status pipe when it cannot exec.
struct ChildFailure {
  int stage;  // kStageChdir or kStageExec
  int err;
};
constexpr int kStageChdir = 1;
constexpr int kStageExec = 2;

[[noreturn]] void ChildFail(int status_fd, int stage) {
  ChildFailure f{stage, errno};
  ssize_t n = write(status_fd, &f, sizeof f);
  (void)n;
  _exit(127);
}

// Moves `fd` above the standard descriptors so that wiring 0..2 never
// overwrites a source that is still needed. Async-signal-safe.
int Lift(int fd) {
  if (fd < 0) return fd;
  return fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

// Reads each stream of the child and hands it on as the Output asks.
struct Stream {
  Fd fd;
  const Output* out = nullptr;
  std::string* capture = nullptr;
  std::string pending;  // the start of a line not yet complete
  bool failed = false;  // its callback returned an error
  bool over = false;    // the capture went beyond its limit
  Error* output_err = nullptr;

  void Call(std::string_view line) {
    Error err;
    try {
      err = out->on_line(line);
    } catch (const std::exception& e) {
      err = Error::New(std::string("output callback failed: ") + e.what());
    } catch (...) {
      err = Error::New("output callback failed");
    }
    if (err) {
      failed = true;
      pending.clear();
      if (!*output_err) *output_err = err;
    }
  }

  // Hands on `seg`, the next bytes of the current line (its end when
  // `complete`), whole lines at a time or pieces of at most max_line bytes.
  void Add(std::string_view seg, bool complete) {
    const size_t max = out->max_line;
    while (max != 0 && !failed && pending.size() + seg.size() > max) {
      size_t take = max - pending.size();
      if (pending.empty()) {
        Call(seg.substr(0, take));
      } else {
        pending.append(seg.substr(0, take));
        std::string piece = std::move(pending);
        pending.clear();
        Call(piece);
      }
      seg.remove_prefix(take);
    }
    if (failed) return;
    if (!complete) {
      pending.append(seg);
    } else if (pending.empty()) {
      Call(seg);
    } else {
      pending.append(seg);
      std::string line = std::move(pending);
      pending.clear();
      Call(line);
    }
  }

  void Deliver(std::string_view data) {
    if (capture && !over) {
      if (out->max_capture != 0 && data.size() > out->max_capture - capture->size()) {
        over = true;
        if (!*output_err) {
          *output_err = Error::Wrap(Sprintf("output too large: more than %d bytes", static_cast<int64_t>(out->max_capture)),
                                    ErrOutputTooLarge);
        }
      } else {
        capture->append(data);
      }
    }
    if (!out->on_line || failed) return;
    size_t start = 0;
    for (;;) {
      size_t nl = data.find('\n', start);
      if (nl == std::string_view::npos) break;
      Add(data.substr(start, nl + 1 - start), true);
      if (failed) return;
      start = nl + 1;
    }
    if (start < data.size()) Add(data.substr(start), false);
  }

  void End() {
    if (out->on_line && !failed && !pending.empty()) {
      std::string line = std::move(pending);
      pending.clear();
      Call(line);
    }
    fd.Close();
  }

  // Reads what is there now; false at the end of the stream or on a failure.
  bool ReadAvailable() {
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd.get(), buf, sizeof buf);
      if (n > 0) {
        Deliver(std::string_view(buf, static_cast<size_t>(n)));
        if (static_cast<size_t>(n) < sizeof buf) return true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      return false;
    }
  }
};

// Keeps SIGPIPE from ending the process while this thread writes to a child
// that stopped reading: blocked in this thread, and a pending one raised by
// our writes is taken away before the mask is restored.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        struct timespec zero = {0, 0};
        while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false;
};

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

void CheckOutput(const Output& o, const char* which) {
  if (o.fd >= 0 && (o.capture || o.on_line)) {
    Stop(std::string("Command: ") + which + " goes to a descriptor and is also captured");
  }
}

}  // namespace

std::string ExitError::Message() const {
  if (signal_ != 0) return "signal: " + SignalName(signal_);
  return "exit status " + std::to_string(exit_code_);
}

std::string Command::String() const {
  std::string s = path;
  for (const auto& a : args) {
    s += ' ';
    s += a;
  }
  return s;
}

Result<std::string> LookPath(std::string_view name) {
  std::string n(name);
  if (n.empty()) return Error(std::make_shared<ExecError>("exec: no command", Error()));
  if (n.find('/') != std::string::npos) return n;
  const char* path = getenv("PATH");
  std::string p = path ? path : "";
  for (std::string_view entry : Split(p, ':')) {
    std::string dir = entry.empty() ? std::string(".") : std::string(entry);
    std::string full = dir + "/" + n;
    if (IsExecutable(full)) {
      if (full[0] != '/') {
        // A program found through a relative PATH entry would run whatever
        // the current directory holds; refuse it.
        return Error(std::make_shared<ExecError>("exec: " + Quote(n) + ": " + ErrDot.Message(), ErrDot));
      }
      return full;
    }
  }
  return Error(std::make_shared<ExecError>("exec: " + Quote(n) + ": " + ErrNotFound.Message(), ErrNotFound));
}

std::vector<std::string> Environ() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::vector<std::string> EnvWith(std::vector<std::string> base, const std::vector<std::string>& changes) {
  auto name_of = [](std::string_view kv) { return kv.substr(0, kv.find('=')); };
  for (const auto& c : changes) {
    std::string_view name = name_of(c);
    std::erase_if(base, [&](const std::string& kv) { return name_of(kv) == name; });
    if (c.find('=') != std::string::npos) base.push_back(c);
  }
  return base;
}

// The reserved programs. A reservation is made once and kept for the
// process; each start looks at a copy of the list.
class ProgramReservations {
 public:
  struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
  };
  struct Reserved {
    std::string name;
    std::optional<FileId> file;  // as found when it was reserved
    ProgramPass pass;
  };

  static ProgramPass Reserve(std::string_view name) {
    std::lock_guard lock(Mu());
    for (const auto& r : List()) {
      if (r.name == name) Stop(Sprintf("the program %s is reserved twice", name));
    }
    Reserved r{std::string(name), std::nullopt, ProgramPass(static_cast<int>(List().size()) + 1)};
    if (auto [found, err] = LookPath(name); !err) r.file = IdOf(found);
    List().push_back(r);
    return r.pass;
  }

  static std::vector<Reserved> Snapshot() {
    std::lock_guard lock(Mu());
    return List();
  }

  static bool Same(const ProgramPass& a, const ProgramPass& b) { return a.id_ == b.id_; }

  static std::optional<FileId> IdOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
  }

 private:
  static std::mutex& Mu() {
    static std::mutex mu;
    return mu;
  }
  static std::vector<Reserved>& List() {
    static std::vector<Reserved> list;
    return list;
  }
};

ProgramPass ReserveProgram(std::string_view name) { return ProgramReservations::Reserve(name); }

namespace {

using Reserved = ProgramReservations::Reserved;

// The file `path` names once its links are followed; "" when none.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

// The program the child will run, as exec will find it.
struct Target {
  std::string spelled;  // as the command names it
  std::string file;     // the path exec opens, from this process's folder
  std::string real;     // that file with its links followed
};

Target TargetOf(std::string spelled, const std::string& found, const std::string& dir) {
  Target t;
  t.spelled = std::move(spelled);
  // A relative path is the child's, from the folder it runs in.
  t.file = files::IsAbs(found) || dir.empty() ? found : files::Join(dir, found);
  t.real = RealPath(t.file);
  return t;
}

bool IsProgram(const Target& t, const Reserved& r) {
  if (files::Base(t.spelled) == r.name || (!t.real.empty() && files::Base(t.real) == r.name)) return true;
  const auto id = ProgramReservations::IdOf(t.file);
  if (!id) return false;
  if (r.file && *id == *r.file) return true;
  // The name may lead to another file now than when it was reserved.
  auto [now, err] = LookPath(r.name);
  return !err && ProgramReservations::IdOf(now) == id;
}

bool IsEnv(const Target& t) { return files::Base(t.spelled) == "env" || files::Base(t.real) == "env"; }

// The words of env's -S text: blanks part them, quotes and a backslash
// keep a blank in one.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < text.size()) {
        word += text[++i];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::string EnvValue(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& kv : env) {
    if (kv.size() > name.size() && kv.starts_with(name) && kv[name.size()] == '=') return kv.substr(name.size() + 1);
  }
  return {};
}

// The program env starts with `args` (its options and NAME=VALUE words
// applied to `env` and `dir`), found as env's exec finds it; nullopt when
// it starts none or none is found.
std::optional<Target> EnvStarts(std::vector<std::string> args, std::vector<std::string>& env, std::string& dir,
                                std::vector<std::string>& rest) {
  size_t i = 0;
  auto take = [&](std::string_view attached) -> std::optional<std::string> {
    if (!attached.empty()) return std::string(attached);
    if (i + 1 >= args.size()) return std::nullopt;
    return args[++i];
  };
  auto apply = [&](char opt, const std::string& value) {
    if (opt == 'u') env = EnvWith(std::move(env), {value});
    if (opt == 'C') dir = files::IsAbs(value) || dir.empty() ? value : files::Join(dir, value);
    if (opt == 'S') {
      std::vector<std::string> split = SplitWords(value);
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, split.begin(), split.end());
    }
  };
  for (; i < args.size(); ++i) {
    const std::string a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "-" || a == "-i" || a == "--ignore-environment") {
      env.clear();
      continue;
    }
    if (a.starts_with("--")) {
      static const std::pair<std::string_view, char> kWithValue[] = {
          {"--unset", 'u'}, {"--chdir", 'C'}, {"--split-string", 'S'}};
      // The others (--null, --debug, the signal options) take no word of
      // their own.
      for (const auto& [name, opt] : kWithValue) {
        if (a == name || (a.starts_with(name) && a[name.size()] == '=')) {
          if (a.size() > name.size()) {
            apply(opt, a.substr(name.size() + 1));
          } else if (auto v = take({})) {
            apply(opt, *v);
          }
        }
      }
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      for (size_t k = 1; k < a.size(); ++k) {
        const char opt = a[k];
        if (opt == 'i') env.clear();
        if (opt == 'u' || opt == 'C' || opt == 'S') {
          auto v = take(std::string_view(a).substr(k + 1));
          if (v) apply(opt, *v);
          break;
        }
      }
      continue;
    }
    if (a.find('=') != std::string::npos) {
      env = EnvWith(std::move(env), {a});
      continue;
    }
    break;
  }
  // After "--" env still takes NAME=VALUE words before the program.
  for (; i < args.size() && args[i].find('=') != std::string::npos; ++i) env = EnvWith(std::move(env), {args[i]});
  if (i >= args.size()) return std::nullopt;
  const std::string& program = args[i];
  rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  if (program.find('/') != std::string::npos) return TargetOf(program, program, dir);
  // env's exec searches the PATH it was given, or the system's default.
  std::string path = EnvValue(env, "PATH");
  if (path.empty()) path = "/bin:/usr/bin";
  for (std::string_view entry : Split(path, ':')) {
    std::string full = files::Join(entry.empty() ? std::string_view(".") : entry, program);
    if (!files::IsAbs(full) && !dir.empty()) full = files::Join(dir, full);
    if (IsExecutable(full)) return TargetOf(program, full, "");
  }
  return std::nullopt;
}

// The refusal of `cmd`, found at `found`, when it starts a reserved program
// without the program's pass.
Error RefuseReserved(const Command& cmd, const std::string& found) {
  const std::vector<Reserved> reserved = ProgramReservations::Snapshot();
  if (reserved.empty()) return {};
  std::vector<std::string> env = cmd.env ? *cmd.env : Environ();
  std::string dir = cmd.dir;
  std::vector<std::string> args = cmd.args;
  std::optional<Target> target = TargetOf(cmd.path, found, dir);
  // env may start env: a few rounds, each past one.
  for (int round = 0; target && round < 8; ++round) {
    for (const auto& r : reserved) {
      if (!IsProgram(*target, r) || ProgramReservations::Same(cmd.pass, r.pass)) continue;
      std::string message = "exec: " + Quote(r.name) + ": " + ErrReservedProgram.Message();
      if (cmd.path != r.name) message += ", started as " + Quote(cmd.String());
      return Error(std::make_shared<ExecError>(std::move(message), ErrReservedProgram));
    }
    if (!IsEnv(*target)) break;
    std::vector<std::string> rest;
    target = EnvStarts(std::move(args), env, dir, rest);
    args = std::move(rest);
  }
  return {};
}

Error StartError(const std::string& what, int e) {
  return Error(std::make_shared<ExecError>(what + ": " + ErrnoText(e), Error()));
}

// Everything the child needs, made before the fork: after it the child may
// only make async-signal-safe calls. Neither copied nor moved, since argv
// and envp point into the strings beside them.
struct Prepared {
  Prepared() = default;
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  std::string path;  // the program, found through PATH
  std::vector<std::string> env, args;
  std::string arg0;
  std::vector<char*> argv, envp;
  const char* dir = nullptr;  // the child's working directory, when set
  Fd in_r, in_w, out_r, out_w, err_r, err_w, status_r, status_w;
  int child_in = -1, child_out = -1, child_err = -1;
};

// Points the child's end of one output stream at its descriptor, a pipe
// (captured or read by lines) or /dev/null.
bool WireOutput(const Output& o, Fd& rd, Fd& wr, int& child, int& perr) {
  if (o.fd >= 0) {
    child = o.fd;
  } else if (o.capture || o.on_line) {
    if (!MakePipe(rd, wr, perr)) return false;
    child = wr.get();
  } else {
    wr = Fd(open("/dev/null", O_WRONLY | O_CLOEXEC));
    child = wr.get();
  }
  return true;
}

// Finds the program and makes the arguments, the environment and the pipes.
Error Prepare(const Command& cmd, Prepared& p) {
  auto [path, lerr] = LookPath(cmd.path);
  if (lerr) return lerr;
  if (Error refused = RefuseReserved(cmd, path)) return refused;
  p.path = std::move(path);
  p.env = cmd.env ? *cmd.env : Environ();
  p.arg0 = cmd.path;
  p.argv.push_back(p.arg0.data());
  p.args = cmd.args;
  for (auto& a : p.args) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  for (auto& e : p.env) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
  p.dir = cmd.dir.empty() ? nullptr : cmd.dir.c_str();

  int perr = 0;
  if (cmd.stdin_text) {
    if (!MakePipe(p.in_r, p.in_w, perr)) return StartError("pipe", perr);
    p.child_in = p.in_r.get();
  } else if (cmd.stdin_fd >= 0) {
    p.child_in = cmd.stdin_fd;
  } else {
    p.in_r = Fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    p.child_in = p.in_r.get();
  }
  bool wired = WireOutput(cmd.stdout_to, p.out_r, p.out_w, p.child_out, perr);
  if (wired && cmd.merge_stderr) {
    p.child_err = p.child_out;
  } else if (wired) {
    wired = WireOutput(cmd.stderr_to, p.err_r, p.err_w, p.child_err, perr);
  }
  if (!wired || !MakePipe(p.status_r, p.status_w, perr)) return StartError("pipe", perr);
  return {};
}

// The child after the fork: wires its descriptors and runs the program, or
// reports through the status pipe why it could not.
[[noreturn]] void ExecChild(const Prepared& p, pid_t parent) {
  const int status_fd = p.status_w.get();
  // Signals back to their defaults (the hub blocks some in every thread,
  // and the mask survives exec), SIGPIPE not ignored.
  // The child shares the parent's memory until it execs: a handler of the
  // parent must never run in it, so every caught signal goes back to its
  // default before any is let through.
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction cur;
    if (sigaction(sig, nullptr, &cur) != 0) continue;
    if (sig == SIGPIPE || (cur.sa_handler != SIG_DFL && cur.sa_handler != SIG_IGN)) sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A session of its own, and so a group of its own with no controlling
  // terminal (Command). The parent waits until the exec, so no signal it
  // sends the group can come before this.
  setsid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the parent died already
  int fds[3] = {Lift(p.child_in), Lift(p.child_out), Lift(p.child_err)};
  for (int i = 0; i < 3; ++i) {
    if (fds[i] < 0 || dup2(fds[i], i) < 0) ChildFail(status_fd, kStageExec);
  }
  if (p.dir && chdir(p.dir) != 0) ChildFail(status_fd, kStageChdir);
  // Nothing else of the parent leaks into the program.
#ifdef SYS_close_range
  syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
  execve(p.path.c_str(), p.argv.data(), p.envp.data());
  ChildFail(status_fd, kStageExec);
}

// Starts the child without copying the parent: a fork of a process with
// many threads and a large heap takes the allocator's and stdio's locks and
// copies every mapping, so forks from many threads at once queue behind
// each other. The child borrows the parent's memory until it execs (the
// calling thread waits meanwhile); every signal is held off in this thread
// across the start, so that none is handled while the child borrows it.
pid_t StartChild(const Prepared& p, pid_t parent, int& err) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = vfork();
  if (pid == 0) ExecChild(p, parent);
  err = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return pid;
}

// Starts the program; on success `pid` is the running child. A child that
// could not run is reaped here.
Error Spawn(const Command& cmd, Prepared& p, pid_t& pid) {
  static std::once_flag reaper;
  // What a child leaves in its group when it ends comes to this process
  // rather than to init, so that the run reaps it and knows at once when
  // the group is gone (init may take seconds).
  std::call_once(reaper, [] { prctl(PR_SET_CHILD_SUBREAPER, 1); });
  const pid_t parent = getpid();
  int start_err = 0;
  pid = StartChild(p, parent, start_err);
  if (pid < 0) return StartError("fork/exec " + p.path, start_err);

  p.in_r.Close();
  p.out_w.Close();
  p.err_w.Close();
  p.status_w.Close();

  // The status pipe closes on exec; anything read from it is a failure.
  ChildFailure failure{};
  size_t got = 0;
  while (got < sizeof failure) {
    ssize_t n = read(p.status_r.get(), reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  p.status_r.Close();
  if (got == sizeof failure) {
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return failure.stage == kStageChdir ? StartError("chdir " + cmd.dir, failure.err)
                                        : StartError("fork/exec " + p.path, failure.err);
  }
  return {};
}

// The running child and, once it has ended and been reaped, its wait status.
struct Child {
  pid_t pid = 0;
  bool exited = false;
  int status = 0;

  // Whether the child has ended, leaving it unreaped: until it is reaped
  // its id, and so its group's, stays taken, and the group can be
  // signalled without the risk of reaching another one.
  bool Ended() const {
    for (;;) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
      if (errno == EINTR) continue;
      return true;  // not ours to wait for any more
    }
  }

  void Reap() {
    for (;;) {
      const pid_t w = waitpid(pid, &status, 0);
      if (w == pid) break;
      if (w < 0 && errno == EINTR) continue;
      status = 0;  // someone else reaped it
      break;
    }
    exited = true;
  }
};

// Defined with the list of groups below.
void SignalLeftovers(pid_t group);

// Reaps what of `group` came to this process (the subreaper) and has ended;
// whether no process of the group is left.
bool GroupGone(pid_t group) {
  int st;
  while (waitpid(-group, &st, WNOHANG) > 0) {
  }
  return kill(-group, 0) != 0 && errno == ESRCH;
}

// Feeds the input, reads the outputs and waits for the child until it has
// ended and its pipes are drained, signalling it when the context ends.
class Pumper {
 public:
  Pumper(const Context& ctx, const Command& cmd, Prepared& p, Child& child, RunResult& r);
  // Returns whether the child was signalled.
  bool Run();

 private:
  using Clock = std::chrono::steady_clock;
  // Descriptors polled: 0 and 1 the output streams, then these.
  static constexpr int kInput = 2, kPidfd = 3, kWake = 4;

  void OpenStreams(Prepared& p, RunResult& r);
  void OpenInput();
  // Arms the deadline for `at`, or keeps an earlier one.
  void Arm(Clock::time_point at) {
    if (!kill_armed_ || at < kill_at_) kill_at_ = at;
    kill_armed_ = true;
  }
  bool Settle();
  int PollSet(pollfd* pfds, int* idx) const;
  int Timeout() const;
  void Serve(const pollfd* pfds, const int* idx, int n, int ready);
  void WriteInput();
  void WatchContext();
  void WatchDeadline();
  void ChildEnded();
  void Abandon();

  const Context& ctx_;
  const Command& cmd_;
  Child& child_;
  RunResult& r_;
  // Poll both output pipes, the input pipe, the child's pidfd and an
  // eventfd that the context's end writes to.
  Fd pidfd_;
  Fd wake_;
  ContextCallback on_done_;
  std::optional<SigpipeGuard> sigpipe_;
  Stream streams_[2];
  Fd& in_w_;
  const std::string* input_;
  size_t in_off_ = 0;
  bool ctx_seen_ = false, signalled_ = false, give_up_pipes_ = false, drain_armed_ = false;
  // No process of the child's group is left (or waiting for them was given up).
  bool group_done_ = false;
  // What the child left was killed at the deadline.
  bool leftovers_killed_ = false;
  // When to kill (or, once the child has ended, to stop reading); armed
  // when the context ends or the child ends, whichever comes first.
  bool kill_armed_ = false;
  Clock::time_point kill_at_{};
  // Bounded so that adding it to the clock cannot overflow.
  const Clock::duration delay_;
  const pid_t target_;
};

Pumper::Pumper(const Context& ctx, const Command& cmd, Prepared& p, Child& child, RunResult& r)
    : ctx_(ctx),
      cmd_(cmd),
      child_(child),
      r_(r),
      pidfd_(PidfdOpen(child.pid)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      in_w_(p.in_w),
      input_(cmd.stdin_text ? &*cmd.stdin_text : nullptr),
      delay_(std::chrono::duration_cast<Clock::duration>(
          std::min<std::chrono::nanoseconds>(cmd.wait_delay, std::chrono::hours(24 * 365 * 100)))),
      target_(cmd.signal_group ? -child.pid : child.pid) {
  if (wake_.ok()) {
    on_done_ = ctx.OnDone([wake_fd = wake_.get()] {
      uint64_t one = 1;
      ssize_t n = write(wake_fd, &one, sizeof one);
      (void)n;
    });
  }
  if (cmd.stdin_text) sigpipe_.emplace();
  OpenStreams(p, r);
  OpenInput();
}

void Pumper::OpenStreams(Prepared& p, RunResult& r) {
  streams_[0].fd = std::move(p.out_r);
  streams_[0].out = &cmd_.stdout_to;
  streams_[0].capture = cmd_.stdout_to.capture ? &r.stdout_text : nullptr;
  streams_[1].fd = std::move(p.err_r);
  streams_[1].out = &cmd_.stderr_to;
  streams_[1].capture = cmd_.stderr_to.capture ? &r.stderr_text : nullptr;
  for (auto& s : streams_) {
    s.output_err = &r.output_err;
    if (s.fd.ok()) SetNonBlocking(s.fd.get());
  }
}

// An empty input closes the child's standard input at once.
void Pumper::OpenInput() {
  if (!in_w_.ok()) return;
  if (input_->empty()) {
    in_w_.Close();
  } else {
    SetNonBlocking(in_w_.get());
  }
}

// What the end of the child changes before the next wait; true when the
// child has ended and both pipes are done.
bool Pumper::Settle() {
  if (!child_.exited && !pidfd_.ok() && child_.Ended()) ChildEnded();
  if (child_.exited) in_w_.Close();
  if (child_.exited && !drain_armed_) {
    // What the child left behind may hold the pipes open for ever.
    drain_armed_ = true;
    Arm(Clock::now() + delay_);
  }
  if (child_.exited && give_up_pipes_) {
    // Past the delay: take what the pipes hold and stop, even if a
    // process that outlived the child keeps them open.
    for (auto& s : streams_) {
      if (s.fd.ok()) {
        s.ReadAvailable();
        s.End();
      }
    }
  }
  if (child_.exited && !group_done_) group_done_ = GroupGone(child_.pid);
  return child_.exited && group_done_ && !streams_[0].fd.ok() && !streams_[1].fd.ok();
}

// Fills `pfds` with the descriptors still worth waiting on and `idx` with
// what each one is; returns how many there are.
int Pumper::PollSet(pollfd* pfds, int* idx) const {
  int n = 0;
  for (int i = 0; i < 2; ++i) {
    if (streams_[i].fd.ok()) {
      pfds[n] = {streams_[i].fd.get(), POLLIN, 0};
      idx[n++] = i;
    }
  }
  if (in_w_.ok()) {
    pfds[n] = {in_w_.get(), POLLOUT, 0};
    idx[n++] = kInput;
  }
  if (!child_.exited && pidfd_.ok()) {
    pfds[n] = {pidfd_.get(), POLLIN, 0};
    idx[n++] = kPidfd;
  }
  if (!ctx_seen_ && wake_.ok()) {
    pfds[n] = {wake_.get(), POLLIN, 0};
    idx[n++] = kWake;
  }
  return n;
}

// How long to wait: until the deadline when one is armed, and in short
// rounds when the child's end or the context's cannot be polled.
int Pumper::Timeout() const {
  int timeout = -1;
  auto now = Clock::now();
  if (kill_armed_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kill_at_ - now).count() + 1;
    timeout = static_cast<int>(std::clamp<int64_t>(left, 0, 1 << 30));
  }
  if (!child_.exited && !pidfd_.ok()) timeout = timeout < 0 ? 20 : std::min(timeout, 20);
  // What the child left in its group is not polled for: looked at often.
  if (child_.exited && !group_done_) timeout = timeout < 0 ? 10 : std::min(timeout, 10);
  if (!wake_.ok() && !ctx_seen_) timeout = timeout < 0 ? 20 : std::min(timeout, 20);
  return timeout;
}

void Pumper::Serve(const pollfd* pfds, const int* idx, int n, int ready) {
  for (int k = 0; k < n && ready > 0; ++k) {
    if (pfds[k].revents == 0) continue;
    switch (idx[k]) {
      case 0:
      case 1:
        if (!streams_[idx[k]].ReadAvailable()) streams_[idx[k]].End();
        break;
      case kInput:
        WriteInput();
        break;
      case kPidfd:
        if (child_.Ended()) ChildEnded();
        break;
      default:
        break;
    }
  }
}

void Pumper::WriteInput() {
  ssize_t w = write(in_w_.get(), input_->data() + in_off_, input_->size() - in_off_);
  if (w > 0) in_off_ += static_cast<size_t>(w);
  if ((w < 0 && errno != EAGAIN && errno != EINTR) || in_off_ == input_->size()) in_w_.Close();
}

// The end of the context signals the child and arms the deadline.
void Pumper::WatchContext() {
  if (ctx_seen_ || !ctx_.IsDone()) return;
  ctx_seen_ = true;
  r_.context_err = ctx_.Err();
  if (!child_.exited) {
    kill(target_, cmd_.cancel_signal);
    signalled_ = true;
  }
  Arm(Clock::now() + delay_);
}

// Past the deadline: kill the child's group, or what the child left of it,
// and stop waiting for its pipes.
void Pumper::WatchDeadline() {
  if (!kill_armed_ || Clock::now() < kill_at_) return;
  kill_armed_ = false;
  if (leftovers_killed_) {
    group_done_ = true;  // killed, and still not gone: not worth waiting for
    return;
  }
  give_up_pipes_ = true;
  if (!child_.exited) {
    kill(-child_.pid, SIGKILL);
    signalled_ = true;
  } else if (!group_done_ && !GroupGone(child_.pid)) {
    kill(-child_.pid, SIGKILL);
    // Reaped here as they end, so that none is left to this process.
    leftovers_killed_ = true;
    Arm(Clock::now() + std::chrono::seconds(2));
  }
}

// The child has ended: what it left in its group is told to go while the
// child's id still holds the group's, then the child is reaped.
void Pumper::ChildEnded() {
  SignalLeftovers(child_.pid);
  child_.Reap();
}

// Cannot wait on the descriptors: stop reading, kill the group and reap.
void Pumper::Abandon() {
  for (auto& s : streams_) s.End();
  if (!child_.exited) {
    kill(-child_.pid, SIGKILL);
    child_.Reap();
  }
  group_done_ = true;
}

bool Pumper::Run() {
  for (;;) {
    if (Settle()) break;
    pollfd pfds[5];
    int idx[5];
    const int n = PollSet(pfds, idx);
    const int ready = poll(pfds, static_cast<nfds_t>(n), Timeout());
    if (ready < 0 && errno != EINTR) {
      Abandon();
      break;
    }
    Serve(pfds, idx, n, ready);
    WatchContext();
    WatchDeadline();
  }
  on_done_.Stop();
  sigpipe_.reset();
  return signalled_;
}

// Returns whether the child was signalled.
bool Pump(const Context& ctx, const Command& cmd, Prepared& p, Child& child, RunResult& r) {
  return Pumper(ctx, cmd, p, child, r).Run();
}

// Turns the wait status of the ended child into the result.
void Reap(const Child& child, bool signalled, RunResult& r) {
  if (WIFEXITED(child.status)) {
    r.exit_code = WEXITSTATUS(child.status);
    if (r.exit_code != 0) r.err = Error(std::make_shared<ExitError>(r.exit_code, 0));
  } else if (WIFSIGNALED(child.status)) {
    r.exit_code = -1;
    r.err = Error(std::make_shared<ExitError>(-1, WTERMSIG(child.status)));
  }
  if (!r.err && signalled && r.context_err) r.err = r.context_err;
}

// A running child's group (StopChildProcessGroups).
struct ListedGroup {
  // Its child is let finish on a stop (Command::finish_on_stop).
  bool finish_on_stop = false;
  // Not passed a stop's signal (yet): let finish, and its child still runs.
  bool let_finish = false;
  // The child has ended, and when: what is left of the group is what it
  // started.
  bool child_ended = false;
  std::chrono::steady_clock::time_point ended_at{};
};
std::mutex& GroupsMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::map<pid_t, ListedGroup>& Groups() {
  static auto* groups = new std::map<pid_t, ListedGroup>;
  return *groups;
}
// The same groups for a signal handler, which can take no lock: a slot
// holds a group's id or 0. Static storage of lock-free atomics, never
// destroyed, so it is there as long as the process.
constexpr int kHandlerSlots = 1024;
std::atomic<pid_t> handler_slots[kHandlerSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);

void TakeSlot(pid_t group) {
  for (auto& slot : handler_slots) {
    pid_t none = 0;
    if (slot.compare_exchange_strong(none, group)) return;
  }
  // More groups at once than slots: only the stop's list holds this one.
}

void FreeSlot(pid_t group) {
  for (auto& slot : handler_slots) {
    pid_t mine = group;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

// Under GroupsMu: the signal of the stop under way (0: none), and whether
// new runs are refused for good.
struct StopState {
  int signal = 0;
  bool refuse = false;
  int late = 0;  // groups listed during the stop, and so signalled then
};
StopState& Stopping() {
  static auto* state = new StopState;
  return *state;
}

// Held shared from the refusal test of a run to its listing, and whole by
// a stop while it takes its list: a run is either listed in time for the
// stop, or sees its refusal.
std::shared_mutex& StartMu() {
  static auto* mu = new std::shared_mutex;
  return *mu;
}

bool RefusingRuns() {
  std::lock_guard lock(GroupsMu());
  return Stopping().refuse;
}

void SignalLeftovers(pid_t group) {
  int sig = SIGTERM;  // the run is over: what it left is to go
  {
    std::lock_guard lock(GroupsMu());
    auto it = Groups().find(group);
    if (it != Groups().end()) {
      it->second.child_ended = true;
      it->second.ended_at = std::chrono::steady_clock::now();
    }
    if (Stopping().signal != 0) {
      // During a stop the group has had the stop's signal, unless it was
      // let finish: its child has finished now, so what is left gets it.
      if (it == Groups().end() || !it->second.let_finish) return;
      it->second.let_finish = false;
      sig = Stopping().signal;
    }
  }
  kill(-group, sig);
}

// Lists the child's group for the span of its run, which ends once no
// process of the group is left. During a stop a group gets the stop's
// signal as soon as it is listed, unless it is let finish.
class ListedChild {
 public:
  ListedChild(pid_t pid, bool let_finish) : pid_(pid) {
    if (pid_ <= 0) return;
    std::lock_guard lock(GroupsMu());
    Groups()[pid_] = ListedGroup{.finish_on_stop = let_finish, .let_finish = let_finish};
    TakeSlot(pid_);
    if (Stopping().signal != 0 && !let_finish) {
      kill(-pid_, Stopping().signal);
      ++Stopping().late;
    }
  }
  ~ListedChild() {
    if (pid_ <= 0) return;
    std::lock_guard lock(GroupsMu());
    Groups().erase(pid_);
    FreeSlot(pid_);
  }
  ListedChild(const ListedChild&) = delete;
  ListedChild& operator=(const ListedChild&) = delete;

 private:
  pid_t pid_;
};

}  // namespace

int StopChildProcessGroups(int sig, std::chrono::milliseconds grace, AfterStop after,
                           const std::function<void(int)>& let_finish) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + grace;
  const auto leftover_grace = std::min<Clock::duration>(grace, kLeftoverStopGrace);
  // Each group waited for, with the moment it is killed.
  std::map<pid_t, Clock::time_point> waiting;
  int signalled = 0, finishing = 0;
  {
    std::unique_lock no_start(StartMu());
    std::lock_guard lock(GroupsMu());
    Stopping().signal = sig;
    Stopping().late = 0;
    if (after == AfterStop::kRefuseNew) Stopping().refuse = true;
    // One that writes the repository (a push, which records the pushed
    // branch) is only waited for: git ended by a signal just after it made
    // a lock file, before it noted the file for removal, leaves the lock
    // behind. What it left, once it has ended, is not.
    for (auto& [g, listed] : Groups()) {
      waiting[g] = deadline;
      if (listed.let_finish && listed.child_ended) listed.let_finish = false;
      if (!listed.let_finish) {
        kill(-g, sig);
        ++signalled;
      } else {
        ++finishing;
      }
    }
  }
  if (finishing > 0 && let_finish) let_finish(finishing);
  // A group is gone once no process of it is left and its run has seen
  // that (it then leaves the list, and its id may be another's).
  auto gone = [](pid_t g) { return !Groups().contains(g) || (kill(-g, 0) != 0 && errno == ESRCH); };
  std::set<pid_t> seen;
  for (const auto& [g, at] : waiting) seen.insert(g);
  auto next_look = start;
  for (;;) {
    const auto now = Clock::now();
    // A child let finish that waits to open a file that never ends (a FIFO)
    // is in no write it could leave half done: it gets the signal now
    // rather than at the end of the grace.
    if (now >= next_look) {
      next_look = now + std::chrono::milliseconds(100);
      std::vector<pid_t> held;
      {
        std::lock_guard lock(GroupsMu());
        for (const auto& [g, listed] : Groups()) {
          if (listed.let_finish && !listed.child_ended && waiting.contains(g)) held.push_back(g);
        }
      }
      for (pid_t g : held) {
        bool waits = false;
        for (int pid : GroupMembers(g)) {
          const std::string path = BlockedOpening(pid);
          struct stat st {};
          waits = waits || (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        }
        if (!waits) continue;
        std::lock_guard lock(GroupsMu());
        auto it = Groups().find(g);
        if (it == Groups().end() || !it->second.let_finish) continue;
        it->second.let_finish = false;
        kill(-g, sig);
        ++signalled;
      }
    }
    {
      std::lock_guard lock(GroupsMu());
      for (const auto& [g, listed] : Groups()) {
        // Groups listed since got the signal when they were listed.
        if (seen.insert(g).second) waiting[g] = deadline;
        // The child let finish has ended: the stop waits for it, not for
        // what it started and left behind.
        if (listed.finish_on_stop && listed.child_ended && waiting.contains(g)) {
          waiting[g] = std::min(waiting[g], std::max(listed.ended_at, start) + leftover_grace);
        }
      }
      std::erase_if(waiting, [&](const auto& w) { return gone(w.first); });
      for (auto it = waiting.begin(); it != waiting.end();) {
        if (now < it->second) {
          ++it;
          continue;
        }
        kill(-it->first, SIGKILL);
        it = waiting.erase(it);
      }
    }
    if (waiting.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(GroupsMu());
  if (!Stopping().refuse) Stopping().signal = 0;
  return signalled + Stopping().late;
}

void KillChildProcessGroupsNow() {
  for (auto& slot : handler_slots) {
    const pid_t g = slot.load();
    if (g > 0) kill(-g, SIGKILL);
  }
}

namespace {

// Whether the child ended as an interrupted one does: by the interrupt or
// the termination signal, or with the status a program gives itself then.
bool EndedAsInterrupted(const RunResult& r) {
  // A run the caller's context cancelled was signalled by this program.
  if (!r.started || r.context_err) return false;
  const auto* exit = As<ExitError>(r.err);
  if (exit == nullptr) return false;
  const int sig = exit->Signal();
  const int code = exit->ExitCode();
  return sig == SIGINT || sig == SIGTERM || code == 128 + SIGINT || code == 128 + SIGTERM;
}

RunResult RunOnce(const Context& ctx, const Command& cmd) {
  RunResult r;
  CheckOutput(cmd.stdout_to, "stdout");
  if (!cmd.merge_stderr) CheckOutput(cmd.stderr_to, "stderr");
  if (ctx.IsDone()) {
    r.err = ctx.Err();
    r.context_err = r.err;
    return r;
  }
  if (RefusingRuns()) {
    r.err = ErrStopping;
    return r;
  }
  Prepared p;
  if (Error err = Prepare(cmd, p)) {
    r.err = err;
    return r;
  }
  Child child;
  std::optional<ListedChild> listed;
  {
    std::shared_lock starting(StartMu());
    if (RefusingRuns()) {
      r.err = ErrStopping;
      return r;
    }
    if (Error err = Spawn(cmd, p, child.pid)) {
      r.err = err;
      return r;
    }
    r.started = true;
    listed.emplace(child.pid, cmd.finish_on_stop);
  }
  if (cmd.on_start) {
    try {
      cmd.on_start(child.pid);
    } catch (...) {
      // The child runs already; it must still be waited for.
    }
  }
  const bool signalled = Pump(ctx, cmd, p, child, r);
  Reap(child, signalled, r);
  return r;
}

}  // namespace

RunResult RunCommand(const Context& ctx, const Command& cmd) {
  // Once the program stops on an interrupt, no run starts, and the end of
  // one (the interrupt ended it, as likely as not) goes back to no caller:
  // it would take it for a failure of its own.
  stopping::ParkIfPending();
  RunResult r = RunOnce(ctx, cmd);
  stopping::ParkIfPending();
  // A child ended by an interrupt or a termination that was not this
  // program's (a sender that aimed at every process of the user) may end
  // before the watcher has begun the stop that the same signal brings.
  if (EndedAsInterrupted(r)) stopping::ParkIfComing();
  return r;
}

Process::~Process() {
  if (thread_.joinable()) thread_.join();
}

Error Process::Start(const Context& ctx, Command cmd) {
  {
    std::lock_guard lock(mu_);
    if (started_) Stop("Process::Start called twice");
    started_ = true;
  }
  if (ctx.IsDone()) {
    std::lock_guard lock(mu_);
    start_known_ = true;
    start_err_ = ctx.Err();
    result_.err = start_err_;
    result_.context_err = start_err_;
    return start_err_;
  }
  auto user_on_start = std::move(cmd.on_start);
  cmd.on_start = [this, user_on_start](int pid) {
    {
      std::lock_guard lock(mu_);
      pid_ = pid;
      start_known_ = true;
      cv_.notify_all();
    }
    if (user_on_start) user_on_start(pid);
  };
  thread_ = std::thread([this, ctx, cmd = std::move(cmd)] {
    RunResult r = RunCommand(ctx, cmd);
    std::lock_guard lock(mu_);
    if (!start_known_) {
      start_known_ = true;
      start_err_ = r.err;
    }
    result_ = std::move(r);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return start_known_; });
  return start_err_;
}

RunResult Process::Wait() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  return result_;
}

int Process::Pid() const {
  std::lock_guard lock(mu_);
  return pid_;
}

}  // namespace base
