/*
 * Drives the prompts over in-memory streams and the spinner through a replaced writer, so that
 * neither needs a terminal. A prompt case builds a Harness from the typed input, asks the question
 * and catches Ended where the process would have exited; afterwards it compares the status, the
 * answer and the text written. The spinner draws from its own thread, so those tests guard the
 * collected text with a mutex or, where the end of the process matters, fork a child and read what
 * it wrote to a file. Colour output is a global switch, which tests depending on it set first.
 */
#include "util/ui/prompts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "util/ui/spinner.h"

namespace ui {
namespace {

// A question asked over in-memory streams; Exit records the status and
// throws so that the prompt stops where the process would have ended.
struct Ended {
  int status;
};

// The environment and the interface point into this object's own streams, so it must stay where it
// was built and outlive the prompt.
struct Harness {
  std::istringstream in;
  std::ostringstream out, err, plain;
  PromptEnv env{[](int s) { throw Ended{s}; }, &plain};
  std::shared_ptr<ColoredUi> ui;

  explicit Harness(std::string input) : in(std::move(input)) {
    auto basic = std::make_shared<BasicUi>();
    basic->Reader = &in;
    basic->Writer = &out;
    basic->ErrorWriter = &err;
    basic->Interrupts = nullptr;
    ui = std::make_shared<ColoredUi>();
    ui->OutputColor = ui->InfoColor = ui->ErrorColor = ui->WarnColor = UiColor{0, false};
    ui->Ui = basic;
  }
};

TEST(YesNo, AcceptsOnlyExactAnswers) {
  SetColorEnabled(false);
  struct Case {
    std::string input;
    // A status of 1 means that Exit was called, in which case the answer keeps its initial false.
    int status;  // -1: returned
    bool yes;
  } cases[] = {
      {"yes\n", -1, true}, {"no\n", -1, false}, {"Yes\n", 1, false},
      {"y\n", 1, false},   {" yes\n", 1, false}, {"\n", 1, false},
      {"", 1, false},  // end of input
  };
  for (const auto& c : cases) {
    Harness h(c.input);
    YesNoPrompt p{"Continue", "", "", ""};
    int status = -1;
    bool yes = false;
    try {
      yes = NewYesNoUi(h.ui, &h.env)->ProvideYesNoPrompt(p);
    } catch (const Ended& e) {
      status = e.status;
    }
    EXPECT_EQ(status, c.status) << c.input;
    EXPECT_EQ(yes, c.yes) << c.input;
    // Holds for refused answers too, because the defaults are filled in before the question is
    // asked.
    EXPECT_EQ(p.YesSubText, "the step");
    EXPECT_EQ(p.NoSubtext, "stop");
    // The empty ExitSubText still leaves its line, made of the two indenting spaces.
    EXPECT_NE(h.out.str().find("Type 'yes' to approve the step\n  Type 'no' to stop\n  \n"), std::string::npos);
    // End of input is left out here: it fails in reading, not in the comparison, and so reports
    // through the error stream checked below.
    if (c.status == 1 && !c.input.empty()) {
      EXPECT_NE(h.out.str().find("Invalid input exiting... "), std::string::npos);
    }
    if (c.input.empty()) {
      EXPECT_NE(h.err.str().find("Error asking for approval... "), std::string::npos);
    }
  }
}

TEST(ListSelector, KeysAndAnswers) {
  SetColorEnabled(true);
  // The long inputs would become 2 if narrowed to a 32-bit int: 4294967298 is 2^32 + 2 and
  // -4294967294 is -2^32 + 2. The last, 2^63 + 2, does not fit even a signed 64-bit integer.
  struct Case {
    std::string input;
    int status;
    int key;
  } cases[] = {
      {"2\n", -1, 2},
      {"+2\n", -1, 2},
      {"02\n", -1, 2},
      {"4\n", 1, 0},
      {" 2\n", 1, 0},
      {"two\n", 1, 0},
      // Past the key type's range: refused, never wrapped round onto key 2.
      {"4294967298\n", 1, 0},
      {"-4294967294\n", 1, 0},
      {"9223372036854775810\n", 1, 0},
  };
  for (const auto& c : cases) {
    Harness h(c.input);
    ListSelectionOptions<int> opts;
    // Given out of order on purpose; the map sorts its keys, so the prompt lists [1 2 3].
    opts.Options = {{3, {"three", ""}}, {1, {"one", "first"}}, {2, {"two", ""}}};
    int status = -1, key = 0;
    try {
      auto [k, err] = ListSelectorUi<int>(h.ui, &h.env).ProvideListSelectionPrompt(&opts);
      EXPECT_FALSE(err);
      key = k;
    } catch (const Ended& e) {
      status = e.status;
    }
    EXPECT_EQ(status, c.status) << c.input;
    EXPECT_EQ(key, c.key) << c.input;
    const std::string out = h.out.str();
    EXPECT_NE(out.find("Only acceptable values are [1 2 3] or\nPress Ctrl+C to exit."), std::string::npos);
    // The bold part is closed before the faint sub-text opens, hence the reset directly followed
    // by the faint code.
    EXPECT_NE(out.find("1. one\033[0m\033[2m \u2192 first"), std::string::npos) << out;
    EXPECT_EQ(out.find("2. two\033[0m\033[2m"), std::string::npos) << "no arrow without a sub-text";
    if (c.status == 1) {
      EXPECT_NE(out.find("Invalid input exiting... "), std::string::npos) << c.input;
    }
  }
}

// With 16-bit keys 65538 is 65536 + 2 and -65534 is -65536 + 2, so both would wrap onto key 2. A
// minus sign is accepted for zero alone, which also rules out -2.
TEST(ListSelector, UnsignedKeysRefuseWhatTheirTypeCannotHold) {
  SetColorEnabled(false);
  struct Case {
    std::string input;
    int status;
    uint16_t key;
  } cases[] = {{"2\n", -1, 2}, {"+2\n", -1, 2}, {"65538\n", 1, 0}, {"-65534\n", 1, 0}, {"-2\n", 1, 0}};
  for (const auto& c : cases) {
    Harness h(c.input);
    ListSelectionOptions<uint16_t> opts;
    opts.Options = {{1, {"one", ""}}, {2, {"two", ""}}};
    int status = -1;
    uint16_t key = 0;
    try {
      auto [k, err] = ListSelectorUi<uint16_t>(h.ui, &h.env).ProvideListSelectionPrompt(&opts);
      EXPECT_FALSE(err);
      key = k;
    } catch (const Ended& e) {
      status = e.status;
    }
    EXPECT_EQ(status, c.status) << c.input;
    EXPECT_EQ(key, c.key) << c.input;
  }
}

// Bold and faint are colours like any other: none while colour output is off.
TEST(Prompts, NoEscapesWhileColourIsOff) {
  // The same prompts run with colour on and then off, so the escape codes are shown to depend on
  // the switch and nothing else.
  for (bool on : {true, false}) {
    SetColorEnabled(on);
    Harness yn("yes\n");
    YesNoPrompt p{"Continue", "", "", ""};
    EXPECT_TRUE(NewYesNoUi(yn.ui, &yn.env)->ProvideYesNoPrompt(p));
    Harness list("1\n");
    ListSelectionOptions<int> opts;
    opts.ListHeaderSubText = "pick one";
    opts.Options = {{1, {"one", "first"}}};
    EXPECT_EQ(ListSelectorUi<int>(list.ui, &list.env).ProvideListSelectionPrompt(&opts).value, 1);
    for (const std::string& out : {yn.out.str(), list.out.str()}) {
      // One comparison serves both rounds: the code must be present when colour is on and absent
      // when it is off.
      EXPECT_EQ(out.find("\033[1m") != std::string::npos, on) << out;
      EXPECT_EQ(out.find("\033[2m") != std::string::npos, on) << out;
      if (!on) {
        EXPECT_EQ(out.find('\033'), std::string::npos) << out;
      }
    }
  }
}

TEST(ListSelector, RefusesMissingOrEmptyOptions) {
  Harness h("");
  ListSelectorUi<int> sel(h.ui, &h.env);
  EXPECT_EQ(sel.ProvideListSelectionPrompt(nullptr).err.Message(), "list selector cannot be nil");
  ListSelectionOptions<int> empty;
  auto err = sel.ProvideListSelectionPrompt(&empty).err;
  EXPECT_TRUE(base::Is(err, cli_errors::CliUiError("list selection options cannot be empty")));
  // Both refusals come before the header is printed or an answer is read.
  EXPECT_EQ(h.out.str(), "");
}

TEST(Spinner, DrawsOnlyOnATerminalAndTakesLateMessages) {
  SetColorEnabled(true);
  std::string drawn;
  // The writer is called from the ticker's thread as well as from Start and Stop.
  std::mutex mu;
  Spinner::Options o;
  o.write = [&](const std::string& s) {
    std::lock_guard<std::mutex> l(mu);
    drawn += s;
  };
  // Captured by reference and asked at each Start, so the same animation can first be refused and
  // later draw.
  bool tty = false;
  o.is_terminal = [&] { return tty; };
  auto a = NewAnimation(o);
  a->Start();
  a->Stop();
  EXPECT_EQ(drawn, "");

  tty = true;
  a->PrintMessage("Working");
  a->Start();
  a->Start();  // already running: no second ticker
  // Gives the ticker time for its first frame; a Stop that came sooner could end the loop before
  // anything was drawn.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  a->Stop();
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(drawn.substr(0, 6), "\033[?25l");
  EXPECT_NE(drawn.find("\r\033[94mWorking\033[0m \033[37m\u280B\033[0m\n"), std::string::npos);
  EXPECT_EQ(drawn.substr(drawn.size() - 6), "\033[?25h");
  // The message ends in a newline, so erasing it means going up one line and clearing that as
  // well.
  EXPECT_NE(drawn.find("\033[F\033[K"), std::string::npos) << "the line the drawing took is erased";
}

// The ways a run may end while its spinner draws, each in a process of its
// own: the cursor the spinner hid is shown again as the last thing written.
TEST(Spinner, TheCursorComesBackOnEveryWayOut) {
  struct Way {
    const char* title;
    // A null function stands for the orderly way: Stop first, then exit with 0.
    void (*end)();
  } ways[] = {
      {"an exit while it runs", [] { std::exit(1); }},
      {"stopped, then an exit", nullptr},
  };
  for (const auto& way : ways) {
    // The trailing X characters are replaced in place by mkstemp, so the string afterwards names
    // the real file.
    std::string path = (std::filesystem::temp_directory_path() / "zn-spinner-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    ASSERT_GE(fd, 0);
    // The exit handler runs only when a process ends, so each way needs a child; the descriptor is
    // inherited and both sides use the same file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Spinner::Options o;
      o.write = [fd](const std::string& s) { (void)!::write(fd, s.data(), s.size()); };
      o.is_terminal = [] { return true; };
      auto a = NewAnimation(o);
      a->PrintMessage("Working");
      a->Start();
      if (way.end == nullptr) {
        a->Stop();
        std::exit(0);
      }
      // std::exit does not destroy local objects, so the spinner's destructor never runs here and
      // only the exit handler can show the cursor.
      way.end();
    }
    int status = 0;
    // The file is read after the child has ended, when its last bytes are written.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::ifstream in(path, std::ios::binary);
    const std::string drawn((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::close(fd);
    ::unlink(path.c_str());
    // A normal exit is required, not death by a signal; the exit code itself is not compared.
    EXPECT_TRUE(WIFEXITED(status)) << way.title;
    ASSERT_GE(drawn.size(), 6u) << way.title;
    EXPECT_EQ(drawn.substr(0, 6), "\033[?25l") << way.title;
    EXPECT_EQ(drawn.substr(drawn.size() - 6), "\033[?25h") << way.title;
  }
}

TEST(Spinner, UncolouredWhileColourIsOff) {
  SetColorEnabled(false);
  std::string drawn;
  std::mutex mu;
  Spinner::Options o;
  o.write = [&](const std::string& s) {
    std::lock_guard<std::mutex> l(mu);
    drawn += s;
  };
  o.is_terminal = [] { return true; };
  auto a = NewAnimation(o);
  a->PrintMessage("Working");
  a->Start();
  // Shorter than the 70 ms between frames, since the first frame is enough here.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  a->Stop();
  std::lock_guard<std::mutex> l(mu);
  EXPECT_NE(drawn.find("\rWorking \u280B\n"), std::string::npos) << drawn;
  // Only colour codes are looked for, because the cursor and erase sequences are still written
  // with colour off.
  for (const char* sgr : {"\033[94m", "\033[37m", "\033[0m"}) EXPECT_EQ(drawn.find(sgr), std::string::npos) << drawn;
}

}  // namespace
}  // namespace ui
