"""The compile database of a build, one entry per source file of the tree that is compiled.

A target built as a unity build (the UNITY_BUILD property: the test programs) compiles sources
that CMake generates in its build folder (CMakeFiles/<target>.dir/Unity/unity_<n>_cxx.cxx), each
including a batch of the target's own sources by absolute path. The database lists only those;
here each stands for the sources it includes, with its command (compiling that source) and folder.
Used by check-sources-listed, check-layers, check-thread-safety and scripts/lint-tidy.
"""
import json
import os
import re

UNITY_NAME = re.compile(r"^unity_[0-9]+_(c|cxx)\.(c|cxx)$")
UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"\s*$', re.M)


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
