"""Reader of .hal interface definitions: the lexer, the parser and the type model.

A package lives in one directory of .hal files (one interface per I<Name>.hal, the
package's records and enumerations in types.hal). Other packages are found by scanning
the search directories for files whose `package` line names them.
"""

import hashlib
import os
import re


class HalError(Exception):
    pass


# ------------------------------------------------------------------ lexer
_TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)
  | (?P<linecomment>//[^\n]*)
  | (?P<blockcomment>/\*.*?\*/)
  | (?P<number>0[xX][0-9a-fA-F]+|\d+)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<coloncolon>::)
  | (?P<shift><<|>>)
  | (?P<punct>[{}()\[\];,<>=:@.\-+|&~*/%^])
""", re.VERBOSE | re.DOTALL)


class Token:
    def __init__(self, kind, text, line):
        self.kind = kind
        self.text = text
        self.line = line

    def __repr__(self):
        return "%s(%r)" % (self.kind, self.text)


def tokenize(text, path):
    tokens = []
    pos = 0
    line = 1
    while pos < len(text):
        m = _TOKEN_RE.match(text, pos)
        if not m:
            raise HalError("%s:%d: unexpected character %r" % (path, line, text[pos]))
        kind = m.lastgroup
        value = m.group(kind)
        if kind not in ("ws", "linecomment", "blockcomment"):
            if kind in ("coloncolon", "shift"):
                kind = "punct"
            tokens.append(Token(kind, value, line))
        line += value.count("\n")
        pos = m.end()
    tokens.append(Token("eof", "", line))
    return tokens


def normalised_text(text):
    """The definition as hashed: comments dropped, every run of blanks one space."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.DOTALL)
    text = re.sub(r"//[^\n]*", " ", text)
    return re.sub(r"\s+", " ", text).strip()


def definition_hash(text):
    return hashlib.sha256(normalised_text(text).encode("utf-8")).digest()


# ------------------------------------------------------------------ type model
class FqName:
    """package@major.minor::Name"""

    def __init__(self, package, major, minor, name=None):
        self.package = package
        self.major = major
        self.minor = minor
        self.name = name

    @property
    def version(self):
        return "%d.%d" % (self.major, self.minor)

    @property
    def package_and_version(self):
        return "%s@%s" % (self.package, self.version)

    def __str__(self):
        s = self.package_and_version
        if self.name:
            s += "::" + self.name
        return s

    @property
    def cpp_namespace(self):
        return "::" + "::".join(self.package.split(".")) + "::V%d_%d" % (self.major, self.minor)

    @property
    def namespace_parts(self):
        return self.package.split(".") + ["V%d_%d" % (self.major, self.minor)]

    @property
    def include_dir(self):
        return "/".join(self.package.split(".")) + "/" + self.version


class Type:
    kind = "?"
    is_scalar = False      # delivered directly as Return<T>
    has_embedded = False   # carries data outside its own bytes
    uses_buffer = False    # crosses as a buffer object of its own bytes
    size = 0
    align = 1

    def cpp(self):
        raise NotImplementedError

    def arg_cpp(self):
        return "const %s&" % self.cpp()

    def result_cpp(self):
        return "const %s&" % self.cpp()


class ScalarType(Type):
    kind = "scalar"
    is_scalar = True
    # name: (C++ type, size, device alignment, parcel suffix)
    TABLE = {
        "bool": ("bool", 1, 1, "Bool"),
        "int8_t": ("int8_t", 1, 1, "Int8"),
        "uint8_t": ("uint8_t", 1, 1, "Uint8"),
        "int16_t": ("int16_t", 2, 2, "Int16"),
        "uint16_t": ("uint16_t", 2, 2, "Uint16"),
        "int32_t": ("int32_t", 4, 4, "Int32"),
        "uint32_t": ("uint32_t", 4, 4, "Uint32"),
        "int64_t": ("int64_t", 8, 8, "Int64"),
        "uint64_t": ("uint64_t", 8, 8, "Uint64"),
        "float": ("float", 4, 4, "Float"),
        "double": ("double", 8, 8, "Double"),
    }

    def __init__(self, name):
        self.name = name
        self.cpp_name, self.size, self.align, self.suffix = self.TABLE[name]

    def cpp(self):
        return self.cpp_name

    def arg_cpp(self):
        return self.cpp_name

    def result_cpp(self):
        return self.cpp_name


class StringType(Type):
    kind = "string"
    has_embedded = True
    uses_buffer = True
    size = 16
    align = 8

    def cpp(self):
        return "::android::hardware::hidl_string"


class MemoryType(Type):
    kind = "memory"
    has_embedded = True
    uses_buffer = True
    size = 40
    align = 8

    def cpp(self):
        return "::android::hardware::hidl_memory"


class HandleType(Type):
    kind = "handle"
    has_embedded = True
    size = 16
    align = 8

    def cpp(self):
        return "::android::hardware::hidl_handle"


class VecType(Type):
    kind = "vec"
    has_embedded = True
    uses_buffer = True
    size = 16
    align = 8

    def __init__(self, element):
        self.element = element

    def cpp(self):
        return "::android::hardware::hidl_vec<%s>" % self.element.cpp()


class ArrayType(Type):
    kind = "array"
    uses_buffer = True

    def __init__(self, element, count):
        self.element = element
        self.count = count
        self.size = element.size * count
        self.align = element.align
        self.has_embedded = element.has_embedded

    def cpp(self):
        return "::android::hardware::hidl_array<%s, %d>" % (self.element.cpp(), self.count)


class EnumType(Type):
    kind = "enum"
    is_scalar = True

    def __init__(self, fq, underlying, values):
        self.fq = fq
        self.underlying = underlying
        self.values = values  # [(name, int value)]
        self.size = underlying.size
        self.align = underlying.align

    def cpp(self):
        return "%s::%s" % (self.fq.cpp_namespace, self.fq.name)

    def arg_cpp(self):
        return self.cpp()

    def result_cpp(self):
        return self.cpp()


class StructField:
    def __init__(self, name, type_, offset=0):
        self.name = name
        self.type = type_
        self.offset = offset


class StructType(Type):
    kind = "struct"
    uses_buffer = True

    def __init__(self, fq, fields):
        self.fq = fq
        self.fields = fields
        offset = 0
        align = 1
        for f in fields:
            if f.type.kind == "interface":
                raise HalError("%s: field %s: interfaces cannot be record fields here" % (fq, f.name))
            offset = (offset + f.type.align - 1) // f.type.align * f.type.align
            f.offset = offset
            offset += f.type.size
            align = max(align, f.type.align)
        self.align = align
        self.size = (offset + align - 1) // align * align
        self.has_embedded = any(f.type.has_embedded for f in fields)

    def cpp(self):
        return "%s::%s" % (self.fq.cpp_namespace, self.fq.name)


class InterfaceType(Type):
    kind = "interface"
    size = 0
    align = 1

    def __init__(self, iface):
        self.iface = iface

    def cpp(self):
        return "::android::sp<%s>" % self.iface.cpp()

    def arg_cpp(self):
        return "const %s&" % self.cpp()

    def result_cpp(self):
        return "const %s&" % self.cpp()


class Param:
    def __init__(self, type_, name):
        self.type = type_
        self.name = name


class Method:
    def __init__(self, name, args, results, oneway, line):
        self.name = name
        self.args = args
        self.results = results
        self.oneway = oneway
        self.line = line
        self.code = 0
        self.owner = None  # the interface that declares it

    @property
    def form(self):
        if self.oneway:
            return "oneway"
        if not self.results:
            return "void"
        if len(self.results) == 1 and self.results[0].type.is_scalar:
            return "scalar"
        return "callback"


class Interface:
    def __init__(self, fq, parent, methods, text, path):
        self.fq = fq
        self.parent = parent  # Interface or None (extends IBase)
        self.methods = methods
        self.text = text
        self.path = path
        self.hash = definition_hash(text)
        self.zero_hash = False
        self.nested = []  # names of the package types declared inside the interface

    @property
    def name(self):
        return self.fq.name

    @property
    def bare(self):
        return self.fq.name[1:] if self.fq.name.startswith("I") else self.fq.name

    def cpp(self):
        return "%s::%s" % (self.fq.cpp_namespace, self.fq.name)

    def chain(self):
        out = [self]
        p = self.parent
        while p is not None:
            out.append(p)
            p = p.parent
        return out

    def all_methods(self):
        """Every method the interface answers, inherited ones first, in code order."""
        out = []
        for iface in reversed(self.chain()):
            out.extend(iface.methods)
        return out

    def own_hash(self):
        return bytes(32) if self.zero_hash else self.hash


# ------------------------------------------------------------------ parser
class _Parser:
    def __init__(self, tokens, path):
        self.t = tokens
        self.i = 0
        self.path = path

    def peek(self, k=0):
        return self.t[self.i + k]

    def next(self):
        tok = self.t[self.i]
        self.i += 1
        return tok

    def error(self, msg, tok=None):
        tok = tok or self.peek()
        raise HalError("%s:%d: %s" % (self.path, tok.line, msg))

    def accept(self, text):
        if self.peek().text == text and self.peek().kind in ("punct", "ident"):
            self.i += 1
            return True
        return False

    def expect(self, text):
        if not self.accept(text):
            self.error("expected %r, found %r" % (text, self.peek().text))

    def ident(self):
        tok = self.next()
        if tok.kind != "ident":
            self.error("expected a name, found %r" % tok.text, tok)
        return tok.text

    def number(self):
        tok = self.next()
        if tok.kind != "number":
            self.error("expected a number, found %r" % tok.text, tok)
        return int(tok.text, 0)

    def dotted(self):
        parts = [self.ident()]
        while self.peek().text == "." and self.peek(1).kind == "ident":
            self.next()
            parts.append(self.ident())
        return ".".join(parts)

    def fqname(self):
        """[package]@M.m[::Name] or Name"""
        package = None
        major = minor = None
        name = None
        if self.peek().text != "@":
            first = self.dotted()
            if self.peek().text != "@":
                return (None, None, None, first)
            package = first
        self.expect("@")
        major = self.number()
        self.expect(".")
        minor = self.number()
        if self.accept("::"):
            name = self.dotted()
        return (package, major, minor, name)

    def skip_annotations(self):
        while self.peek().text == "@" and self.peek(1).kind == "ident":
            self.next()
            self.next()
            if self.peek().text == "(":
                depth = 0
                while True:
                    tok = self.next()
                    if tok.text == "(":
                        depth += 1
                    elif tok.text == ")":
                        depth -= 1
                        if depth == 0:
                            break
                    elif tok.kind == "eof":
                        self.error("unterminated annotation")


class RawType:
    """A type as written, resolved once every declaration is known."""

    def __init__(self, kind, name=None, element=None, count=None, line=0):
        self.kind = kind      # builtin | vec | array | named
        self.name = name
        self.element = element
        self.count = count
        self.line = line


class HalFile:
    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8") as f:
            self.text = f.read()
        p = _Parser(tokenize(self.text, path), path)
        self.imports = []
        self.interfaces = []  # (name, extends raw fq tuple, [raw methods])
        self.structs = []     # (name, [(raw type, name)])
        self.enums = []       # (name, raw underlying, [(name, expr tokens)])
        self.nested = {}      # interface name -> names of the types declared inside it
        p.expect("package")
        pkg, major, minor, name = p.fqname()
        if pkg is None or name is not None:
            p.error("package line must name package@major.minor")
        self.fq = FqName(pkg, major, minor)
        p.expect(";")
        while p.peek().text == "import":
            p.next()
            self.imports.append(p.fqname())
            p.expect(";")
        while p.peek().kind != "eof":
            p.skip_annotations()
            word = p.peek().text
            if word == "interface":
                self._interface(p)
            elif word == "struct":
                self._struct(p)
            elif word == "enum":
                self._enum(p)
            else:
                p.error("expected interface, struct or enum, found %r" % word)

    def _type(self, p):
        line = p.peek().line
        if p.peek().text == "vec":
            p.next()
            p.expect("<")
            element = self._type(p)
            p.expect(">")
            t = RawType("vec", element=element, line=line)
        else:
            fq = p.fqname()
            t = RawType("named", name=fq, line=line)
        while p.accept("["):
            count = p.number()
            p.expect("]")
            t = RawType("array", element=t, count=count, line=line)
        return t

    def _params(self, p):
        params = []
        p.expect("(")
        if p.accept(")"):
            return params
        while True:
            p.skip_annotations()
            t = self._type(p)
            params.append((t, p.ident()))
            if p.accept(")"):
                return params
            p.expect(",")

    def _interface(self, p):
        p.expect("interface")
        name = p.ident()
        extends = None
        if p.accept("extends"):
            extends = p.fqname()
        p.expect("{")
        methods = []
        nested = self.nested.setdefault(name, [])
        while not p.accept("}"):
            p.skip_annotations()
            # A nested record or enumeration is a package type that the interface class
            # also names (IName::Type).
            if p.peek().text == "struct":
                self._struct(p)
                nested.append(self.structs[-1][0])
                continue
            if p.peek().text == "enum":
                self._enum(p)
                nested.append(self.enums[-1][0])
                continue
            line = p.peek().line
            oneway = p.accept("oneway")
            mname = p.ident()
            args = self._params(p)
            results = []
            if p.accept("generates"):
                results = self._params(p)
            p.expect(";")
            if oneway and results:
                p.error("one-way method %s cannot have results" % mname)
            methods.append((mname, args, results, oneway, line))
        p.expect(";")
        self.interfaces.append((name, extends, methods))

    def _struct(self, p):
        p.expect("struct")
        name = p.ident()
        p.expect("{")
        fields = []
        while not p.accept("}"):
            p.skip_annotations()
            t = self._type(p)
            fields.append((t, p.ident()))
            p.expect(";")
        p.expect(";")
        self.structs.append((name, fields))

    def _enum(self, p):
        p.expect("enum")
        name = p.ident()
        p.expect(":")
        underlying = self._type(p)
        p.expect("{")
        values = []
        while not p.accept("}"):
            vname = p.ident()
            expr = []
            if p.accept("="):
                while p.peek().text not in (",", "}"):
                    expr.append(p.next())
            values.append((vname, expr))
            if not p.accept(","):
                p.expect("}")
                break
        p.expect(";")
        self.enums.append((name, underlying, values))


# ------------------------------------------------------------------ packages
class Package:
    def __init__(self, fq, directory):
        self.fq = fq
        self.directory = directory
        self.files = []
        self.types = {}        # name -> Type (structs, enums)
        self.type_order = []   # declaration order of records and enumerations
        self.interfaces = {}   # name -> Interface
        self.interface_order = []


class Universe:
    """Every package reachable from the search directories, resolved on demand."""

    def __init__(self, search_dirs):
        self.dirs = {}  # "pkg@ver" -> directory
        for root in search_dirs:
            for dirpath, _dirnames, filenames in os.walk(root):
                for fn in sorted(filenames):
                    if fn.endswith(".hal"):
                        path = os.path.join(dirpath, fn)
                        with open(path, encoding="utf-8") as f:
                            m = re.search(r"^\s*package\s+([\w.]+@\d+\.\d+)\s*;", f.read(), re.M)
                        if m:
                            self.dirs.setdefault(m.group(1), dirpath)
        self.packages = {}
        self.loading = set()

    def package(self, fq, directory=None):
        key = fq.package_and_version
        if key in self.packages:
            return self.packages[key]
        if key in self.loading:
            raise HalError("package %s imports itself through a cycle" % key)
        directory = directory or self.dirs.get(key)
        if directory is None:
            raise HalError("package %s not found in the search directories" % key)
        self.loading.add(key)
        pkg = Package(FqName(fq.package, fq.major, fq.minor), directory)
        files = [HalFile(os.path.join(directory, fn))
                 for fn in sorted(os.listdir(directory)) if fn.endswith(".hal")]
        files = [f for f in files if f.fq.package_and_version == key]
        # types.hal first, then interfaces in name order; references between interfaces
        # of one package resolve lazily below.
        files.sort(key=lambda f: (os.path.basename(f.path) != "types.hal", f.path))
        pkg.files = files
        self.packages[key] = pkg
        self._declare(pkg)
        self.loading.discard(key)
        return pkg

    # -- resolution
    def _lookup_named(self, pkg, raw, allow_interface=True):
        package, major, minor, name = raw.name
        if package is None and major is None:
            if name in ScalarType.TABLE:
                return ScalarType(name)
            if name == "string":
                return StringType()
            if name == "memory":
                return MemoryType()
            if name == "handle":
                return HandleType()
            target = pkg
        else:
            target = self.package(FqName(package or pkg.fq.package, major, minor))
        if name in target.types:
            return target.types[name]
        iface = self._interface(target, name)
        if iface is not None:
            if not allow_interface:
                raise HalError("line %d: %s cannot be used here" % (raw.line, name))
            return InterfaceType(iface)
        raise HalError("line %d: unknown type %s" % (raw.line, name))

    def resolve(self, pkg, raw, allow_interface=True):
        if raw.kind == "vec":
            return VecType(self.resolve(pkg, raw.element, allow_interface=False))
        if raw.kind == "array":
            return ArrayType(self.resolve(pkg, raw.element, allow_interface=False), raw.count)
        return self._lookup_named(pkg, raw, allow_interface)

    def _interface(self, pkg, name):
        if name in pkg.interfaces:
            return pkg.interfaces[name]
        for f in pkg.files:
            for (iname, extends, methods) in f.interfaces:
                if iname == name:
                    return self._build_interface(pkg, f, iname, extends, methods)
        return None

    def _build_interface(self, pkg, f, name, extends, raw_methods):
        fq = FqName(pkg.fq.package, pkg.fq.major, pkg.fq.minor, name)
        parent = None
        if extends is not None:
            package, major, minor, pname = extends
            if package is None and major is None:
                target = pkg
            else:
                target = self.package(FqName(package or pkg.fq.package, major, minor))
            parent = self._interface(target, pname)
            if parent is None:
                raise HalError("%s: unknown parent interface %s" % (f.path, pname))
        iface = Interface(fq, parent, [], f.text, f.path)
        iface.nested = list(f.nested.get(name, []))
        pkg.interfaces[name] = iface  # before the methods, so an interface may name itself
        next_code = 1
        if parent is not None:
            next_code = max([m.code for m in parent.all_methods()] or [0]) + 1
        seen = set(m.name for m in (parent.all_methods() if parent else []))
        for (mname, args, results, oneway, line) in raw_methods:
            if mname in seen:
                raise HalError("%s:%d: method %s declared twice" % (f.path, line, mname))
            seen.add(mname)
            m = Method(mname,
                       [Param(self.resolve(pkg, t), n) for (t, n) in args],
                       [Param(self.resolve(pkg, t), n) for (t, n) in results],
                       oneway, line)
            m.code = next_code
            m.owner = iface
            next_code += 1
            iface.methods.append(m)
        if next_code - 1 > 0x00ffffff:
            raise HalError("%s: too many methods" % f.path)
        return iface

    def _declare(self, pkg):
        for f in pkg.files:
            for (name, underlying_raw, values) in f.enums:
                underlying = self.resolve(pkg, underlying_raw, allow_interface=False)
                if underlying.kind == "enum":
                    underlying = underlying.underlying
                if underlying.kind != "scalar" or underlying.name in ("bool", "float", "double"):
                    raise HalError("%s: enum %s needs an integer type" % (f.path, name))
                resolved = []
                env = {}
                nxt = 0
                for (vname, expr) in values:
                    if expr:
                        nxt = _eval_enum_expr(expr, env, f.path)
                    env[vname] = nxt
                    resolved.append((vname, nxt))
                    nxt += 1
                t = EnumType(FqName(pkg.fq.package, pkg.fq.major, pkg.fq.minor, name), underlying, resolved)
                pkg.types[name] = t
                pkg.type_order.append(t)
            for (name, fields) in f.structs:
                t = StructType(FqName(pkg.fq.package, pkg.fq.major, pkg.fq.minor, name),
                               [StructField(n, self.resolve(pkg, rt, allow_interface=False))
                                for (rt, n) in fields])
                pkg.types[name] = t
                pkg.type_order.append(t)
        for f in pkg.files:
            for (iname, extends, methods) in f.interfaces:
                iface = self._interface(pkg, iname)
                if os.path.basename(f.path) != iname + ".hal":
                    raise HalError("%s: interface %s belongs in %s.hal" % (f.path, iname, iname))
                pkg.interface_order.append(iface)


def _eval_enum_expr(tokens, env, path):
    out = []
    for tok in tokens:
        if tok.kind == "number":
            out.append(str(int(tok.text, 0)))
        elif tok.kind == "ident":
            if tok.text not in env:
                raise HalError("%s:%d: unknown enumerator %s" % (path, tok.line, tok.text))
            out.append(str(env[tok.text]))
        elif tok.text in ("(", ")", "+", "-", "*", "/", "%", "<<", ">>", "|", "&", "^", "~"):
            out.append("//" if tok.text == "/" else tok.text)
        else:
            raise HalError("%s:%d: unexpected %r in an enumerator" % (path, tok.line, tok.text))
    try:
        return int(eval(" ".join(out), {"__builtins__": {}}, {}))  # only numbers and operators
    except Exception as e:  # noqa: BLE001 - reported with the file's position
        raise HalError("%s: bad enumerator value: %s" % (path, e))
