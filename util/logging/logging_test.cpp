/*
 * Checks the logging package from outside: the tests call its functions, then read back the files,
 * permissions, standard error text and exit codes that result. Most run on a fixture that points
 * HOME at a fresh temporary directory and switches file logging on, so GetLogger and PrintFinalLog
 * write below that directory. Small parsers take a log line apart and pull out its execution id,
 * which is compared with the id registered for the working directory. Failures come from a
 * replacement System installed through SetSystem. Environment, working directory and installed
 * System belong to the whole process, so a test that changes them must see them put back before
 * the next one starts.
 */
#include "util/logging/logging.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "libs/base/os/files.h"

namespace logging {
namespace {

namespace fs = std::filesystem;

// A null value unsets the variable, which the tests keep apart from setting it to "". The name is
// copied into a std::string because a string_view doesn't promise the terminating zero that the C
// calls need.
void SetEnv(std::string_view name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(std::string(name).c_str());
  } else {
    ::setenv(std::string(name).c_str(), value, 1);
  }
}

// A file that can't be opened reads as "", just like an empty one, so a test that expects an empty
// file must also check that it exists.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The final newline starts no further line: "a\nb\n" gives two entries and "" gives none. A last
// line without a newline still counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The working directory as the package reads it.
std::string Wd() { return base::files::WorkingDir().value; }

base::Context WithName(const std::string& name) { return base::WithValue(base::Background(), kCommandNameKey, name); }

// A temporary HOME (and working directory, when asked) for one test; the
// log variables are cleared before and after.
class LogFiles : public ::testing::Test {
 protected:
  // Leaves file logging on and the level unset, which means info; tests that need something else
  // set it themselves. The working directory is only remembered here, so a test may change it
  // freely and TearDown brings it back.
  void SetUp() override {
    char tmpl[] = "zn-logging-XXXXXX";
    fs::path base = fs::temp_directory_path() / tmpl;
    std::string s = base.string();
    // mkdtemp overwrites the six X characters inside s, so home_ has to be taken from s afterwards
    // and not from base.
    ASSERT_NE(::mkdtemp(s.data()), nullptr);
    home_ = s;
    const char* old = std::getenv("HOME");
    old_home_ = old ? old : "";
    old_wd_ = fs::current_path();
    SetEnv("HOME", home_.c_str());
    SetEnv(kEnableLogEnv, "true");
    SetEnv(kLogLevelEnv, nullptr);
  }
  void TearDown() override {
    // Leaving the temporary tree comes before deleting it, since a test may have moved into a
    // directory below home_ and the process would otherwise be left in one that no longer exists.
    fs::current_path(old_wd_);
    SetEnv("HOME", old_home_.c_str());
    SetEnv(kEnableLogEnv, nullptr);
    SetEnv(kLogLevelEnv, nullptr);
    SetEnv(kZnLogEnv, nullptr);
    fs::remove_all(home_);
  }
  // Rebuilds the expected path independently of the package. The name is month-day-year, so 7
  // March 2024 gives 03-07-2024.log, and it is worked out from the current time at each call.
  fs::path DayFile(const std::string& name) const {
    return home_ / ".zn-migrate" / "logs" / name / (base::Now().Format("01-02-2006") + ".log");
  }

  fs::path home_;
  fs::path old_wd_;
  std::string old_home_;
};

// The time in front of a line: 2024-03-07T09:05:02.045 and Z or +hhmm.
bool IsStamp(std::string_view s) {
  // Each d stands for one digit and other characters must match as they are. The shape is 23
  // characters long, so a whole stamp has 24 with Z or 28 with an offset such as +0100. Checking
  // the length first keeps the match against the shape inside s.
  const std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddd";
  if (s.size() != shape.size() + 1 && s.size() != shape.size() + 5) return false;
  auto fits = [](std::string_view text, std::string_view form) {
    for (size_t i = 0; i < form.size(); ++i) {
      if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i]) return false;
    }
    return true;
  };
  if (!fits(s, shape)) return false;
  std::string_view zone = s.substr(shape.size());
  return zone == "Z" || ((zone[0] == '+' || zone[0] == '-') && fits(zone.substr(1), "dddd"));
}

// A time-based UUID: 8-4-4-4-12 lower-case hex digits, version 1.
bool IsUuidV1(std::string_view s) {
  // Groups of 8 and 4 digits with their hyphens fill positions 0 to 13, so position 14 is the
  // first digit of the third group, which holds the version. The length test must come first for
  // s[14] to exist.
  if (s.size() != 36 || s[14] != '1') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // The conditional splits the whole test: at a hyphen position only '-' passes, elsewhere only
    // a hex digit that isn't upper case.
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i])) || std::isupper(s[i])) return false;
  }
  return true;
}

// Splits "<time> <head><uuid><tail>" and checks each part; returns the id.
std::string IdOf(const std::string& line, const std::string& head, const std::string& tail) {
  // The stamp holds no blank, so the first one ends it. The rest must be head, then exactly 36
  // characters of id, then tail with nothing after it. A mismatch anywhere gives "", which is why
  // callers compare the result with "" before using it.
  size_t sp = line.find(' ');
  if (sp == std::string::npos || !IsStamp(std::string_view(line).substr(0, sp))) return "";
  std::string_view rest = std::string_view(line).substr(sp + 1);
  if (!rest.starts_with(head) || rest.size() < head.size() + 36) return "";
  std::string_view id = rest.substr(head.size(), 36);
  if (!IsUuidV1(id) || rest.substr(head.size() + 36) != tail) return "";
  return std::string(id);
}

TEST_F(LogFiles, CommandLoggerWritesTheDayFile) {
  const std::string wd = Wd();
  auto [logger, err] = GetLogger(WithName("prepare"));
  ASSERT_FALSE(err) << err.Message();
  logger->Debug("hidden at info");
  logger->Warn("careful", "n", 2);

  const fs::path file = DayFile("prepare");
  const auto lines = Lines(ReadFile(file));
  // The two lines are the starting line, which GetLogger writes itself, and the warning; the debug
  // message is dropped at the default info level.
  ASSERT_EQ(lines.size(), 2u) << ReadFile(file);
  const std::string head = "[INFO]  zn-migrate.prepare.exec-id: ";
  const std::string tail = ": starting command: command=prepare directory=" + wd;
  const std::string first_id = IdOf(lines[0], head, tail);
  ASSERT_NE(first_id, "") << lines[0];
  // Ids are looked up by working directory, not by log file or command name.
  EXPECT_EQ(first_id, ExecutionId(wd));
  EXPECT_TRUE(lines[1].ends_with("[WARN]  zn-migrate.prepare.exec-id: " + first_id + ": careful: n=2"));

  // Only the user may read the run's records.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A second run on the same day appends, with an id of its own.
  auto [again, err2] = GetLogger(WithName("prepare"));
  ASSERT_FALSE(err2);
  const auto all = Lines(ReadFile(file));
  // The two earlier lines are still there, and the second GetLogger adds only its starting line.
  // Its id replaces the first one as the id registered for this directory.
  ASSERT_EQ(all.size(), 3u);
  const std::string second_id = IdOf(all[2], head, tail);
  ASSERT_NE(second_id, "") << all[2];
  EXPECT_NE(second_id, first_id);
  EXPECT_EQ(second_id, ExecutionId(wd));
}

TEST_F(LogFiles, OnlyExactlyTrueSwitchesFileLoggingOn) {
  for (const char* v : {"TRUE", "1", " true", "", "yes"}) {
    SetEnv(kEnableLogEnv, v);
    auto [logger, err] = GetLogger(WithName("prepare"));
    ASSERT_FALSE(err);
    EXPECT_EQ(logger, qvlog::L()) << v;
    EXPECT_EQ(logger->GetLevel(), qvlog::Level::kOff) << v;
    EXPECT_FALSE(fs::exists(home_ / ".zn-migrate")) << v;
  }
  // GetLogger turned the process-wide logger off in the loop above; without this, later tests in
  // the same process would inherit that level.
  qvlog::L()->SetLevel(qvlog::Level::kInfo);
}

TEST_F(LogFiles, Levels) {
  struct Case {
    const char* value;
    qvlog::Level want;
  };
  // "none" isn't a level name and falls back to info like "xyz"; only "off" silences the log.
  // Blanks alone count as empty after trimming.
  const Case cases[] = {
      {nullptr, qvlog::Level::kInfo},  {"", qvlog::Level::kInfo},     {"  ", qvlog::Level::kInfo},
      {"none", qvlog::Level::kInfo},   {"xyz", qvlog::Level::kInfo},  {" Debug ", qvlog::Level::kDebug},
      {"TRACE", qvlog::Level::kTrace}, {"warn", qvlog::Level::kWarn}, {"off", qvlog::Level::kOff},
  };
  for (const auto& c : cases) {
    SetEnv(kLogLevelEnv, c.value);
    EXPECT_EQ(GetLogLevel(), c.want) << (c.value ? c.value : "(unset)");
  }

  // At off the file is made but stays empty; at debug debug lines arrive.
  SetEnv(kLogLevelEnv, "off");
  auto [quiet, err] = GetLogger(WithName("execute"));
  ASSERT_FALSE(err);
  quiet->Error("not written");
  EXPECT_TRUE(fs::exists(DayFile("execute")));
  // Empty means that the starting line is held back too, not just the message sent above. The
  // existence check before it matters because a missing file would also read as "".
  EXPECT_EQ(ReadFile(DayFile("execute")), "");

  SetEnv(kLogLevelEnv, " Debug ");
  auto [loud, err2] = GetLogger(WithName("modules-create"));
  ASSERT_FALSE(err2);
  loud->Debug("details");
  const auto lines = Lines(ReadFile(DayFile("modules-create")));
  ASSERT_EQ(lines.size(), 2u);
  // The level tag is padded to a common width: [DEBUG] is followed by one blank, [INFO] and [WARN]
  // by two.
  EXPECT_TRUE(lines[1].ends_with("[DEBUG] zn-migrate.modules-create.exec-id: " + ExecutionId(Wd()) + ": details"));
}

TEST_F(LogFiles, DirectoryWithBlankIsQuoted) {
  const fs::path wd = home_ / "my project";
  fs::create_directory(wd);
  fs::current_path(wd);
  auto [logger, err] = GetLogger(WithName("prepare"));
  ASSERT_FALSE(err);
  const auto lines = Lines(ReadFile(DayFile("prepare")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("command=prepare directory=\"" + Wd() + "\"")) << lines[0];
}

TEST_F(LogFiles, FinalLine) {
  const std::string wd = Wd();
  // These names get no closing line, and asking for one must not even create the log directory.
  // "help" is among them although ExecutionLogName returns it for a run without arguments.
  for (const char* name : {"help", "stacks-prepare", ""}) {
    PrintFinalLog(name);
    EXPECT_FALSE(fs::exists(home_ / ".zn-migrate")) << name;
  }

  auto [logger, err] = GetLogger(WithName("prepare"));
  ASSERT_FALSE(err);
  PrintFinalLog("prepare");
  auto lines = Lines(ReadFile(DayFile("prepare")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with("[INFO]  zn-migrate.prepare.exec-id: " + ExecutionId(wd) +
                                 ": stopping command: command=prepare directory=" + wd))
      << lines[1];

  // A command that ended before asking for its logger: the line still comes,
  // with an empty id, and nothing stops.
  const fs::path other = home_ / "other";
  // No logger has ever been asked for in this new directory, so no id is registered for it.
  // Staying in the old directory would find the id from the GetLogger call above.
  fs::create_directory(other);
  fs::current_path(other);
  PrintFinalLog("execute");
  lines = Lines(ReadFile(DayFile("execute")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[INFO]  zn-migrate.execute.exec-id: : stopping command: command=execute"), std::string::npos)
      << lines[0];

  // Off: nothing.
  SetEnv(kEnableLogEnv, "false");
  PrintFinalLog("execute");
  EXPECT_EQ(Lines(ReadFile(DayFile("execute"))).size(), 1u);
}

TEST_F(LogFiles, FinalLineFailureOnlyWarns) {
  // A file where the log directory should be.
  std::ofstream(home_ / ".zn-migrate").put('x');
  ::testing::internal::CaptureStderr();
  PrintFinalLog("prepare");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("Warning: could not write the closing log line: Failed to create the log directory: "))
      << err;
}

// Fails where told, and is the real system otherwise.
class FailingSystem : public System {
 public:
  // An error left empty lets its call through to the real system, so a test sets just the one it
  // wants to see. write_err differs from the others: opening succeeds and the returned writer then
  // fails, unless open_err is set too, which is checked first.
  base::Error wd_err, home_err, mkdir_err, open_err, uuid_err, write_err;
  base::Result<std::string> Getwd() override {
    if (wd_err) return wd_err;
    return RealSystem().Getwd();
  }
  base::Result<std::string> HomeDir() override {
    if (home_err) return home_err;
    return RealSystem().HomeDir();
  }
  bool Exists(const std::string& p) override { return RealSystem().Exists(p); }
  base::Error MkdirAll(const std::string& p, int mode) override {
    if (mkdir_err) return mkdir_err;
    return RealSystem().MkdirAll(p, mode);
  }
  base::Result<std::shared_ptr<qvlog::Writer>> OpenAppend(const std::string& p, int mode) override {
    if (open_err) return open_err;
    if (write_err) return {std::make_shared<Failing>(write_err), {}};
    return RealSystem().OpenAppend(p, mode);
  }
  // A file every write to fails (a full disk).
  struct Failing : qvlog::Writer {
    explicit Failing(base::Error e) : err(std::move(e)) {}
    base::Result<size_t> Write(std::string_view) override { return {0, err}; }
    base::Error err;
  };
  base::Clock& Clock() override { return RealSystem().Clock(); }
  base::Result<std::string> NewUUID() override {
    if (uuid_err) return uuid_err;
    return RealSystem().NewUUID();
  }
};

TEST_F(LogFiles, GetLoggerErrors) {
  struct Case {
    const char* title;
    // A pointer to member lets each row name the failure to switch on, so one loop body serves the
    // whole table.
    base::Error FailingSystem::*field;
    std::string want;
  };
  const Case cases[] = {
      {"working directory", &FailingSystem::wd_err, "failed to get the current working directory: boom"},
      {"home", &FailingSystem::home_err,
       "failed to create the log directory: failed to get the user home directory: boom"},
      {"mkdir", &FailingSystem::mkdir_err,
       "failed to create the log directory: failed to create the log directory: boom"},
  };
  for (const auto& c : cases) {
    FailingSystem sys;
    sys.*(c.field) = base::Error::New("boom");
    System* old = SetSystem(&sys);
    auto [logger, err] = GetLogger(WithName("prepare"));
    // The real system goes back before the checks because sys lives only for this round of the
    // loop; a pointer to it left installed would dangle.
    SetSystem(old);
    EXPECT_EQ(err.Message(), c.want) << c.title;
    EXPECT_EQ(logger, nullptr) << c.title;
  }
}

TEST_F(LogFiles, UnusableLogFileOrIdEndsTheRun) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  struct Case {
    const char* title;
    base::Error FailingSystem::*field;
    int status;
    std::string stderr_pattern;
  };
  const Case cases[] = {
      {"log file", &FailingSystem::open_err, 1,
       "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Failed to open log file: denied\n$"},
      {"uuid", &FailingSystem::uuid_err, 2, "failed to generate UUID from bytes error: denied"},
  };
  for (const auto& c : cases) {
    FailingSystem sys;
    // This is an ordinary error, not ErrRefused. A refused path only gives a warning and the run
    // goes on, while any other failure to open the file ends the process with status 1, and a
    // failed id with status 2.
    sys.*(c.field) = base::Error::New("denied");
    System* old = SetSystem(&sys);
    // The call ends the process, so it runs in a child. In the threadsafe style that child starts
    // the test program afresh and runs this test up to here, fixture and SetSystem included.
    EXPECT_EXIT((void)GetLogger(WithName("prepare")), ::testing::ExitedWithCode(c.status), c.stderr_pattern) << c.title;
    SetSystem(old);
  }
}

TEST_F(LogFiles, FailedWritesWarnOnce) {
  FailingSystem sys;
  sys.write_err = base::Error::New("no space left on device");
  System* old = SetSystem(&sys);
  ::testing::internal::CaptureStderr();
  auto [logger, err] = GetLogger(WithName("prepare"));
  ASSERT_FALSE(err);
  logger->Info("one");
  logger->Info("two");
  // Has to run while the failing system is still installed. Three writes through the logger have
  // failed by now, the starting line and both Info calls, but they share one warning; the closing
  // line reports its own failure in different words, which makes two lines in all.
  PrintFinalLog("prepare");
  const std::string out = ::testing::internal::GetCapturedStderr();
  SetSystem(old);
  const std::string path = DayFile("prepare").string();
  EXPECT_EQ(out, "Warning: could not write to the log file " + path + ": no space left on device\n" +
                     "Warning: could not write the closing log line to " + path + ": no space left on device\n");
}

TEST_F(LogFiles, OnlyTheUsersOwnFileAndDirectories) {
  const fs::path dir = home_ / ".zn-migrate" / "logs" / "prepare";
  const fs::path outside = home_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "target") << "keep\n";
  struct Case {
    const char* title;
    std::function<void()> plant;
  };
  // Each row puts something at the log path that must not be opened or followed. Opening a FIFO
  // for writing normally waits for a reader, so that row would hang if the open could wait.
  // Following the dangling link would create outside/made, and following the directory link would
  // put the day file into outside.
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(DayFile("prepare").c_str(), 0666), 0); }},
      {"link to a file", [&] { fs::create_symlink(outside / "target", DayFile("prepare")); }},
      {"dangling link", [&] { fs::create_symlink(outside / "made", DayFile("prepare")); }},
      {"directory link", [&] {
         fs::remove_all(dir);
         fs::create_directory_symlink(outside, dir);
       }},
  };
  for (const auto& c : cases) {
    // Removing the tree deletes planted links themselves, not what they point to, so outside and
    // its target file last through the rows.
    fs::remove_all(home_ / ".zn-migrate");
    fs::create_directories(dir);
    c.plant();
    ::testing::internal::CaptureStderr();
    auto [logger, err] = GetLogger(WithName("prepare"));
    ASSERT_FALSE(err) << c.title << ": " << err.Message();
    ASSERT_NE(logger, nullptr) << c.title;
    logger->Error("not for the file");
    PrintFinalLog("prepare");
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.starts_with("Warning: not logging to a file: ")) << c.title << ": " << out;
    // One line in all: PrintFinalLog meets the same refused path but must not repeat the warning.
    EXPECT_EQ(Lines(out).size(), 1u) << c.title << ": " << out;
    EXPECT_EQ(ReadFile(outside / "target"), "keep\n") << c.title;
    EXPECT_FALSE(fs::exists(outside / "made")) << c.title;
    EXPECT_FALSE(fs::exists(outside / DayFile("prepare").filename())) << c.title;
  }
  // What exists with loose modes gets the user's own.
  fs::remove_all(home_ / ".zn-migrate");
  fs::create_directories(dir);
  std::ofstream(DayFile("prepare")) << "";
  for (const fs::path& p : {home_ / ".zn-migrate", dir.parent_path(), dir}) ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(DayFile("prepare").c_str(), 0666), 0);
  ASSERT_FALSE(GetLogger(WithName("prepare")).err);
  for (const fs::path& p : {home_ / ".zn-migrate", dir.parent_path(), dir, DayFile("prepare")}) {
    EXPECT_EQ(fs::status(p).permissions(), p == DayFile("prepare") ? fs::perms(0600) : fs::perms(0700)) << p;
  }
  // The home directory above is none of the log's business, whatever the
  // log name.
  ASSERT_EQ(::chmod(home_.c_str(), 0755), 0);
  // By the layout in DayFile an empty name makes logs itself the log directory, one level nearer
  // to home. Tightening a fixed three levels upwards would then reach the home directory and turn
  // its 0755 into 0700.
  ASSERT_FALSE(GetLogger(WithName("")).err);
  EXPECT_EQ(fs::status(home_).permissions(), fs::perms(0755));
}

TEST(ExecutionLogName, FromTheArguments) {
  using Args = std::vector<std::string>;
  // Prefixes start at the first argument, so "prepare" after "stacks" or "-x" isn't found. Empty
  // arguments in front do no harm, but one between "modules" and "create" spoils the name.
  const std::pair<Args, std::string> cases[] = {
      {{}, "help"},
      {{"prepare", "-skip-dir", "a"}, "prepare"},
      {{"modules", "create"}, "modules-create"},
      {{"stacks", "prepare"}, ""},
      {{"version"}, ""},
      {{"-x", "prepare"}, ""},
      {{"", "", "execute"}, "execute"},
      {{"modules", "", "create"}, ""},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(ExecutionLogName(args), want) << ::testing::PrintToString(args);
  // Many arguments take no longer than a few: the name is found or ruled out
  // early, never by joining every prefix.
  Args many(180000, "arg");
  many.push_back("prepare");
  // Joining each prefix afresh would copy about 4 characters times 180000 squared over 2, some 65
  // billion, far more than fits in the second allowed below.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ExecutionLogName(many), "");
  many.insert(many.begin(), "prepare");
  EXPECT_EQ(ExecutionLogName(many), "prepare");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(LogFiles, ZnLogForTheTool) {
  struct Case {
    const char* enable;
    const char* level;
    const char* before;
    std::string want_prev, want_after;
  };
  // With file logging off the variable keeps its value, yet that value is still returned. With it
  // on, the level's name replaces whatever was there, and an unset level gives "info".
  const Case cases[] = {
      {"false", "warn", "trace", "trace", "trace"}, {"false", "warn", nullptr, "", ""},
      {"true", "warn", "trace", "trace", "warn"},   {"true", nullptr, nullptr, "", "info"},
      {"true", "off", "debug", "debug", "off"},
  };
  for (const auto& c : cases) {
    SetEnv(kEnableLogEnv, c.enable);
    SetEnv(kLogLevelEnv, c.level);
    SetEnv(kZnLogEnv, c.before);
    auto [prev, err] = SetZnLogForZarnithCommand();
    EXPECT_FALSE(err);
    EXPECT_EQ(prev, c.want_prev);
    const char* now = std::getenv(std::string(kZnLogEnv).c_str());
    // An unset variable is compared as "", so the second row expects "" for a variable that was
    // never set.
    EXPECT_EQ(now ? now : "", c.want_after);
  }
}

}  // namespace
}  // namespace logging
