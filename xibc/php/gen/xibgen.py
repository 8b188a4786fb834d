#!/usr/bin/env python3
"""Generates the wrappers of the xib_php module from the interface tables under xibc/php/tables.

Each table file holds rows of fields separated by "|"; "#" starts a comment line. Rows:

  include | <header>                                   a header the wrappers need
  type | <alias> | <spelling> | <class|record> | <C++ type or -> | <aliases of derived types, ";"-separated, or ->
      A wrapped type. The mangled name is made from the spelling ("std::vector< std::string >"
      is "_p_std__vectorT_std__string_t"); the C++ type defaults to the spelling. Record-only
      types have no class of their own in the module's class list; their owned copies are
      deleted all the same. Opaque types are ones PHP never holds an owned object of (only
      declared by the library, or names no wrapper takes or gives): never deleted.
  fn | <Cname> | <kind> | <args> | <result> | <guard> | <call> | <check or ->
      One wrapper. kind: method (argument 1 is self), static, ctor, getter. args: ";"-separated
      self:<alias>, ref:<alias>, val:<alias>, string, cstring, int32 (a 32-bit parameter), long
      (a PHP integer as it is), int64, bool, any (or - for none). result: void, string, long,
      int64 (an integer within 32 bits, else its decimal text), bool, owned:<alias>,
      borrowed:<alias>, element:<alias> (a borrowed element of self, a container, detached when
      the container moves its elements), new:<alias>, raw.
      guard: none, std, hosting, range, runtime (every wrapper also has the catch-all boundary).
      call: a C++ expression; $N is argument N (objects as references, self included).
      check: a C++ expression compiled and discarded, typically a static_cast of the library
      function or member to the row's signature, so that a row that does not match the
      library's headers fails the build.
      A Cname "<name>#<n>" is variant n of the dispatcher <name>: it has no PHP name of its own.
  up | <Cname> | <slot> | <args> | <result> | <up-call> | <call>
      The wrapper of an operation that PHP classes implement through a director: a method
      (args and result as for fn, no guard) whose call goes through the virtual table, except
      when self is a director in slot <slot>'s up-call to PHP (PHP's parent::<operation>()):
      then <up-call> runs instead, "pure:<qualified name>" (the pure-virtual error) or
      "base:<C++ expression>" (the library's own body, $N as in call).
  dispatch | <Cname> | <variant Cnames, ";"-separated>
  const | <name> | <integer>
  global | <key> | int | <integer>      or      global | <key> | string | <C++ std::string lvalue>

Usage:
  xibgen.py --out-dir <dir> <tables...>       write the module's generated sources
  xibgen.py --list-outputs <tables...>        print their file names, one a line
  xibgen.py --show <php name> <tables...>     print the wrapper of one function
  xibgen.py --count <tables...>               print the number of PHP functions
A malformed row stops the generator with "<file>:<line>: <what is wrong>".

The sources are several translation units so that they compile in parallel: XibPhpWrappers.cpp
holds the type table, the function table, the constants and globals; each table file's
wrappers and dispatchers go to XibPhpWrappers_<table>_<n>.cpp, in chunks of at most
CHUNK_LIMIT; XibPhpWrappers.h declares what they share. The file names follow from the tables
alone, so the build can list them before generating.
"""
import argparse
import os
import re
import sys

ARG_KINDS = ("self", "ref", "val", "string", "cstring", "int32", "long", "int64", "bool", "any")
RESULTS = ("void", "string", "long", "int64", "bool", "owned", "borrowed", "element", "new", "raw")
GUARDS = ("none", "std", "hosting", "range", "runtime")
KINDS = ("method", "static", "ctor", "getter")
# The most wrappers one generated translation unit holds: one unit of ~600 took the better part
# of half an hour under the address sanitizer.
CHUNK_LIMIT = 150
SHARED_SOURCE = "XibPhpWrappers.cpp"
SHARED_HEADER = "XibPhpWrappers.h"


class TableError(Exception):
    pass


def mangle(spelling):
    """The type table's name of a type: "_int", or "_p_" and the spelling with "::" as "__",
    "<" as "T_", ">" as "_t", "," as "_", a blank between two name characters as "_" and other
    blanks dropped."""
    s = spelling.strip()
    if s == "int":
        return "_int"
    out = []
    i = 0
    while i < len(s):
        c = s[i]
        if s.startswith("::", i):
            out.append("__")
            i += 2
            continue
        if c == "<":
            out.append("T_")
        elif c == ">":
            out.append("_t")
        elif c == ",":
            out.append("_")
        elif c == " ":
            prev = s[i - 1] if i > 0 else ""
            nxt = s[i + 1] if i + 1 < len(s) else ""
            if re.match(r"\w", prev) and re.match(r"\w", nxt):
                out.append("_")
        else:
            out.append(c)
        i += 1
    return "_p_" + "".join(out)


class Type:
    def __init__(self, alias, spelling, kind, cpp, accepts, where):
        self.alias = alias
        self.spelling = spelling
        self.kind = kind
        self.cpp = cpp or spelling
        self.accepts = accepts
        self.where = where
        self.mangled = mangle(spelling)

    @property
    def desc(self):
        return "SWIGTYPE" + self.mangled


class Arg:
    def __init__(self, kind, type_alias):
        self.kind = kind
        self.type_alias = type_alias


class Function:
    def __init__(self, cname, kind, args, result, result_type, guard, call, check, where, path):
        self.slot = None  # an up-call wrapper's director slot
        self.upcall = None  # ("pure", qualified name) or ("base", expression)
        self.cname = cname
        self.path = path
        self.kind = kind
        self.args = args
        self.result = result
        self.result_type = result_type
        self.guard = guard
        self.call = call
        self.check = check
        self.where = where

    @property
    def base_cname(self):
        return self.cname.split("#")[0]

    @property
    def is_variant(self):
        return "#" in self.cname

    @property
    def symbol(self):
        return "xibw_" + re.sub(r"\W", "_", self.cname.lower())


class Module:
    def __init__(self):
        self.includes = []
        self.types = {}
        self.functions = []
        self.dispatchers = []
        self.constants = []
        self.globals = []
        self.paths = []


def parse(paths):
    m = Module()
    pending_types = []
    for path in paths:
        m.paths.append(path)
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                where = "%s:%d" % (path, number)
                text = line.strip()
                if not text or text.startswith("#"):
                    continue
                fields = [x.strip() for x in text.split("|")]
                try:
                    parse_row(m, fields, where, path, pending_types)
                except TableError as e:
                    raise TableError("%s: %s" % (where, e))
    for t in pending_types:
        for alias in t.accepts:
            if alias not in m.types:
                raise TableError("%s: type %s accepts the unknown type %s" % (t.where, t.alias, alias))
    names = {}
    for fn in m.functions:
        for a in fn.args:
            if a.type_alias and a.type_alias not in m.types:
                raise TableError("%s: unknown type %s" % (fn.where, a.type_alias))
        if fn.result_type and fn.result_type not in m.types:
            raise TableError("%s: unknown type %s" % (fn.where, fn.result_type))
        if fn.cname in names:
            raise TableError("%s: %s is already defined at %s" % (fn.where, fn.cname, names[fn.cname]))
        names[fn.cname] = fn.where
    variants = {fn.cname: fn for fn in m.functions if fn.is_variant}
    for d in m.dispatchers:
        d["variants"] = []
        for v in d["names"]:
            if v not in variants:
                raise TableError("%s: dispatcher %s names the unknown variant %s" % (d["where"], d["cname"], v))
            d["variants"].append(variants[v])
    php_names = {}
    for name, where in [(fn.base_cname.lower(), fn.where) for fn in m.functions if not fn.is_variant] + \
            [(d["cname"].lower(), d["where"]) for d in m.dispatchers]:
        if name in php_names:
            raise TableError("%s: the PHP name %s is already used at %s" % (where, name, php_names[name]))
        php_names[name] = where
    return m


def need(fields, count, what):
    if len(fields) != count:
        raise TableError("%s row needs %d fields, has %d" % (what, count, len(fields)))


def parse_row(m, fields, where, path, pending_types):
    tag = fields[0]
    if tag == "include":
        need(fields, 2, "include")
        m.includes.append(fields[1])
    elif tag == "type":
        need(fields, 6, "type")
        _, alias, spelling, kind, cpp, accepts = fields
        if kind not in ("class", "record", "opaque"):
            raise TableError("type kind must be class or record, not %r" % kind)
        t = Type(alias, spelling, kind, None if cpp == "-" else cpp,
                 [] if accepts == "-" else [a.strip() for a in accepts.split(";") if a.strip()], where)
        if alias in m.types:
            # Two tables may both need a type: the same row again is the same type.
            old = m.types[alias]
            if (old.spelling, old.kind, old.cpp, old.accepts) == (t.spelling, t.kind, t.cpp, t.accepts):
                return
            raise TableError("type %s is already defined at %s" % (alias, m.types[alias].where))
        m.types[alias] = t
        pending_types.append(t)
    elif tag == "fn":
        need(fields, 8, "fn")
        _, cname, kind, args, result, guard, call, check = fields
        m.functions.append(make_function(cname, kind, args, result, guard, call, check, where, path))
    elif tag == "up":
        need(fields, 7, "up")
        _, cname, slot, args, result, action, call = fields
        if not re.match(r"^\d+$", slot) or int(slot) > 63:
            raise TableError("bad slot %r (0 to 63)" % slot)
        how, _, what = action.partition(":")
        if how not in ("pure", "base") or not what.strip():
            raise TableError("up-call must be pure:<qualified name> or base:<expression>, not %r" % action)
        fn = make_function(cname, "method", args, result, "none", call, "-", where, path)
        if fn.is_variant:
            raise TableError("an up-call wrapper is no dispatcher variant")
        for n in re.findall(r"\$(\d+)", what):
            if int(n) >= len(fn.args):
                raise TableError("up-call uses $%s but the row has %d arguments" % (n, len(fn.args)))
        fn.slot = int(slot)
        fn.upcall = (how, what.strip())
        m.functions.append(fn)
    elif tag == "dispatch":
        need(fields, 3, "dispatch")
        names = [x.strip() for x in fields[2].split(";") if x.strip()]
        if not names:
            raise TableError("a dispatcher needs variants")
        m.dispatchers.append({"cname": fields[1], "names": names, "where": where, "path": path})
    elif tag == "const":
        need(fields, 3, "const")
        if not re.match(r"^-?\d+$", fields[2]):
            raise TableError("constant value must be an integer")
        m.constants.append((fields[1], int(fields[2])))
    elif tag == "global":
        need(fields, 4, "global")
        if fields[2] == "int":
            if not re.match(r"^-?\d+$", fields[3]):
                raise TableError("integer global needs an integer")
        elif fields[2] != "string":
            raise TableError("global kind must be int or string")
        m.globals.append((fields[1], fields[2], fields[3]))
        # Its getter: the key's last component and "_get"; a string is read when called.
        getter = fields[1].split("::")[-1] + "_get"
        if fields[2] == "int":
            m.functions.append(Function(getter, "getter", [], "long", None, "none", fields[3], None, where, path))
        else:
            m.functions.append(Function(getter, "getter", [], "string", None, "none", fields[3], None, where, path))
    else:
        raise TableError("unknown row kind %r" % tag)


def make_function(cname, kind, args, result, guard, call, check, where, path):
    if not re.match(r"^\w+(#\d+)?$", cname):
        raise TableError("bad Cname %r" % cname)
    if kind not in KINDS:
        raise TableError("unknown kind %r (one of %s)" % (kind, ", ".join(KINDS)))
    parsed = []
    for a in ([] if args == "-" else [x.strip() for x in args.split(";")]):
        k, _, alias = a.partition(":")
        if k not in ARG_KINDS:
            raise TableError("unknown argument kind %r" % a)
        if (k in ("self", "ref", "val")) != bool(alias):
            raise TableError("argument %r: object kinds take a type, others none" % a)
        parsed.append(Arg(k, alias or None))
    if kind == "method" and (not parsed or parsed[0].kind != "self"):
        raise TableError("a method's first argument is self")
    r, _, rtype = result.partition(":")
    if r not in RESULTS:
        raise TableError("unknown result %r" % result)
    if (r in ("owned", "borrowed", "element", "new")) != bool(rtype):
        raise TableError("result %r: owned, borrowed, element and new take a type, others none" % result)
    if r == "element" and (not parsed or parsed[0].kind != "self"):
        raise TableError("an element result needs self, its container")
    if guard not in GUARDS:
        raise TableError("unknown guard %r" % guard)
    if not call:
        raise TableError("empty call")
    for n in re.findall(r"\$(\d+)", call):
        if int(n) >= len(parsed):
            raise TableError("call uses $%s but the row has %d arguments" % (n, len(parsed)))
    return Function(cname, kind, parsed, r, rtype or None, guard, call,
                    None if check == "-" else check, where, path)


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def arg_expr(m, fn, i):
    a = fn.args[i]
    return "(*a%d)" % i if a.kind in ("self", "ref", "val") else "a%d" % i


def emit_function(m, fn):
    lines = []
    if fn.is_variant:
        lines.append("static void %s(INTERNAL_FUNCTION_PARAMETERS) {" % fn.symbol)
    else:
        lines.append("ZEND_FUNCTION(%s) {" % fn.symbol)
    lines.append("  // %s" % fn.where.split("/")[-1])
    if fn.check:
        lines.append("  (void)(%s);" % fn.check)
    body_start = len(lines)
    lines.append("  static const char kCname[] = %s;" % c_string(fn.base_cname))
    lines.append("  (void)kCname;")
    lines.append("  if (!begin(execute_data, %d)) return;" % len(fn.args))
    # Object arguments stay held until the wrapper returns; every scalar conversion that leaves
    # a PHP exception pending ends the wrapper before the native call.
    held = sum(1 for a in fn.args if a.kind in ("self", "ref", "val"))
    if held:
        lines.append("  ResourceHold<%d> hold;" % held)
    for i, a in enumerate(fn.args):
        t = m.types.get(a.type_alias) if a.type_alias else None
        if a.kind == "self":
            lines.append("  auto* a%d = argSelf<%s>(execute_data, %d, kCname, &%s, hold);" % (i, t.cpp, i, t.desc))
            lines.append("  if (a%d == nullptr) return;" % i)
        elif a.kind in ("ref", "val"):
            lines.append("  auto* a%d = argObject<%s>(execute_data, %d, kCname, &%s, hold);" % (i, t.cpp, i, t.desc))
            lines.append("  if (a%d == nullptr) return;" % i)
        elif a.kind == "string":
            lines.append("  std::string a%d;" % i)
            lines.append("  if (!argString(execute_data, %d, a%d)) return;" % (i, i))
        elif a.kind == "cstring":
            lines.append("  std::string h%d;" % i)
            lines.append("  const char* a%d = nullptr;" % i)
            lines.append("  if (!argCString(execute_data, %d, h%d, a%d)) return;" % (i, i, i))
        elif a.kind == "int32":
            lines.append("  int64_t a%d = 0;" % i)
            lines.append("  if (!argInt32(execute_data, %d, kCname, a%d)) return;" % (i, i))
        elif a.kind == "int64":
            lines.append("  int64_t a%d = 0;" % i)
            lines.append("  if (!argInt64(execute_data, %d, a%d)) return;" % (i, i))
        elif a.kind == "long":
            lines.append("  zend_long a%d = 0;" % i)
            lines.append("  if (!argLong(execute_data, %d, a%d)) return;" % (i, i))
        elif a.kind == "bool":
            lines.append("  bool a%d = false;" % i)
            lines.append("  if (!argBool(execute_data, %d, a%d)) return;" % (i, i))
        elif a.kind == "any":
            lines.append("  zval* a%d = arg(execute_data, %d);" % (i, i))
    call = re.sub(r"\$(\d+)", lambda mo: arg_expr(m, fn, int(mo.group(1))), fn.call)
    body = result_body(m, fn, call)
    if fn.upcall is None:
        lines.append("  guarded([&] { %s });" % body)
    else:
        # Decided on self, after every argument is converted: a wrong argument is its type
        # error, never the pure-virtual one.
        how, what = fn.upcall
        if how == "pure":
            up = "throw Swig::DirectorPureVirtualException(%s);" % c_string(what)
        else:
            up = result_body(m, fn, re.sub(r"\$(\d+)", lambda mo: arg_expr(m, fn, int(mo.group(1))), what))
        lines.append("  const bool up = isUpcall(*a0, %d, %s);" % (fn.slot, c_string(fn.base_cname.split("_")[-1])))
        lines.append("  guarded([&] {")
        lines.append("    if (up) {")
        lines.append("      %s" % up)
        lines.append("    } else {")
        lines.append("      %s" % body)
        lines.append("    }")
        lines.append("  });")
    # The locals above are gone before an engine abort (exit, fatal error) that came through
    # the call is handed back to the engine.
    lines[body_start:] = ["  " + l if l else l for l in lines[body_start:]]
    lines.insert(body_start, "  {")
    lines.append("  }")
    lines.append("  reraiseEngineAbort();")
    lines.append("}")
    return "\n".join(lines)


def result_body(m, fn, call):
    rt = m.types.get(fn.result_type) if fn.result_type else None
    if fn.result == "void" or fn.result == "raw":
        return "%s;" % call
    if fn.result == "string":
        return "returnString(return_value, %s);" % call
    if fn.result == "long":
        return "returnLong(return_value, static_cast<int64_t>(%s));" % call
    if fn.result == "int64":
        return "returnInt64(return_value, static_cast<int64_t>(%s));" % call
    if fn.result == "bool":
        return "returnBool(return_value, %s);" % call
    if fn.result == "owned":
        return "pointerToZval(return_value, new %s(%s), &%s, 1);" % (rt.cpp, call, rt.desc)
    if fn.result == "new":
        return "returnNew(return_value, %s, &%s);" % (call, rt.desc)
    if fn.result == "element":
        return ("returnElement(return_value, const_cast<%s*>(&(%s)), &%s, hold.first(), a0);"
                % (rt.cpp, call, rt.desc))
    if fn.args and fn.args[0].kind == "self":
        return ("returnBorrowed(return_value, const_cast<%s*>(&(%s)), &%s, hold.first());"
                % (rt.cpp, call, rt.desc))
    return "pointerToZval(return_value, const_cast<%s*>(&(%s)), &%s, 0);" % (rt.cpp, call, rt.desc)


def test_expr(m, a, i):
    v = "arg(execute_data, %d)" % i
    if a.kind in ("self", "ref", "val"):
        return "testObject(%s, &%s)" % (v, m.types[a.type_alias].desc)
    if a.kind == "string":
        return "testString(%s)" % v
    if a.kind in ("int32", "long", "int64"):
        return "testLong(%s)" % v
    if a.kind == "bool":
        return "testBool(%s)" % v
    return "true"


def emit_dispatcher(m, d):
    lines = ["ZEND_FUNCTION(xibw_%s) {" % d["cname"].lower()]
    lines.append("  const uint32_t n = argCount(execute_data);")
    for v in d["variants"]:
        tests = ["n == %d" % len(v.args)] + [test_expr(m, a, i) for i, a in enumerate(v.args)]
        lines.append("  if (%s) {" % " && ".join(tests))
        lines.append("    %s(INTERNAL_FUNCTION_PARAM_PASSTHRU);" % v.symbol)
        lines.append("    return;")
        lines.append("  }")
    lines.append("  raiseNoMatch(%s);" % c_string(d["cname"]))
    lines.append("}")
    return "\n".join(lines)


def php_functions(m):
    """(php name, handler symbol, argument names, required count) in table order."""
    out = []
    for fn in m.functions:
        if fn.is_variant:
            continue
        names = ["self" if a.kind == "self" else "arg%d" % (i + 1) for i, a in enumerate(fn.args)]
        out.append((fn.base_cname.lower(), fn.symbol, names, len(names)))
    for d in m.dispatchers:
        counts = [len(v.args) for v in d["variants"]]
        out.append((d["cname"].lower(), "xibw_" + d["cname"].lower(),
                    ["arg%d" % (i + 1) for i in range(max(counts))], min(counts)))
    return out


def preamble(m):
    out = ["// Generated by xibc/php/gen/xibgen.py from xibc/php/tables: do not edit.",
           '#include "%s"' % SHARED_HEADER, ""]
    return out


def emit_header(m):
    out = ["// Generated by xibc/php/gen/xibgen.py from xibc/php/tables: do not edit.",
           "#pragma once", "", '#include "XibPhpRuntime.h"', '#include "XibPhpTables.h"', ""]
    for inc in m.includes:
        out.append("#include %s" % inc)
    out += ["", "#include <cstdint>", "#include <string>", "", "using namespace xibphp;", ""]
    out.append("// ---- types")
    for t in sorted(m.types.values(), key=lambda t: t.mangled.encode()):
        out.append("extern TypeDescriptor %s;" % t.desc)
    out.append("")
    out.append("// ---- the handlers of the function table")
    for _, symbol, _, _ in php_functions(m):
        out.append("ZEND_FUNCTION(%s);" % symbol)
    return "\n".join(out) + "\n"


def chunks(m):
    """[(file name, functions, dispatchers)] in table order. A dispatcher goes with its variants
    (which stay private to its unit) to its own row's table; the other functions to theirs. A
    table's rows are split into ceil(n / CHUNK_LIMIT) chunks of near-equal size, so the names
    depend on the tables only."""
    owned = {}
    for d in m.dispatchers:
        for v in d["variants"]:
            owned[v.cname] = d
    out = []
    used = set()
    for path in m.paths:
        units = []  # (functions, dispatchers), in row order
        for fn in m.functions:
            if fn.path == path and fn.cname not in owned:
                units.append(([fn], []))
        for d in m.dispatchers:
            if d["path"] == path:
                units.append((list(d["variants"]), [d]))
        if not units:
            continue
        total = sum(len(f) + len(d) for f, d in units)
        count = -(-total // CHUNK_LIMIT)
        stem = re.sub(r"\W", "_", re.sub(r"\.tbl$", "", path.replace("\\", "/").split("/")[-1]))
        if stem in used:
            raise TableError("%s: another table is also named %s" % (path, stem))
        used.add(stem)
        per = -(-total // count)
        groups = [([], [])]
        size = 0
        for f, d in units:
            if size and size + len(f) + len(d) > per and len(groups) < count:
                groups.append(([], []))
                size = 0
            groups[-1][0].extend(f)
            groups[-1][1].extend(d)
            size += len(f) + len(d)
        while len(groups) < count:
            groups.append(([], []))
        for i, (f, d) in enumerate(groups, 1):
            out.append(("XibPhpWrappers_%s_%d.cpp" % (stem, i), f, d))
    return out


def output_names(m):
    return [SHARED_HEADER, SHARED_SOURCE] + [name for name, _, _ in chunks(m)]


def emit_chunk(m, functions, dispatchers):
    out = preamble(m)
    out.append("// ---- wrappers")
    for fn in functions:
        out.append(emit_function(m, fn))
        out.append("")
    for d in dispatchers:
        out.append(emit_dispatcher(m, d))
        out.append("")
    return "\n".join(out) + "\n"


def emit_shared(m):
    out = preamble(m)
    types = sorted(m.types.values(), key=lambda t: t.mangled.encode())
    out.append("// ---- types")
    for t in types:
        out.append("TypeDescriptor %s{%s, %s, nullptr, nullptr, nullptr, 0, nullptr};"
                   % (t.desc, c_string(t.mangled), c_string(t.spelling)))
    out.append("")
    for t in types:
        entries = ["{&%s, nullptr, nullptr, nullptr}" % t.desc]
        for alias in t.accepts:
            d = m.types[alias]
            conv = "conv%s%s" % (d.mangled, t.mangled)
            out.append("static void* %s(void* p, int*) { return static_cast<%s*>(static_cast<%s*>(p)); }"
                       % (conv, t.cpp, d.cpp))
            entries.append("{&%s, &%s, nullptr, nullptr}" % (d.desc, conv))
        entries.append("{nullptr, nullptr, nullptr, nullptr}")
        out.append("static TypeCast casts%s[] = {%s};" % (t.mangled, ", ".join(entries)))
    out.append("static TypeDescriptor* kTypes[] = {%s};" % ", ".join("&" + t.desc for t in types))
    out.append("static TypeCast* kCasts[] = {%s};" % ", ".join("casts" + t.mangled for t in types))
    # An opaque type is one PHP never holds an owned object of: its resources free their record.
    out.append("static const Destroyer kDestroyers[] = {%s};"
               % ", ".join("nullptr" if t.kind == "opaque" else "&destroyObject<%s>" % t.cpp
                           for t in types))
    out.append("static TypeDescriptor* kTypesInUse[%d] = {};" % (len(types) + 1))
    out.append("namespace xibphp {")
    out.append("TypeTable& typeTable() {")
    out.append("  static TypeTable table{kTypesInUse, %d, nullptr, kTypes, kCasts};" % len(types))
    out.append("  return table;")
    out.append("}")
    out.append("Destroyer typeDestroyer(std::size_t i) { return kDestroyers[i]; }")
    out.append("}  // namespace xibphp")
    out.append("")
    out.append("// ---- function table")
    funcs = php_functions(m)
    for name, _, args, required in funcs:
        out.append("ZEND_BEGIN_ARG_INFO_EX(arginfo_%s, 0, 0, %d)" % (name, required))
        for a in args:
            out.append("  ZEND_ARG_INFO(0, %s)" % a)
        out.append("ZEND_END_ARG_INFO()")
    out.append("static const zend_function_entry kFunctions[] = {")
    for name, symbol, _, _ in funcs:
        out.append("    ZEND_RAW_FENTRY(%s, ZEND_FN(%s), arginfo_%s, 0)" % (c_string(name), symbol, name))
    out.append("    ZEND_FE_END};")
    out.append("")
    out.append("// ---- constants and request globals")
    out.append("static const ConstantRow kConstants[] = {")
    for name, value in m.constants:
        out.append("    {%s, %d}," % (c_string(name), value))
    out.append("    {nullptr, 0}};")
    out.append("static const GlobalRow kGlobals[] = {")
    for key, kind, value in m.globals:
        if kind == "int":
            out.append("    {%s, %s, nullptr}," % (c_string(key), value))
        else:
            out.append("    {%s, 0, &(%s)}," % (c_string(key), value))
    out.append("    {nullptr, 0, nullptr}};")
    out.append("namespace xibphp {")
    out.append("const zend_function_entry* moduleFunctions() { return kFunctions; }")
    out.append("const ConstantRow* moduleConstants() { return kConstants; }")
    out.append("const GlobalRow* moduleGlobals() { return kGlobals; }")
    out.append("std::size_t moduleFunctionCount() { return %d; }" % len(funcs))
    out.append("}  // namespace xibphp")
    return "\n".join(out) + "\n"


def emit_all(m):
    """{file name: text} of every generated file."""
    files = {SHARED_HEADER: emit_header(m), SHARED_SOURCE: emit_shared(m)}
    for name, functions, dispatchers in chunks(m):
        files[name] = emit_chunk(m, functions, dispatchers)
    return files


def write_if_changed(path, text):
    # An unchanged file keeps its time stamp, so regenerating recompiles only what changed.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    p = argparse.ArgumentParser(description="xib_php wrapper generator", allow_abbrev=False)
    g = p.add_mutually_exclusive_group(required=True)
    g.add_argument("--out-dir")
    g.add_argument("--list-outputs", action="store_true")
    g.add_argument("--show")
    g.add_argument("--count", action="store_true")
    p.add_argument("tables", nargs="+")
    a = p.parse_args(argv)
    try:
        m = parse(a.tables)
        names = output_names(m)
    except (TableError, OSError) as e:
        print("xibgen: %s" % e, file=sys.stderr)
        return 1
    if a.list_outputs:
        for name in names:
            print(name)
        return 0
    if a.count:
        print(len(php_functions(m)))
        return 0
    if a.show:
        want = a.show.lower()
        shown = False
        for fn in m.functions:
            if fn.base_cname.lower() == want:
                print(emit_function(m, fn))
                shown = True
        for d in m.dispatchers:
            if d["cname"].lower() == want:
                print(emit_dispatcher(m, d))
                shown = True
        if not shown:
            print("xibgen: no function %s" % a.show, file=sys.stderr)
            return 1
        return 0
    os.makedirs(a.out_dir, exist_ok=True)
    for name, text in emit_all(m).items():
        write_if_changed(os.path.join(a.out_dir, name), text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
