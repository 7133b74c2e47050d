#!/usr/bin/env python3
"""Names every place in the production sources that writes, removes,
renames or links a file without going through `base::files`
(libs/base/os/files.h), whose operations park once the program's stop has
begun and hold the signals around a replace (libs/base/sync/stopping.h).
A write that goes around them is neither stopped nor whole, and no test of
the commands shows it: this check does.

Usage: raw_writes.py ROOT [DIR...]  (DIRs relative to ROOT; by default the
production folders). Prints one line "path:line: call: why" for each such
call and exits with status 1 when there is one.

Calls on a path are what is counted (an open for writing, a removal, a
rename, a link, a folder or FIFO made, a mode or owner or time changed, a
temporary file made) and streams that write files. Calls on a descriptor
(write, fchmod, fsync, ...) are not: a descriptor that writes a file comes
from an open that is counted. Comments and the text of string literals are
not code; a member call (`x.rename(...)`) or one of another namespace
(`files::RemoveFile(...)`) is not the system's call.
"""
import os
import re
import sys

PRODUCTION_DIRS = ["cli_errors", "commands", "constants", "entities", "helper", "libs", "main", "platform",
                   "system", "util", "version"]
SOURCE_EXTS = (".cpp", ".cc", ".h", ".hpp")
# The one place allowed to make the calls.
ALLOWED_DIR = "libs/base/os/"

# Calls that change the file system whatever their arguments.
ALWAYS = {
    "creat", "creat64", "unlink", "unlinkat", "rmdir", "rename", "renameat", "renameat2", "link", "linkat",
    "symlink", "symlinkat", "mkdir", "mkdirat", "mkfifo", "mkfifoat", "mknod", "mknodat", "truncate",
    "truncate64", "chmod", "fchmodat", "chown", "lchown", "fchownat", "utime", "utimes", "lutimes",
    "utimensat", "mkstemp", "mkstemps", "mkostemp", "mkostemps", "mkdtemp", "tmpfile", "tmpnam",
}
# Calls that write only with some flags (open) or modes (fopen).
OPENS = {"open", "open64", "openat", "openat64", "openat2"}
FOPENS = {"fopen", "fopen64", "freopen"}
WRITE_FLAGS = re.compile(r"\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND|TMPFILE)\b")
# std::filesystem operations that change the file system.
FILESYSTEM = {
    "remove", "remove_all", "rename", "create_directory", "create_directories", "create_hard_link",
    "create_symlink", "create_directory_symlink", "copy", "copy_file", "copy_symlink", "resize_file",
    "permissions",
}
STREAMS = re.compile(r"(?<![\w:.>])(?:(?:std)?::)?(w?ofstream|w?fstream|basic_ofstream|basic_fstream)\b")
NAME = re.compile(r"[A-Za-z_]\w*")


def excluded(rel):
    """Tests, benchmarks, fuzz drivers and test support are not production."""
    parts = rel.split("/")
    base = parts[-1]
    stem = base.rsplit(".", 1)[0]
    if rel.startswith(ALLOWED_DIR):
        return True
    if any(p in ("testing", "testdata", "tests", "bench", "fuzz", "header_check") for p in parts[:-1]):
        return True
    return (stem.endswith("_test") or stem.endswith("_testutil") or stem.endswith("_bench")
            or stem.endswith("_fuzz") or stem.endswith("_benchmark"))


def blank(text):
    """Two copies of `text` of its length, line breaks kept: one with the
    comments blanked, one with the literals' text blanked as well."""
    no_comments = list(text)
    code = list(text)
    i, n = 0, len(text)

    def clear(out, a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            clear(no_comments, i, j)
            clear(code, i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            clear(no_comments, i, j)
            clear(code, i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\\s]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            clear(code, i + m.end(), end - len(m.group(1)) - 2)
            i = end
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            clear(code, i + 1, min(j, n))
            i = j + 1
        else:
            i += 1
    return "".join(no_comments), "".join(code)


def call_args(text, open_paren):
    """The text between the parenthesis at `open_paren` and its match."""
    depth = 0
    for j in range(open_paren, len(text)):
        if text[j] == "(":
            depth += 1
        elif text[j] == ")":
            depth -= 1
            if depth == 0:
                return text[open_paren + 1:j]
    return text[open_paren + 1:]


def top_level_args(args):
    out, depth, cur = [], 0, ""
    for ch in args:
        if ch in "([{<" and ch != "<":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    out.append(cur)
    return [a.strip() for a in out]


def filesystem_prefixes(code):
    """The ways this file names std::filesystem: the full name and any
    namespace alias for it."""
    prefixes = [r"(?:::)?std::filesystem::"]
    for m in re.finditer(r"\bnamespace\s+(\w+)\s*=\s*(?:::)?std::filesystem\s*;", code):
        prefixes.append(re.escape(m.group(1)) + "::")
    return prefixes


def findings(path, rel):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    no_comments, code = blank(text)
    out = []

    def report(at, what, why):
        out.append("%s:%d: %s: %s" % (rel, code.count("\n", 0, at) + 1, what, why))

    # A name called as the system's (global, std:: or unqualified), not a
    # member's or another namespace's.
    call = re.compile(r"(?<![\w:.>])((?:(?:std)?::)?)([A-Za-z_]\w*)\s*\(")
    fs_call = re.compile(r"(?<![\w:])(?:%s)(\w+)\s*\(" % "|".join(filesystem_prefixes(code)))
    fs_spans = set()
    for m in fs_call.finditer(code):
        if m.group(1) in FILESYSTEM:
            fs_spans.add(m.start(1))
            report(m.start(), "std::filesystem::" + m.group(1), "changes the file system outside base::files")
    for m in call.finditer(code):
        name = m.group(2)
        paren = m.end() - 1
        if name in ALWAYS:
            report(m.start(), name, "changes the file system outside base::files")
        elif name == "remove" and m.start(2) not in fs_spans:
            # std::remove over a range is the algorithm; with one argument it
            # removes a file.
            if len(top_level_args(call_args(code, paren))) == 1:
                report(m.start(), name, "removes a file outside base::files")
        elif name in OPENS:
            if WRITE_FLAGS.search(call_args(code, paren)):
                report(m.start(), name, "opens for writing outside base::files")
        elif name in FOPENS:
            args = top_level_args(call_args(no_comments, paren))
            mode = args[1] if len(args) > 1 else ""
            literal = re.fullmatch(r'"([^"]*)"', mode)
            if not literal or re.search(r"[wa+]", literal.group(1)):
                report(m.start(), name, "opens for writing outside base::files")
    for m in STREAMS.finditer(code):
        report(m.start(), m.group(1), "a stream that writes files outside base::files")
    return out


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: raw_writes.py ROOT [DIR...]\n")
        return 2
    root = argv[1]
    dirs = argv[2:] or PRODUCTION_DIRS
    found = []
    for d in dirs:
        for here, subdirs, names in os.walk(os.path.join(root, d)):
            subdirs[:] = sorted(s for s in subdirs if s not in ("build", ".git"))
            for name in sorted(names):
                if not name.endswith(SOURCE_EXTS):
                    continue
                path = os.path.join(here, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if not excluded(rel):
                    found.extend(findings(path, rel))
    for line in found:
        print(line)
    if found:
        print("%d file system change(s) outside base::files: go through libs/base/os/files.h, which parks once "
              "the stop has begun and holds the signals around a replace" % len(found))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
