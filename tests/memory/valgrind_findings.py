#!/usr/bin/env python3
"""Reads a valgrind memcheck XML report and prints the findings that belong to
our plug-ins: any memory error (invalid read or write, use of uninitialised
values, bad free, ...) with a frame inside one of our MEX files, and any
definite or indirect leak whose allocation stack passes through one of them.
The host's own findings (Octave's leaks at exit, say) are not ours and are
ignored. Exits 1 when there is a finding, 0 otherwise.

Usage: valgrind_findings.py <report.xml> <directory of our .mex files>
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

LEAK_KINDS = {"Leak_DefinitelyLost", "Leak_IndirectlyLost"}


def frames(error):
    for stack in error.findall("stack"):
        for frame in stack.findall("frame"):
            yield (frame.findtext("obj") or "", frame.findtext("fn") or "??",
                   frame.findtext("file") or "", frame.findtext("line") or "")


def host_metadata(error):
    """A block Octave allocates for itself when a plug-in asks an input for
    its class name or dimensions (mxGetClassName, mxGetDimensions): Octave's
    wrapper of the input keeps the copy and owns it; the plug-in never sees
    an allocation of its own there. Only the frames between malloc and the
    getter are looked at, so a block the plug-in allocates is never taken
    for one of these."""
    names = [fn for _, fn, _, _ in frames(error)]
    if len(names) < 3 or names[1] != "mxArray::malloc(unsigned long)":
        return False
    return names[2] in ("mxArray_octave_value::get_class_name() const",
                        "mxArray_octave_value::get_dimensions() const")


def main():
    report, mexdir = sys.argv[1], os.path.realpath(sys.argv[2])
    root = ElementTree.parse(report).getroot()
    findings = 0
    for error in root.iter("error"):
        kind = error.findtext("kind") or ""
        ours = [f for f in frames(error) if os.path.realpath(f[0]).startswith(mexdir + os.sep)]
        if not ours:
            continue
        if kind.startswith("Leak_") and kind not in LEAK_KINDS:
            continue  # still reachable or possibly lost: not a leak of ours
        if kind in LEAK_KINDS and host_metadata(error):
            continue  # Octave's own copy of an input's class name or dimensions
        findings += 1
        what = error.findtext("what") or error.findtext("xwhat/text") or kind
        print(f"{kind}: {what}")
        for obj, fn, file, line in frames(error):
            where = f"{file}:{line}" if file else os.path.basename(obj)
            print(f"    {fn} ({where})")
    errors = sum(1 for _ in root.iter("error"))
    print(f"valgrind: {errors} reports in all, {findings} in our plug-ins")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
