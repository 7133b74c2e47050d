#!/usr/bin/env python3
"""Names every place in the program's built code that writes, removes,
renames or links a file, or starts a child, without going through
libs/base/os (`base::files`, libs/base/os/files.h, and the `base`
processes, libs/base/os/process.h), every use of a git library at all (git
does git's work: the program runs git), and every production source outside
git's door that names the git program as a child's program.

The operations of libs/base/os park once the program's stop has begun, hold
the signals around a replace and signal and wait for their children
(libs/base/sync/stopping.h). A write or a child that goes around them is
neither stopped nor whole, and no test of the commands shows it: this check
does.

It reads the symbols the objects refer to, not the sources, so no spelling
escapes it: a call through a macro, a name reached by `using namespace`, a
function's address taken, a flag held in a variable all leave the same
undefined symbol in the object. Each reference is placed by its relocation
and the object's line table: a reference made by an inline function of a
libs/base/os header, compiled into another object, is the facility's own.
Every open counts, one for reading too: base::files has the readers (the
regular-file, no-follow and capped ones). Only inline assembly escapes it;
a function looked up by name at run time goes through dlsym, which counts.
It is made for the test build's objects: each compiled from one source,
unoptimised, with line tables (an optimised object may hold a libs/base/os
inline function's code inside its caller's, with no line to tell them apart).

Usage:
  raw_writes.py --root ROOT --build DIR --objects FILE
      the objects listed in FILE (one a line, written by the build: every
      production target's objects, tests/checks/CMakeLists.txt), each of
      which must have been built; their sources from DIR's
      compile_commands.json.
  raw_writes.py --root ROOT OBJECT[=SOURCE]...
      the objects given, compiled from SOURCE (relative to ROOT) when given.
Prints one line "file:line: symbol: why (object)" for each reference and
exits with status 1 when there is one.
"""
import argparse
import bisect
import json
import os
import re
import subprocess
import sys

# What each rule says of a reference that breaks it.
WHY = {
    "files": "changes the file system outside base::files",
    "children": "starts a child outside the base processes",
    "git library": "uses a git library: the program runs git through its door (util/git/door.h) instead",
    "git program": "runs the git program outside git's door (util/git/door.cpp): run a git::GitCommand through "
                   "git::Door::Run",
    "raw": "a system call by its number, which may change files or start children, outside libs/base/os",
    "load": "loads code or looks a function up by name at run time, which the program never does",
    "outputs": "writes a file whole outside sys::FileUtil, whose writes take an entry of a command's table of outputs",
}

# The C library's symbols, by rule. Calls on a descriptor (write, fchmod,
# ftruncate, fsync) are not counted: the descriptor comes from an open that is.
C_SYMBOLS = {}
for _names, _rule in [
    ("open open64 openat openat64 __open_2 __open64_2 __openat_2 __openat64_2 open_by_handle_at creat creat64 "
     "unlink unlinkat remove rename renameat renameat2 link linkat symlink symlinkat mkdir mkdirat mkfifo "
     "mkfifoat mknod mknodat rmdir truncate truncate64 chmod lchmod fchmodat chown lchown fchownat utime utimes "
     "lutimes futimesat utimensat setxattr lsetxattr removexattr lremovexattr mkstemp mkstemp64 mkstemps "
     "mkostemp mkostemps mkdtemp tmpfile tmpfile64 tmpnam tempnam fopen fopen64 fdopen freopen freopen64 "
     # A Unix socket's address is a file that the bind makes.
     "bind",
     "files"),
    ("syscall", "raw"),
    ("dlopen dlmopen dlsym dlvsym", "load"),
    ("fork vfork _Fork clone clone3 daemon system popen posix_spawn posix_spawnp execv execve execvp execvpe "
     "execl execle execlp execveat fexecve", "children"),
]:
    for _name in _names.split():
        C_SYMBOLS[_name] = _rule

_FS = r"std::(?:experimental::)?filesystem::(?:v1::)?(?:__cxx11::)?"
# The C++ library's, by their demangled names: the streams that write files
# and the std::filesystem operations that change the file system (the time
# of a file: only the overload that sets it, which takes a time).
CXX_SYMBOLS = [
    (re.compile(r"^std::basic_ofstream<"), "std::basic_ofstream", "files"),
    (re.compile(r"^std::basic_fstream<"), "std::basic_fstream", "files"),
    (re.compile(r"^std::basic_filebuf<.*>::open\("), "std::basic_filebuf::open", "files"),
    (re.compile(r"^std::__basic_file<.*>::(?:sys_)?open\("), "std::__basic_file::open", "files"),
    (re.compile(r"^" + _FS + r"(copy|copy_file|copy_symlink|remove|remove_all|rename|create_directory|"
                r"create_directories|create_hard_link|create_symlink|create_directory_symlink|resize_file|"
                r"permissions)\("), None, "files"),
    (re.compile(r"^" + _FS + r"(last_write_time)\(.*time_point"), None, "files"),
    # The writes of whole files and folders: a command's go through
    # sys::FileUtil, so that each takes its path from the command's table.
    (re.compile(r"^base::files::WriteFile\("), "base::files::WriteFile", "outputs"),
    (re.compile(r"^base::files::WriteDirsWhole\("), "base::files::WriteDirsWhole", "outputs"),
]

# Who may refer to what: (rule or symbol, where, why). `where` is a path
# relative to the repository (a folder ends in "/"), matched against the
# source the object is compiled from and against the file the referring code
# is written in (an inline function of a header, compiled into its readers'
# objects). A row for one symbol of one file is a use that reads only; the
# check cannot see the flags, so a review of that file keeps it so.
ALLOWED = [
    ("files", "libs/base/os/", "base::files and what it is built on: the one place that writes files"),
    ("children", "libs/base/os/", "the base processes: the one place that starts children"),
    ("raw", "libs/base/os/", "the system calls the C library does not wrap, made where the facilities are"),
    ("outputs", "libs/", "the libraries below the commands, which have no table of outputs"),
    ("outputs", "system/file_util.cpp", "the file system the commands write through, given table entries"),
    ("open", "libs/slug/slug.cpp", "reads a file into the archive: O_RDONLY | O_NOFOLLOW"),
    ("open", "libs/slug/internal/ignorefiles/ignorefiles.cpp",
     "reads the ignore file, through its folder (O_RDONLY | O_DIRECTORY) and the link's target kept inside it"),
    ("openat", "libs/slug/internal/ignorefiles/ignorefiles.cpp",
     "reads the ignore file inside its folder: O_RDONLY | O_NOFOLLOW | O_NONBLOCK"),
    ("open", "libs/zarnith-config-inspect/znconfig/module.cpp",
     "reads a configuration file without waiting on a FIFO: O_RDONLY | O_NONBLOCK"),
]


def classify(name, demangled):
    """(shown name, rule) of a symbol the check counts, or None."""
    if name in C_SYMBOLS:
        return name, C_SYMBOLS[name]
    # Every symbol of a git library is a C one named so (libgit2's); the
    # program's own git namespace is mangled ("_ZN3git...").
    if name.startswith("git_"):
        return name, "git library"
    for pattern, shown, rule in CXX_SYMBOLS:
        m = pattern.match(demangled)
        if m:
            return shown or "std::filesystem::" + m.group(1), rule
    return None


def allowed(rule, sym, paths):
    for what, where, _ in ALLOWED:
        if what not in (rule, sym):
            continue
        for p in paths:
            if p and (p == where or (where.endswith("/") and p.startswith(where))):
                return True
    return False


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit("%s failed: %s" % (cmd[0], r.stderr.strip()))
    return r.stdout


def undefined_symbols(objects):
    """{object: [mangled name, ...]} of what each object refers to but does
    not define, a few hundred objects to one nm."""
    out = {}
    for i in range(0, len(objects), 200):
        chunk = objects[i:i + 200]
        current = chunk[0] if len(chunk) == 1 else None
        for line in run(["nm", "-u", "--"] + chunk).splitlines():
            if not line.strip():
                continue
            if len(chunk) > 1 and line.endswith(":") and line[:-1] in chunk:
                current = line[:-1]
                continue
            fields = line.split()
            if current is not None and len(fields) == 2 and fields[0] in ("U", "w", "v"):
                out.setdefault(current, []).append(fields[1])
    return out


def demangle(names):
    names = sorted(set(names))
    if not names:
        return {}
    r = subprocess.run(["c++filt"], input="\n".join(names) + "\n", capture_output=True, text=True, check=True)
    return dict(zip(names, r.stdout.splitlines()))


class Relocations:
    """The references in one object, looked up by symbol. readelf's text is
    searched, not parsed line by line: a sanitized object holds hundreds of
    thousands of relocations, of which a few are wanted."""

    def __init__(self, obj):
        self.text = run(["readelf", "-rW", obj])
        self.sections = [(m.start(), m.group(1))
                         for m in re.finditer(r"^Relocation section '\.rela?(\S*)'", self.text, re.M)]

    def get(self, sym):
        """[(section, offset)] of the references to `sym`."""
        out = []
        starts = [at for at, _ in self.sections]
        for m in re.finditer(r"^([0-9a-f]+) +\S+ +\S+ +\S+ +%s(?: |$)" % re.escape(sym), self.text, re.M):
            i = bisect.bisect(starts, m.start()) - 1
            if i >= 0:
                out.append((self.sections[i][1], int(m.group(1), 16)))
        return out


def locations(obj, section, offsets):
    """{offset: file:line} from the object's line table (empty where it has
    none: a reference from data, or an object built without it)."""
    out = {}
    if not section.startswith(".text"):
        return out
    text = run(["addr2line", "-a", "-e", obj, "-j", section] + ["%#x" % o for o in offsets])
    current = None
    for line in text.splitlines():
        if re.fullmatch(r"0x[0-9a-f]+", line):
            current = int(line, 16)
        elif current is not None and current not in out:
            # The first line is where the code is written: the innermost
            # of any inline functions it came from.
            place = line.split(" (discriminator")[0]
            if not place.startswith("??"):
                out[current] = place
    return out


class Paths:
    """Names files relative to the repository. A cached compile may name the
    folder it was first compiled in, so a path outside ROOT is named by its
    longest tail that is a file of ROOT."""

    def __init__(self, root, build):
        self.root = os.path.realpath(root)
        self.build = os.path.realpath(build) if build else None

    def rel(self, path):
        path = os.path.normpath(path)
        for base in (self.root, self.build):
            if base and os.path.isabs(path) and os.path.commonpath([base, path]) == base:
                r = os.path.relpath(path, base)
                return r if base == self.root else os.path.join(os.path.relpath(base, self.root), r)
        parts = path.strip("/").split("/")
        for i in range(len(parts) - 1):
            tail = "/".join(parts[i:])
            if os.path.isfile(os.path.join(self.root, tail)):
                return tail
        return path


def sources_of(build):
    """{object: source} from the build's compile_commands.json."""
    out = {}
    try:
        with open(os.path.join(build, "compile_commands.json")) as f:
            entries = json.load(f)
    except OSError:
        return out
    for e in entries:
        output = e.get("output")
        if not output:
            m = re.search(r"\s-o\s+(\S+)", " ".join(e.get("arguments") or [e.get("command", "")]))
            output = m and m.group(1)
        if output:
            out[os.path.realpath(os.path.join(e["directory"], output))] = e["file"]
    return out


class Object:
    """One object's references, placed in its sources."""

    def __init__(self, path, paths):
        self.path = path
        self.paths = paths
        self.refs = Relocations(path)
        self.found = {}
        self.lines = {}

    def references(self, sym):
        if sym not in self.found:
            self.found[sym] = self.refs.get(sym)
        return self.found[sym]

    def place(self, section, offset):
        """(file, line) of the code at `offset` of `section`, or None."""
        lines = self.lines.setdefault(section, {})
        if offset not in lines:
            # Every reference of the section known so far, at one addr2line.
            offsets = sorted({o for refs in self.found.values() for s, o in refs if s == section} - set(lines))
            lines.update({o: None for o in offsets})
            lines.update(locations(self.path, section, offsets))
        where = lines.get(offset)
        if not where:
            return None
        file, _, line = where.rpartition(":")
        return self.paths.rel(file), line

    def sites(self, sym, seen=None):
        """[(file, line) or None] of each reference to `sym`. A reference
        made in an inline function of the system's headers (a std::filesystem
        overload that forwards to another) is placed where that function is
        called from in the program's code."""
        seen = seen if seen is not None else set()
        out = []
        for section, offset in self.references(sym):
            at = self.place(section, offset)
            # A COMDAT section holds one function and is named after it.
            caller = section[len(".text."):] if section.startswith(".text.") else None
            in_system = at and os.path.isabs(at[0])
            callers = self.references(caller) if in_system and caller and caller not in seen else []
            if callers:
                seen.add(caller)
                out.extend(self.sites(caller, seen))
            else:
                out.append(at)
        return out


def check(objects, paths):
    """The findings, as sorted lines, for {object: source or None}."""
    found = set()
    undefined = undefined_symbols(sorted(objects))
    names = demangle(n for ns in undefined.values() for n in ns)
    for obj, syms in sorted(undefined.items()):
        counted = {}
        for s in syms:
            c = classify(s, names.get(s, s))
            if c:
                counted[s] = c
        source = objects[obj] and paths.rel(objects[obj])
        if all(allowed(rule, shown, [source]) for shown, rule in counted.values()):
            continue
        shown_obj = paths.rel(obj)
        o = Object(obj, paths)
        for sym, (shown, rule) in sorted(counted.items()):
            # Where no relocation names the symbol (not expected of an
            # object), the object itself is the finding.
            for at in o.sites(sym) or [None]:
                if allowed(rule, shown, [source, at and at[0]]):
                    continue
                where = "%s:%s" % at if at else (source or shown_obj)
                found.add("%s: %s: %s (%s)" % (where, shown, WHY[rule], shown_obj))
    return sorted(found)


# The git program is a child like any other to the symbols: a source that
# names git as a child's program is found in the production sources
# instead (comments left out, their line breaks kept for the line numbers),
# by each way it can be spelled. A compiled git::GitCommand names no
# program: the door gives it.
_GIT_NAME = r'"git"'
_GIT_FULL_PATH = r'"[^"\\\n]*/git"'
# Where a text becomes a child's program: a Command's path, or the first
# of a Command's braces (a temporary or a variable).
_AS_PROGRAM = r'(?:\.path\s*=\s*|\bCommand(?:\s+\w+)?\s*\{\s*)'
# A name a source gives to the program's name or full path.
GIT_CONSTANT = re.compile(r'(?<![.\w])(\w+)\s*(?:\[\s*\w*\s*\])?\s*(?:=|\{)\s*(?:%s|%s)' % (_GIT_NAME, _GIT_FULL_PATH))
# Each spelling: (shown name, pattern; "NAME" stands for the constants).
GIT_PROGRAM = [
    ("git-name", _AS_PROGRAM + _GIT_NAME),
    ("git-full-path", _AS_PROGRAM + _GIT_FULL_PATH),
    ("git-constant", _AS_PROGRAM + r"(?:NAME)\b"),
    ("git-looked-up", r"\bLookPath\s*\(\s*(?:%s|%s|(?:NAME)\b)" % (_GIT_NAME, _GIT_FULL_PATH)),
]
# Who may spell the git program so: (spelling, file, why). A row is a use
# that starts nothing; a review of that file keeps it so.
GIT_PROGRAM_ALLOWED = [
    ("git-looked-up", "util/git/first_reads.cpp",
     "finds the folder git is installed under, for the \"%(prefix)/\" of a path setting; starts nothing"),
]
COMMENTS = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
GIT_DOOR = "util/git/door.cpp"


def _source_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return COMMENTS.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), f.read())
    except OSError:
        return None


def git_runs(sources, paths):
    """The lines of the production sources that name the git program
    outside its door: "file:line: spelling: why"."""
    found = []
    for src in sorted({s for s in sources if s}):
        rel = paths.rel(src)
        if rel == GIT_DOOR:
            continue
        text = _source_text(src)
        if text is None:
            continue
        # The constants of the source and of the project's headers it
        # includes.
        names = set(GIT_CONSTANT.findall(text))
        for header in INCLUDE.findall(text):
            included = _source_text(os.path.join(paths.root, header))
            if included is not None:
                names.update(GIT_CONSTANT.findall(included))
        constants = "|".join(re.escape(n) for n in sorted(names)) or r"(?!)"
        for shown, pattern in GIT_PROGRAM:
            if any(what == shown and where == rel for what, where, _ in GIT_PROGRAM_ALLOWED):
                continue
            for m in re.finditer(pattern.replace("NAME", constants), text):
                line = text.count("\n", 0, m.start()) + 1
                found.append("%s:%d: %s: %s" % (rel, line, shown, WHY["git program"]))
    return found


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--root", required=True)
    p.add_argument("--build")
    p.add_argument("--objects")
    p.add_argument("object", nargs="*")
    a = p.parse_args(argv)
    paths = Paths(a.root, a.build)
    objects = {}
    for o in a.object:
        obj, _, src = o.partition("=")
        objects[os.path.realpath(obj)] = os.path.join(paths.root, src) if src else None
    if a.objects:
        if not a.build:
            p.error("--objects needs --build")
        sources = sources_of(a.build)
        with open(a.objects) as f:
            listed = [os.path.normpath(l.strip()) for l in f if l.strip()]
        missing = [o for o in listed if not os.path.isfile(o)]
        if missing:
            print("not built (build before checking): %s%s" % (", ".join(paths.rel(m) for m in missing[:5]),
                                                                " ..." if len(missing) > 5 else ""))
            return 2
        if not listed:
            print("no production objects listed in %s" % a.objects)
            return 2
        for o in listed:
            objects[os.path.realpath(o)] = sources.get(os.path.realpath(o))
    if not objects:
        p.error("no objects")
    found = check(objects, paths)
    if a.objects:
        # The door itself must be among the objects, so that a renamed door
        # does not let every run of git pass unseen.
        if not any(src and paths.rel(src) == GIT_DOOR for src in objects.values()):
            print("%s is not among the production objects: where is git's door now?" % GIT_DOOR)
            return 2
        found += git_runs(objects.values(), paths)
    for line in found:
        print(line)
    if found:
        print("%d reference(s) outside their one place: files through libs/base/os/files.h, children through "
              "libs/base/os/process.h (which park once the stop has begun, hold the signals around a replace, "
              "and signal and wait for their children), no git library, and the git program through its door "
              "(util/git/door.h)" % len(found))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
