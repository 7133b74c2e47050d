/*
 * Runs the show command on the current state, a state file or a plan file, and returns parsed JSON
 * or, for the raw variant, the plain text. Each method applies its options through Configure,
 * builds the command through ShowCmd and then runs it. Methods that take a path check it first,
 * since it is passed as a bare argument.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {
namespace {

// Options are applied in order, so a later one can overwrite what an earlier one set.
ShowConfig Configure(std::span<const ShowOption* const> opts) {
  ShowConfig c;
  for (const ShowOption* o : opts) o->ConfigureShow(c);
  return c;
}

// States keep numbers as text unless the caller says otherwise; plans only
// when asked.
bool UseJSONNumber(const ShowConfig& c, bool start) { return c.jsonNumber ? c.jsonNumber->useJSONNumber : start; }

// The blank test has to be here because CheckPositional accepts an empty value. With kind "state",
// a blank path reports "statePath cannot be blank", and "-x" is refused for its leading dash.
base::Error CheckPath(std::string_view kind, const std::string& path) {
  if (path.empty()) {
    return base::Errorf("%sPath cannot be blank: use Show() if not passing %sPath", kind, kind);
  }
  return CheckPositional(std::string(kind) + " file path", path);
}

}  // namespace

base::Result<ZarnithCmd> Zarnith::ShowCmd(const base::Context& ctx, const ShowConfig& c,
                                          std::vector<std::string> args) {
  // The json argument stays false even for callers that put -json in args themselves; they parse
  // the output on their own.
  return BuildRunCmd(*this, ctx, std::move(args), false, "", c.reattachInfo);
}

base::Result<znjson::State> Zarnith::ShowOpts(const base::Context& ctx, std::span<const ShowOption* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kShowJSON)) return err;
  const ShowConfig c = Configure(opts);
  auto [cmd, err] = ShowCmd(ctx, c, {"show", "-json", "-no-color"});
  if (err) return err;
  znjson::State state;
  // Has to be set before the run, because UnmarshalJSON is called from inside the callback below.
  state.UseJSONNumber(UseJSONNumber(c, true));
  if (auto rerr = RunZarnithCmdJSON(ctx, cmd, [&](std::string_view out) { return state.UnmarshalJSON(out); })) {
    return rerr;
  }
  return state;
}

base::Result<znjson::State> Zarnith::ShowStateFileOpts(const base::Context& ctx, std::string state_path,
                                                       std::span<const ShowOption* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kShowJSON)) return err;
  if (auto err = CheckPath("state", state_path)) return err;
  const ShowConfig c = Configure(opts);
  // The path is moved away here, so it must not be used after this line.
  auto [cmd, err] = ShowCmd(ctx, c, {"show", "-json", "-no-color", std::move(state_path)});
  if (err) return err;
  znjson::State state;
  state.UseJSONNumber(UseJSONNumber(c, true));
  if (auto rerr = RunZarnithCmdJSON(ctx, cmd, [&](std::string_view out) { return state.UnmarshalJSON(out); })) {
    return rerr;
  }
  return state;
}

base::Result<znjson::Plan> Zarnith::ShowPlanFileOpts(const base::Context& ctx, std::string plan_path,
                                                     std::span<const ShowOption* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kShowJSON)) return err;
  if (auto err = CheckPath("plan", plan_path)) return err;
  const ShowConfig c = Configure(opts);
  auto [cmd, err] = ShowCmd(ctx, c, {"show", "-json", "-no-color", std::move(plan_path)});
  if (err) return err;
  znjson::Plan plan;
  // The fallback is false here but true for states, so a plan keeps numbers as text only if the
  // caller sets jsonNumber.
  plan.UseJSONNumber(UseJSONNumber(c, false));
  if (auto rerr = RunZarnithCmdJSON(ctx, cmd, [&](std::string_view out) { return plan.UnmarshalJSON(out); })) {
    return rerr;
  }
  return plan;
}

base::Result<std::string> Zarnith::ShowPlanFileRawOpts(const base::Context& ctx, std::string plan_path,
                                                       std::span<const ShowOption* const> opts) {
  // Only the path is checked: this variant does not pass -json and does not consult the kShowJSON
  // gate.
  if (auto err = CheckPath("plan", plan_path)) return err;
  const ShowConfig c = Configure(opts);
  auto [cmd, err] = ShowCmd(ctx, c, {"show", "-no-color", std::move(plan_path)});
  if (err) return err;
  auto out = std::make_shared<BufferWriter>();
  // Set after ShowCmd has built the command, so the buffer replaces any writer chosen there. The
  // local pointer shares ownership, which lets the text be read once the run is over.
  cmd.stdout_writer = out;
  if (auto rerr = RunZarnithCmd(ctx, cmd)) return rerr;
  return out->String();
}

}  // namespace znexec
