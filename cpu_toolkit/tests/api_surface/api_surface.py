"""The API surface a set of CUDA headers declares, read through libclang (python3-clang-19).

A surface maps each public name to what a program can rely on: a function's signatures (canonical
parameter and return types), a record's size and alignment, a field's offset and type, an
enumerator's value, a typedef's or a variable's type, a macro's expansion. Both sets of headers
are read as nvcc's host pass reads them, where device functions are declarations like others.
"""
import collections
import os
import re

try:
    import clang.cindex as ci
except ImportError:
    raise SystemExit("ERROR: libclang's Python bindings are missing: install python3-clang-19 "
                     "(scripts/install-deps.sh does)")

LIBCLANG = "/usr/lib/llvm-19/lib/libclang-19.so.1"
CUDA = "/usr/local/cuda"

# What a CUDA program reaches: cuda_runtime.h (which nvcc includes for it), cooperative groups,
# the driver API's header, the half-precision types and cuRAND's.
PROGRAM = "#include <cuda_runtime.h>\n#include <cooperative_groups.h>\n" \
          "#include <cooperative_groups/reduce.h>\n#include <cuda.h>\n" \
          "#include <cuda_fp16.h>\n#include <cuda_bf16.h>\n#include <curand_kernel.h>\n"

# Namespaces that version an ABI are left out of names: cooperative_groups::__v1::thread_block is
# what programs write as cooperative_groups::thread_block.
ABI_NAMESPACE = re.compile(r"^_+v\d+$|^__cxx11$")
# Scopes of the implementation, whose names are left out: reserved namespaces and classes (_Foo,
# __foo) and details.
INTERNAL_SCOPE = re.compile(r"^_|^details?$")
# What the toolkit's stand-in of a header it does not provide says.
REFUSAL = "is not provided by the CPU stand-in"
INCLUDE_GUARD = re.compile(r"^_*[A-Z0-9_]+_H(PP)?_*$")

RECORDS = {ci.CursorKind.STRUCT_DECL, ci.CursorKind.UNION_DECL, ci.CursorKind.CLASS_DECL}
TEMPLATES = {ci.CursorKind.CLASS_TEMPLATE, ci.CursorKind.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION,
             ci.CursorKind.TYPE_ALIAS_TEMPLATE_DECL}
FUNCTIONS = {ci.CursorKind.FUNCTION_DECL, ci.CursorKind.FUNCTION_TEMPLATE, ci.CursorKind.CXX_METHOD}
SCOPES = {ci.CursorKind.NAMESPACE, ci.CursorKind.LINKAGE_SPEC, ci.CursorKind.UNEXPOSED_DECL}


class Signature(collections.namedtuple("Signature", "template result parameters defaults qualifiers")):
    """A function's canonical types: template parameter kinds, result, parameters (the last
    `defaults` of them have default arguments), qualifiers of a method (const, ...)."""

    def __str__(self):
        parameters = list(self.parameters)
        for i in range(len(parameters) - self.defaults, len(parameters)):
            parameters[i] += " ="
        template = "template<%s> " % ", ".join(self.template) if self.template is not None else ""
        return "%s%s (%s)%s" % (template, self.result, ", ".join(parameters), self.qualifiers)


class Surface:
    """name -> (kind, detail), where kind is one of: function, type, field, enumerator, variable,
    macro; detail is what must match: a set of Signatures for a function, a string otherwise."""

    def __init__(self):
        self.names = {}
        self.origin = {}  # name -> header, relative to its include directory
        self.parent = {}  # field or enumerator -> its record or enum

    def add(self, kind, name, detail, origin, parent=None):
        previous = self.names.get(name)
        if kind == "function":
            signatures = previous[1] if previous and previous[0] == "function" else frozenset()
            detail = signatures | {detail}
        elif previous and kind == "type" and previous[0] == "type" and not detail.startswith("size"):
            return  # typedef struct X {...} X: the record's layout says more than the typedef
        self.names[name] = (kind, detail)
        self.origin.setdefault(name, origin)
        if parent:
            self.parent[name] = parent


def nvidia_installed():
    return os.path.exists(os.path.join(CUDA, "include", "cuda_runtime_api.h"))


# Both sets of headers are read as nvcc's host pass reads them: C++17 with nvcc's macros, where
# __device__ and the other qualifiers are attributes the host compiler passes over.
NVCC_MACROS = ["-D__NVCC__", "-D__CUDACC__", "-D__CUDACC_VER_MAJOR__=13", "-D__CUDACC_VER_MINOR__=0",
               "-D__CUDACC_VER_BUILD__=0"]
# NVIDIA's headers redeclare some of the C++ library's constexpr math functions in std; clang
# refuses the redeclaration, which declares no new name.
TOLERATED = re.compile(r"non-constexpr declaration of '\w+' follows constexpr declaration")


def nvidia_surface():
    """What NVIDIA's headers declare, in the headers the program reaches through them (not those
    only libcu++ brings in, which cooperative groups includes)."""
    include = os.path.realpath(os.path.join(CUDA, "include"))
    flags = ["-isystem", include, "-isystem", os.path.join(include, "cccl")]
    return _parse(flags, include, lambda path: not path.startswith(os.path.join(include, "cccl", "")))


def toolkit_surface(include):
    """What the toolkit's headers give a program, from every declaration it sees: a name the C or
    C++ library provides (sinf, the std:: overloads) counts, as it does for the program. A header
    the toolkit refuses (one line saying it is not provided) is left out."""
    include = os.path.realpath(include)
    program = "".join(line + "\n" for line in PROGRAM.splitlines() if not _refused(include, line))
    return _parse(["-isystem", include, "-include", "cuda_runtime.h"], include, None, program)


def _refused(include, line):
    path = os.path.join(include, line.split("<")[1].rstrip(">"))
    if not os.path.exists(path):
        return True
    with open(path) as header:
        return REFUSAL in header.read(4096)


def _parse(flags, include, in_scope, program=PROGRAM):
    """Parses the program; in_scope(path) says which of the include directory's files count (the
    files they include too), None that every file counts."""
    if not ci.Config.loaded:
        ci.Config.set_library_file(LIBCLANG)
    options = ci.TranslationUnit.PARSE_DETAILED_PROCESSING_RECORD | \
        ci.TranslationUnit.PARSE_SKIP_FUNCTION_BODIES
    arguments = ["-x", "c++", "-std=c++17", "-ferror-limit=0", "-Wno-unknown-attributes"] + NVCC_MACROS + flags
    unit = ci.Index.create().parse("surface.cu", args=arguments, unsaved_files=[("surface.cu", program)],
                                   options=options)
    errors = [str(d) for d in unit.diagnostics
              if d.severity >= ci.Diagnostic.Error and not TOLERATED.search(d.spelling)]
    if errors:
        raise RuntimeError("the headers do not parse:\n" + "\n".join(errors[:10]))
    origins = _origins(unit, include, in_scope)
    surface = Surface()

    def origin_of(cursor):
        location = cursor.location.file
        return origins.get(location.name) if location else None

    _walk(unit.cursor, [], surface, origin_of)
    return surface


def _origins(unit, include, in_scope):
    """file name as clang gives it -> its path in the include directory, for the files in scope."""
    nvidia = os.path.realpath(os.path.join(CUDA, "include")) + os.sep
    # The program's own headers count wherever they are first reached: libcu++ includes the
    # half-precision ones before the program does.
    named = {os.path.join(include, name) for name in re.findall(r"<([^>]+)>", PROGRAM)}
    origins = {}
    for inclusion in unit.get_includes():
        path = os.path.realpath(inclusion.include.name)
        if in_scope is None:
            # Never NVIDIA's, which lie on the compiler's default paths here.
            if not path.startswith(nvidia):
                origins[inclusion.include.name] = os.path.relpath(path, include)
        elif (inclusion.depth == 1 or inclusion.source.name in origins or path in named) \
                and path.startswith(include + os.sep) and in_scope(path):
            origins[inclusion.include.name] = os.path.relpath(path, include)
    return origins


def _scope_name(cursor, scope):
    return "::".join(scope + [cursor.spelling])


def _walk(parent, scope, surface, origin_of):
    for cursor in parent.get_children():
        kind = cursor.kind
        if kind == ci.CursorKind.MACRO_DEFINITION:
            origin = origin_of(cursor)
            if origin is not None:
                _add_macro(cursor, surface, origin)
            continue
        if kind in SCOPES:
            if kind == ci.CursorKind.NAMESPACE:
                if ABI_NAMESPACE.match(cursor.spelling):
                    _walk(cursor, scope, surface, origin_of)
                elif not INTERNAL_SCOPE.match(cursor.spelling):
                    _walk(cursor, scope + [cursor.spelling], surface, origin_of)
            else:
                _walk(cursor, scope, surface, origin_of)
            continue
        origin = origin_of(cursor)
        # Operators, constructors of specialisations and anonymous records (reached through their
        # fields) have no name of their own.
        if origin is None or not cursor.spelling or cursor.spelling.startswith("operator") \
                or "<" in cursor.spelling or (kind in RECORDS and cursor.is_anonymous()):
            continue
        if cursor.access_specifier in (ci.AccessSpecifier.PRIVATE, ci.AccessSpecifier.PROTECTED):
            continue
        name = _scope_name(cursor, scope)
        if kind in FUNCTIONS:
            surface.add("function", name, _signature(cursor), origin)
        elif kind in RECORDS:
            if cursor.is_definition():
                _add_record(cursor, name, surface, origin)
                if not INTERNAL_SCOPE.match(cursor.spelling):
                    _walk(cursor, scope + [cursor.spelling], surface, origin_of)
            elif name not in surface.names:
                surface.add("type", name, "declared", origin)
        elif kind in TEMPLATES:
            surface.add("type", name, "template", origin)
            if cursor.is_definition() and not INTERNAL_SCOPE.match(cursor.spelling):
                _walk(cursor, scope + [cursor.spelling], surface, origin_of)
        elif kind == ci.CursorKind.ENUM_DECL:
            named = cursor.spelling and not cursor.is_anonymous()
            if named:
                surface.add("type", name, "enum", origin)
            enum_scope = scope + [cursor.spelling] if cursor.is_scoped_enum() else scope
            for enumerator in cursor.get_children():
                surface.add("enumerator", "::".join(enum_scope + [enumerator.spelling]),
                            str(enumerator.enum_value), origin, name if named else None)
        elif kind in (ci.CursorKind.TYPEDEF_DECL, ci.CursorKind.TYPE_ALIAS_DECL):
            surface.add("type", name, _type(cursor.underlying_typedef_type), origin)
        elif kind == ci.CursorKind.VAR_DECL:
            surface.add("variable", name, _type(cursor.type), origin)


def _type(clang_type):
    spelling = ABI_NAMESPACE_IN_TYPE.sub("", clang_type.get_canonical().spelling)
    return UNNAMED_AT.sub(r"(unnamed \1)", spelling)


ABI_NAMESPACE_IN_TYPE = re.compile(r"\b(_+v\d+|__cxx11)::")
# An unnamed struct or union is known by where it is written, which differs between two headers.
UNNAMED_AT = re.compile(r"\(unnamed (struct|union|enum) at [^)]*\)")
POINTERS = {ci.TypeKind.POINTER, ci.TypeKind.MEMBERPOINTER, ci.TypeKind.BLOCKPOINTER}


def _parameter_type(clang_type):
    """A parameter's type as the function's type has it: without its own const, volatile or
    __restrict, which only the function's body sees."""
    spelling = _type(clang_type)
    kind = clang_type.get_canonical().kind
    if kind in POINTERS:
        return re.sub(r"(\s*\b(const|volatile|__restrict))+$", "", spelling)
    if kind in (ci.TypeKind.LVALUEREFERENCE, ci.TypeKind.RVALUEREFERENCE):
        return spelling
    return re.sub(r"^((const|volatile)\s+)+", "", spelling)


TEMPLATE_PARAMETERS = {ci.CursorKind.TEMPLATE_TYPE_PARAMETER: "type", ci.CursorKind.TEMPLATE_NON_TYPE_PARAMETER: "value",
                       ci.CursorKind.TEMPLATE_TEMPLATE_PARAMETER: "template"}


def _signature(cursor):
    children = list(cursor.get_children())
    parameters = [c for c in children if c.kind == ci.CursorKind.PARM_DECL]
    defaulted = [any(d.kind.is_expression() for d in p.get_children()) for p in parameters]
    defaults = len(defaulted) - defaulted.index(True) if True in defaulted else 0
    types = [_parameter_type(p.type) for p in parameters]
    if cursor.type.kind == ci.TypeKind.FUNCTIONPROTO and cursor.type.is_function_variadic():
        types.append("...")
    template = None
    if cursor.kind == ci.CursorKind.FUNCTION_TEMPLATE:
        template = tuple(TEMPLATE_PARAMETERS[c.kind] for c in children if c.kind in TEMPLATE_PARAMETERS)
    qualifiers = " const" if cursor.kind != ci.CursorKind.FUNCTION_DECL and cursor.is_const_method() else ""
    return Signature(template, _type(cursor.result_type), tuple(types), defaults, qualifiers)


def _add_record(cursor, name, surface, origin):
    record_type = cursor.type
    if record_type.get_size() < 0:
        surface.add("type", name, "template", origin)  # a record inside a template
        return
    if not any(field.access_specifier == ci.AccessSpecifier.PUBLIC for field in record_type.get_fields()):
        # A class whose data is all its own: its size is no part of the interface.
        surface.add("type", name, "class", origin)
        return
    surface.add("type", name, "size %d align %d" % (record_type.get_size(), record_type.get_align()), origin)
    _add_fields(record_type, name, surface, origin)


def _add_fields(record_type, name, surface, origin, outer=None):
    """The fields of a record; those of an anonymous struct or union member are the record's own,
    at their offsets in it (`outer`, the record that holds the member)."""
    outer = outer or record_type
    for field in record_type.get_fields():
        if not field.spelling or field.access_specifier != ci.AccessSpecifier.PUBLIC:
            continue
        if "(" in field.spelling:  # an anonymous member, spelt "(anonymous union at <where>)"
            _add_fields(field.type.get_canonical(), name, surface, origin, outer)
            continue
        offset = outer.get_offset(field.spelling)
        surface.add("field", name + "::" + field.spelling, "offset %d %s" % (offset // 8, _type(field.type)),
                    origin, name)
        # The members of an anonymous struct or union are reached through the field.
        field_type = field.type.get_canonical()
        while field_type.kind == ci.TypeKind.CONSTANTARRAY:
            field_type = field_type.element_type
        declaration = field_type.get_declaration()
        if declaration.kind in RECORDS and declaration.is_anonymous():
            _add_fields(field_type, name + "::" + field.spelling, surface, origin)


def _add_macro(cursor, surface, origin):
    tokens = list(cursor.get_tokens())
    # Function-like: a parenthesis right after the name, with no space between.
    function_like = len(tokens) > 1 and tokens[1].spelling == "(" and \
        tokens[1].extent.start.offset == tokens[0].extent.end.offset
    tokens = [t.spelling for t in tokens[1:]]
    if not tokens and INCLUDE_GUARD.match(cursor.spelling):
        return
    surface.add("macro", cursor.spelling, "(...)" if function_like else " ".join(tokens), origin)


CAST = re.compile(r"\(\s*(unsigned\s+)?(int|long|short|char|float|double|size_t)\s*\)")
HEXADECIMAL = re.compile(r"0[xX][0-9a-fA-F]+[uUlL]*")
DECIMAL = re.compile(r"(?<![\w.])(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?[fFuUlL]*")


def macro_value(expansion):
    """A macro's value where it is a number (with casts, suffixes, parentheses, shifts, ors): its
    expansion otherwise, compared as written."""
    text = HEXADECIMAL.sub(lambda m: m.group(0).rstrip("uUlL"), CAST.sub("", expansion))
    text = DECIMAL.sub(lambda m: m.group(0).rstrip("fFuUlL"), text)
    if not re.fullmatch(r"[\s0-9a-fA-FxX.+\-*/()<>|&~eE]*", text) or not re.search(r"\d", text):
        return expansion
    try:
        return repr(eval(text, {"__builtins__": {}}))  # only numbers and operators, checked above
    except (NameError, SyntaxError, TypeError, ValueError, ZeroDivisionError):
        return expansion
