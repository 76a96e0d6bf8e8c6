#!/usr/bin/env python3
"""hidlgen: C++ interface code (interface classes, records, proxies, stubs, passthrough
wrappers, registration and base-operation defaults) from the .hal definitions of one package.

  hidlgen.py --package vendor.korvane.hardware.hwtvmw@1.0 --search-dir interfaces \\
             --out build/gen/hwtvmw [--zero-hash IName]...
  hidlgen.py ... --out DIR --stamp FILE --depfile FILE       (for the build: see below)
  hidlgen.py --list-outputs --package ... --search-dir ...   (relative output paths)
  hidlgen.py --hash FILE.hal                                  (the definition's SHA-256)

Outputs whose text is unchanged are not rewritten. --stamp FILE is touched on every run
(the build's record that the package is up to date); --depfile FILE then names, in make's
form, every definition the package was made from: its own .hal files and those of every
package it imports, directly or not.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hal_parser import FqName, HalError, Universe, definition_hash  # noqa: E402
from cpp_emitter import PackageEmitter, write_outputs  # noqa: E402


def parse_package(text):
    m = re.fullmatch(r"([A-Za-z_][\w.]*)@(\d+)\.(\d+)", text)
    if not m:
        raise HalError("bad package name %r (want name@major.minor)" % text)
    return FqName(m.group(1), int(m.group(2)), int(m.group(3)))


def depfile_path(path):
    return path.replace("\\", "\\\\").replace(" ", "\\ ").replace("#", "\\#").replace("$", "$$")


def write_stamp(stamp, depfile, universe):
    """Touches the stamp; the depfile lists the .hal files of every package loaded."""
    inputs = sorted({os.path.abspath(f.path) for pkg in universe.packages.values() for f in pkg.files})
    os.makedirs(os.path.dirname(os.path.abspath(stamp)), exist_ok=True)
    if depfile:
        text = "%s: %s\n" % (depfile_path(os.path.abspath(stamp)), " \\\n  ".join(depfile_path(p) for p in inputs))
        with open(depfile + ".tmp", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(depfile + ".tmp", depfile)
    with open(stamp, "a", encoding="utf-8"):
        pass
    os.utime(stamp, None)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--package")
    ap.add_argument("--search-dir", action="append", default=[])
    ap.add_argument("--out")
    ap.add_argument("--zero-hash", action="append", default=[],
                    help="interface whose own hash is published as 32 zero bytes")
    ap.add_argument("--list-outputs", action="store_true")
    ap.add_argument("--stamp")
    ap.add_argument("--depfile")
    ap.add_argument("--hash")
    args = ap.parse_args(argv)
    try:
        if args.hash:
            with open(args.hash, encoding="utf-8") as f:
                print(definition_hash(f.read()).hex())
            return 0
        if not args.package or not args.search_dir:
            ap.error("--package and --search-dir are needed")
        fq = parse_package(args.package)
        universe = Universe(args.search_dir)
        pkg = universe.package(fq)
        for name in args.zero_hash:
            if name not in pkg.interfaces:
                raise HalError("--zero-hash %s: no such interface in %s" % (name, args.package))
            pkg.interfaces[name].zero_hash = True
        files = PackageEmitter(pkg, args.package).outputs()
        if args.list_outputs:
            for rel in sorted(files):
                print(rel)
            return 0
        if not args.out:
            ap.error("--out is needed")
        write_outputs(files, args.out)
        if args.stamp:
            write_stamp(args.stamp, args.depfile, universe)
        return 0
    except HalError as e:
        print("hidlgen: error: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
