/*
 * Checks the path finder at three levels: one source string, the sources of one module together,
 * and a configuration laid out in a scratch directory. The first two pass strings and so cover
 * parsing and the choice of path text. The third writes real files first, because a read counts
 * there only when one of its candidate paths exists, and then checks which list it lands in. The
 * last tests cover the text that presents the results. Lists are compared whole, so file, line,
 * path, fallbacks and order must all match.
 */
#include "helper/module_reads.h"

#include <gtest/gtest.h>

#include "libs/base/os/files.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace helper {
namespace {

namespace files = base::files;

using Reads = std::vector<ModulePathRead>;

// Each row parses one source on its own, under the file name "f.zn". A row that expects one read
// from several lines therefore also states that the other lines give none, as where a local is set
// on one line and used on another.
TEST(FindModulePathReadsTest, EveryPlaceThatNamesAPathByTheModulesPath) {
  struct Case {
    const char* name;
    // The line numbers expected in `want` count from 1 over the "\n" in this text, so adding or
    // removing a line inside a source shifts every later expectation of its row.
    const char* src;
    // The module's directory, joined in front of each path before cleaning: with
    // "modules/_user_data", "/../../templates/linux.tpl" becomes "templates/linux.tpl". With "."
    // no prefix is left on the path.
    const char* dir;
    // An entry that gives only file, line and path leaves `fallbacks` empty, and since the
    // comparison includes that field it asserts that there are none.
    Reads want;
  };
  const Case cases[] = {
      {"a file of the root", "x = file(\"${path.module}/policies/x.json\")\n", ".", {{"f.zn", 1, "policies/x.json"}}},
      {"a template of a module, inside a block",
       "resource \"a\" \"b\" {\n  policy = templatefile(\"${path.module}/templates/a.tpl\", { x = 1 })\n}\n",
       "modules/app",
       {{"f.zn", 2, "modules/app/templates/a.tpl"}}},
      {"a path kept in a locals map, read later through the local",
       "locals {\n  paths = {\n    linux = \"${path.module}/../../templates/linux.tpl\"\n  }\n}\n"
       "x = templatefile(local.paths.linux, {})\n",
       "modules/_user_data",
       {{"f.zn", 3, "templates/linux.tpl"}}},
      {"a module argument",
       "module \"hub\" {\n  source = \"./hub\"\n  script = \"${path.module}/scripts/hub_registration.sh\"\n}\n",
       ".",
       {{"f.zn", 3, "scripts/hub_registration.sh"}}},
      {"a data source's argument, in a list",
       "data \"external\" \"pkg\" {\n  program = [\"python3\", \"${path.module}/package.py\"]\n}\n",
       ".",
       {{"f.zn", 2, "package.py"}}},
      {"a provisioner's command ends at the first space",
       "resource \"null_resource\" \"x\" {\n  provisioner \"local-exec\" {\n"
       "    command    = \"${path.module}/bin/update-app.sh -e ${var.env}\"\n    on_failure = continue\n  }\n}\n",
       ".",
       {{"f.zn", 3, "bin/update-app.sh"}}},
      {"a command whose script is a later word, and one after a shell separator",
       "a = \"python3 ${path.module}/package.py --out x\"\nb = \"cd /tmp && ${path.module}/run.sh\"\n"
       "c = \"--file=${path.module}/f.yaml\"\n",
       ".",
       {{"f.zn", 1, "package.py", {"package.py --out x"}}, {"f.zn", 2, "run.sh"}, {"f.zn", 3, "f.yaml"}}},
      {"a connection block and a nested block",
       "resource \"r\" \"x\" {\n  connection {\n    private_key = file(\"${path.module}/keys/id\")\n  }\n"
       "  setting {\n    value = \"${path.module}/conf/a.ini\"\n  }\n}\n",
       ".",
       {{"f.zn", 3, "keys/id"}, {"f.zn", 6, "conf/a.ini"}}},
      {"an archiving data source's source folder, and its output beside it",
       "data \"archive_file\" \"src\" {\n  type        = \"zip\"\n  source_dir  = \"${path.module}/src\"\n"
       "  output_path = \"${path.module}/build/src.zip\"\n}\n",
       ".",
       {{"f.zn", 3, "src"}, {"f.zn", 4, "build/src.zip"}}},
      {"format with the module's path first",
       "a = file(format(\"%s/policy.json\", path.module))\nb = format(\"%s/policies/%s.json\", path.module, var.e)\n"
       "c = format(\"%s/run.sh -x\", path.module)\n",
       ".",
       {{"f.zn", 1, "policy.json"}, {"f.zn", 2, "policies"}, {"f.zn", 3, "run.sh", {"run.sh -x"}}}},
      {"a folder through fileset",
       "x = fileset(\"${path.module}/templates/runner-configs\", \"*.yaml\")\n",
       ".",
       {{"f.zn", 1, "templates/runner-configs"}}},
      {"inside other calls, maps and lists",
       "x = jsondecode(file(\"${path.module}/a/b.json\"))\ny = { k = lower(\"${path.module}/bin/u.sh\") }\n"
       "z = [filebase64sha256(\"${path.module}/c.zip\")]\n",
       ".",
       {{"f.zn", 1, "a/b.json"}, {"f.zn", 2, "bin/u.sh"}, {"f.zn", 3, "c.zip"}}},
      {"a heredoc names its paths on their own lines",
       "x = <<EOT\n#!/bin/sh\n${path.module}/bin/a.sh\nEOT\n",
       ".",
       {{"f.zn", 3, "bin/a.sh"}}},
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
      {"in a file function's path the whole literal text is the path",
       "a = file(\"${path.module}/files/my file.txt\")\nb = file(\"${path.module}/report (1).json\")\n"
       "c = templatefile(\"${path.module}/my templates/x.tpl\", {})\nd = filemd5(\"${path.module}/my dir/${var.f}\")\n"
       "e = fileexists(abspath(\"${path.module}/a b.json\"))\nf = file(format(\"%s/c d.json\", path.module))\n",
       ".",
       {{"f.zn", 1, "files/my file.txt"},
        {"f.zn", 2, "report (1).json"},
        {"f.zn", 3, "my templates/x.tpl"},
        {"f.zn", 4, "my dir"},
        {"f.zn", 5, "a b.json"},
        {"f.zn", 6, "c d.json"}}},
      {"an attribute that only names a path",
       "data \"archive_file\" \"z\" {\n  source_dir  = \"${path.module}/my src\"\n"
       "  output_path = \"${path.module}/out dir/z.zip\"\n  comment     = \"${path.module}/x y\"\n}\n",
       ".",
       {{"f.zn", 2, "my src"}, {"f.zn", 3, "out dir/z.zip"}, {"f.zn", 4, "x", {"x y"}}}},
      {"in command text a word, then a mount's host side, then the whole line",
       "a = \"docker run -v ${path.module}/src:/app img\"\nb = \"-v=${path.module}/data:${var.mnt}\"\n"
       "c = \"${path.module}/bin/a.sh -e ${var.env}\"\n",
       ".",
       {{"f.zn", 1, "src:/app", {"src", "src:/app img"}}, {"f.zn", 2, "data"}, {"f.zn", 3, "bin/a.sh"}}},
      {"the module's path through abspath, join, format at any verb, fileset beside a pattern",
       "a = \"${abspath(path.module)}/scripts/run.sh\"\nb = join(\"/\", [path.module, \"lib\", \"x.py\"])\n"
       "c = join(\"/\", [abspath(path.module), \"envs\", var.env])\nd = format(\"bash %s/run.sh\", path.module)\n"
       "e = format(\"%[2]s/x.json\", var.a, path.module)\nf = format(\"%-3d %s/y.json\", 1, path.module)\n"
       "g = fileset(path.module, \"configs/*.yaml\")\nh = fileset(abspath(path.module), \"a/b/**/*.json\")\n"
       "i = fileset(\"${path.module}\", \"t/${var.x}/*\")\n",
       "modules/app",
       {{"f.zn", 1, "modules/app/scripts/run.sh"},
        {"f.zn", 2, "modules/app/lib/x.py"},
        {"f.zn", 3, "modules/app/envs"},
        {"f.zn", 4, "modules/app/run.sh"},
        {"f.zn", 5, "modules/app/x.json"},
        {"f.zn", 6, "modules/app/y.json"},
        {"f.zn", 7, "modules/app/configs"},
        {"f.zn", 8, "modules/app/a/b"},
        {"f.zn", 9, "modules/app/t"}}},
      {"a local that holds the module's path, through another local",
       "locals {\n  dir = path.module\n  bin = \"${local.dir}\"\n}\nx = \"${local.dir}/x.json\"\n"
       "y = file(\"${local.bin}/b c.sh\")\nz = \"${local.other}/z.json\"\n",
       ".",
       {{"f.zn", 5, "x.json"}, {"f.zn", 6, "b c.sh"}}},
      {"not a path of the module's own",
       "c = file(\"x.json\")\nd = file(\"${path.root}/x.json\")\ne = file(\"${path.module}\")\n"
       "f = file(path.module)\ng = fileset(\"${path.module}/\", \"*\")\nh = \"x-${path.module}/y\"\n"
       "i = format(\"%s-x/y\", path.module)\nj = format(\"x/%s/y\", path.module)\nk = format(\"%s/y\", var.p)\n"
       "l = join(\",\", [path.module, \"x\"])\nm = fileset(path.module, \"*.yaml\")\nn = format(\"%s\", path.module)\n",
       ".",
       {}},
  };
  // A failed EXPECT_EQ does not end the test, so the remaining rows still run; the row's name in
  // the message tells which source failed.
  for (const auto& c : cases) EXPECT_EQ(FindModulePathReads(c.src, "f.zn", c.dir), c.want) << c.name;
}

// A local can only be resolved with the whole module in view. In the first row the read belongs to
// m/b.zn, where the literal "/x.json" stands, and not to m/a.zn, which only sets the local.
TEST(FindModuleReadsTest, AcrossTheFilesOfAModuleInBothSyntaxes) {
  struct Case {
    const char* name;
    // The files of one module, so they must share a directory, and there must be at least one: the
    // loop below takes the module's directory from the first. Their order is also the order of the
    // expected reads.
    std::vector<ModuleSource> srcs;
    Reads byModule;
    // Here `path` holds source text, quotes included, and is neither joined to the module's
    // directory nor cleaned.
    Reads byRoot;
  };
  const Case cases[] = {
      {"a local set in one file and read in another",
       {{"m/a.zn", "locals {\n  dir = abspath(path.module)\n}\n"}, {"m/b.zn", "x = \"${local.dir}/x.json\"\n"}},
       {{"m/b.zn", 1, "m/x.json"}},
       {}},
      {"JSON strings are templates; a comment is not read",
       {{"m/main.zn.json",
         "{\n"
         "  \"locals\": {\"dir\": \"${path.module}\"},\n"
         "  \"output\": {\"o\": {\"value\": \"${file(\\\"${path.module}/files/my file.txt\\\")}\"}},\n"
         "  \"resource\": {\"null_resource\": {\"x\": {\"triggers\": {\n"
         "    \"b\": \"${local.dir}/b.json\",\n"
         "    \"c\": \"${join(\\\"/\\\", [path.module, \\\"c.json\\\"])}\",\n"
         "    \"d\": [\"${format(\\\"%s/d.json\\\", path.module)}\"],\n"
         "    \"e\": \"${fileset(path.module, \\\"conf/*.yaml\\\")}\",\n"
         "    \"f\": \"${abspath(path.module)}/f.sh\",\n"
         "    \"g\": \"docker run -v ${path.module}/src:/app\",\n"
         "    \"//\": \"${path.module}/not-read.json\"\n"
         "  }}}},\n"
         "  \"data\": {\"archive_file\": {\"z\": {\"source_dir\": \"${path.module}/my src\"}}}\n"
         "}\n"}},
       {{"m/main.zn.json", 3, "m/files/my file.txt"},
        {"m/main.zn.json", 5, "m/b.json"},
        {"m/main.zn.json", 6, "m/c.json"},
        {"m/main.zn.json", 7, "m/d.json"},
        {"m/main.zn.json", 8, "m/conf"},
        {"m/main.zn.json", 9, "m/f.sh"},
        {"m/main.zn.json", 10, "m/src:/app", {"m/src"}},
        {"m/main.zn.json", 13, "m/my src"}},
       {}},
      {"path.root, named by the text that holds it",
       {{"main.zn",
         "a = templatefile(\"${path.root}/templates/x.tpl\", {})\nb = \"${path.root}/${var.src}\"\nc = path.root\n"
         "d = format(\"%s/x\", abspath(path.root))\ne = <<EOT\n${path.root}/h.sh\nEOT\n"},
        {"x.zn.json", "{\"locals\": {\"t\": \"${path.root}/t.tpl\"}}\n"}},
       {},
       {{"main.zn", 1, "\"${path.root}/templates/x.tpl\""},
        {"main.zn", 2, "\"${path.root}/${var.src}\""},
        {"main.zn", 3, "path.root"},
        {"main.zn", 4, "format(\"%s/x\", abspath(path.root))"},
        {"main.zn", 6, "path.root"},
        {"x.zn.json", 1, "\"${path.root}/t.tpl\""}}},
  };
  for (const auto& c : cases) {
    // `rootAsModule` keeps its default of false, which is why the path.root row expects an empty
    // `byModule` even though its texts would name paths if written with path.module.
    const ModuleReads got = FindModuleReads(c.srcs, files::Dir(c.srcs[0].file));
    EXPECT_EQ(got.byModule, c.byModule) << c.name;
    EXPECT_EQ(got.byRoot, c.byRoot) << c.name;
  }
}

// Takes the candidates the parser yields and lets the disk decide between them. A read none of
// whose candidates exists would drop out of the result, so each path expected below has to be
// written first.
TEST(FindUncarriedReadsTest, EachReadNamesTheFirstPathThatIsThere) {
  base::ScratchDir tmp;
  const std::string wd = tmp / "repo";
  // Each string literal is one line of the file, so the expected line numbers follow the order of
  // the literals.
  tmp.Write("repo/main.zn",
            "a = file(\"${path.module}/files/my file.txt\")\n"     // spaces in a file function's path
            "b = \"docker run -v ${path.module}/src:/app img\"\n"  // a mount: the folder before the colon
            "c = \"${path.module}/my notes.txt\"\n"                // the whole line, at the top
            "d = templatefile(\"${path.root}/t.tpl\", {})\n"       // path.root in a root file
            "e = \"${path.module}/bin/run.sh -x\"\n");             // the word, not the line
  tmp.Write("repo/root.zn.json",
            "{\"output\": {\"o\": {\"value\": \"${file(\\\"${path.module}/conf/o.json\\\")}\"}}}\n");
  tmp.Write("repo/modules/app/main.zn", "e = \"${path.root}/x\"\n");  // a called module's: not the root's
  // Climbs out of the copied folder: modules/app/../../json/j.txt cleans to json/j.txt, which
  // copying "modules" does not carry.
  tmp.Write("repo/modules/app/extra.zn.json", "{\"locals\": {\"f\": \"${path.module}/../../json/j.txt\"}}\n");
  for (const char* f : {"files/my file.txt", "src/app.py", "my notes.txt", "t.tpl", "conf/o.json", "json/j.txt",
                        "bin/run.sh", "bin/run.sh -x"}) {
    tmp.Write(std::string("repo/") + f, "x");
  }
  UncarriedReads got = FindUncarriedReads(wd, {"main.zn", "root.zn.json"}, {"modules"});
  // Reads come in the order of the root files as passed, then those found below the folders.
  // "t.tpl" exists too but is absent here, since a read through path.root is not counted unless
  // asked for.
  EXPECT_EQ(got.missing, (Reads{{"main.zn", 1, "files/my file.txt"},
                                {"main.zn", 2, "src"},
                                {"main.zn", 5, "bin/run.sh"},
                                {"root.zn.json", 1, "conf/o.json"},
                                {"modules/app/extra.zn.json", 1, "json/j.txt"}}));
  // The first component of each missing path: "files/my file.txt" gives "files", and "src", being
  // a folder at the top itself, gives "src".
  EXPECT_EQ(got.folders, (std::vector<std::string>{"files", "src", "bin", "conf", "json"}));
  // The word "my" is not there, so the whole text "my notes.txt" is taken. It has no folder above
  // it that could be copied, hence this list and not `missing`.
  EXPECT_EQ(got.loose, (Reads{{"main.zn", 3, "my notes.txt"}}));
  // The path.root in modules/app/main.zn is left out: this list covers the root's files only,
  // unlike `cwdNames`, which takes in the copied folders.
  EXPECT_EQ(got.byRoot, (Reads{{"main.zn", 4, "\"${path.root}/t.tpl\""}}));
}

// Asked to, the root's reads through path.root count as the reads through
// path.module they become once so written: one fix carries them. Those of
// a called module's files stay out, and path.root is still named.
// A name built from the tool's working directory changes once the tool
// runs in another folder: each such place is named, in a copied module's
// files too, and nothing else that mentions path.cwd.
TEST(FindUncarriedReadsTest, NamesBuiltFromTheWorkingDirectorysName) {
  base::ScratchDir tmp;
  const std::string wd = tmp / "repo";
  tmp.Write("repo/main.zn",
            "locals {\n"
            "  name   = basename(path.cwd)\n"
            "  bucket = \"state-${basename(abspath(path.cwd))}\"\n"
            "  here   = path.cwd\n"               // no name of it
            "  mod    = basename(path.module)\n"  // the module's folder, which the copy keeps
            "}\n");
  tmp.Write("repo/extra.zn.json", "{\"locals\": {\"tag\": \"${basename(path.cwd)}\"}}\n");
  tmp.Write("repo/modules/app/main.zn", "output \"n\" {\n  value = basename(path.cwd)\n}\n");
  tmp.Write("repo/unused/main.zn", "x = basename(path.cwd)\n");  // not copied, not read
  const UncarriedReads got = FindUncarriedReads(wd, {"main.zn", "extra.zn.json"}, {"modules"});
  const Reads want = {{"main.zn", 2, "basename(path.cwd)"},
                      {"main.zn", 3, "basename(abspath(path.cwd))"},
                      {"extra.zn.json", 1, "basename(path.cwd)"},
                      {"modules/app/main.zn", 2, "basename(path.cwd)"}};
  EXPECT_EQ(got.cwdNames, want);
  EXPECT_TRUE(got.missing.empty());
  // With `missing` empty, the names alone must make the result non-empty; a caller that tests
  // empty() before warning would otherwise pass over them.
  EXPECT_FALSE(got.empty());
}

// Runs one tree twice, with the flag off and on, so that a difference between the results can come
// only from the flag.
TEST(FindUncarriedReadsTest, PathRootReadsCountAsPathModuleWhenAsked) {
  base::ScratchDir tmp;
  const std::string wd = tmp / "repo";
  tmp.Write("repo/main.zn",
            "a = templatefile(\"${path.root}/templates/x.tpl\", {})\n"  // a folder not copied
            "b = fileset(path.root, \"configs/*.yaml\")\n"              // a folder at the top
            "c = \"${abspath(path.root)}/bin/run.sh -x\"\n"             // command text
            "d = file(\"${path.root}/package.py\")\n"                   // a plain file at the top
            "e = \"${path.root}/${var.src}\"\n"                         // nothing literal to name
            "f = file(\"${path.module}/policies/p.json\")\n");          // path.module, as ever
  // shared/s.json exists and is not copied, yet neither run lists it. The flag covers the root's
  // files only: written with path.module in this file, the same text would name
  // modules/app/shared/s.json, a different path.
  tmp.Write("repo/modules/app/main.zn", "g = file(\"${path.root}/shared/s.json\")\n");
  for (const char* f :
       {"templates/x.tpl", "configs/a.yaml", "bin/run.sh", "package.py", "policies/p.json", "shared/s.json"}) {
    tmp.Write(std::string("repo/") + f, "x");
  }
  const Reads byRoot = {{"main.zn", 1, "\"${path.root}/templates/x.tpl\""},
                        {"main.zn", 2, "fileset(path.root, \"configs/*.yaml\")"},
                        {"main.zn", 3, "\"${abspath(path.root)}/bin/run.sh -x\""},
                        {"main.zn", 4, "\"${path.root}/package.py\""},
                        {"main.zn", 5, "\"${path.root}/${var.src}\""}};
  struct Case {
    bool rootAsModule;
    Reads missing;
    std::vector<std::string> folders;
    Reads loose;
  };
  const std::vector<Case> cases = {
      {false, {{"main.zn", 6, "policies/p.json"}}, {"policies"}, {}},
      {true,
       {{"main.zn", 1, "templates/x.tpl"},
        {"main.zn", 2, "configs"},
        {"main.zn", 3, "bin/run.sh"},
        {"main.zn", 6, "policies/p.json"}},
       {"templates", "configs", "bin", "policies"},
       {{"main.zn", 4, "package.py"}}},
  };
  for (const auto& c : cases) {
    const UncarriedReads got = FindUncarriedReads(wd, {"main.zn"}, {"modules"}, c.rootAsModule);
    EXPECT_EQ(got.missing, c.missing) << c.rootAsModule;
    EXPECT_EQ(got.folders, c.folders) << c.rootAsModule;
    EXPECT_EQ(got.loose, c.loose) << c.rootAsModule;
    EXPECT_EQ(got.byRoot, byRoot) << c.rootAsModule;
  }
}

// Follows each read to one of four ends: missing, loose, outside, or dropped because the copy
// holds it or nothing exists at its path.
TEST(FindUncarriedReadsTest, WhatTheCopyLeavesBehind) {
  base::ScratchDir tmp;
  const std::string wd = tmp / "repo";
  // Written beside "repo", not in it, so that "../shared/y.json" exists and is reported as outside
  // instead of being dropped as absent.
  tmp.Write("shared/y.json", "{}");
  tmp.Write("repo/main.zn",
            "a = file(\"${path.module}/policies/x.json\")\n"         // not copied
            "b = file(\"${path.module}/policies/z.json\")\n"         // the same folder
            "c = file(\"${path.module}/../shared/y.json\")\n"        // above the working directory
            "d = file(\"${path.module}/trigger.json\")\n"            // beside the root's files
            "e = file(\"${path.module}/gone.json\")\n"               // nowhere: nothing to carry
            "f = file(\"${path.module}/scripts/s.sh\")\n"            // an additional folder
            "g = file(\"${path.module}/extra.zn\")\n"                // a root file, copied
            "h = file(\"${path.module}/policies/x.json\")\n"         // every line is named
            "i = fileset(\"${path.module}/configs\", \"*.yaml\")\n"  // a folder at the top
            "j = file(\"${path.module}/envs/${var.env}.json\")\n"    // a folder before a name
            "k = { out = \"${path.module}/build/x.zip\" }\n");       // a build output, not there
  // gone.json and build/x.zip are deliberately not written; creating either would turn its read
  // into a reported one and break the expectations below.
  for (const char* f : {"policies/x.json", "policies/z.json", "trigger.json", "scripts/s.sh", "extra.zn",
                        "configs/a.yaml", "envs/dev.json"}) {
    tmp.Write(std::string("repo/") + f, "x");
  }
  // The first read leaves the copied folder (modules/app/../../templates/t.tpl is
  // templates/t.tpl), while the second stays in it and must not be reported.
  tmp.Write("repo/modules/app/main.zn",
            "locals {\n  t = \"${path.module}/../../templates/t.tpl\"\n}\n"  // not copied, read through a local
            "u = file(\"${path.module}/files/u.txt\")\n");                   // inside the copied folder
  tmp.Write("repo/modules/app/files/u.txt", "u");
  tmp.Write("repo/templates/t.tpl", "t");
  // A file that the tree holds but that is not configuration is not read.
  tmp.Write("repo/modules/app/notes.txt", "file(\"${path.module}/../../templates/n.txt\")");
  // This file has to exist for the check on notes.txt to mean anything: were notes.txt parsed, its
  // read would resolve to templates/n.txt and show up in `missing`. Without the file it would be
  // dropped either way.
  tmp.Write("repo/templates/n.txt", "n");

  UncarriedReads got = FindUncarriedReads(wd, {"main.zn", "extra.zn"}, {"modules", "./scripts"});
  EXPECT_EQ(got.missing, (Reads{{"main.zn", 1, "policies/x.json"},
                                {"main.zn", 2, "policies/z.json"},
                                {"main.zn", 8, "policies/x.json"},
                                {"main.zn", 9, "configs"},
                                {"main.zn", 10, "envs"},
                                {"modules/app/main.zn", 2, "templates/t.tpl"}}));
  // Six reads reduce to four folders: the three below policies count once, at the place of the
  // first.
  EXPECT_EQ(got.folders, (std::vector<std::string>{"policies", "configs", "envs", "templates"}));
  EXPECT_EQ(got.loose, (Reads{{"main.zn", 4, "trigger.json"}}));
  // A path above the working directory keeps its leading "..", since cleaning has nothing left to
  // cancel it against.
  EXPECT_EQ(got.outside, (Reads{{"main.zn", 3, "../shared/y.json"}}));
  EXPECT_FALSE(got.empty());
  // A single line number takes "line", not "lines", and the text ends without a newline.
  EXPECT_EQ(ListReads(got.outside), "  \u2022 ../shared/y.json (read in main.zn, line 3)");

  // Copied along, every read is held.
  EXPECT_TRUE(FindUncarriedReads(wd, {"main.zn"},
                                 {"modules", "scripts", "policies", "templates", "extra.zn", "configs", "envs"})
                  .missing.empty());
}

// Grouping goes by path first, then by file within the path, each in the order first met, so
// entries that belong together need not be adjacent in the input.
TEST(ListReadsTest, EachPathOnceWithEveryLineThatNamesIt) {
  // The entries are interleaved on purpose, and the last repeats the third exactly to show that a
  // line is named once.
  const Reads reads = {{"main.zn", 3, "policies/x.json"},
                       {"modules/app/main.zn", 2, "templates"},
                       {"main.zn", 9, "policies/x.json"},
                       {"modules/app/main.zn", 4, "policies/x.json"},
                       {"main.zn", 9, "policies/x.json"}};
  // policies/x.json collects main.zn 3 and 9 and then modules/app/main.zn 4, leaving out the
  // second 9. It comes before "templates" because it is named first, although its last entries
  // follow it.
  EXPECT_EQ(ListReads(reads),
            "  \u2022 policies/x.json (read in main.zn, lines 3, 9; modules/app/main.zn, line 4)\n"
            "  \u2022 templates (read in modules/app/main.zn, line 2)");
  // The list brings no newline at its end, so the warning puts one before the text of the fix; the
  // fix itself is appended unchanged.
  EXPECT_EQ(MissingReadsWarning("out", {reads[1]}, "Fix it."),
            "We have found the following files that the configuration reads through path.module and that will not "
            "be copied into out:\n  \u2022 templates (read in modules/app/main.zn, line 2)\nFix it.");
}

}  // namespace
}  // namespace helper
