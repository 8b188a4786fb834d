"""The compile database of a build, one entry per source file of the tree that is compiled.

A target built as a unity build (the UNITY_BUILD property: the test programs) compiles sources
that CMake generates in its build folder (CMakeFiles/<target>.dir/Unity/unity_<n>_cxx.cxx), each
including a batch of the target's own sources by absolute path. The database lists only those;
here each stands for the sources it includes, with its command (compiling that source) and folder.
Used by check-sources-listed, check-layers, check-thread-safety and scripts/lint-tidy, which
also share the reading of a unit's include path and the finding of the file an #include names.
"""
import json
import os
import re

UNITY_NAME = re.compile(r"^unity_[0-9]+_(c|cxx)\.(c|cxx)$")
UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"\s*$', re.M)
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def _is_unity(path):
    return (os.path.basename(os.path.dirname(path)) == "Unity"
            and UNITY_NAME.match(os.path.basename(path)) is not None)


def load(database):
    """The entries of compile_commands.json at `database`, unity sources expanded."""
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    units = []
    for entry in entries:
        path = os.path.join(entry.get("directory", ""), entry["file"])
        if not _is_unity(path):
            units.append(entry)
            continue
        with open(path, encoding="utf-8") as f:
            included = UNITY_INCLUDE.findall(f.read())
        units.extend(_unit(entry, source) for source in included)
    return units


def _unit(entry, source):
    """The batch's entry for one of its sources: its file, and its command compiling that file."""
    unit = dict(entry, file=source)
    if "command" in entry:
        unit["command"] = entry["command"].replace(entry["file"], source)
    if "arguments" in entry:
        unit["arguments"] = [source if a == entry["file"] else a for a in entry["arguments"]]
    return unit


def include_dirs(args, directory):
    """The quote-only and the general include folders of a unit's compiler arguments."""
    dirs, quote = [], []
    i = 0
    while i < len(args):
        a = args[i]
        for flag, bucket in (("-I", dirs), ("-isystem", dirs), ("-iquote", quote)):
            if a == flag and i + 1 < len(args):
                bucket.append(os.path.join(directory, args[i + 1]))
                i += 1
                break
            if a.startswith(flag) and len(a) > len(flag):
                bucket.append(os.path.join(directory, a[len(flag):]))
                break
        i += 1
    return quote, dirs


def resolve(name, kind, current, quote, dirs, cache):
    """The file that `#include <name>` (kind "<") or "name" (kind '"') in `current` reads."""
    key = (name, kind, os.path.dirname(current), tuple(quote), tuple(dirs))
    if key in cache:
        return cache[key]
    candidates = ([os.path.dirname(current)] + quote if kind == '"' else []) + dirs
    found = None
    for d in candidates:
        p = os.path.join(d, name)
        if os.path.isfile(p):
            found = os.path.realpath(p)
            break
    cache[key] = found
    return found
