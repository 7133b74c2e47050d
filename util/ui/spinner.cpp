#include "util/ui/spinner.h"

#include <unistd.h>

#include <cstdlib>
#include <map>

#include "libs/base/os/files.h"
#include "libs/base/sync/stopping.h"
#include "util/ui/ui.h"

namespace ui {

namespace {

constexpr const char* kShowCursor = "\033[?25h";

// The spinners whose hidden cursor is not shown again yet, with where each
// draws: a run that ends while one draws (an exit from a refused answer, a
// failure that ends the process) shows the cursor on the way out, as Stop
// would have.
std::mutex g_hiding_mu;
std::map<const Spinner*, std::function<void(const std::string&)>>& Hiding() {
  static auto* m = new std::map<const Spinner*, std::function<void(const std::string&)>>;
  return *m;
}

// Taken by every drawing; set once the process ends, after which a ticker
// still running draws nothing more over the shown cursor.
std::mutex g_draw_mu;
bool g_exiting = false;

void ShowCursorsAtExit() {
  std::lock_guard<std::mutex> draw(g_draw_mu);
  g_exiting = true;
  std::lock_guard<std::mutex> lock(g_hiding_mu);
  for (const auto& [spinner, write] : Hiding()) {
    // Left out once the program stops: the watcher has put the terminal back.
    base::stopping::OutputGate gate;
    if (gate) write(kShowCursor);
  }
  Hiding().clear();
}

void NoteHiding(const Spinner* s, const std::function<void(const std::string&)>* write) {
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit(ShowCursorsAtExit); });
  std::lock_guard<std::mutex> lock(g_hiding_mu);
  if (write) {
    Hiding()[s] = *write;
  } else {
    Hiding().erase(s);
  }
}

}  // namespace

const std::vector<std::string>& SpinnerFrames() {
  static const std::vector<std::string> frames = {"\u280B", "\u2819", "\u2839", "\u2838", "\u283C",
                                                  "\u2834", "\u2826", "\u2827", "\u2807", "\u280F"};
  return frames;
}

Spinner::Spinner(Options opts) : opts_(std::move(opts)) {
  if (opts_.frames.empty()) opts_.frames = SpinnerFrames();
  if (!opts_.write) {
    opts_.write = [](const std::string& s) { (void)base::files::WriteAll(STDOUT_FILENO, s); };
  }
  if (!opts_.is_terminal) opts_.is_terminal = [] { return ::isatty(STDOUT_FILENO) == 1; };
}

Spinner::~Spinner() {
  Stop();
  NoteHiding(this, nullptr);
}

void Spinner::SetPrefix(std::string p) {
  std::lock_guard<std::mutex> lock(mu_);
  prefix_ = std::move(p);
}

void Spinner::SetSuffix(std::string s) {
  std::lock_guard<std::mutex> lock(mu_);
  suffix_ = std::move(s);
}

void Spinner::Start() {
  std::lock_guard<std::mutex> lock(mu_);
  // Once the program stops on an interrupt the terminal is the watcher's:
  // the cursor it shows again must not be hidden.
  if (active_ || base::stopping::Pending() || !opts_.is_terminal()) return;
  active_ = true;
  stop_ = false;
  NoteHiding(this, &opts_.write);
  Draw("\033[?25l");
  thread_ = std::thread([this] { Loop(); });
}

void Spinner::Erase() {
  std::string seq = "\r\033[K";
  for (char c : last_) {
    if (c == '\n') seq += "\033[F\033[K";
  }
  // The erase sequence for the line the cursor sits on comes first; the
  // lines above it follow.
  Draw(seq);
  last_.clear();
}

void Spinner::Loop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (size_t i = 0; !stop_; i = (i + 1) % opts_.frames.size()) {
    Erase();
    last_ = "\r" + prefix_ + Colorize(opts_.frames[i], UiColor{37, false}) + suffix_;
    Draw(last_);
    cv_.wait_for(lock, std::chrono::milliseconds(opts_.interval_ms), [this] { return stop_; });
  }
}

void Spinner::Stop() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!active_) return;
    stop_ = true;
    t = std::move(thread_);
  }
  cv_.notify_all();
  if (t.joinable()) t.join();
  std::lock_guard<std::mutex> lock(mu_);
  Erase();
  Draw(kShowCursor);
  active_ = false;
  NoteHiding(this, nullptr);
}

void Spinner::Draw(const std::string& s) {
  std::lock_guard<std::mutex> draw(g_draw_mu);
  if (g_exiting) return;
  // Left out once the program stops: the watcher has put the terminal back.
  base::stopping::OutputGate gate;
  if (gate) opts_.write(s);
}

namespace {

class ProgramAnimation : public Animation {
 public:
  explicit ProgramAnimation(Spinner::Options opts) : s_(std::move(opts)) {}
  Spinner& GetAnimator() override { return s_; }
  void PrintMessage(const std::string& message) override {
    s_.SetPrefix(Colorize(message, kUiColorBlue) + " ");
    s_.SetSuffix("\n");
  }
  void Start() override { s_.Start(); }
  void Stop() override { s_.Stop(); }

 private:
  Spinner s_;
};

}  // namespace

std::shared_ptr<Animation> NewAnimation(Spinner::Options opts) {
  if (opts.frames.empty()) opts.frames = SpinnerFrames();
  opts.interval_ms = 70;
  return std::make_shared<ProgramAnimation>(std::move(opts));
}

}  // namespace ui
