// The tool versions that commands and options need, and the gate of each.
#pragma once

#include <string_view>

#include "libs/version/version.h"

namespace znexec {
namespace gates {

const version::Version& V0_4_1();
const version::Version& V0_5_0();
const version::Version& V0_6_13();
const version::Version& V0_7_7();
const version::Version& V0_8_0();
const version::Version& V0_10_0();
const version::Version& V0_12_0();
const version::Version& V0_13_0();
const version::Version& V0_14_0();
const version::Version& V0_15_0();
const version::Version& V0_15_2();
const version::Version& V0_15_3();
const version::Version& V0_15_4();
const version::Version& V1_1_0();
const version::Version& V1_4_0();
const version::Version& V1_6_0();
const version::Version& V1_9_0();
const version::Version& V1_13_0();
const version::Version& V1_14_0();

}  // namespace gates

// A command or option that needs a version range of the tool.
enum class Gate {
  kTaint,
  kGraphDrawCycles,
  kUntaint,
  kFmt,
  kGraphType,
  kWorkspaceShow,
  kValidateJSON,
  kShowJSON,
  kFmtRecursive,
  kWorkspaceDeleteLock,
  kWorkspaceNewLock,
  kUpgrade012,
  kUpgrade013,
  kProvidersLock,
  kInitLegacyOptions,
  kReplace,
  kApplyDestroy,
  kPlanJSON,
  kApplyJSON,
  kDestroyJSON,
  kRefreshJSON,
  kRefreshOnly,
  kMetadataFunctions,
  kTest,
  kInitJSON,
  kAllowDeferral,
  kQueryJSON,
};

struct GateRule {
  const version::Version* min;  // inclusive; nullptr: none
  const version::Version* max;  // exclusive; nullptr: none
  std::string_view message;     // wraps the gate's error with %w
};

const GateRule& RuleOf(Gate g);

// The message of the allow-deferral option on a build without experiments.
inline constexpr std::string_view kAllowDeferralExperimentsMessage =
    "-allow-deferral is only available in experimental Zarnith builds: %w";

// Force-unlock refuses a directory argument on tools from 0.15.0 on; this
// message stands alone, without the gate's error.
inline constexpr std::string_view kForceUnlockDirMessage = "[DIR] option was removed in Zarnith v0.15.0";

}  // namespace znexec
