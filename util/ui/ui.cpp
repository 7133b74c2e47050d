#include "util/ui/ui.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <iterator>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

#include "libs/base/core/stop.h"
#include "libs/base/os/secret.h"
#include "libs/base/os/signal.h"
#include "libs/base/sync/stopping.h"

namespace ui {

const base::Error ErrInterrupted = base::Error::New("interrupted");
const base::Error ErrEOF = base::Error::New("EOF");
const base::Error ErrQuestionEnded = base::Error::New("the question has no asker any more");

// ---- Hidden input -------------------------------------------------------------

namespace {

// The state a hidden question changed, for every way out (its own clean-up,
// the interrupt clean-up, process exit and, without the signal hub, the
// interrupt's default action).
struct termios g_saved;
int g_saved_fd = -1;
std::atomic<bool> g_saved_valid{false};
std::mutex g_term_mu;
struct sigaction g_old_sigint;
bool g_handler_installed = false;

// The signals that end the process at once with a core, which a question
// with echo off must not leave the terminal silent after: the terminal is
// put back first.
constexpr int kFatal[] = {SIGABRT, SIGQUIT, SIGTRAP};
struct sigaction g_old_fatal[std::size(kFatal)];
bool g_fatal_installed = false;

void RestoreSaved() {
  if (g_saved_valid.exchange(false)) ::tcsetattr(g_saved_fd, TCSANOW, &g_saved);
}

void OnFatalSignal(int sig) {
  RestoreSaved();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Ends a hidden read when written to (RealTerm::StopReading).
int StopPipe(int end) {
  static int fds[2] = {-1, -1};
  static std::once_flag made;
  std::call_once(made, [] { (void)::pipe2(fds, O_CLOEXEC | O_NONBLOCK); });
  return fds[end];
}
std::atomic<unsigned> g_stops{0};

// Appends `c` to the secret `line`, never leaving a copy in a buffer the
// string gives up.
void AppendSecret(std::string* line, char c) {
  if (line->size() == line->capacity()) {
    std::string bigger = base::SecretBuffer(line->capacity() * 2);
    bigger.append(*line);
    base::Forget(line);
    *line = std::move(bigger);
  }
  line->push_back(c);
}

// Only used while the signal hub is not running: put the terminal back,
// then let the interrupt do what it would have done.
void OnInterruptSignal(int sig) {
  RestoreSaved();
  ::sigaction(sig, &g_old_sigint, nullptr);
  ::raise(sig);
}

base::Error ErrnoError(const char* what) { return base::Error::New(std::string(what) + ": " + std::strerror(errno)); }

class RealTerm : public Terminal {
 public:
  bool IsTerminal(int fd) override { return ::isatty(fd) == 1; }

  base::Error DisableEcho(int fd) override {
    std::lock_guard<std::mutex> g(g_term_mu);
    struct termios old {};
    if (::tcgetattr(fd, &old) != 0) return ErrnoError("reading the terminal state");
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit(RestoreTerminal); });
    g_saved = old;
    g_saved_fd = fd;
    g_saved_valid = true;
    if (!base::SignalHub::Started() && !g_handler_installed) {
      struct sigaction sa {};
      sa.sa_handler = OnInterruptSignal;
      sigemptyset(&sa.sa_mask);
      if (::sigaction(SIGINT, &sa, &g_old_sigint) == 0) g_handler_installed = true;
    }
    if (!g_fatal_installed) {
      struct sigaction sa {};
      sa.sa_handler = OnFatalSignal;
      sigemptyset(&sa.sa_mask);
      for (size_t i = 0; i < std::size(kFatal); ++i) (void)::sigaction(kFatal[i], &sa, &g_old_fatal[i]);
      g_fatal_installed = true;
    }
    struct termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON | ISIG;
    if (::tcsetattr(fd, TCSANOW, &quiet) != 0) {
      base::Error err = ErrnoError("switching echo off");
      (void)RestoreLocked();  // the first failure is the one to report
      return err;
    }
    return {};
  }

  base::Error RestoreEcho(int) override {
    std::lock_guard<std::mutex> g(g_term_mu);
    return RestoreLocked();
  }

  base::Result<std::string> ReadLine(int fd, unsigned asked) override {
    const unsigned stops = asked;
    if (g_stops.load() != stops) return {"", ErrQuestionEnded};
    std::string line = base::SecretBuffer(256);
    auto fail = [&line](base::Error err) {
      base::Forget(&line);
      return err;
    };
    char c = 0;
    while (true) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {StopPipe(0), POLLIN, 0}};
      const int r = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return fail(ErrnoError("waiting on the terminal"));
      if (fds[1].fd >= 0 && fds[1].revents != 0) {
        char drained[64];
        while (::read(fds[1].fd, drained, sizeof drained) > 0) {
        }
        if (g_stops.load() != stops) return fail(ErrQuestionEnded);
        if (fds[0].revents == 0) continue;
      }
      ssize_t n = ::read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(ErrnoError("reading the terminal"));
      if (n == 0) return fail(ErrEOF);
      if (c == '\n') return line;
      AppendSecret(&line, c);
      c = 0;
    }
  }

  unsigned Stops() override { return g_stops.load(); }

  void StopReading() override {
    g_stops.fetch_add(1);
    const char c = 0;
    if (StopPipe(1) >= 0) (void)!::write(StopPipe(1), &c, 1);
  }

 private:
  base::Error RestoreLocked() {
    base::Error err;
    if (g_saved_valid.exchange(false) && ::tcsetattr(g_saved_fd, TCSANOW, &g_saved) != 0) {
      err = ErrnoError("restoring the terminal");
    }
    if (g_handler_installed) {
      ::sigaction(SIGINT, &g_old_sigint, nullptr);
      g_handler_installed = false;
    }
    if (g_fatal_installed) {
      for (size_t i = 0; i < std::size(kFatal); ++i) (void)::sigaction(kFatal[i], &g_old_fatal[i], nullptr);
      g_fatal_installed = false;
    }
    return err;
  }
};

}  // namespace

Terminal& RealTerminal() {
  static RealTerm* t = new RealTerm;
  return *t;
}

void RestoreTerminal() { RestoreSaved(); }

InterruptRegistrar SignalInterrupts() {
  return [](base::Channel<int> ch) -> std::shared_ptr<void> {
    if (!base::SignalHub::Started()) return nullptr;
    return std::make_shared<base::SignalSubscription>(base::SignalHub::Notify({SIGINT}, std::move(ch)));
  };
}

// ---- Questions ------------------------------------------------------------------

namespace {

// A read in progress. Its results go to one-slot queues; a question that
// starts while an earlier, abandoned read on the same input still runs takes
// that read over instead of reading the stream from a second thread.
struct InFlight {
  base::Channel<std::string> line{1};
  base::Channel<base::Error> err{1};
};

std::mutex g_inflight_mu;
std::map<const void*, std::shared_ptr<InFlight>>& InFlightReads() {
  static auto* m = new std::map<const void*, std::shared_ptr<InFlight>>;
  return *m;
}

std::shared_ptr<InFlight> StartOrJoin(const void* key, std::function<base::Result<std::string>()> read) {
  std::lock_guard<std::mutex> g(g_inflight_mu);
  auto& reads = InFlightReads();
  if (auto it = reads.find(key); it != reads.end()) return it->second;
  auto f = std::make_shared<InFlight>();
  reads[key] = f;
  // The read stays registered until a question takes its result (Claim), so
  // a line that arrives after an interrupted question waits for the next one.
  std::thread([f, read = std::move(read)] {
    base::Result<std::string> r = read();
    if (r.err) {
      f->err.TrySend(r.err);
    } else {
      f->line.TrySend(std::move(r.value));
    }
  }).detach();
  return f;
}

// Forgets the read of `key` once a question has taken its result.
void Claim(const void* key, const std::shared_ptr<InFlight>& f) {
  std::lock_guard<std::mutex> g(g_inflight_mu);
  auto& m = InFlightReads();
  if (auto it = m.find(key); it != m.end() && it->second == f) m.erase(it);
}

// Up to and including the first line feed; the end of input before one is
// an error and drops the partial line.
base::Result<std::string> ReadStreamLine(std::istream& in) {
  std::string line;
  char c;
  while (in.get(c)) {
    if (c == '\n') return line;
    line += c;
  }
  if (in.bad()) return base::Error::New("read error");
  return ErrEOF;
}

// In place: the line may be a secret, of which no copy is made.
void TrimLineEnd(std::string* s) {
  while (!s->empty() && (s->back() == '\r' || s->back() == '\n')) s->pop_back();
}

thread_local const base::Context* t_question_ctx = nullptr;

}  // namespace

QuestionsEndWith::QuestionsEndWith(base::Context ctx) : ctx_(std::move(ctx)), previous_(t_question_ctx) {
  t_question_ctx = &ctx_;
}
QuestionsEndWith::~QuestionsEndWith() { t_question_ctx = previous_; }

base::Result<std::string> BasicUi::Read(std::string_view query, bool secret) {
  if (Writer == nullptr || Reader == nullptr) base::Stop("ui: BasicUi needs a Reader and a Writer");
  // An interrupted run asks nothing more, and takes no answer typed ahead.
  base::stopping::ParkIfPending();
  *Writer << query << ' ';
  Writer->flush();
  if (!*Writer) return base::Error::New("error writing the question");

  base::Channel<int> interrupt(1);
  std::shared_ptr<void> registration = Interrupts ? Interrupts(interrupt) : nullptr;

  const bool hidden = secret && Term != nullptr && Term->IsTerminal(InputFd);
  struct EchoGuard {
    Terminal* term = nullptr;
    int fd = 0;
    ~EchoGuard() {
      if (term) (void)term->RestoreEcho(fd);
    }
  } echo;
  std::shared_ptr<InFlight> f;
  const void* key = nullptr;
  if (hidden) {
    if (auto err = Term->DisableEcho(InputFd)) return err;
    echo.term = Term;
    echo.fd = InputFd;
    Terminal* term = Term;
    int fd = InputFd;
    key = term;
    const unsigned asked = term->Stops();
    f = StartOrJoin(term, [term, fd, asked] { return term->ReadLine(fd, asked); });
  } else {
    std::istream* in = Reader;
    key = in;
    f = StartOrJoin(in, [in] { return ReadStreamLine(*in); });
  }

  base::Result<std::string> out;
  int got = base::Select(
      {
          interrupt.RecvCase(),
          f->line.RecvCase([&](std::optional<std::string> v) {
            if (v) out.value = std::move(*v);
            TrimLineEnd(&out.value);
          }),
          f->err.RecvCase([&](std::optional<base::Error> e) { out.err = e ? *e : ErrEOF; }),
      },
      t_question_ctx ? *t_question_ctx : base::Context());
  // An interrupted read, or one on a stream that cannot be stopped, is left
  // for the next question to take over.
  if (got > 0 || (got == base::kSelectDone && hidden)) Claim(key, f);
  if (got == base::kSelectDone) {
    // The asker has gone: the read ends too, and a line that came in
    // meanwhile is dropped unread.
    if (hidden) Term->StopReading();
    (void)base::TrySelect({f->line.RecvCase([](std::optional<std::string> v) {
      if (v) base::Forget(&*v);
    })});
    if (echo.term) (void)echo.term->RestoreEcho(echo.fd), echo.term = nullptr;
    *Writer << '\n';
    Writer->flush();
    return ErrQuestionEnded;
  }
  base::stopping::ParkIfPending();
  if (got == 0) {
    // Echo first, so the line feed lands on a terminal that shows it.
    if (echo.term) (void)echo.term->RestoreEcho(echo.fd), echo.term = nullptr;
    *Writer << '\n';
    Writer->flush();
    return ErrInterrupted;
  }
  if (hidden && !out.err) {
    // The user's line feed was not echoed.
    *Writer << '\n';
    Writer->flush();
  }
  if (out.err) base::Forget(&out.value);
  return out;
}

void BasicUi::Error(std::string_view message) {
  base::stopping::ParkIfPending();
  std::ostream* w = ErrorWriter ? ErrorWriter : Writer;
  if (w == nullptr) return;
  *w << message << '\n';
  w->flush();
}

void BasicUi::Output(std::string_view message) {
  base::stopping::ParkIfPending();
  if (Writer == nullptr) return;
  *Writer << message << '\n';
  Writer->flush();
}

// ---- Colour ---------------------------------------------------------------------

namespace {
std::atomic<int> g_color{-1};  // -1 undecided
}

bool ColorAllowed(std::string_view no_color, std::string_view term, bool stdout_is_terminal) {
  return no_color.empty() && term != "dumb" && stdout_is_terminal;
}

bool ColorEnabled() {
  int c = g_color.load();
  if (c < 0) {
    const char* nc = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    bool on = ColorAllowed(nc ? nc : "", term ? term : "", ::isatty(1) == 1);
    int expected = -1;
    g_color.compare_exchange_strong(expected, on ? 1 : 0);
    c = g_color.load();
  }
  return c == 1;
}

void SetColorEnabled(bool on) { g_color = on ? 1 : 0; }

std::string Colorize(std::string_view text, UiColor color) {
  if (color.Code == -1 || !ColorEnabled()) return std::string(text);
  std::string out = "\x1b[" + std::to_string(color.Code);
  if (color.Bold) out += ";1";
  out += 'm';
  out += text;
  out += color.Bold ? "\x1b[0;22m" : "\x1b[0m";
  return out;
}

namespace {
::ui::Ui& Wrapped(const std::shared_ptr<::ui::Ui>& u) {
  if (!u) base::Stop("ui: ColoredUi needs a wrapped Ui");
  return *u;
}
}  // namespace

base::Result<std::string> ColoredUi::Ask(std::string_view query) {
  return Wrapped(Ui).Ask(Colorize(query, OutputColor));
}
base::Result<std::string> ColoredUi::AskSecret(std::string_view query) {
  return Wrapped(Ui).AskSecret(Colorize(query, OutputColor));
}
void ColoredUi::Error(std::string_view message) { Wrapped(Ui).Error(Colorize(message, ErrorColor)); }
void ColoredUi::Info(std::string_view message) { Wrapped(Ui).Info(Colorize(message, InfoColor)); }
void ColoredUi::Output(std::string_view message) { Wrapped(Ui).Output(Colorize(message, OutputColor)); }
void ColoredUi::Warn(std::string_view message) { Wrapped(Ui).Warn(Colorize(message, WarnColor)); }

}  // namespace ui
