"""The raw-write check over objects compiled from the probe sources in
testdata/: every line marked "probe: NAME" is named with NAME, and nothing
else is; an object the build has not made yet stops the check. The probes
are checked against a table of allowed places of their own, so that the
program's table can change without them.

Usage: raw_writes_test.py CXX"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import raw_writes  # noqa: E402

CHECK = os.path.join(HERE, "raw_writes.py")
PROBES = os.path.join(HERE, "testdata")
CXX = None
# Each probe source, compiled as the test build compiles the program.
SOURCES = ["commands/probe/probe.cpp", "commands/probe/clean.cpp", "commands/probe/reader.cpp",
           "libs/base/os/facility.cpp", "util/git/door.cpp", "util/git/wrapper.cpp"]
# The sources read for the git program only, never compiled.
TEXT_SOURCES = ["commands/probe/git_runs.cpp", "util/git/first_reads.cpp", "util/git/door.cpp"]
ALLOWED = [
    ("files", "libs/base/os/", "the facility"),
    ("children", "libs/base/os/", "the facility"),
    ("outputs", "libs/", "below the commands"),
    ("open", "commands/probe/reader.cpp", "reads only"),
]
GIT_PROGRAM_ALLOWED = [("git-looked-up", "util/git/first_reads.cpp", "starts nothing")]
# What the probes must hold at the least: each way a file is changed, a
# child started, a git library used (anywhere) or the git
# program named.
REQUIRED = set("""open open64 openat creat fdopen fopen freopen dlopen dlsym unlink unlinkat remove rename renameat
link symlink mkdir rmdir truncate chmod syscall std::basic_ofstream std::basic_fstream std::basic_filebuf::open
std::filesystem::copy std::filesystem::copy_file std::filesystem::remove std::filesystem::remove_all
std::filesystem::rename std::filesystem::create_directory std::filesystem::create_directories
std::filesystem::create_symlink std::filesystem::resize_file std::filesystem::permissions
std::filesystem::last_write_time posix_spawn posix_spawnp system popen fork vfork execv execvp execl
git_repository_open_ext git_submodule_open git_config_open_default git_config_open_ondisk git_status_list_new
git-name git-full-path git-constant git-looked-up base::files::WriteFile base::files::WriteDirsWhole""".split())
MARK = re.compile(r"//\s*probe:\s*(\S+)")


def marked():
    """{(file, line): name} of every probe line."""
    out = {}
    for here, _, names in os.walk(PROBES):
        for name in names:
            rel = os.path.relpath(os.path.join(here, name), PROBES)
            with open(os.path.join(here, name)) as f:
                for i, line in enumerate(f, 1):
                    m = MARK.search(line)
                    if m:
                        out[(rel, i)] = m.group(1)
    return out


class RawWrites(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="raw-writes-")
        cls.objects = {}
        for src in SOURCES:
            obj = os.path.join(cls.tmp, src.replace("/", "_") + ".o")
            subprocess.run([CXX, "-std=c++20", "-O0", "-g1", "-I", PROBES, "-c", os.path.join(PROBES, src), "-o",
                            obj], check=True, timeout=120)
            cls.objects[obj] = os.path.join(PROBES, src)
        program_tables = raw_writes.ALLOWED, raw_writes.GIT_PROGRAM_ALLOWED
        raw_writes.ALLOWED, raw_writes.GIT_PROGRAM_ALLOWED = ALLOWED, GIT_PROGRAM_ALLOWED
        try:
            paths = raw_writes.Paths(PROBES, None)
            cls.found = raw_writes.check(cls.objects, paths) + raw_writes.git_runs(
                [os.path.join(PROBES, src) for src in TEXT_SOURCES], paths)
        finally:
            raw_writes.ALLOWED, raw_writes.GIT_PROGRAM_ALLOWED = program_tables

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_every_spelling_is_named_where_it_stands_and_nothing_else(self):
        out = "\n".join(self.found)
        reported = {}
        for line in self.found:
            m = re.match(r"([^:]+):(\d+): (\S+): ", line)
            self.assertTrue(m, line)
            reported.setdefault((m.group(1), int(m.group(2))), set()).add(m.group(3))
        probes = marked()
        self.assertEqual(REQUIRED - set(probes.values()), set())
        for (rel, line), name in sorted(probes.items()):
            with self.subTest("%s:%d %s" % (rel, line, name)):
                self.assertIn(name, reported.get((rel, line), set()), out)
        # Nothing but the marked lines (a stream's destructor is named at
        # the end of its block, beside the constructor's line): not the
        # facility, its inline functions in other objects, the reads, the
        # allowed uses.
        extra = {k: v for k, v in reported.items()
                 if k not in probes and not v <= {"std::basic_ofstream", "std::basic_fstream"}}
        self.assertEqual(extra, {})

    def test_an_object_not_built_stops_the_check(self):
        listed = os.path.join(self.tmp, "objects.txt")
        with open(listed, "w") as f:
            f.write("%s\n%s\n" % (next(iter(self.objects)), os.path.join(self.tmp, "missing.o")))
        r = subprocess.run([sys.executable, CHECK, "--root", PROBES, "--build", self.tmp, "--objects", listed],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn("not built", r.stdout)
        self.assertIn("missing.o", r.stdout)


if __name__ == "__main__":
    CXX = sys.argv.pop(1)
    unittest.main()
