/*
 * Runs `workspace list` and splits its output into names and the current workspace.
 */
#include "libs/base/core/text.h"
#include "libs/zarnith-exec/znexec/cmd.h"

namespace znexec {

// Blank lines are skipped, and "* " marks the current one: "  default\n* dev\n" gives the names
// default and dev with dev current. Without a mark, `current` stays empty.
WorkspaceListResult ParseWorkspaceList(std::string_view out) {
  WorkspaceListResult r;
  for (std::string_view raw : base::Split(out, '\n')) {
    std::string_view line = base::TrimSpace(raw);
    if (line.empty()) continue;
    if (line.substr(0, 2) == "* ") {
      line.remove_prefix(2);
      r.current = std::string(line);
    }
    r.names.emplace_back(line);
  }
  return r;
}

WorkspaceListResult Zarnith::WorkspaceList(const base::Context& ctx) {
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, {"workspace", "list", "-no-color"});
  auto out = std::make_shared<BufferWriter>();
  cmd.stdout_writer = out;
  if (auto err = RunZarnithCmd(ctx, cmd)) return {{}, "", err};
  return ParseWorkspaceList(out->String());
}

}  // namespace znexec
