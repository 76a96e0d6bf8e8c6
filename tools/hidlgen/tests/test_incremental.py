"""The generator as the build runs it: the definitions a package depends on, and outputs
left alone when their text does not change."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.dirname(HERE)
sys.path.insert(0, GEN)

import hidlgen  # noqa: E402

OLD = 1_000_000_000  # a time well before any run


class IncrementalTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.defs = os.path.join(self.root, "defs")
        self.out = os.path.join(self.root, "out")
        self.write("base/1.0/types.hal", "package v.base@1.0;\nstruct Pos { int32_t x; int32_t y; };\n")
        self.write("mid/1.0/IMid.hal",
                   "package v.mid@1.0;\nimport v.base@1.0::Pos;\ninterface IMid {\n at(v.base@1.0::Pos p);\n};\n")
        self.write("top/1.0/ITop.hal",
                   "package v.top@1.0;\nimport v.mid@1.0::IMid;\ninterface ITop {\n"
                   " get() generates (v.mid@1.0::IMid m);\n put(int32_t v);\n};\n")
        self.write("other/1.0/IOther.hal", "package v.other@1.0;\ninterface IOther {\n f();\n};\n")

    def tearDown(self):
        shutil.rmtree(self.root)

    def write(self, rel, text):
        path = os.path.join(self.defs, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def generate(self, package="v.top@1.0"):
        stamp = os.path.join(self.out, "hidlgen.stamp")
        rc = hidlgen.main(["--package", package, "--search-dir", self.defs, "--out", self.out,
                           "--stamp", stamp, "--depfile", stamp + ".d"])
        self.assertEqual(rc, 0)
        return stamp

    def outputs(self):
        found = {}
        for dirpath, _dirs, files in os.walk(self.out):
            for fn in files:
                if not fn.startswith("hidlgen.stamp"):
                    path = os.path.join(dirpath, fn)
                    found[os.path.relpath(path, self.out)] = path
        return found

    def test_depfile_names_own_and_imported_definitions_only(self):
        stamp = self.generate()
        with open(stamp + ".d") as f:
            target, deps = f.read().split(": ", 1)
        self.assertEqual(target, stamp)
        deps = sorted(d.strip(" \\\n") for d in deps.split("\\\n"))
        self.assertEqual(deps, sorted(os.path.join(self.defs, rel) for rel in
                                      ("top/1.0/ITop.hal", "mid/1.0/IMid.hal", "base/1.0/types.hal")))

    def test_unchanged_outputs_keep_their_time(self):
        stamp = self.generate()
        files = self.outputs()
        self.assertTrue(any(rel.endswith(".cpp") for rel in files), files)
        for path in list(files.values()) + [stamp]:
            os.utime(path, (OLD, OLD))
        self.generate()
        self.assertEqual([rel for rel, path in files.items() if os.stat(path).st_mtime != OLD], [])
        self.assertNotEqual(os.stat(stamp).st_mtime, OLD)  # the step is recorded as done

        # A change of the package's own definition rewrites what it changes, nothing more.
        self.write("top/1.0/ITop.hal", "package v.top@1.0;\nimport v.mid@1.0::IMid;\ninterface ITop {\n"
                   " get() generates (v.mid@1.0::IMid m);\n put(int32_t value);\n};\n")
        self.generate()
        rewritten = sorted(rel for rel, path in files.items() if os.stat(path).st_mtime != OLD)
        self.assertIn(os.path.join("include", "v", "top", "1.0", "ITop.h"), rewritten)
        self.assertLess(len(rewritten), len(files))
        for path in files.values():
            with open(path) as f:
                self.assertNotIn("\0", f.read())
        self.assertFalse([fn for fn in os.listdir(os.path.dirname(files[rewritten[0]])) if fn.endswith(".tmp")])


if __name__ == "__main__":
    unittest.main()
