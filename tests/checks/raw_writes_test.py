"""The raw-write check: what it names and what it leaves alone, on small
trees; a probe line in a real source is named by file and line."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "raw_writes.py")
ROOT = None


def run(root, *dirs):
    r = subprocess.run([sys.executable, CHECK, root] + list(dirs), capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout + r.stderr


class RawWrites(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="raw-writes-")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def write(self, rel, text):
        path = os.path.join(self.tmp, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def test_calls_that_change_files_are_named(self):
        cases = [
            # name, the line (inside a function), the call named
            ("unlink", 'if (::unlink(p.c_str()) != 0) return;', "unlink"),
            ("std::rename", "std::rename(a, b);", "rename"),
            ("symlink", "symlink(t.c_str(), p.c_str());", "symlink"),
            ("mkdir", "mkdir(p, 0755);", "mkdir"),
            ("chmod", "::chmod(p, 0600);", "chmod"),
            ("rmdir", "rmdir(p);", "rmdir"),
            ("open to create", "int fd = ::open(p, O_RDONLY | O_CREAT, 0644);", "open"),
            ("open for writing over two lines", "int fd = open(p,\n    O_WRONLY);", "open"),
            ("openat to truncate", "openat(d, n, O_RDWR | O_TRUNC);", "openat"),
            ("creat", "creat(p, 0644);", "creat"),
            ("fopen to write", 'FILE* f = fopen(p, "w");', "fopen"),
            ("fopen to append", 'FILE* f = std::fopen(p, "a+");', "fopen"),
            ("fopen with a mode not written out", "FILE* f = fopen(p, mode);", "fopen"),
            ("a C remove", "remove(p);", "remove"),
            ("an output stream", "std::ofstream out(p);", "ofstream"),
            ("a stream both ways", "std::fstream io(p);", "fstream"),
            ("filesystem remove", "std::filesystem::remove(p);", "std::filesystem::remove"),
            ("filesystem through an alias",
             "namespace fs = std::filesystem;\nvoid g() { fs::create_directories(p); }", "create_directories"),
            ("a temporary file", "mkstemp(tmpl);", "mkstemp"),
            ("truncate", "truncate(p, 0);", "truncate"),
        ]
        for name, line, call in cases:
            with self.subTest(name):
                self.write("commands/x/x.cpp", "#include <x>\n\nvoid f() {\n  %s\n}\n" % line)
                rc, out = run(self.tmp, "commands")
                self.assertEqual(rc, 1, out)
                at = 4 + line[:line.index(call.split("::")[-1])].count("\n")
                self.assertIn("commands/x/x.cpp:%d: " % at, out)
                self.assertIn(call, out)

    def test_what_changes_no_file_is_left_alone(self):
        lines = [
            "// unlink(p) once the step is done",
            "/* rename(a, b);\n   mkdir(p) */",
            'Log("rename(a, b) failed: unlink(p)");',
            'auto s = R"(std::ofstream out(p); unlink(p);)";',
            "int fd = ::open(p, O_RDONLY | O_CLOEXEC);",
            'FILE* f = fopen(p, "r");',
            "v.erase(std::remove(v.begin(), v.end(), 1), v.end());",
            "list.remove(x); ptr->rename(a); files::RemoveFile(p); base::files::Chmod(p, 0600);",
            "std::ifstream in(p);",
            "int n = ::write(fd, buf, len); ::fchmod(fd, 0600); ::fsync(fd);",
            "char c = '\"'; unlinked(p); make_link(p);",
        ]
        self.write("commands/x/x.cpp", "void f() {\n%s\n}\n" % "\n".join("  " + l for l in lines))
        # Test code, test support and the facility itself may make the calls.
        for rel in ("commands/x/x_test.cpp", "commands/x/testing/fake.h", "system/x_testutil.cpp",
                    "libs/base/os/files.cpp"):
            self.write(rel, "void g() { ::unlink(p); }\n")
        rc, out = run(self.tmp, "commands", "system", "libs")
        self.assertEqual((rc, out), (0, ""))

    def test_a_probe_in_the_gitignore_update_is_named_and_the_tree_passes(self):
        rel = "commands/prepare/gitignore.cpp"
        with open(os.path.join(ROOT, rel)) as f:
            lines = f.read().split("\n")
        at = next(i for i, l in enumerate(lines) if "void PrepCmdHelper::updateGitIgnore()" in l) + 1
        lines.insert(at, '  int probe = ::open(".gitignore", O_WRONLY | O_CREAT, 0644);')
        self.write(rel, "\n".join(lines))
        rc, out = run(self.tmp, "commands")
        self.assertEqual(rc, 1, out)
        self.assertIn("%s:%d: open: opens for writing outside base::files" % (rel, at + 1), out)
        # The tree as it is.
        rc, out = run(ROOT)
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    ROOT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
