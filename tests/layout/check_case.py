#!/usr/bin/env python3
"""Functions and methods the team made up are camelCase; the system's own names keep theirs.

Runs clang-tidy's readability-identifier-naming check alone (functions and methods camelBack)
over every translation unit of a build's compile_commands.json whose file lies under one of the
folders given, and over the project headers they include. The names the check lets pass are the
system's own names (the allow-list of check_names.py, without its "later" lines) and the names
of a second list (the system's English names, such as ServiceStart or ShowModal, and names a
library fixes, such as PrintTo or LLVMFuzzerTestOneInput). clang-tidy runs in parallel, one
process per translation unit; it parses each file in full, so this is the slow part of the
check, not the naming rule.

Usage: check_case.py --build DIR --source DIR [--tidy PROGRAM] [--jobs N] [--target TRIPLE]
                     --names LIST [--names LIST...] FOLDER...
--target: parse as for that target (the Windows cross build); the C++ headers are then asked of
the build's own compiler, which clang-tidy does not find by itself.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

WARNING = re.compile(r"^(?P<where>[^\s:][^:]*:\d+:\d+): warning: (?P<what>invalid case style .*?) "
                     r"\[readability-identifier-naming\]$")


def read_names(paths):
    names = set()
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                fields = line.split("#", 1)[0].split()
                if fields and fields[0] != "later":
                    names.add(fields[0])
    return sorted(names)


def config(names):
    # Google Benchmark's own convention for benchmark functions (BM_...) passes as well.
    ignored = "^(" + "|".join(re.escape(n) for n in names) + "|BM_[A-Za-z0-9_]+)$"
    options = [("FunctionCase", "camelBack"), ("MethodCase", "camelBack"),
               ("FunctionIgnoredRegexp", ignored), ("MethodIgnoredRegexp", ignored)]
    return json.dumps({
        "Checks": "-*,readability-identifier-naming",
        "CheckOptions": [{"key": "readability-identifier-naming." + k, "value": v}
                         for k, v in options],
    })


def compiler_includes(compiler):
    """The C++ header folders of a cross compiler, in its search order."""
    out = subprocess.run([compiler, "-E", "-x", "c++", "-", "-v"], input="", text=True,
                         capture_output=True).stderr
    lines = out.splitlines()
    start = lines.index("#include <...> search starts here:") + 1
    end = lines.index("End of search list.")
    return [os.path.normpath(l.strip()) for l in lines[start:end]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--tidy", default="clang-tidy")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--target")
    parser.add_argument("--names", action="append", required=True)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    folders = [os.path.realpath(os.path.join(args.source, f)) for f in args.folders]

    with open(os.path.join(args.build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    files = sorted({os.path.realpath(os.path.join(e["directory"], e["file"])) for e in entries})
    files = [p for p in files if any(p == d or p.startswith(d + os.sep) for d in folders)]
    if not files:
        print("no translation unit under", " ".join(args.folders), "in", args.build)
        return 1

    extra = []
    if args.target:
        compiler = shlex.split(entries[0].get("command") or " ".join(entries[0]["arguments"]))[0]
        extra.append("--extra-arg=--target=" + args.target)
        extra += ["--extra-arg=-isystem" + d for d in compiler_includes(compiler)
                  if "/c++" in d]
    source = re.escape(os.path.realpath(args.source))
    command = [args.tidy, "-p", args.build, "--quiet", "--config=" + config(read_names(args.names)),
               "--header-filter=^" + source + "/(src|tests|bench|fuzz)/"] + extra

    def run(path):
        r = subprocess.run(command + [path], capture_output=True, text=True)
        found = [m.group("where") + ": " + m.group("what")
                 for m in map(WARNING.match, r.stdout.splitlines()) if m]
        trouble = [] if r.returncode == 0 or found else [path + ": clang-tidy failed:\n" +
                                                        r.stdout[-2000:] + r.stderr[-2000:]]
        return found, trouble

    warnings, troubles = set(), []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for found, trouble in pool.map(run, files):
            warnings.update(found)
            troubles += trouble
    for t in troubles:
        print(t)
    if warnings:
        print("Functions and methods are camelCase; the system's own names keep their spelling "
              "(add such a name to tests/layout/case_exceptions.txt):")
        for w in sorted(warnings):
            print("  " + os.path.relpath(w, os.path.realpath(args.source)))
    print(f"{len(files)} translation units checked, {len(warnings)} names refused")
    return 1 if warnings or troubles else 0


if __name__ == "__main__":
    sys.exit(main())
