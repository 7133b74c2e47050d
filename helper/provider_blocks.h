// The provider blocks of a configuration that refer to more than its input
// variables. A copy of such a block into a root that declares only the
// variables refers to names that root does not have.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace helper {

struct ProviderBlockReferences {
  std::string file;  // the configuration file that holds the block
  int line = 0;      // of the block's `provider` keyword
  std::string name;  // the provider's name, the block's label
  // The block's `alias` when it is written as literal text; empty otherwise.
  std::string alias;
  // What the block's expressions, its nested blocks' included, refer to
  // other than `var.*`, as written ("local.region",
  // "module.cluster.endpoint"), each once, in source order. Names that a
  // `dynamic` block or a `for` expression binds are not references.
  std::vector<std::string> references;

  bool operator==(const ProviderBlockReferences&) const = default;
};

// The top-level provider blocks of the native-syntax source `src` of the
// file `file` that refer to anything but input variables, in source
// order. A source that does not parse gives what parsed of it.
std::vector<ProviderBlockReferences> FindProviderBlocksBeyondVariables(std::string_view src, const std::string& file);

// An output block of a configuration, with the one reference it returns
// when its value is nothing but that reference (`value =
// module.cluster.endpoint` returns "module.cluster.endpoint"); empty
// otherwise.
struct OutputReturn {
  std::string name;
  std::string returns;

  bool operator==(const OutputReturn&) const = default;
};

// The top-level output blocks of the native-syntax source `src`, in
// source order. A source that does not parse gives what parsed of it.
std::vector<OutputReturn> FindOutputs(std::string_view src);

// A name for an output that returns the reference `ref`, made of its
// parts without the leading `module`, `data` or `local`
// ("module.cluster.endpoint" gives "cluster_endpoint"), that none of
// `taken` is.
std::string OutputNameFor(std::string_view ref, const std::vector<std::string>& taken);

// The lines of a warning that name `blocks`: "  • provider \"aws\" (alias
// \"east\") in main.zn, line 3: local.region", one a line.
std::string ListProviderBlocks(const std::vector<ProviderBlockReferences>& blocks);

}  // namespace helper
