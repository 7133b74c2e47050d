/*
 * Runs the tool's init, plan and apply as a chain of runners, where a runner that succeeds starts
 * the next from its own success report, so the first Run returns the result of the whole chain.
 * Base::Run holds the shared frame: name the logger, prepare, set ZN_LOG, run the tool under a
 * spinner, put ZN_LOG back, then report. Plan and apply write into one shared ZnWriter, and the
 * plan hands its counts to the apply through the context for the time estimate. BuildChain links
 * the runners from a complete ChainParts; RealChainParts and NewRunner fill it for real use.
 */
#include "commands/execute/runner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "commands/common/report.h"
#include "helper/znc_service_helper.h"
#include "libs/base/core/format.h"
#include "libs/base/core/lifetime.h"
#include "libs/base/json/json.h"
#include "libs/base/os/signal.h"
#include "libs/base/sync/stopping.h"
#include "libs/zarnith-exec/znexec/zarnith.h"
#include "system/zarnith_operations.h"
#include "util/byte/byte.h"
#include "util/logging/logging.h"

namespace execute {

// Keeps the data of one call as one entry and does not split it at line feeds. CountPlannedCreate
// later parses an entry as one JSON document, so the counts depend on the tool's lines arriving
// one per call.
base::Result<size_t> ZnWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  output_.emplace_back(data);
  return data.size();
}

// Hands out a copy made under the lock, so a caller can go through the lines while the tool is
// still writing.
std::vector<std::string> ZnWriter::Lines() const {
  std::lock_guard lock(mu_);
  return output_;
}

namespace {

// A text with at most one trailing line feed taken off.
std::string_view LessOneNewline(std::string_view s ZN_LIFETIMEBOUND) {
  // Takes off one line feed and no more: a text ending in two keeps the first. The result points
  // into the argument and must not outlive it.
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

std::string StartedMessage(const std::string& name, std::string_view text) {
  return base::Sprintf("started %s command%s%s", name, "\n", std::string(LessOneNewline(text)));
}

// Adds no separator, so the line breaks in the result are those the entries bring along.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l;
  return all;
}

// The one lock around every change of ZN_LOG by the runners: a listener on
// the signal thread may put the variable back while a runner sets it.
std::mutex& ZnLogMu() {
  // Allocated once and not destroyed, so the signal thread can still take the lock while the
  // program is shutting down.
  static auto* mu = new std::mutex;
  return *mu;
}

class LogHandler : public RunnerLogHandler {
 public:
  LogHandler(qvlog::LoggerPtr logger, std::shared_ptr<ui::Ui> ui) : logger_(std::move(logger)), ui_(std::move(ui)) {}

  // The plan and apply runners pass an empty first text, as they have one stream of output; init
  // passes its standard output there and its standard error as the second. Nothing goes to the
  // terminal from here.
  void HandleCommandFailure(const std::string& first, const std::string& second, const std::string& third) override {
    auto log = Log();
    if (!first.empty()) log->Info(first);
    log->Error(second);
    log->Error(third);
  }

  void HandleCommandInterrupt(const std::string& name, const std::string& output) override {
    Log()->Debug(base::Sprintf("interrupted %s command%s%s", name, "\n", std::string(LessOneNewline(output))));
  }

  void HandleCommandSuccess(const std::string& log_message, const std::string& success_log,
                            const std::string& terminal_format) override {
    auto log = Log();
    log->Info(log_message);
    log->Info(success_log);
    // This exact text works as a marker rather than a format and is shown as a warning. PlanRunner
    // passes it when the plan finds nothing to do, so the two places must keep the same wording.
    if (terminal_format == "No changes detected") {
      cmdcommon::Reporter{nullptr, log, ui_}.Warn(cmdcommon::WarnLog::kNone, "No changes detected");
    } else {
      // The caller's text, with a %s for the check mark.
      ui_->Info(base::Sprintf(base::RuntimeFormat(terminal_format), helper::CheckMark()));
    }
  }

  base::Error HandleResettingZnLog(const std::string& previous, const std::string& name, bool interrupted) override {
    auto log = Log();
    int rc;
    {
      std::lock_guard lock(ZnLogMu());
      // setenv copies both strings, so the temporary name may die with this statement. The last
      // argument, 1, makes it replace the value that SetZnLog put there.
      rc = ::setenv(std::string(logging::kZnLogEnv).c_str(), previous.c_str(), 1);
    }
    if (rc != 0) {
      base::Error err = base::Errorf("setenv %s: %s", std::string(logging::kZnLogEnv), std::strerror(errno));
      log->Error(base::Sprintf("error re-setting ZN_LOG: %s", err.Message()));
      cmdcommon::Reporter{nullptr, log, ui_}.Warn(
          cmdcommon::WarnLog::kNone, base::Sprintf("error re-setting ZN_LOG please reset it to %s manually", previous));
      // Base::Run passes this error on, so the chain ends here even if the tool itself succeeded.
      return err;
    }
    log->Debug(base::Sprintf("ZN_LOG reset to %s", previous));
    if (interrupted) log->Error(base::Sprintf("%s command stopped by user interrupt", name));
    return {};
  }

  // The new logger is derived from the present one, not from the one given at construction.
  // Runners that share a handler therefore name a logger that an earlier runner has already named;
  // ChainParts::new_log_handler gives each runner a handler of its own.
  void SetLoggerName(const std::string& name) override {
    std::lock_guard lock(mu_);
    logger_ = logger_->Named(base::Sprintf("[%s]", name));
  }

  // On success the result is the value ZN_LOG had before; the caller must keep it and give it to
  // HandleResettingZnLog. On an error Base::Run returns before the tool is started.
  base::Result<std::string> SetZnLog() override {
    auto log = Log();
    base::Result<std::string> r;
    {
      std::lock_guard lock(ZnLogMu());
      r = logging::SetZnLogForZarnithCommand();
    }
    const std::string level = qvlog::String(logging::GetLogLevel());
    if (r.err) {
      cmdcommon::Reporter{nullptr, log, ui_}.Fail(base::Sprintf("error setting ZN_LOG to %s, please check logs", level),
                                                  base::Sprintf("error setting ZN_LOG: %s", r.err.Message()));
      return r.err;
    }
    log->Debug(base::Sprintf("ZN_LOG current value is %s", r.value));
    log->Debug(base::Sprintf("ZN_LOG new value is %s", level));
    return r;
  }

 private:
  // Copies the pointer under the lock, so the callers log without holding it and keep a valid
  // logger even if SetLoggerName replaces it meanwhile.
  qvlog::LoggerPtr Log() {
    std::lock_guard lock(mu_);
    return logger_;
  }

  std::mutex mu_;  // the logger is replaced by the main task and read by listeners
  qvlog::LoggerPtr logger_;
  std::shared_ptr<ui::Ui> ui_;
};

// What the three runners share: the frame of Run around one tool run.
class Base : public Runner {
 public:
  // Each runner keeps its own copy of the parts, so they have to be complete before the runner is
  // built; a later change to the original is not seen. The factory for log handlers wins over the
  // shared handler when both are set.
  Base(const ChainParts& parts, std::string name)
      : parts_(parts),
        name_(std::move(name)),
        ctx_(base::Background()),
        log_handler_(parts.new_log_handler ? parts.new_log_handler() : parts.log_handler) {}

  std::string GetName() const override { return name_; }
  std::shared_ptr<Runner> GetNext() const override { return next_; }
  void SetNext(std::shared_ptr<Runner> next) override { next_ = std::move(next); }
  // Lays the value over the present context. It has to be called before this runner's Run, which
  // reads the context for the spinner message and the tool.
  void UpdateContext(const base::ContextKey<int64_t>& key, int64_t value) override {
    ctx_ = base::WithValue(ctx_, key, value);
  }

  base::Error Run() override {
    // An interrupted run goes no further than the runner it was in.
    base::stopping::ParkIfPending();
    // Made at the first run and kept for later ones. It must exist before the listener below is
    // subscribed, as the listener stops it.
    if (!animator_) animator_ = parts_.new_spinner();
    // Named first, so that a failed preparation is logged under the runner.
    log_handler_->SetLoggerName(name_);
    // ZN_LOG is still untouched at this point, so there is nothing to put back on this way out.
    if (base::Error err = Prepare()) return err;
    auto [previous, set_err] = log_handler_->SetZnLog();
    if (set_err) return set_err;

    base::Error tool_err;
    {
      // Only for the span of this run: a listener left behind would put
      // back its own old value of ZN_LOG while a later runner has set it.
      base::SignalSubscription listener;
      if (parts_.listen_for_interrupts && base::SignalHub::Started()) {
        // The listener runs while RunTool may still be writing output, which is why the writers
        // behind OnInterrupt take locks. It holds its own copy of the old ZN_LOG value.
        listener = base::SignalHub::Subscribe({SIGINT, SIGTERM}, [this, previous = previous](int) {
          animator_->Stop();
          OnInterrupt();
          // The program ends on this signal; nothing is left to report to.
          (void)log_handler_->HandleResettingZnLog(previous, name_, true);
        });
      }
      animator_->PrintMessage(SpinnerMessage());
      base::Clock& clock = parts_.clock ? *parts_.clock : base::SystemClock();
      // Monotonic time is not moved by changes of the wall clock, so the elapsed time cannot jump
      // with them.
      const auto started = clock.Monotonic();
      animator_->Start();
      tool_err = RunTool(outcome_);
      animator_->Stop();
      elapsed_ = base::Duration(clock.Monotonic() - started);
    }
    // Put back before anything is reported, because ReportSuccess starts the next runner, whose
    // SetZnLog has to read the user's value and not the one set here. An error at this step is
    // returned ahead of the tool's own.
    if (base::Error err = log_handler_->HandleResettingZnLog(previous, "", false)) return err;
    if (tool_err) {
      ReportFailure();
      return tool_err;
    }
    // The rest of the chain runs inside this call, so an error of a later runner comes back
    // through here.
    return ReportSuccess();
  }

 protected:
  // Before the run: the runner's own set-up; an error ends the chain.
  virtual base::Error Prepare() { return {}; }
  virtual std::string SpinnerMessage() = 0;
  // Runs the tool; `changes` is set by the plan.
  virtual base::Error RunTool(bool& changes) = 0;
  virtual void OnInterrupt() = 0;
  virtual void ReportFailure() = 0;
  virtual base::Error ReportSuccess() = 0;

  // The end of the chain counts as success.
  base::Error RunNext() { return next_ ? next_->Run() : base::Error(); }

  ChainParts parts_;
  std::string name_;
  base::Context ctx_;
  std::shared_ptr<RunnerLogHandler> log_handler_;
  std::shared_ptr<Runner> next_;
  std::shared_ptr<ui::Animation> animator_;
  // Filled by the plan with whether it found changes; init and apply leave it false and do not
  // read it.
  bool outcome_ = false;
  // How long the last tool run took, spinner start to stop.
  base::Duration elapsed_;
};

class InitRunner : public Base {
 public:
  explicit InitRunner(const ChainParts& parts) : Base(parts, "zarnith-init") {}
  // Init's own text is not offered; the request goes down the chain to the apply. In a dry run no
  // apply is linked, so the result is empty.
  std::vector<std::string> GetOutput() const override {
    return next_ ? next_->GetOutput() : std::vector<std::string>{};
  }

 protected:
  base::Error Prepare() override {
    // A driver from an earlier run is reused, together with the buffers it writes into.
    if (zn_) return {};
    auto [zn, err] = parts_.init_driver(parts_.working_dir, std_out_, std_err_);
    if (err) {
      base::Error wrapped = base::Errorf("error running NewZarnith: %w", err);
      // Logged here, since Base::Run returns a preparation error without calling ReportFailure.
      log_handler_->HandleCommandFailure("", wrapped.Message(), "zarnith init command failed");
      return wrapped;
    }
    zn_ = std::move(zn);
    return {};
  }
  std::string SpinnerMessage() override { return "Running Init command"; }
  base::Error RunTool(bool&) override { return zn_->Init(ctx_, {}); }
  void OnInterrupt() override { log_handler_->HandleCommandInterrupt(name_, std_out_->String()); }
  void ReportFailure() override {
    log_handler_->HandleCommandFailure(StartedMessage(name_, std_out_->String()),
                                       StartedMessage(name_, std_err_->String()), "zarnith init command failed");
  }
  base::Error ReportSuccess() override {
    log_handler_->HandleCommandSuccess(StartedMessage(name_, std_out_->String()),
                                       "zarnith init command ran successfully", "%s Init command ran successfully");
    return RunNext();
  }

 private:
  // What the init run wrote; read whole, as it is short.
  class Buffer : public base::Writer {
   public:
    base::Result<size_t> Write(std::string_view data) override {
      std::lock_guard lock(mu_);
      text_.append(data);
      return data.size();
    }
    std::string String() const {
      std::lock_guard lock(mu_);
      return text_;
    }

   private:
    mutable std::mutex mu_;
    std::string text_;
  };

  // Shared, because the driver holds the buffers as its output streams while this runner reads
  // them for its reports.
  std::shared_ptr<Buffer> std_out_ = std::make_shared<Buffer>();
  std::shared_ptr<Buffer> std_err_ = std::make_shared<Buffer>();
  std::shared_ptr<helper::ZarnithExec> zn_;
};

// The plan and apply runners share the writer.
class JsonRunner : public Base {
 public:
  JsonRunner(const ChainParts& parts, std::string name, std::shared_ptr<ZnWriter> wr)
      : Base(parts, std::move(name)), wr_(std::move(wr)) {}

 protected:
  void OnInterrupt() override {
    // The writer is shared, so an interrupted apply logs the plan's lines as well. With nothing
    // written yet there is no entry at all.
    auto lines = wr_->Lines();
    if (!lines.empty()) log_handler_->HandleCommandInterrupt(name_, Joined(lines));
  }
  std::shared_ptr<ZnWriter> wr_;
};

class PlanRunner : public JsonRunner {
 public:
  using JsonRunner::JsonRunner;
  std::vector<std::string> GetOutput() const override {
    return next_ ? next_->GetOutput() : std::vector<std::string>{};
  }

 protected:
  std::string SpinnerMessage() override { return "Running Plan command"; }
  base::Error RunTool(bool& changes) override {
    auto [c, err] = parts_.zn->PlanJSON(ctx_, wr_, {});
    changes = c;
    return err;
  }
  void ReportFailure() override {
    log_handler_->HandleCommandFailure("", LogMessage(false), base::Sprintf("%s command failed", name_));
  }
  base::Error ReportSuccess() override {
    // Without changes the chain ends here as a success and the apply is not run. GetOutput still
    // returns the plan's lines then, since the linked apply runner reads the same writer.
    if (!outcome_) {
      log_handler_->HandleCommandSuccess(LogMessage(false),
                                         base::Sprintf("%s command ran successfully, no changes detected", name_),
                                         "No changes detected");
      return {};
    }
    if (parts_.dry_run) {
      log_handler_->HandleCommandSuccess(
          LogMessage(true), base::Sprintf("%s command ran successfully on dry-run mode", name_),
          "%s Plan command ran successfully in dry-run mode. No changes will be applied");
      return {};
    }
    // LogMessage(true) also puts the counts into the next runner's context, so it has to come
    // before RunNext; otherwise the apply would estimate with zeros.
    log_handler_->HandleCommandSuccess(LogMessage(true), base::Sprintf("%s command ran successfully", name_),
                                       "%s Plan command ran successfully and changes are detected");
    return RunNext();
  }

 private:
  // Every plan line joined; with `parse`, the creates are counted for the
  // next runner and, in a dry run, each line is shown pretty-printed.
  std::string LogMessage(bool parse) {
    // Read before the apply starts, so the writer holds nothing but the plan's lines at this
    // point.
    const auto lines = wr_->Lines();
    int64_t projects = 0, workspaces = 0;
    if (parse) {
      for (const auto& line : lines) {
        CountPlannedCreate(line, projects, workspaces);
        if (parts_.dry_run) {
          auto [pretty, err] = byteutil::PrettyPrintJSON(line);
          if (err) parts_.ui->Error(base::Sprintf("Failed to pretty print JSON: %v", err));
          parts_.ui->Info(pretty);
        }
      }
      // In a dry run there is no next runner, and the counts are dropped.
      if (next_) {
        next_->UpdateContext(kNewProjectsCount, projects);
        next_->UpdateContext(kNewWorkspacesCount, workspaces);
      }
    }
    return StartedMessage(name_, Joined(lines));
  }
};

class ApplyRunner : public JsonRunner {
 public:
  using JsonRunner::JsonRunner;
  // Holds the plan's lines followed by the apply's. A reader after the final summary must
  // therefore take the last line of a kind, as GetLastLog does.
  std::vector<std::string> GetOutput() const override { return wr_->Lines(); }

 protected:
  std::string SpinnerMessage() override {
    // A fixed message from the parts replaces the estimate. Otherwise a count missing from the
    // context is taken as zero.
    if (!parts_.apply_spinner_message.empty()) return parts_.apply_spinner_message;
    const int64_t* p = ctx_.Value(kNewProjectsCount);
    const int64_t* w = ctx_.Value(kNewWorkspacesCount);
    base::Clock& clock = parts_.clock ? *parts_.clock : base::SystemClock();
    return ApplyEstimate(p ? *p : 0, w ? *w : 0, clock.Now().Local());
  }
  base::Error RunTool(bool&) override {
    auto parallelism = znexec::Parallelism(1);
    // The list holds a pointer to the local option, so the option must live until ApplyJSON
    // returns.
    const znexec::ApplyOption* opts[] = {&parallelism};
    return parts_.zn->ApplyJSON(ctx_, wr_, opts);
  }
  void ReportFailure() override {
    log_handler_->HandleCommandFailure("", StartedMessage(name_, Joined(wr_->Lines())),
                                       parts_.apply_elapsed
                                           ? base::Sprintf("%s command failed in %s", name_, elapsed_.String())
                                           : base::Sprintf("%s command failed", name_));
  }
  base::Error ReportSuccess() override {
    if (parts_.apply_elapsed) {
      const std::string took = elapsed_.String();
      log_handler_->HandleCommandSuccess(StartedMessage(name_, Joined(wr_->Lines())),
                                         base::Sprintf("%s command ran successfully in %s", name_, took),
                                         "%s Apply command ran successfully in " + took);
    } else {
      log_handler_->HandleCommandSuccess(StartedMessage(name_, Joined(wr_->Lines())),
                                         base::Sprintf("%s command ran successfully", name_),
                                         "%s Apply command ran successfully");
    }
    // Optional, and called after the success has been reported but before a further runner would
    // start.
    if (parts_.on_apply_success) parts_.on_apply_success();
    return RunNext();
  }
};

}  // namespace

std::shared_ptr<RunnerLogHandler> NewRunnerLogHandler(qvlog::LoggerPtr logger, std::shared_ptr<ui::Ui> ui) {
  return std::make_shared<LogHandler>(std::move(logger), std::move(ui));
}

// Adds to the caller's counters without resetting them, so one pair can run over many lines. A
// line counts if it is a planned_change with the action "create" and a resource key: one for a
// zne_workspace raises workspaces by one, while an update, another resource type or a text that is
// not JSON changes nothing.
void CountPlannedCreate(std::string_view line, int64_t& projects, int64_t& workspaces) {
  auto [v, err] = base::json::Parse(line);
  if (err) return;
  if (base::json::GetString(v, "type") != "planned_change") return;
  if (base::json::GetString(v, "change.action") != "create") return;
  if (base::json::GetString(v, "change.resource.resource_key").empty()) return;
  const std::string type = base::json::GetString(v, "change.resource.resource_type");
  if (type == "zne_project") ++projects;
  if (type == "zne_workspace") ++workspaces;
}

// Three projects and four workspaces give (3 + 1) / 2 = 2, plus 4 * 2 = 8, plus the fixed 5, so 15
// minutes; started at 2:50 PM, the message names 3:05 PM. With no creates the estimate is 5
// minutes. The text "3:04 PM" below is a layout for the time, not a time itself.
std::string ApplyEstimate(int64_t projects, int64_t workspaces, base::Time now) {
  // Half a minute per project, whole minutes with halves rounded up.
  const int64_t minutes = (projects + 1) / 2 + workspaces * 2 + 5;
  const base::Time done = now.Add(base::kMinute * minutes);
  return base::Sprintf("Running Apply command, estimated duration %d minutes, expected completion by %s", minutes,
                       done.Format("3:04 PM"));
}

// The writer is made here and given to both plan and apply, which is what lets the apply's
// GetOutput cover the two. Each runner owns the next, so the returned init runner keeps the whole
// chain alive.
std::shared_ptr<Runner> BuildChain(ChainParts parts) {
  auto wr = std::make_shared<ZnWriter>();
  auto plan = std::make_shared<PlanRunner>(parts, "zarnith-plan", wr);
  // A dry run has no apply runner at all, so it cannot change anything even if the plan went on to
  // RunNext.
  if (!parts.dry_run) plan->SetNext(std::make_shared<ApplyRunner>(parts, "zarnith-apply", wr));
  auto init = std::make_shared<InitRunner>(parts);
  init->SetNext(plan);
  return init;
}

base::Result<ChainParts> RealChainParts(const std::string& working_dir, std::shared_ptr<ui::Ui> ui,
                                        qvlog::LoggerPtr logger) {
  // Used twice for the same directory: at once for the driver of plan and apply, and later, when
  // init prepares, for a driver of its own whose output goes to init's buffers.
  auto make_driver = [](const std::string& dir) -> base::Result<std::shared_ptr<znexec::Zarnith>> {
    auto [zn, err] = sys::NewZarnithDriver(dir);
    if (err) return err;
    return std::shared_ptr<znexec::Zarnith>(std::move(zn));
  };
  auto [driver, err] = make_driver(working_dir);
  if (err) return err;
  ChainParts parts;
  parts.working_dir = working_dir;
  parts.ui = ui;
  parts.log_handler = NewRunnerLogHandler(std::move(logger), ui);
  parts.zn = helper::DriverExec(driver);
  // Captures make_driver by value, because this function has returned by the time the init runner
  // calls it.
  parts.init_driver = [make_driver](
                          const std::string& dir, std::shared_ptr<base::Writer> out,
                          std::shared_ptr<base::Writer> err_out) -> base::Result<std::shared_ptr<helper::ZarnithExec>> {
    auto [zn, err] = make_driver(dir);
    if (err) return err;
    zn->SetStdout(std::move(out));
    zn->SetStderr(std::move(err_out));
    return helper::DriverExec(zn);
  };
  parts.new_spinner = [] { return ui::NewAnimation(); };
  return parts;
}

// A failure to make the driver does not come back to the caller: it is printed to standard error
// and the process exits with status 1.
base::Result<std::shared_ptr<Runner>> NewRunner(const std::string& working_dir, bool dry_run,
                                                std::shared_ptr<ui::Ui> ui, qvlog::LoggerPtr logger) {
  auto [parts, err] = RealChainParts(working_dir, std::move(ui), std::move(logger));
  if (err) {
    qvlog::LineLogger(qvlog::Stderr(), "", qvlog::LineLogger::kDate | qvlog::LineLogger::kTime)
        .Print("error running NewZarnith: " + err.Message());
    std::exit(1);
  }
  // Has to be set before BuildChain, which reads it to decide on the apply runner and copies the
  // parts into the runners.
  parts.dry_run = dry_run;
  return BuildChain(std::move(parts));
}

}  // namespace execute
