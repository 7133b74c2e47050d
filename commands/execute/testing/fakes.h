// Test stand-ins of the execute command: a tool driver that plays scripted
// runs, a spinner that records its messages and scripted git operations.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "helper/zarnith_exec.h"
#include "libs/base/time/time.h"
#include "libs/zarnith-exec/znexec/options.h"
#include "system/git_ops.h"
#include "util/ui/spinner.h"
#include "util/ui/ui.h"

namespace execute::testing_fakes {

class FakeZarnith : public helper::ZarnithExec {
 public:
  // The script.
  std::string init_stdout, init_stderr;
  base::Error init_err;
  std::vector<std::string> plan_lines;
  bool plan_changes = false;
  base::Error plan_err;
  std::function<void()> during_plan;
  std::vector<std::string> apply_lines;
  base::Error apply_err;
  // Set by the init runner's driver factory.
  std::shared_ptr<base::Writer> init_out, init_err_out;
  // What happened: "init", "plan", "apply parallelism=N"; ZN_LOG at each run.
  std::vector<std::string> calls;
  std::vector<std::string> zn_log_seen;

  base::Error Init(const base::Context&, std::span<const znexec::InitOption* const>) override {
    Seen("init");
    if (init_out) (void)init_out->Write(init_stdout);          // a buffer: cannot fail
    if (init_err_out) (void)init_err_out->Write(init_stderr);  // a buffer: cannot fail
    return init_err;
  }
  base::Result<bool> PlanJSON(const base::Context&, std::shared_ptr<base::Writer> w,
                              std::span<const znexec::PlanOption* const>) override {
    Seen("plan");
    for (const auto& l : plan_lines) (void)w->Write(l);  // the chain's writer never fails
    if (during_plan) during_plan();
    return {plan_err ? false : plan_changes, plan_err};
  }
  base::Error ApplyJSON(const base::Context&, std::shared_ptr<base::Writer> w,
                        std::span<const znexec::ApplyOption* const> opts) override {
    znexec::ApplyConfig cfg;
    for (const auto* o : opts) o->ConfigureApply(cfg);
    Seen("apply parallelism=" + std::to_string(cfg.parallelism));
    for (const auto& l : apply_lines) (void)w->Write(l);  // the chain's writer never fails
    return apply_err;
  }

 private:
  void Seen(std::string call) {
    calls.push_back(std::move(call));
    const char* v = std::getenv("ZN_LOG");
    zn_log_seen.push_back(v ? v : "(unset)");
  }
};

class FakeSpinner : public ui::Animation {
 public:
  std::vector<std::string> messages;
  bool running = false;
  int stops = 0;
  ui::Spinner& GetAnimator() override { return spinner_; }
  void PrintMessage(const std::string& m) override { messages.push_back(m); }
  void Start() override { running = true; }
  void Stop() override {
    running = false;
    ++stops;
  }

 private:
  ui::Spinner spinner_{ui::Spinner::Options{{"-"}, 70, [](const std::string&) {}, [] { return false; }}};
};

// The git operations of the state-file step, scripted; the rest refuse.
class FakeGitOps : public sys::GitOperations {
 public:
  base::Result<std::string> branch{"ulv-migrate-main", {}};
  base::Result<std::string> remote{"origin", {}};
  base::Error commit_err, push_err;
  // Whether the state file is in the last commit as it is on the disk.
  base::Result<bool> matches_head{false, {}};
  // "compare <repo> <path>", "commit <repo> <path>: <message>", "push <remote> <branch>".
  std::vector<std::string> calls;

  base::Result<std::string> GetCurrentBranch() override { return branch; }
  base::Result<std::string> GetRemoteName() override { return remote; }
  base::Result<std::string> CreateCommit(const std::string& repo, const std::string& message,
                                         const std::string& path) override {
    calls.push_back("commit " + repo + " " + path + ": " + message);
    return {commit_err ? "" : "0123456789abcdef0123456789abcdef01234567", commit_err};
  }
  base::Result<bool> FileMatchesHead(const std::string& repo, const std::string& path) override {
    calls.push_back("compare " + repo + " " + path);
    return matches_head;
  }
  base::Error PushCommit(const std::string& remote_name, const std::string& branch_name) override {
    calls.push_back("push " + remote_name + " " + branch_name);
    return push_err;
  }

  base::Result<bool> BranchExists(const std::string&, const std::string&) override { return {false, Refused()}; }
  base::Error CreateAndSwitchBranch(const std::string&, const std::string&) override { return Refused(); }
  std::string GetBaseUrlForRemoteHost(const std::string&) override { return ""; }
  const constants::GitServiceProvider* GetRemoteServiceProvider(const std::string&) override { return nullptr; }
  base::Result<std::string> GetRemoteURL(const std::string&) override { return Refused(); }
  std::string GetRepoIdentifier(const std::string&) override { return ""; }
  bool IsGitRepo() override { return true; }
  bool IsGitTreeClean() override { return true; }
  base::Result<std::vector<std::string>> StatusLines() override { return std::vector<std::string>{}; }
  base::Result<sys::BranchStanding> BranchAgainstHead(const std::string&, const std::string&) override {
    return Refused();
  }
  base::Result<std::vector<std::string>> ListBranches(const std::string&) override { return {{}, Refused()}; }
  base::Error CheckRuleFiles(const std::string&) override { return {}; }
  base::Error CheckConfigFiles(const std::string&) override { return {}; }

 private:
  static base::Error Refused() { return base::Error::New("not used by execute"); }
};

}  // namespace execute::testing_fakes
