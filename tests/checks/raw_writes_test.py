"""The raw-write check over objects compiled from the probe sources in
testdata/: every line marked "probe: NAME" is named with NAME, and nothing
else is; an object the build has not made yet stops the check.

Usage: raw_writes_test.py CXX"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "raw_writes.py")
PROBES = os.path.join(HERE, "testdata")
CXX = None
# Each probe source, compiled as the test build compiles the program.
SOURCES = ["commands/probe/probe.cpp", "commands/probe/clean.cpp", "libs/base/os/facility.cpp",
           "util/git/git_util.cpp"]
# What the probes must hold at the least: each way a file is changed, a
# child started or a repository opened.
REQUIRED = set("""open open64 openat creat fdopen fopen freopen dlopen dlsym unlink unlinkat remove rename renameat link
symlink mkdir rmdir truncate chmod syscall std::basic_ofstream std::basic_fstream std::basic_filebuf::open
std::filesystem::copy std::filesystem::copy_file std::filesystem::remove std::filesystem::remove_all
std::filesystem::rename std::filesystem::create_directory std::filesystem::create_directories
std::filesystem::create_symlink std::filesystem::resize_file std::filesystem::permissions
std::filesystem::last_write_time posix_spawn posix_spawnp system popen fork vfork execv execvp execl
git_repository_open_ext""".split())
MARK = re.compile(r"//\s*probe:\s*(\S+)")


def run(*args):
    r = subprocess.run([sys.executable, CHECK, "--root", PROBES] + list(args), capture_output=True, text=True,
                       timeout=120)
    return r.returncode, r.stdout + r.stderr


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
        cls.objects = []
        for src in SOURCES:
            obj = os.path.join(cls.tmp, src.replace("/", "_") + ".o")
            subprocess.run([CXX, "-std=c++20", "-O0", "-g1", "-I", PROBES, "-c", os.path.join(PROBES, src), "-o",
                            obj], check=True, timeout=120)
            cls.objects.append("%s=%s" % (obj, src))
        cls.rc, cls.out = run(*cls.objects)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_every_spelling_is_named_where_it_stands(self):
        self.assertEqual(self.rc, 1, self.out)
        reported = {}
        for line in self.out.splitlines():
            m = re.match(r"([^:]+):(\d+): (\S+): ", line)
            if m:
                reported.setdefault((m.group(1), int(m.group(2))), set()).add(m.group(3))
        probes = marked()
        self.assertEqual(REQUIRED - set(probes.values()), set())
        for (rel, line), name in sorted(probes.items()):
            with self.subTest("%s:%d %s" % (rel, line, name)):
                self.assertIn(name, reported.get((rel, line), set()), self.out)
        # Nothing but the marked lines (a stream's destructor is named at
        # the end of its block, beside the constructor's line).
        extra = {k: v for k, v in reported.items() if k not in probes and not v <= {
            "std::basic_ofstream", "std::basic_fstream"}}
        self.assertEqual(extra, {})

    def test_the_facility_and_what_changes_no_file_are_left_alone(self):
        for src in ("commands/probe/clean.cpp", "libs/base/os/facility.cpp", "libs/base/os/inline.h"):
            with self.subTest(src):
                self.assertNotIn(src + ":", self.out)
        self.assertNotIn("util/git/git_util.cpp:8:", self.out)

    def test_an_object_not_built_stops_the_check(self):
        listed = os.path.join(self.tmp, "objects.txt")
        with open(listed, "w") as f:
            f.write("%s\n%s\n" % (self.objects[1].split("=")[0], os.path.join(self.tmp, "missing.o")))
        rc, out = run("--build", self.tmp, "--objects", listed)
        self.assertEqual(rc, 2, out)
        self.assertIn("not built", out)
        self.assertIn("missing.o", out)


if __name__ == "__main__":
    CXX = sys.argv.pop(1)
    unittest.main()
