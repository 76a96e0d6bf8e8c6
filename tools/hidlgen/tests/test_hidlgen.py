"""Unit tests of the .hal reader and the C++ emitter."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.dirname(HERE)
TOP = os.path.dirname(os.path.dirname(GEN))
sys.path.insert(0, GEN)

import hal_parser  # noqa: E402
from cpp_emitter import PackageEmitter  # noqa: E402


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class TreeCase(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.root)

    def universe(self):
        return hal_parser.Universe([self.root])

    def pkg(self, name, major=1, minor=0):
        return self.universe().package(hal_parser.FqName(name, major, minor))


class HashTest(unittest.TestCase):
    def test_normalisation_ignores_comments_and_layout(self):
        a = "package a.b@1.0;\n// note\ninterface IX {\n    f(int32_t v);\n};\n"
        b = "package  a.b@1.0; /* other */ interface IX { f(int32_t v); };"
        self.assertEqual(hal_parser.definition_hash(a), hal_parser.definition_hash(b))
        c = b.replace("int32_t v", "int32_t w")
        self.assertNotEqual(hal_parser.definition_hash(a), hal_parser.definition_hash(c))

    def test_runtime_base_hash_matches_its_definition(self):
        # IBase::kInterfaceHash in the runtime must be the hash of platform/hidl/IBase.hal.
        with open(os.path.join(TOP, "platform/hidl/IBase.hal")) as f:
            expected = hal_parser.definition_hash(f.read())
        with open(os.path.join(TOP, "platform/hidl/src/Base.cpp")) as f:
            src = f.read()
        body = re.search(r"kInterfaceHash\[32\] = \{([^}]*)\}", src).group(1)
        got = bytes(int(x, 16) for x in re.findall(r"0x[0-9a-f]{2}", body))
        self.assertEqual(expected, got)


class PackageTest(TreeCase):
    def test_tvmw_package_codes_forms_and_layout(self):
        pkg = hal_parser.Universe([os.path.join(TOP, "interfaces")]).package(
            hal_parser.FqName("vendor.korvane.hardware.hwtvmw", 1, 0))
        iface = pkg.interfaces["IHwtvmw"]
        self.assertEqual([(m.name, m.code, m.form) for m in iface.methods],
                         [("hwInvoke", 1, "callback"), ("hwRegistCallback", 2, "scalar"),
                          ("getCapBuffer", 3, "callback")])
        cb = pkg.interfaces["IHwtvmwCallback"]
        self.assertEqual([(m.name, m.code, m.form) for m in cb.methods], [("hwNotify", 1, "callback")])
        audio = pkg.types["AudioBuffer"]
        self.assertEqual(audio.size, 56)
        self.assertEqual([f.offset for f in audio.fields][-1], 16)
        self.assertTrue(audio.has_embedded)
        self.assertNotEqual(iface.own_hash(), bytes(32))

    def test_dtv_package_codes_forms_and_wrappers(self):
        pkg = hal_parser.Universe([os.path.join(TOP, "interfaces")]).package(
            hal_parser.FqName("vendor.korvane.hardware.hwdtv", 1, 0))
        iface = pkg.interfaces["IHwdtv"]
        self.assertEqual([(m.name, m.code, m.form) for m in iface.methods],
                         [("setPlugins", 1, "scalar"), ("hwInvoke", 2, "callback"), ("getCapBuffer", 3, "callback"),
                          ("disconnect", 4, "void"), ("setCallback", 5, "scalar")])
        self.assertEqual([(m.name, m.code, m.form) for m in pkg.interfaces["IHwdtvCallback"].methods],
                         [("hwNotify", 1, "callback")])
        out = PackageEmitter(pkg, "test").outputs()
        self.assertIn("include/vendor/korvane/hardware/hwdtv/1.0/BsHwdtvCallback.h", out)
        cpp = out["src/HwdtvAll.cpp"]
        # both factories under the descriptor, stub table first
        self.assertLess(cpp.index("getBnConstructorMap().set(IHwdtv::descriptor"),
                        cpp.index("getBsConstructorMap().set(IHwdtv::descriptor"))
        # the interface argument is wrapped; the one-way base operation is queued
        self.assertIn("::android::hardware::wrapPassthrough(callback)", cpp)
        self.assertIn("kCannotWrapMessage", cpp)
        body = cpp[cpp.index("BsHwdtv::notifySyspropsChanged() {"):]
        self.assertIn("addOnewayTask(", body[:body.index("\n}\n")])
        self.assertIn('"HIDL::IHwdtv::ping::passthrough"', cpp)
        self.assertNotIn('"HIDL::IHwdtv::setHALInstrumentation::passthrough"', cpp)
        self.assertIn('PASSTHROUGH_ENTRY, "android.hidl.base", "1.0", "IBase", "ping"', cpp)

    def test_inheritance_across_versions_numbers_on_and_chains(self):
        write(self.root, "mp/1.0/IPlayer.hal",
              "package v.mp@1.0;\ninterface IPlayer {\n start();\n stop() generates (int32_t r);\n};\n")
        write(self.root, "mp/1.1/IPlayer.hal",
              "package v.mp@1.1;\nimport v.mp@1.0::IPlayer;\n"
              "interface IPlayer extends @1.0::IPlayer {\n oneway seek(int64_t pos);\n};\n")
        pkg = self.pkg("v.mp", 1, 1)
        iface = pkg.interfaces["IPlayer"]
        self.assertEqual([(m.name, m.code, m.owner.fq.version) for m in iface.all_methods()],
                         [("start", 1, "1.0"), ("stop", 2, "1.0"), ("seek", 3, "1.1")])
        self.assertEqual([str(c.fq) for c in iface.chain()], ["v.mp@1.1::IPlayer", "v.mp@1.0::IPlayer"])
        self.assertEqual(iface.methods[0].form, "oneway")
        cpp = PackageEmitter(pkg, "test").outputs()["src/PlayerAll.cpp"]
        # inherited methods go through the parent's static functions and descriptor
        self.assertIn("::v::mp::V1_0::BpHwPlayer::_hidl_start(this, this)", cpp)
        self.assertIn("case 1 /* start */:", cpp)
        self.assertIn("::v::mp::V1_0::BnHwPlayer::_hidl_start(this", cpp)
        self.assertIn("FLAG_ONEWAY", cpp)
        self.assertIn('"v.mp@1.1::IPlayer", "v.mp@1.0::IPlayer", ::android::hidl::base::V1_0::IBase::descriptor', cpp)

    def test_records_with_nested_embedded_fields(self):
        write(self.root, "p/1.0/types.hal",
              "package v.p@1.0;\n"
              "enum Mode : uint8_t { A, B = 4, C, D = B | 1 };\n"
              "struct Inner { string name; handle h; };\n"
              "struct Outer { int8_t tag; int64_t when; vec<Inner> items; uint32_t[3] plain; Mode m; };\n")
        pkg = self.pkg("v.p")
        mode = pkg.types["Mode"]
        self.assertEqual(mode.values, [("A", 0), ("B", 4), ("C", 5), ("D", 5)])
        outer = pkg.types["Outer"]
        self.assertEqual([(f.name, f.offset) for f in outer.fields],
                         [("tag", 0), ("when", 8), ("items", 16), ("plain", 32), ("m", 44)])
        self.assertEqual(outer.size, 48)
        cpp = PackageEmitter(pkg, "test").outputs()["src/types.cpp"]
        # the vector's elements are written under the vector's child buffer
        self.assertRegex(cpp, r"writeEmbeddedToParcel\(obj\.items, parcel, parentHandle, parentOffset \+ 16, &_hidl_child_\d+\)")
        self.assertRegex(cpp, r"writeEmbeddedToParcel\(obj\.items\[_hidl_index_\d+\], parcel, _hidl_child_\d+")

    def test_types_nested_in_an_interface(self):
        write(self.root, "n/1.0/IN.hal",
              "package v.n@1.0;\ninterface IN {\n struct Rate { int32_t r; };\n"
              " enum Seek : int32_t { A, B };\n set(Rate r, Seek s) generates (int32_t x);\n};\n")
        pkg = self.pkg("v.n")
        self.assertEqual(pkg.interfaces["IN"].nested, ["Rate", "Seek"])
        self.assertEqual(pkg.types["Rate"].size, 4)
        out = PackageEmitter(pkg, "test").outputs()
        # the interface class names them; the records themselves are the package's
        self.assertIn("using Rate = ::v::n::V1_0::Rate;", out["include/v/n/1.0/IN.h"])
        self.assertIn("using Seek = ::v::n::V1_0::Seek;", out["include/v/n/1.0/IN.h"])
        self.assertIn("struct Rate", out["include/v/n/1.0/types.h"])

    def test_zero_hash_and_errors(self):
        write(self.root, "d/1.0/IDl.hal", "package v.d@1.0;\ninterface IDl { f() generates (int32_t r); };\n")
        pkg = self.pkg("v.d")
        pkg.interfaces["IDl"].zero_hash = True
        cpp = PackageEmitter(pkg, "test").outputs()["src/DlAll.cpp"]
        self.assertIn("kHash0[32] = {" + ", ".join(["0x00"] * 32) + "}", cpp)

        bad = {
            "e1/1.0/IA.hal": "package v.e1@1.0;\ninterface IA { f(Missing m); };\n",
            "e2/1.0/IA.hal": "package v.e2@1.0;\ninterface IA { oneway f() generates (int32_t r); };\n",
            "e3/1.0/IA.hal": "package v.e3@1.0;\ninterface IA { f(); f(); };\n",
            "e4/1.0/IB.hal": "package v.e4@1.0;\ninterface IA { f(); };\n",
            "e5/1.0/IA.hal": "package v.e5@1.0;\ninterface IA { f(int32_t a) $ };\n",
        }
        for rel, text in bad.items():
            write(self.root, rel, text)
        for name in ("v.e1", "v.e2", "v.e3", "v.e4", "v.e5"):
            with self.subTest(name=name):
                with self.assertRaises(hal_parser.HalError):
                    self.pkg(name)

    def test_command_line_lists_and_writes_outputs(self):
        out = os.path.join(self.root, "out")
        args = [sys.executable, os.path.join(GEN, "hidlgen.py"), "--package", "vendor.korvane.hardware.hwtvmw@1.0",
                "--search-dir", os.path.join(TOP, "interfaces")]
        listed = subprocess.run(args + ["--list-outputs"], check=True, capture_output=True, text=True).stdout.split()
        self.assertIn("src/HwtvmwAll.cpp", listed)
        self.assertIn("include/vendor/korvane/hardware/hwtvmw/1.0/BnHwHwtvmwCallback.h", listed)
        subprocess.run(args + ["--out", out], check=True)
        for rel in listed:
            self.assertTrue(os.path.exists(os.path.join(out, rel)), rel)
        with open(os.path.join(out, "src/HwtvmwAll.cpp")) as f:
            cpp = f.read()
        self.assertIn('"vendor.korvane.hardware.hwtvmw@1.0::Hwtvmw", "%s", "hwInvoke: _hidl_cb not called, but must be called once."', cpp)
        bad = subprocess.run(args[:3] + ["no.such@1.0", "--search-dir", self.root, "--out", out],
                             capture_output=True, text=True)
        self.assertEqual(bad.returncode, 1)
        self.assertIn("not found", bad.stderr)


if __name__ == "__main__":
    unittest.main()
