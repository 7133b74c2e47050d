#include "helper/module_reads.h"

#include <gtest/gtest.h>

#include "libs/base/os/testing/scratch_dir.h"

namespace helper {
namespace {

using Reads = std::vector<ModulePathRead>;

TEST(FindModulePathReadsTest, FileFunctionsOverTheModulesPath) {
  struct Case {
    const char* name;
    const char* src;
    const char* dir;
    Reads want;
  };
  const Case cases[] = {
      {"a file of the root", "x = file(\"${path.module}/policies/x.json\")\n", ".", {{"f.zn", 1, "policies/x.json"}}},
      {"a template of a module, inside a block",
       "resource \"a\" \"b\" {\n  policy = templatefile(\"${path.module}/templates/a.tpl\", { x = 1 })\n}\n",
       "modules/app",
       {{"f.zn", 2, "modules/app/templates/a.tpl"}}},
      {"a folder of fileset",
       "x = fileset(\"${path.module}/templates/runner-configs\", \"*.yaml\")\n",
       ".",
       {{"f.zn", 1, "templates/runner-configs"}}},
      {"inside other calls, every file function",
       "x = jsondecode(file(\"${path.module}/a/b.json\"))\ny = filemd5(\"${path.module}/bin/update-app.sh\")\n"
       "z = [filebase64sha256(\"${path.module}/c.zip\")]\n",
       ".",
       {{"f.zn", 1, "a/b.json"}, {"f.zn", 2, "bin/update-app.sh"}, {"f.zn", 3, "c.zip"}}},
      {"above the module, cleaned",
       "x = file(\"${path.module}/../shared//./y.json\")\n",
       "modules/app",
       {{"f.zn", 1, "modules/shared/y.json"}}},
      {"above the working directory",
       "x = file(\"${path.module}/../shared/y.json\")\n",
       ".",
       {{"f.zn", 1, "../shared/y.json"}}},
      {"an interpolation names the folder before it",
       "x = file(\"${path.module}/policies/${var.name}.json\")\ny = file(\"${path.module}/${var.f}\")\n",
       ".",
       {{"f.zn", 1, "policies"}}},
      {"not a read of the module's path",
       "a = \"${path.module}/x.json\"\nb = lower(\"${path.module}/x.json\")\nc = file(\"x.json\")\n"
       "d = file(\"${path.root}/x.json\")\ne = file(\"${path.module}\")\nf = file(path.module)\n"
       "g = fileset(\"${path.module}/\", \"*\")\n",
       ".",
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FindModulePathReads(c.src, "f.zn", c.dir), c.want) << c.name;
}

TEST(FindUncarriedReadsTest, WhatTheCopyLeavesBehind) {
  base::ScratchDir tmp;
  const std::string wd = tmp / "repo";
  tmp.Write("shared/y.json", "{}");
  tmp.Write("repo/main.zn",
            "a = file(\"${path.module}/policies/x.json\")\n"    // not copied
            "b = file(\"${path.module}/policies/z.json\")\n"    // the same folder
            "c = file(\"${path.module}/../shared/y.json\")\n"   // above the working directory
            "d = file(\"${path.module}/trigger.json\")\n"       // beside the root's files
            "e = file(\"${path.module}/gone.json\")\n"          // nowhere: nothing to carry
            "f = file(\"${path.module}/scripts/s.sh\")\n"       // an additional folder
            "g = file(\"${path.module}/extra.zn\")\n"           // a root file, copied
            "h = file(\"${path.module}/policies/x.json\")\n");  // named once
  for (const char* f : {"policies/x.json", "policies/z.json", "trigger.json", "scripts/s.sh", "extra.zn"}) {
    tmp.Write(std::string("repo/") + f, "x");
  }
  tmp.Write("repo/modules/app/main.zn",
            "t = templatefile(\"${path.module}/../../templates/t.tpl\", {})\n"  // not copied
            "u = file(\"${path.module}/files/u.txt\")\n");                      // inside the copied folder
  tmp.Write("repo/modules/app/files/u.txt", "u");
  tmp.Write("repo/templates/t.tpl", "t");
  // A file that the tree holds but that is not configuration is not read.
  tmp.Write("repo/modules/app/notes.txt", "file(\"${path.module}/../../templates/n.txt\")");
  tmp.Write("repo/templates/n.txt", "n");

  UncarriedReads got = FindUncarriedReads(wd, {"main.zn", "extra.zn"}, {"modules", "./scripts"});
  EXPECT_EQ(got.missing, (Reads{{"main.zn", 1, "policies/x.json"},
                                {"main.zn", 2, "policies/z.json"},
                                {"modules/app/main.zn", 1, "templates/t.tpl"}}));
  EXPECT_EQ(got.folders, (std::vector<std::string>{"policies", "templates"}));
  EXPECT_EQ(got.loose, (Reads{{"main.zn", 4, "trigger.json"}}));
  EXPECT_EQ(got.outside, (Reads{{"main.zn", 3, "../shared/y.json"}}));
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(ListReads(got.outside), "  \u2022 ../shared/y.json (read in main.zn, line 3)");

  // Copied along, every read is held.
  EXPECT_TRUE(
      FindUncarriedReads(wd, {"main.zn"}, {"modules", "scripts", "policies", "templates", "extra.zn"}).missing.empty());
}

}  // namespace
}  // namespace helper
