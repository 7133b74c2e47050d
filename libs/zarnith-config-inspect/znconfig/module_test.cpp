/*
 * Checks the summary records and the helpers around them from the outside: which files of a
 * directory are picked and in what order, how diagnostics are converted and told, how the system's
 * files are opened, and how a summary looks as JSON. The file selection tests mostly run on an
 * in-memory file system, so each spells out its whole directory. The tests that go through OsFS
 * use paths under testdata relative to the working directory. The JSON test builds one summary by
 * hand, compares its exact text, then reads it back and writes it again.
 */
#include "libs/zarnith-config-inspect/znconfig/module.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "libs/base/json/json.h"
#include "libs/zarnith-config-inspect/znconfig/loaders.h"
#include "libs/zarnith-config-inspect/znconfig/testing/memfs.h"

namespace znconfig {
namespace {

using internal::DirFiles;
using testing::MemFS;

// The names are chosen so that listing order alone would give a wrong answer: "0_override.zn"
// sorts before "a.zn" yet must come after "b.zn.json". The last five entries must each be left
// out, "e.zn/" even though its name carries a configuration suffix.
TEST(DirFiles, OverrideFilesComeLastAndSkippedNamesAreLeftOut) {
  MemFS fs({{"m/0_override.zn", ""},
            {"m/a.zn", ""},
            {"m/b.zn.json", ""},
            {"m/override.zn", ""},
            {"m/.hidden.zn", ""},
            {"m/c.zn~", ""},
            {"m/#d.zn#", ""},
            {"m/notes.txt", ""},
            {"m/e.zn/", ""}});
  auto [files, diags] = DirFiles(fs, "m");
  EXPECT_TRUE(diags.empty());
  EXPECT_EQ(files, (std::vector<std::string>{"m/a.zn", "m/b.zn.json", "m/0_override.zn", "m/override.zn"}));
}

// The expected paths show what joining does to the directory's spelling: "." adds no "./" in
// front, and "x/../x/" shrinks to "x". These paths end up as the file names in positions, so their
// form is visible to callers.
TEST(DirFiles, PathsAreJoinedAndCleaned) {
  MemFS fs(std::map<std::string, std::string>{{"a.zn", ""}, {"x/y.zn", ""}});
  EXPECT_EQ(DirFiles(fs, ".").first, std::vector<std::string>{"a.zn"});
  EXPECT_EQ(DirFiles(fs, "x/../x/").first, std::vector<std::string>{"x/y.zn"});
}

// Each name is put beside "zz.zn", an ordinary file that serves as a marker. An override has to
// land after it, and an ordinary file takes its sorted place.
TEST(DirFiles, NamesAndKinds) {
  struct Case {
    std::string name;
    bool read;
    bool is_override;
  };
  // The override mark must be the whole stem or its ending after an underscore:
  // "my_override_settings" has it in the middle and "overrides" runs on past it, so both stay
  // ordinary. "s_override.znstack.ozm" shows that the longer suffix is removed before the stem is
  // tested.
  const Case cases[] = {
      {"my_override_settings.zn", true, false},
      {"overrides.zn", true, false},
      {"s_override.znstack.ozm", true, true},
      {"override.zn.json", true, true},
      {"c.zncomponent.ozm", true, false},
      {"#e.zn", true, false},  // no closing number sign: not an autosave
      {"~a.zn", true, false},
      {"x.ozm", false, false},
      {"x.json", false, false},
      {"x.zn.bak", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemFS fs(std::map<std::string, std::string>{{"d/" + c.name, ""}, {"d/zz.zn", ""}});
    auto [files, diags] = DirFiles(fs, "d");
    ASSERT_TRUE(diags.empty());
    // A name that is not read leaves this list as it is, so the marker must then be the sole
    // result.
    std::vector<std::string> want{"d/zz.zn"};
    if (c.is_override) {
      // Appended without sorting: "s_override.znstack.ozm" sorts before "zz.zn" but is expected
      // behind it.
      want.push_back("d/" + c.name);
    } else if (c.read) {
      want.push_back("d/" + c.name);
      // Sorting is needed because the name may fall on either side of the marker: "#e.zn" comes
      // before "zz.zn", while "~a.zn" comes after it, as "~" has a higher character code than "z".
      std::sort(want.begin(), want.end());  // listing order
    }
    EXPECT_EQ(files, want);
  }
}

// Runs on the real file system, so the failure comes from an actual missing directory. The detail
// must repeat the directory as the caller wrote it, and the lack of a subject is what later leaves
// the converted diagnostic without a position.
TEST(DirFiles, MissingDirectoryIsOneErrorWithoutSubject) {
  auto [files, diags] = DirFiles(OsFS(), "testdata/no-such-dir");
  EXPECT_TRUE(files.empty());
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].Severity, ozm::DiagError);
  EXPECT_EQ(diags[0].Summary, "Failed to read directory");
  EXPECT_EQ(diags[0].Detail, "Directory testdata/no-such-dir does not exist or cannot be read.");
  EXPECT_FALSE(diags[0].Subject.has_value());
}

TEST(Records, DefaultProviderNameAndMapKey) {
  EXPECT_EQ(ResourceTypeDefaultProviderName("aws_instance"), "aws");
  EXPECT_EQ(ResourceTypeDefaultProviderName("random"), "random");
  // The underscore is at index 0, so the part before it is empty; the whole type is not used in
  // its place.
  EXPECT_EQ(ResourceTypeDefaultProviderName("_x"), "");

  Resource r{kManagedResource, "aws_instance", "web", {}, {}};
  EXPECT_EQ(r.MapKey(), "aws_instance.web");
  r = Resource{kDataResource, "aws_ami", "x", {}, {}};
  EXPECT_EQ(r.MapKey(), "data.aws_ami.x");
  // A code outside the enumerators is put in by a cast, to reach the fallback results of MapKey
  // and ResourceModeString. Type and Name still appear in the key.
  r.Mode = static_cast<ResourceMode>(U'Q');
  EXPECT_EQ(r.MapKey(), "[invalid_mode!].aws_ami.x");
  EXPECT_EQ(ResourceModeString(kManagedResource), "managed");
  EXPECT_EQ(ResourceModeString(kDataResource), "data");
  EXPECT_EQ(ResourceModeString(r.Mode), "");
}

// Goes from an empty list to a lone warning to a mixed list, since Error() and Err() follow
// different rules: the text looks at the first entry and the size, the error at whether some entry
// is of severity error.
TEST(Diagnostics, TextAndError) {
  Diagnostics none;
  EXPECT_EQ(none.Error(), "no problems");
  EXPECT_FALSE(none.HasErrors());
  EXPECT_TRUE(none.Err().ok());

  Diagnostics warn{{kDiagWarning, "Odd", "", std::nullopt}};
  EXPECT_EQ(warn.Error(), "Odd: ");  // an empty detail leaves the blank
  EXPECT_TRUE(warn.Err().ok());      // warnings alone are no error

  // The first diagnostic is told even when it is a warning before an error.
  Diagnostics three{{kDiagWarning, "First", "one", std::nullopt},
                    {kDiagError, "Second", "two", std::nullopt},
                    {kDiagError, "Third", "three", std::nullopt}};
  EXPECT_TRUE(three.HasErrors());
  EXPECT_EQ(three.Error(), "First: one (and 2 other messages)");
  base::Error err = three.Err();
  ASSERT_FALSE(err.ok());
  // The error repeats the list's own text, so here it leads with the warning although an error is
  // what made Err() return something.
  EXPECT_EQ(err.Message(), "First: one (and 2 other messages)");
}

TEST(Diagnostics, ConvertedFromLanguageDiagnostics) {
  ozm::Diagnostics in;
  ozm::Diagnostic e;
  e.Severity = ozm::DiagError;
  e.Summary = "S";
  e.Detail = "D";
  e.Subject = ozm::Range{"m/a.zn", {3, 5, 20}, {3, 9, 24}};
  in.Append(e);
  ozm::Diagnostic w;
  w.Severity = ozm::DiagWarning;
  w.Summary = "W";
  in.Append(w);
  Diagnostics out = internal::ConvertDiagnostics(in);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Severity, kDiagError);
  EXPECT_EQ(out[0].Summary, "S");
  EXPECT_EQ(out[0].Detail, "D");
  EXPECT_EQ(out[0].Pos, (SourcePos{"m/a.zn", 3}));
  EXPECT_EQ(out[1].Severity, kDiagWarning);
  EXPECT_FALSE(out[1].Pos.has_value());
}

// Open and Stat are not used by the inspector's loading, so this test exercises them directly.
TEST(OsFS, OpenReadsAndStatsAFile) {
  auto [f, err] = OsFS().Open("testdata/legacy/main.zn");
  ASSERT_TRUE(err.ok()) << err.Message();
  char buf[8];
  auto [n, rerr] = f->Read(buf);
  EXPECT_TRUE(rerr.ok());
  // A read may return fewer bytes than the buffer holds, so the test asks for some bytes and not
  // for all 8.
  EXPECT_GT(n, 0u);
  auto [st, serr] = f->Stat();
  EXPECT_TRUE(serr.ok());
  // The name is the last part of the opened path, without its directories.
  EXPECT_EQ(st.name, "main.zn");
  EXPECT_TRUE(st.is_regular);
  EXPECT_TRUE(f->Close().ok());
  EXPECT_FALSE(OsFS().Open("testdata/none.zn").err.ok());
}

// The summary's JSON form: every key, the empties that are left out, the
// modes and severities as text (any other code too), defaults as plain
// JSON; and the text reads back into the same summary.
TEST(ModuleJSON, EveryKeyAndTheOmittedEmpties) {
  Module m = NewModule("mod");
  // The empty default must still be written, as null, because its key is not among those that may
  // be omitted. The empty type and description and the false sensitive flag must vanish.
  m.Variables["count"] = Variable{"count", "", "", Value(), true, false, {"mod/main.zn", 1}};
  m.Variables["region"] = Variable{"region", "string", "Where", Value(std::string("eu")), false, true, {"mod/main.zn", 3}};
  // Nests a list inside a map, with a null inside the list. The number is a double on purpose: a
  // 32-bit integer would come back as a double, and the comparison of defaults after reading would
  // no longer hold.
  m.Variables["tags"] = Variable{"tags", "", "", Value(Value::Map{{"a", Value(1.5)}, {"b", Value(Value::List{Value(true), Value()})}}),
                                 false, false, {"mod/main.zn", 5}};
  m.Outputs["ip"] = Output{"ip", "", false, {"mod/out.zn", 2}, ""};
  m.Outputs["key"] = Output{"key", "The key", true, {"mod/out.zn", 4}, "string"};
  m.RequiredCore = {">= 1.2"};
  m.RequiredProviders["cloud"] = ProviderRequirement{"corp/cloud", {"~> 5.0"}, {{"cloud", "east"}}};
  // With every field empty the requirement is written as {}, but its entry in the map remains.
  m.RequiredProviders["null"] = ProviderRequirement{};
  m.ProviderConfigs["cloud.east"] = ProviderConfig{"cloud", "east"};
  m.ManagedResources["cloud_box.web"] = Resource{kManagedResource, "cloud_box", "web", {"cloud", ""}, {"mod/main.zn", 7}};
  m.ManagedResources["odd"] = Resource{static_cast<ResourceMode>(U'X'), "t", "n", {"t", ""}, {}};
  m.DataResources["data.cloud_image.x"] = Resource{kDataResource, "cloud_image", "x", {"cloud", "west"}, {"mod/data.zn", 5}};
  m.ModuleCalls["net"] = ModuleCall{"net", "./net", "1.0", {"mod/main.zn", 9}};
  m.ModuleCalls["local"] = ModuleCall{"local", "./local", "", {"mod/main.zn", 11}};
  // Covers a diagnostic with a position, one without, and one of unknown severity, which must read
  // "invalid".
  m.Diags = {Diagnostic{kDiagError, "Bad", "Worse", SourcePos{"mod/main.zn", 4}}, Diagnostic{kDiagWarning, "Meh", "", {}},
             Diagnostic{static_cast<DiagSeverity>(U'X'), "Odd", "", {}}};

  const std::string want =
      R"({"path":"mod",)"
      R"("variables":{)"
      R"("count":{"name":"count","default":null,"required":true,"pos":{"filename":"mod/main.zn","line":1}},)"
      R"("region":{"name":"region","type":"string","description":"Where","default":"eu","required":false,)"
      R"("sensitive":true,"pos":{"filename":"mod/main.zn","line":3}},)"
      R"("tags":{"name":"tags","default":{"a":1.5,"b":[true,null]},"required":false,)"
      R"("pos":{"filename":"mod/main.zn","line":5}}},)"
      R"("outputs":{"ip":{"name":"ip","pos":{"filename":"mod/out.zn","line":2}},)"
      R"("key":{"name":"key","description":"The key","sensitive":true,"pos":{"filename":"mod/out.zn","line":4},)"
      R"("type":"string"}},)"
      R"("required_core":["\u003e= 1.2"],)"
      R"("required_providers":{"cloud":{"source":"corp/cloud","version_constraints":["~\u003e 5.0"],)"
      R"("aliases":[{"name":"cloud","alias":"east"}]},"null":{}},)"
      R"("provider_configs":{"cloud.east":{"name":"cloud","alias":"east"}},)"
      R"("managed_resources":{"cloud_box.web":{"mode":"managed","type":"cloud_box","name":"web",)"
      R"("provider":{"name":"cloud"},"pos":{"filename":"mod/main.zn","line":7}},)"
      R"("odd":{"mode":"","type":"t","name":"n","provider":{"name":"t"},"pos":{"filename":"","line":0}}},)"
      R"("data_resources":{"data.cloud_image.x":{"mode":"data","type":"cloud_image","name":"x",)"
      R"("provider":{"name":"cloud","alias":"west"},"pos":{"filename":"mod/data.zn","line":5}}},)"
      R"("module_calls":{"local":{"name":"local","source":"./local","pos":{"filename":"mod/main.zn","line":11}},)"
      R"("net":{"name":"net","source":"./net","version":"1.0","pos":{"filename":"mod/main.zn","line":9}}},)"
      R"("diagnostics":[{"severity":"error","summary":"Bad","detail":"Worse","pos":{"filename":"mod/main.zn","line":4}},)"
      R"({"severity":"warning","summary":"Meh"},{"severity":"invalid","summary":"Odd"}]})";
  auto [text, err] = base::json::Marshal(m);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(text, want);

  Module back;
  ASSERT_FALSE(base::json::Unmarshal(text, back));
  EXPECT_EQ(back.ManagedResources.at("cloud_box.web").Mode, kManagedResource);
  EXPECT_EQ(back.DataResources.at("data.cloud_image.x").Mode, kDataResource);
  EXPECT_EQ(back.Diags.at(1).Severity, kDiagWarning);
  EXPECT_FALSE(back.Diags.at(1).Pos.has_value());
  EXPECT_EQ(back.Variables.at("tags").Default, m.Variables.at("tags").Default);
  // Writing the copy again compares every field at once, including those not checked above. It
  // holds for the unknown codes too: U'X' was written as "" or "invalid", was read back as 0, and
  // 0 gives the same text.
  EXPECT_EQ(base::json::Marshal(back).value, want);

  // A fresh summary keeps its empty maps and leaves out what may be omitted.
  EXPECT_EQ(base::json::Marshal(NewModule("m")).value,
            R"({"path":"m","variables":{},"outputs":{},"required_providers":{},"managed_resources":{},)"
            R"("data_resources":{},"module_calls":{}})");
}

}  // namespace
}  // namespace znconfig
