/*
 * Formats configuration through the tool's fmt command, either as text over standard input and
 * output or as files on disk. FormatCmd does the version gates and arguments for these methods;
 * the caller then attaches any input and writer and runs the command. FormatString is Format with
 * a buffer as the writer, and is the route for the "-" path that the file methods refuse.
 */
#include "libs/base/core/text.h"
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {
namespace {

// The methods that write files or report them cannot take standard input.
base::Error RefuseStdinPath(std::span<const FormatOption* const> opts) {
  for (const FormatOption* o : opts) {
    const auto* dir = dynamic_cast<const DirOption*>(o);
    if (dir && dir->path == "-") {
      return base::Error::New("a path of \"-\" is not supported for this method, please use FormatString");
    }
  }
  return {};
}

// The files of fmt -list output: one a line, in the tool's order. Trimming
// each line also drops the CR of a CR LF line end.
std::vector<std::string> ListedFiles(std::string_view text) {
  std::vector<std::string> files;
  size_t start = 0;
  // A last line without a line feed ends at text.size(), and start then passes the end and stops
  // the loop: for two one-letter lines, "a" and "b", with one line feed between them, it goes 0,
  // 2, 4. Empty text or a final line feed gives an empty piece, which is dropped.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view piece = base::TrimSpace(text.substr(start, nl - start));
    if (!piece.empty()) files.emplace_back(piece);
    start = nl + 1;
  }
  return files;
}

}  // namespace

base::Result<ZarnithCmd> Zarnith::FormatCmd(const base::Context& ctx, std::span<const FormatOption* const> opts,
                                            std::vector<std::string> extra) {
  if (auto err = CheckGate(ctx, Gate::kFmt)) return err;
  FormatConfig c;
  for (const FormatOption* o : opts) {
    // The option's presence triggers the gate, not its value, so Recursive(false) needs a new
    // enough tool as well.
    if (dynamic_cast<const RecursiveOption*>(o)) {
      if (auto err = CheckGate(ctx, Gate::kFmtRecursive)) return err;
    }
    o->ConfigureFormat(c);
  }
  std::vector<std::string> args{"fmt", "-no-color"};
  for (auto& e : extra) args.push_back(std::move(e));
  if (c.recursive) args.push_back("-recursive");
  if (!c.dir.empty()) args.push_back(c.dir);
  return BuildZarnithCmd(ctx, nullptr, std::move(args));
}

base::Error Zarnith::Format(const base::Context& ctx, std::string unformatted, std::shared_ptr<Writer> w) {
  // Goes straight to FormatCmd, so the path check of the file methods does not apply to this "-".
  const DirOption stdin_dir("-");
  const FormatOption* opts[] = {&stdin_dir};
  auto [cmd, err] = FormatCmd(ctx, opts, {});
  if (err) return err;
  cmd.command.stdin_text = std::move(unformatted);
  cmd.stdout_writer = std::move(w);
  return RunZarnithCmd(ctx, cmd);
}

// On failure the output gathered so far is dropped.
base::Result<std::string> Zarnith::FormatString(const base::Context& ctx, std::string config) {
  auto out = std::make_shared<BufferWriter>();
  if (auto err = Format(ctx, std::move(config), out)) return err;
  return out->String();
}

base::Error Zarnith::FormatWriteOpts(const base::Context& ctx, std::span<const FormatOption* const> opts) {
  if (auto err = RefuseStdinPath(opts)) return err;
  auto [cmd, err] = FormatCmd(ctx, opts, {"-write=true", "-list=false", "-diff=false"});
  if (err) return err;
  return RunZarnithCmd(ctx, cmd);
}

base::Result<FormatCheckResult> Zarnith::FormatCheckOpts(const base::Context& ctx,
                                                         std::span<const FormatOption* const> opts) {
  if (auto err = RefuseStdinPath(opts)) return err;
  auto [cmd, err] = FormatCmd(ctx, opts, {"-write=false", "-list=true", "-diff=false", "-check=true"});
  if (err) return err;
  auto out = std::make_shared<BufferWriter>();
  cmd.stdout_writer = out;
  // Kept, not returned at once: status 3 also comes back as an error here and must be sorted out
  // first.
  base::Error rerr = RunZarnithCmd(ctx, cmd);
  if (!rerr) return FormatCheckResult{true, {}};
  // Status 3 is the tool's answer for files that need formatting.
  if (cmd.exit_code == 3) return FormatCheckResult{false, ListedFiles(out->String())};
  return rerr;
}

}  // namespace znexec
