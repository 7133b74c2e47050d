#include "libs/zarnith-exec/znexec/cmd.h"

#include <algorithm>
#include <csignal>

#include "libs/base/core/format.h"
#include "libs/base/json/json.h"
#include "libs/zarnith-json/log.h"

namespace znexec {
namespace {

class DiscardWriter : public Writer {
 public:
  base::Result<size_t> Write(std::string_view data) override { return {data.size(), {}}; }
};

class MultiWriter : public Writer {
 public:
  explicit MultiWriter(std::vector<std::shared_ptr<Writer>> ws) : ws_(std::move(ws)) {}
  base::Result<size_t> Write(std::string_view data) override {
    for (auto& w : ws_) {
      if (auto [n, err] = w->Write(data); err) return {n, err};
    }
    return data.size();
  }

 private:
  std::vector<std::shared_ptr<Writer>> ws_;
};

const base::Error kErrCopyStopped = base::Error::New("output copy stopped: the run's context has ended");

// The longest log line the stream accepts, its line end not counted.
constexpr size_t kMaxLogLine = 65536;

// Turns standard output into log messages for a consumer. Once the stream
// has ended for the consumer, the rest of the output is read and dropped, so
// that the child never blocks on a full pipe.
class LogSink : public Writer {
 public:
  explicit LogSink(const std::function<bool(const NextMessage&)>& yield) : yield_(yield) {}

  base::Result<size_t> Write(std::string_view data) override {
    std::string_view line = data;
    if (ended_) return data.size();
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLogLine) {
      scan_err_ = base::Errorf("log line longer than the limit of %d bytes", kMaxLogLine);
      ended_ = true;
      pending_final_ = true;
      return data.size();
    }
    auto [msg, err] = znjson::UnmarshalLogMessage(line);
    ended_ = true;
    if (err) {
      yield_(NextMessage{nullptr, err});
      return data.size();
    }
    ended_ = !yield_(NextMessage{std::move(msg), {}});
    return data.size();
  }

  // True when the consumer still waits for the final result.
  bool WantsFinal() const { return !ended_ || pending_final_; }
  const base::Error& ScanErr() const { return scan_err_; }

 private:
  const std::function<bool(const NextMessage&)>& yield_;
  bool ended_ = false;
  bool pending_final_ = false;
  base::Error scan_err_;
};

}  // namespace

void HeadTailBuffer::Append(std::string_view data) {
  total_ += data.size();
  if (head_.size() < head_max_) {
    size_t n = std::min(data.size(), head_max_ - head_.size());
    head_.append(data.substr(0, n));
    data.remove_prefix(n);
  }
  if (data.empty()) return;
  tail_.append(data);
  // Trimmed in bulk, so that appending stays linear.
  if (tail_.size() > 2 * tail_max_) tail_.erase(0, tail_.size() - tail_max_);
}

std::string HeadTailBuffer::String() const {
  size_t keep = std::min(tail_.size(), tail_max_);
  size_t cut = total_ - head_.size() - keep;
  if (cut == 0) return head_ + tail_;
  return head_ + base::Sprintf("\n[... %d bytes of standard error cut ...]\n", cut) +
         tail_.substr(tail_.size() - keep);
}

base::Result<size_t> BufferWriter::Write(std::string_view data) {
  if (data.size() > limit_ - buf_.size()) {
    return {0, base::Error::Wrap(
                   base::Sprintf("output too large: the tool wrote more than %d bytes to standard output",
                                 static_cast<int64_t>(limit_)),
                   base::ErrOutputTooLarge)};
  }
  buf_.append(data);
  return data.size();
}

std::shared_ptr<Writer> MergeWriters(std::vector<std::shared_ptr<Writer>> writers) {
  std::vector<std::shared_ptr<Writer>> present;
  for (auto& w : writers) {
    if (w) present.push_back(std::move(w));
  }
  if (present.empty()) return std::make_shared<DiscardWriter>();
  if (present.size() == 1) return present.front();
  return std::make_shared<MultiWriter>(std::move(present));
}

ZarnithCmd Zarnith::BuildZarnithCmd(const base::Context& ctx, const EnvMap* extra, std::vector<std::string> args) {
  (void)ctx;  // the run binds the context; the command only describes the child
  ZarnithCmd cmd;
  cmd.command.path = exec_path_;
  cmd.command.args = std::move(args);
  cmd.command.env = BuildEnv(extra ? *extra : EnvMap{});
  cmd.command.dir = working_dir_;
  const std::string text = cmd.command.String();
  const base::FmtArg arg[] = {base::FmtArg(text)};
  logger_->Printf("[INFO] running Zarnith command: %s", std::span<const base::FmtArg>(arg, 1));
  return cmd;
}

base::Error Zarnith::RunZarnithCmd(const base::Context& ctx, ZarnithCmd& cmd) {
  // On cancellation only the child itself is interrupted (it stops what it
  // started), and its group is killed after the wait delay.
  cmd.command.cancel_signal = SIGINT;
  cmd.command.signal_group = false;
  cmd.command.wait_delay = wait_delay_.Chrono();
  cmd.exit_code = -1;

  if (ctx.IsDone()) return ctx.Err();

  auto out = MergeWriters({cmd.stdout_writer, stdout_});
  cmd.stdout_writer = nullptr;
  auto err_copy = stderr_;
  const bool legacy = enable_legacy_pipe_closing_;

  HeadTailBuffer captured_stderr(kStderrKeepHead, kStderrKeepTail);
  base::Error stderr_copy_err;
  cmd.command.stdout_to = base::Output::Lines([&](std::string_view line) -> base::Error {
    if (legacy && ctx.IsDone()) return kErrCopyStopped;
    return out->Write(line).err;
  });
  // A line is gathered whole before it is handed on: one beyond what a
  // capture keeps comes in pieces instead, so that it is never held whole.
  cmd.command.stdout_to.max_line = cmd.stdout_max_line != 0 ? cmd.stdout_max_line : kStdoutKeepMax + 1;
  // The captured error output is kept even when the caller's writer fails,
  // since it explains a failed run: its start and end, however much the
  // tool writes, and lines no longer than what is kept.
  cmd.command.stderr_to = base::Output::Lines([&](std::string_view line) -> base::Error {
    captured_stderr.Append(line);
    if (err_copy && !stderr_copy_err && !(legacy && ctx.IsDone())) {
      stderr_copy_err = err_copy->Write(line).err;
    }
    return {};
  });
  cmd.command.stderr_to.max_line = kStderrKeepHead;

  base::RunResult r = base::RunCommand(ctx, cmd.command);
  cmd.exit_code = r.exit_code;

  if (!r.started) {
    if (ctx.IsDone()) {
      base::Error start_err = base::As<base::ExecError>(r.err) ? r.err : base::Error();
      return base::Error(std::make_shared<CmdErr>(start_err, ctx.Err()));
    }
    return r.err;
  }
  if (r.context_err || ctx.IsDone()) {
    base::Error exit_err = base::As<base::ExitError>(r.err) ? r.err : base::Error();
    return base::Error(std::make_shared<CmdErr>(exit_err, r.context_err ? r.context_err : ctx.Err()));
  }
  if (r.err) return base::Errorf("%w\n%s", r.err, captured_stderr.String());
  // A copy that failed on a clean exit lost output: that is no success.
  if (base::Error copy_err = r.output_err ? r.output_err : stderr_copy_err) {
    return base::Errorf("%w\n%s", copy_err, captured_stderr.String());
  }
  return {};
}

base::Error Zarnith::RunZarnithCmdJSON(const base::Context& ctx, ZarnithCmd& cmd,
                                       const std::function<base::Error(std::string_view)>& decode) {
  auto buf = std::make_shared<BufferWriter>();
  cmd.stdout_writer = MergeWriters({cmd.stdout_writer, buf});
  if (auto err = RunZarnithCmd(ctx, cmd)) return err;
  return decode(buf->String());
}

base::Error Zarnith::RunZarnithCmdJSON(const base::Context& ctx, ZarnithCmd& cmd, base::Ref dest) {
  return RunZarnithCmdJSON(ctx, cmd, [dest](std::string_view out) {
    return base::json::UnmarshalFirst(out, dest, base::json::DecodeOptions{.use_number = true});
  });
}

void Zarnith::RunZarnithCmdJSONLog(const base::Context& ctx, ZarnithCmd& cmd,
                                   const std::function<bool(const NextMessage&)>& yield) {
  auto sink = std::make_shared<LogSink>(yield);
  // A line over the limit (its "\r\n" aside) arrives cut at the limit and is
  // refused there, not gathered whole first.
  cmd.stdout_max_line = kMaxLogLine + 2;
  // The stream takes the place of the driver's standard output for this run
  // only: a writer left behind would swallow later runs' output.
  auto saved = stdout_;
  stdout_ = sink;
  base::Error err = RunZarnithCmd(ctx, cmd);
  stdout_ = saved;
  if (sink->WantsFinal()) yield(NextMessage{nullptr, base::Join({err, sink->ScanErr()})});
}

}  // namespace znexec
