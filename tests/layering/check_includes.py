#!/usr/bin/env python3
"""Checks every "FOLDER/name.h" include of the files under src/ and tests/
(tests/support excepted) against the folders the build lets their targets
include (cmake/layering.cmake writes them to include-rules.txt).

  check_includes.py SOURCE_DIR RULES_FILE

A file is checked against every target that compiles it. A file no target of
this build compiles (a header, another platform's file) is checked against
the libraries of its folder that hold a source of the same stem (foo.h and
foo_posix.h go with foo.cc or foo_posix.cc), else against all of its
folder's libraries (a header-only library: the one that declares the
folder); a test file likewise against the test targets that
compile a sibling of it (foo_win32_test.cc with foo_posix_test.cc), else
those that compile any file of its folder, else (a unit test under src/ of a
file this build leaves out) the targets that compile its folder's sources.
Exits 1 and names each include
outside, and each library that declares nothing; 0 when all is in order."""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"', re.MULTILINE)
PATH = re.compile(r"(?:^|[\s:,>;/])((?:src|tests)/[A-Za-z0-9_./-]+\.(?:cc|h))")
PLATFORM = re.compile(r"_(?:posix|win32)(?=_test$|$)")


class Target:
    def __init__(self, line, root):
        fields = line.rstrip("\n").split("\t")
        while len(fields) < 5:
            fields.append("")
        self.name, self.kind = fields[0], fields[1]
        self.declared = set(fields[2].split())
        self.links = fields[3].split()
        self.files = set()
        for match in PATH.finditer(" " + fields[4].replace(root + "/", "")):
            self.files.add(match.group(1))
        self.allowed = None

    def is_test(self):
        return self.kind == "test"


def folder_of(path):
    """The folder under src/ or tests/ a file lies in: src/F/x.cc -> src/F."""
    return os.path.dirname(path)


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def is_test_file(path):
    return path.startswith("tests/") or stem(path).endswith("_test")


def resolve(targets):
    """Each target's allowed folders: declared, or through what it links."""
    by_name = {t.name: t for t in targets}
    problems = []

    def allowed(target, seen=()):
        if target.allowed is not None:
            return target.allowed
        result = set(target.declared)
        if not target.declared or target.is_test():
            for name in target.links:
                if name in by_name and name not in seen:
                    result |= allowed(by_name[name], seen + (target.name,))
        if target.is_test():
            result.add("support")
        target.allowed = result
        return result

    for target in targets:
        allowed(target)
        product = [f for f in target.files if f.startswith("src/")]
        if target.kind != "test" and product and not target.declared:
            problems.append(f"{target.name}: declares no folders it may include "
                            f"(romid_includes in CMakeLists.txt)")
    return problems


def owners(path, targets):
    """The targets a file is checked against."""
    listed = [t for t in targets if path in t.files]
    if listed:
        return listed
    folder = folder_of(path)
    if is_test_file(path):
        pool = [t for t in targets if t.is_test()]
        key = PLATFORM.sub("", stem(path))
        siblings = [t for t in pool if any(folder_of(f) == folder and PLATFORM.sub("", stem(f)) == key
                                           for f in t.files)]
        if siblings:
            return siblings
        near = [t for t in pool if any(folder_of(f) == folder for f in t.files)]
        if near:
            return near
        if path.startswith("src/"):
            # A unit test this build leaves out (of a file that only some
            # platforms compile): checked as the sources of its folder are.
            return [t for t in targets if not t.is_test() and any(folder_of(f) == folder for f in t.files)]
        return [t for t in pool if any(f.startswith("tests/") and not f.startswith("tests/support/")
                                       for f in t.files)]
    pool = [t for t in targets if not t.is_test()]
    key = PLATFORM.sub("", stem(path))
    same = [t for t in pool if any(folder_of(f) == folder and PLATFORM.sub("", stem(f)) == key
                                   for f in t.files)]
    near = [t for t in pool if any(folder_of(f) == folder for f in t.files)]
    # A header-only library names its own folder among those it may include.
    return same or near or header_only(folder, targets)


def header_only(folder, targets):
    return [t for t in targets if t.kind == "library" and not t.files
            and folder.startswith("src/") and os.path.basename(folder) in t.declared]


def module_allowed(path, targets):
    """A unit test beside its module: what that folder's libraries may."""
    folder = folder_of(path)
    if not path.startswith("src/") or not is_test_file(path):
        return None
    libraries = [t for t in targets if not t.is_test() and t.kind == "library"
                 and any(folder_of(f) == folder for f in t.files)]
    if not libraries:
        libraries = header_only(folder, targets)
    result = {"support"}
    for library in libraries:
        result |= library.allowed
    return result


def files_under(root):
    for top in ("src", "tests"):
        for directory, subdirectories, names in os.walk(os.path.join(root, top)):
            subdirectories.sort()
            relative = os.path.relpath(directory, root)
            if relative == "tests/support" or relative.startswith("tests/support/"):
                continue
            for name in sorted(names):
                if name.endswith((".cc", ".h")):
                    yield os.path.join(relative, name)


def check(root, targets):
    problems = resolve(targets)
    for path in files_under(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            folders = INCLUDE.findall(source.read())
        checked = owners(path, targets)
        if not checked:
            problems.append(f"{path}: no target of the build compiles it or its folder")
            continue
        beside = module_allowed(path, targets)
        for folder in sorted(set(folders)):
            outside = [t.name for t in checked if folder not in t.allowed]
            if beside is not None and folder not in beside:
                outside.append(f"the libraries of {folder_of(path)}")
            if outside:
                problems.append(f"{path}: includes {folder}/, which {', '.join(outside)} may not")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source_dir")
    parser.add_argument("rules_file")
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.source_dir)
    with open(arguments.rules_file, encoding="utf-8") as rules:
        targets = [Target(line, root) for line in rules if line.strip()]
    problems = check(root, targets)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) outside the layering; see cmake/layering.cmake")
        return 1
    print(f"includes within the layering: {len(targets)} targets")
    return 0


if __name__ == "__main__":
    sys.exit(main())
