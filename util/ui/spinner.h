// The spinner shown while a long step runs: the message in bright blue, a
// space and a braille frame redrawn every 70 ms, on its own line. The
// colours follow ColorEnabled; the cursor and erase sequences do not, as
// the spinner draws only on a terminal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ui {

class Spinner {
 public:
  struct Options {
    std::vector<std::string> frames;
    int interval_ms = 70;
    // Where the drawing goes and whether it is a terminal; the standard
    // output by default.
    std::function<void(const std::string&)> write;
    std::function<bool()> is_terminal;
  };
  explicit Spinner(Options opts);
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  // Does nothing when the output is not a terminal or the spinner runs.
  void Start();
  // Erases the drawing and shows the cursor again.
  void Stop();
  bool Active() const { return active_; }
  void SetPrefix(std::string p);
  void SetSuffix(std::string s);

 private:
  void Loop();
  void Erase();
  void Draw(const std::string& s);

  Options opts_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string prefix_, suffix_, last_;
  std::atomic<bool> active_{false};
  bool stop_ = false;
  std::thread thread_;
};

// The ten frames of the program's spinner.
const std::vector<std::string>& SpinnerFrames();

class Animation {
 public:
  virtual ~Animation() = default;
  virtual Spinner& GetAnimator() = 0;
  virtual void PrintMessage(const std::string& message) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

// The program's spinner; `opts` replaces the output (tests).
std::shared_ptr<Animation> NewAnimation(Spinner::Options opts = {});

}  // namespace ui
