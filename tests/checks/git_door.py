#!/usr/bin/env python3
"""Names every way into git that goes around its door (util/git/door.cpp),
which checks what git reads first before it lets a run or an open through:

- a production object file of the build that calls the git library's open
  of a repository (git_repository_open*, git_clone*, git_repository_init*,
  git_repository_discover), found by its undefined symbols, not by
  spellings;
- a production source that names the git program as a child's program
  (`path = "git"` or a Command made with "git").

Usage: git_door.py SOURCE_ROOT BUILD_DIR. Prints one line per way found and
exits with status 1 when there is one; also when the door itself is not
found, so that a renamed door does not pass unseen.
"""
import os
import re
import subprocess
import sys

DOOR_OBJECT = "util_git.dir/door.cpp.o"
DOOR_SOURCE = "util/git/door.cpp"
OPENS = re.compile(r"^(git_repository_open\w*|git_repository_init\w*|git_repository_discover|git_clone\w*)$")
PRODUCTION_DIRS = ["cli_errors", "commands", "constants", "entities", "helper", "libs", "main", "platform",
                   "system", "util", "version"]
# Comments are not code (their line breaks kept, for the line numbers).
COMMENTS = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
GIT_PROGRAM = re.compile(r'\.path\s*=\s*"git"|Command\s*\{\s*"git"')


def not_production(rel):
    parts = rel.replace(os.sep, "/").split("/")
    stem = parts[-1].split(".")[0]
    if any(p in ("testing", "testdata", "tests", "bench", "fuzz", "header_check") or p.endswith("_test.dir")
           or p.endswith("_testing.dir") for p in parts[:-1]):
        return True
    return stem.endswith(("_test", "_testutil", "_bench", "_fuzz"))


def objects(build):
    for top, dirs, files in os.walk(build):
        for f in files:
            if f.endswith(".o"):
                path = os.path.join(top, f)
                rel = os.path.relpath(path, build)
                if not not_production(rel):
                    yield rel, path


def main(root, build):
    found, door_seen = [], False
    listed = list(objects(build))
    opens_of = {}
    # Many objects to one nm: one line "object: symbol" each (-A).
    for i in range(0, len(listed), 200):
        batch = {path: rel for rel, path in listed[i:i + 200]}
        out = subprocess.run(["nm", "-A", "--undefined-only", "--format=posix"] + list(batch),
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            path, _, rest = line.partition(": ")
            symbol = rest.split()[0] if rest.split() else ""
            if path in batch and OPENS.match(symbol):
                opens_of.setdefault(batch[path], set()).add(symbol)
    for rel, _ in listed:
        opens = sorted(opens_of.get(rel, ()))
        if rel.endswith(DOOR_OBJECT):
            door_seen = door_seen or bool(opens)
            continue
        for s in opens:
            found.append("%s: %s: the git library opens a repository outside the door" % (rel, s))
    for d in PRODUCTION_DIRS:
        for top, _, files in os.walk(os.path.join(root, d)):
            for f in files:
                path = os.path.join(top, f)
                rel = os.path.relpath(path, root)
                if not f.endswith((".cpp", ".h")) or not_production(rel) or rel == DOOR_SOURCE:
                    continue
                with open(path, encoding="utf-8", errors="replace") as fh:
                    text = COMMENTS.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), fh.read())
                for m in GIT_PROGRAM.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    found.append("%s:%d: runs the git program outside the door" % (rel, line))
    if not door_seen:
        found.append("%s: not found, or it opens no repository: the check looks in the wrong place" % DOOR_OBJECT)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
