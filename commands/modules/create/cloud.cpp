// The cloud-block step: the shared reader, with this command's profile,
// fills the record and hands the block to the writer.
#include "commands/cloudblock/cloudblock.h"
#include "commands/modules/create/create.h"

namespace modcreate {

base::Error zneDataExtractor::Work(createModContext& c) {
  cloudblock::Input in;
  in.profile = cloudblock::Profile::kModules;
  in.znFiles = c.znFiles;
  in.configFileMode = !c.configFile.empty();
  in.fileOps = s_.znFileOps;
  in.znOps = s_.znOps;
  in.fileUtil = s_.fileUtil;
  in.logger = c.logger;
  in.ui = c.ui;
  in.animation = c.animation;
  in.logAndDisplay = [&c](const std::string& message, const std::string& remedy) {
    c.logAndDisplayMsg(message, remedy, qvlog::Level::kError);
  };
  if (s_.env) in.env = s_.env;
  cloudblock::Output out;
  out.cloud = c.ulvCloudBlock;
  if (auto outcome = cloudblock::Read(in, out)) return outcome.err;
  // Only a block read here moves to the new root; with a configuration
  // file the root keeps its block where it is.
  if (!in.configFileMode) {
    c.backendFile = out.backendFile;
    c.backendBlock = out.backendBlock;
  }
  return {};
}

}  // namespace modcreate
