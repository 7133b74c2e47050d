// The summary of one configuration directory: which variables, outputs,
// required core versions, providers, provider configurations, resources and
// module calls the files directly inside it declare. Loading never fails;
// every problem travels with the summary as a diagnostic.
//
// The records describe their fields with their JSON keys, so a summary can
// be written as JSON through base::json::Marshal (nothing in the program
// does so today).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v1/decoder.h"

namespace znconfig {

// A default as plain data: null (empty), a boolean, a number, a text, a
// list, or a map keyed by text.
//
// Note for callers: a default read with the current language arrives through
// JSON, so every number is a double (an integer of more than 15 or so digits
// loses precision). A default read by the legacy fallback keeps the legacy
// decoder's forms: 32-bit integers, doubles, and nested objects as lists of
// maps.
using Value = ozm1::Value;

struct SourcePos {
  std::string Filename;  // the directory joined with the file's name
  int64_t Line = 0;      // from 1
  friend bool operator==(const SourcePos&, const SourcePos&) = default;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(znconfig_module, SourcePos, ZN_FIELD(Filename, R"(json:"filename")"), ZN_FIELD(Line, R"(json:"line")"))

struct Variable {
  std::string Name;
  std::string Type;  // the type constraint as written
  std::string Description;
  Value Default;  // empty when there is no usable default
  bool Required = false;
  bool Sensitive = false;
  SourcePos Pos;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(znconfig_module, Variable, ZN_FIELD(Name, R"(json:"name")"),
                 ZN_FIELD(Type, R"(json:"type,omitempty")"), ZN_FIELD(Description, R"(json:"description,omitempty")"),
                 ZN_FIELD(Default, R"(json:"default")"), ZN_FIELD(Required, R"(json:"required")"),
                 ZN_FIELD(Sensitive, R"(json:"sensitive,omitempty")"), ZN_FIELD(Pos, R"(json:"pos")"))

struct Output {
  std::string Name;
  std::string Description;
  bool Sensitive = false;
  SourcePos Pos;
  std::string Type;  // never set by a loader
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(znconfig_module, Output, ZN_FIELD(Name, R"(json:"name")"),
                 ZN_FIELD(Description, R"(json:"description,omitempty")"),
                 ZN_FIELD(Sensitive, R"(json:"sensitive,omitempty")"), ZN_FIELD(Pos, R"(json:"pos")"),
                 ZN_FIELD(Type, R"(json:"type,omitempty")"))

struct ProviderRef {
  std::string Name;
  std::string Alias;
  friend bool operator==(const ProviderRef&, const ProviderRef&) = default;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(znconfig_module, ProviderRef, ZN_FIELD(Name, R"(json:"name")"),
                 ZN_FIELD(Alias, R"(json:"alias,omitempty")"))

struct ProviderConfig {
  std::string Name;
  std::string Alias;
  friend bool operator==(const ProviderConfig&, const ProviderConfig&) = default;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(znconfig_module, ProviderConfig, ZN_FIELD(Name, R"(json:"name")"),
                 ZN_FIELD(Alias, R"(json:"alias,omitempty")"))

struct ProviderRequirement {
  std::string Source;
  std::vector<std::string> VersionConstraints;
  std::vector<ProviderRef> ConfigurationAliases;
  friend bool operator==(const ProviderRequirement&, const ProviderRequirement&) = default;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(znconfig_module, ProviderRequirement, ZN_FIELD(Source, R"(json:"source,omitempty")"),
                 ZN_FIELD(VersionConstraints, R"(json:"version_constraints,omitempty")"),
                 ZN_FIELD(ConfigurationAliases, R"(json:"aliases,omitempty")"))

enum ResourceMode : char32_t {
  kManagedResource = U'M',
  kDataResource = U'D',
};
// "managed", "data", or "" for any other code.
std::string ResourceModeString(ResourceMode m);

}  // namespace znconfig

// In JSON a mode is its text ("managed", "data", or "" for any other code).
template <>
struct base::TextTraits<znconfig::ResourceMode> {
  static std::string Get(const znconfig::ResourceMode& m) { return znconfig::ResourceModeString(m); }
  static void Set(znconfig::ResourceMode& m, std::string text);
};

namespace znconfig {

struct Resource {
  ResourceMode Mode = kManagedResource;
  std::string Type;
  std::string Name;
  ProviderRef Provider;
  SourcePos Pos;

  // "type.name", "data.type.name", or "[invalid_mode!].type.name".
  std::string MapKey() const;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(znconfig_module, Resource, ZN_FIELD(Mode, R"(json:"mode")"), ZN_FIELD(Type, R"(json:"type")"),
                 ZN_FIELD(Name, R"(json:"name")"), ZN_FIELD(Provider, R"(json:"provider")"),
                 ZN_FIELD(Pos, R"(json:"pos")"))

struct ModuleCall {
  std::string Name;
  std::string Source;
  std::string Version;
  SourcePos Pos;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(znconfig_module, ModuleCall, ZN_FIELD(Name, R"(json:"name")"), ZN_FIELD(Source, R"(json:"source")"),
                 ZN_FIELD(Version, R"(json:"version,omitempty")"), ZN_FIELD(Pos, R"(json:"pos")"))

enum DiagSeverity : char32_t {
  kDiagError = U'E',
  kDiagWarning = U'W',
};

}  // namespace znconfig

// In JSON a severity is "error", "warning", or "invalid" for any other code.
template <>
struct base::TextTraits<znconfig::DiagSeverity> {
  static std::string Get(const znconfig::DiagSeverity& s);
  static void Set(znconfig::DiagSeverity& s, std::string text);
};

namespace znconfig {

struct Diagnostic {
  DiagSeverity Severity = kDiagError;
  std::string Summary;
  std::string Detail;
  std::optional<SourcePos> Pos;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(znconfig_module, Diagnostic, ZN_FIELD(Severity, R"(json:"severity")"),
                 ZN_FIELD(Summary, R"(json:"summary")"), ZN_FIELD(Detail, R"(json:"detail,omitempty")"),
                 ZN_FIELD(Pos, R"(json:"pos,omitempty")"))

class Diagnostics : public std::vector<Diagnostic> {
 public:
  using std::vector<Diagnostic>::vector;
  bool HasErrors() const;
  // "no problems", "summary: detail", or "summary: detail (and N other
  // messages)" after the first diagnostic, whatever its severity.
  std::string Error() const;
  // The list as an error whose message is Error() when it holds an error;
  // otherwise no error.
  base::Error Err() const;
};

struct Module {
  std::string Path;  // as the caller named it
  std::map<std::string, Variable> Variables;
  std::map<std::string, Output> Outputs;
  std::vector<std::string> RequiredCore;
  std::map<std::string, ProviderRequirement> RequiredProviders;
  // Keyed by the provider name, or "name.alias".
  std::map<std::string, ProviderConfig> ProviderConfigs;
  std::map<std::string, Resource> ManagedResources;  // by MapKey
  std::map<std::string, Resource> DataResources;     // by MapKey
  std::map<std::string, ModuleCall> ModuleCalls;
  Diagnostics Diags;  // set by the directory loader at the end
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(znconfig_module, Module, ZN_FIELD(Path, R"(json:"path")"), ZN_FIELD(Variables, R"(json:"variables")"),
                 ZN_FIELD(Outputs, R"(json:"outputs")"), ZN_FIELD(RequiredCore, R"(json:"required_core,omitempty")"),
                 ZN_FIELD(RequiredProviders, R"(json:"required_providers")"),
                 ZN_FIELD(ProviderConfigs, R"(json:"provider_configs,omitempty")"),
                 ZN_FIELD(ManagedResources, R"(json:"managed_resources")"),
                 ZN_FIELD(DataResources, R"(json:"data_resources")"), ZN_FIELD(ModuleCalls, R"(json:"module_calls")"),
                 ZN_FIELD(Diags, R"(json:"diagnostics,omitempty")"))

Module NewModule(std::string path);

// The part of a resource type before its first underscore, or the whole type.
std::string ResourceTypeDefaultProviderName(const std::string& type);

// An open file of an FS.
class File {
 public:
  virtual ~File() = default;
  virtual base::Error Close() = 0;
  // Bytes read into `buf`; 0 at the end of the file.
  virtual base::Result<size_t> Read(std::span<char> buf) = 0;
  virtual base::Result<base::files::DirEntry> Stat() = 0;
};

// What the inspector reads through; it uses only ReadDir and ReadFile.
class FS {
 public:
  virtual ~FS() = default;
  virtual base::Result<std::unique_ptr<File>> Open(const std::string& name) = 0;
  virtual base::Result<std::vector<base::files::DirEntry>> ReadDir(const std::string& dir) = 0;
  virtual base::Result<std::string> ReadFile(const std::string& name) = 0;
};

// The operating system's files; listings sorted by name.
FS& OsFS();

}  // namespace znconfig
