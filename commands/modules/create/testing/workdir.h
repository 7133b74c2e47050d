// Test support for `modules create`: a working directory made from a fixture
// root in a scratch directory, the real file services over it, a scripted
// tool and terminal, and a comparison of whole directory trees.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "commands/modules/create/create.h"
#include "commands/prepare/testing/fakes.h"
#include "libs/base/core/testing/string_writer.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "system/testing/mocks.h"
#include "util/ui/testing/recording_ui.h"

namespace modcreate::testing {

namespace fs = std::filesystem;
using prepare::testing::NewCapturingLogger;
using prepare::testing::NullAnimation;
using ui::testing::RecordingUi;
using prepare::testing::ScriptedYesNo;

// Every file, link and directory below `root`: relative path -> content
// ("-> target" for a link, "<dir>" for a directory).
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(fs::symlink_status(root))) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = fs::relative(it->path(), root);
    if (it->is_symlink()) {
      out[rel.string()] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel.string()] = "<dir>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      out[rel.string()] = ss.str();
    }
  }
  return out;
}

inline void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A run of the chain in a copy of a fixture root, with the tool scripted:
// validation passes, the workspace list is `workspaces`, the token is found.
class Workdir {
 public:
  explicit Workdir(const std::string& fixture = "") {
    dir_ = fs::path(scratch_.path()) / "work";
    fs::create_directories(dir_);
    if (!fixture.empty()) {
      fs::copy(fs::path("testdata/roots") / fixture, dir_, fs::copy_options::recursive);
    }
    old_ = fs::current_path();
    fs::current_path(dir_);
    log_ = std::make_shared<base::testing::StringWriter>();
    ui_ = std::make_shared<RecordingUi>();
    yes_ = std::make_shared<ScriptedYesNo>();
    yes_->answers = {true};
    ops_ = std::make_shared<::testing::NiceMock<sys::testing::MockZarnithOperations>>();
    ON_CALL(*ops_, ValidateFiles).WillByDefault(::testing::Return(base::Error{}));
    ON_CALL(*ops_, GetWorkspaces)
        .WillByDefault(::testing::Return(base::Result<std::vector<std::string>>{{"dev"}, {}}));
    ON_CALL(*ops_, ReadZncToken).WillByDefault(::testing::Return(base::Result<std::string>{"tok-user", {}}));
  }
  ~Workdir() { fs::current_path(old_); }

  const fs::path& dir() const { return dir_; }
  fs::path scratch() const { return scratch_.path(); }
  RecordingUi& ui() { return *ui_; }
  ScriptedYesNo& yes() { return *yes_; }
  sys::testing::MockZarnithOperations& ops() { return *ops_; }
  std::string log() { return log_->Text(); }
  std::string tables() const { return tables_.str(); }

  Services services() {
    Services s;
    auto logger = NewCapturingLogger(log_);
    s.fileUtil = std::make_shared<sys::fileUtil>(logger);
    auto fileOps = std::make_shared<helper::zarnithFileOpsImpl>();
    fileOps->logger = logger;
    fileOps->fileUtil = s.fileUtil;
    fileOps->ui = ui_;
    s.znFileOps = fileOps;
    s.znOps = ops_;
    s.tablePrinter = ui::NewTablePrinter(&tables_);
    s.ynUtil = yes_;
    // No fall-back of the developer's own environment reaches the runs.
    s.env = [this](std::string_view name) {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::string() : it->second;
    };
    if (adjust) adjust(s);
    return s;
  }

  // The whole command over the scripted services; its exit status.
  int Run(const std::vector<std::string>& args = {}) {
    Command cmd;
    cmd.Ui = ui_;
    cmd.Logger = NewCapturingLogger(log_);
    cmd.Animation = std::make_shared<NullAnimation>();
    cmd.YesNo = yes_;
    cmd.FlagOutput = [this](std::string_view s) { flag_output_ += s; };
    cmd.Runner = NewChain(services());
    return cmd.Run(args);
  }
  const std::string& flagOutput() const { return flag_output_; }
  // The environment the cloud-block step sees.
  std::map<std::string, std::string> env;
  // Changes the services of a run (a service that fails, say).
  std::function<void(Services&)> adjust;

 private:
  base::ScratchDir scratch_;
  fs::path dir_, old_;
  std::shared_ptr<base::testing::StringWriter> log_;
  std::shared_ptr<RecordingUi> ui_;
  std::shared_ptr<ScriptedYesNo> yes_;
  std::shared_ptr<::testing::NiceMock<sys::testing::MockZarnithOperations>> ops_;
  std::ostringstream tables_;
  std::string flag_output_;
};

}  // namespace modcreate::testing
