// The steps that turn the inspected root configuration into the stack's
// files: variables, providers, outputs, components and deployments, and
// the pieces of them that tests check one by one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/stacks/prepare/runners.h"
#include "libs/base/json/json.h"
#include "libs/ozm/v2/ozmwrite/ast.h"

namespace stacksprep {

// Linked from the comments the generated files carry.
inline constexpr const char* kStackVariableDocsLink =
    "https://app.ulvzarnith.io/docs/zarnith/stacks/reference/variable";
inline constexpr const char* kStackProviderDocsLink =
    "https://app.ulvzarnith.io/docs/zarnith/stacks/reference/provider";
inline constexpr const char* kVarsetAuthDocsLink =
    "https://app.ulvzarnith.io/docs/zarnith/stacks/authentication#variable-sets";
inline constexpr const char* kPublicRegistryHost = "registry.ulvzarnith.io";

// The comment that opens every generated file, and an empty line.
void writeFileHeaderComment(const ozmwrite::BodyPtr& body);

// A part of a text by byte offsets: from `start` up to, not including, `end`.
struct TextRange {
  size_t start = 0;
  size_t end = 0;
};

// The variable block's text with each `validation` block, given by its
// range within the text as the parser found it (type keyword to closing
// brace), turned into comment lines.
std::string commentValidationBlocksIfPresent(std::string_view block, std::vector<TextRange> validations);

// The type text of a state output's type, "<PLACEHOLDER>" when it has none.
std::string renderType(const base::json::Value& type);

// Where a local module's copy goes, relative to the working directory;
// refused unless it lies strictly inside the generated directory.
base::Result<std::string> ModuleCopyDestination(const std::string& source);

RunnerPtr NewVariablesBuilder(const Deps& d);
RunnerPtr NewProvidersBuilder(const Deps& d);
RunnerPtr NewOutputsBuilder(const Deps& d);
RunnerPtr NewComponentsBuilder(const Deps& d);
// Warns of the files read by a module's path that the copies leave behind.
RunnerPtr NewReadsChecker(const Deps& d);
RunnerPtr NewDeploymentsBuilder(const Deps& d);
RunnerPtr NewVarsetCreator(const Deps& d);
RunnerPtr NewFilesWriter(const Deps& d);

}  // namespace stacksprep
