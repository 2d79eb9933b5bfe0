"""CUDA C++ to C++ for the CPU stand-in: the rewrite of a translation unit that the preprocessor
has seen with -fdirectives-only (includes done, macros still written out).

g++ compiles CUDA C++ as it is, with the qualifiers as macros of the toolkit's headers, except for
what C++ has no syntax for:
- a launch `kernel<<<grid, block[, sharedBytes[, stream]]>>>(args)` becomes
  `::cpu_runtime::detail::launch("kernel", [&](auto&&... a) { kernel(a...); }, <address>, grid,
  block...)(args)`, so that the compiler picks the kernel among overloads, deduces its template
  arguments and fills in its default arguments as for any call (a literal 0 or NULL argument is
  written into that call, where it is still a null pointer constant); `<< <` and `>> >` are taken
  as chevrons too;
- `extern __shared__ T name[];` (or `extern T __shared__ name[];`) becomes a static object that
  stands for the running block's dynamic shared memory (several declarations share the same bytes,
  as on a GPU);
- under AddressSanitizer, `__shared__ T name[n]...;` becomes an array with a red zone after it
  and a reference `name` to the array, since thread-local storage, which `__shared__` is here,
  gets no red zones of the compiler's;
- `__noinline__` becomes an attribute here rather than a macro, which would break the system
  headers' own `__attribute__((__noinline__))`;
- `__cluster_dims__(x[, y[, z]])` on a kernel goes, and after the kernel's declaration or
  definition a static variable tells the runtime the kernel's clusters (at the program's start,
  before any launch); in a kernel template's definition, a static member of a class template for
  the instance does, which each instance the program uses initialises; a template's declaration
  alone has no instance to tell of, and is an error;
- `#pragma unroll [n]` becomes GCC's `#pragma GCC unroll n` (or goes, without a count).
Only the user's files are rewritten, never system headers. Where text is inserted, a line marker
and indentation follow, so that diagnostics keep the user's file, line and column.
"""
import collections
import re

LAUNCH = "::cpu_runtime::detail::launch"
SHARED_ARRAY = "::cpu_runtime::detail::DynamicSharedArray"
GUARDED_ARRAY = "::cpu_runtime::detail::StaticSharedArray"

MARKER = re.compile(r'^# (\d+) ("(?:[^"\\\n]|\\.)*")([ \d]*)$', re.M)
TRIGGERS = ("<<", "__shared__", "__noinline__", "__cluster_dims__", "pragma")
DECLARE_CLUSTER_DIMS = "::cpu_runtime::detail::declareClusterDims"
CLUSTER_DIMS_OF = "::cpu_runtime::detail::ClusterDimsOf"
CLUSTER_TEMPLATE_ERROR = ("__cluster_dims__ on the declaration of a kernel template belongs to its definition here, "
                          "where the CPU toolkit tells each instance's clusters")
CLUSTER_PLACE_ERROR = "__cluster_dims__ belongs to a kernel's declaration, before its parameters"
# Words of a declaration that take parentheses of their own before the kernel's name.
ATTRIBUTE_WORDS = {"__launch_bounds__", "__cluster_dims__", "__attribute__", "__align__", "alignas", "__declspec",
                   "__maxnreg__", "decltype"}
PRAGMA_UNROLL = re.compile(r'^([ \t]*#[ \t]*pragma[ \t]+)unroll\b([^\n]*)$', re.M)
TOKEN = re.compile(r'''
    (?P<space>[ \t\r\f\v]+)
  | (?P<newline>\n)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<literal>(?:u8|u|U|L)?R"(?P<delim>[^(\s]{0,16})\(.*?\)(?P=delim)"
               |(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"
               |(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<word>[A-Za-z_]\w*)
  | (?P<number>\.?\d(?:[eEpP][+-]|[\w.'])*)
  | (?P<punct><<<|>>>|<<=|>>=|\.\.\.|->\*|::|->|<<|>>|&&|\|\||\+\+|--|[-+*/%^&|<>=!]=|.)
''', re.S | re.X)
# Words after which an expression starts: never part of the kernel expression before `<<<`.
KEYWORDS = {"return", "case", "else", "do", "throw", "co_return", "co_yield", "new", "delete", "sizeof",
            "typeid", "and", "or", "not", "if", "while", "for", "switch"}
CLOSERS = {")": "(", "]": "["}
ANGLE_CLOSERS = {">": 1, ">>": 2, ">>>": 3}


class Token:
    __slots__ = ("kind", "text", "start", "end", "directive")

    def __init__(self, kind, text, start, end, directive):
        self.kind, self.text, self.start, self.end, self.directive = kind, text, start, end, directive


# nvcc also takes the launch's chevrons spaced as `<< <` and `>> >` on one line (not `< <<`).
SPACED_CHEVRONS = {("<<", "<"): "<<<", (">>", ">"): ">>>"}


def tokens(text):
    """The tokens of `text`, each marked with whether it lies on a preprocessing directive's line."""
    result = []
    directive = False
    line_start = True
    same_line = False  # the token before is on this line
    for m in TOKEN.finditer(text):
        kind = m.lastgroup if m.lastgroup != "delim" else "literal"
        if kind == "newline":
            directive, line_start, same_line = False, True, False
            continue
        if kind in ("space", "comment"):
            continue
        if line_start and m.group() == "#":
            directive = True
        line_start = False
        chevrons = SPACED_CHEVRONS.get((result[-1].text, m.group())) if result and same_line else None
        if chevrons:
            result[-1] = Token(kind, chevrons, result[-1].start, m.end(), directive)
        else:
            result.append(Token(kind, m.group(), m.start(), m.end(), directive))
        same_line = True
    return result


def kernel_start(toks, i):
    """Index of the first token of the kernel expression that ends right before toks[i] (`<<<`)."""
    j = i - 1
    while j >= 0:
        t = toks[j]
        if t.text in CLOSERS:
            j = matching_open(toks, j) - 1
            callable_before = j >= 0 and ((toks[j].kind == "word" and toks[j].text not in KEYWORDS)
                                          or toks[j].text in CLOSERS or toks[j].text in ANGLE_CLOSERS)
            if callable_before:
                continue
        elif t.text in ANGLE_CLOSERS:
            j = matching_angle(toks, j) - 1
            continue  # the template's name comes next
        elif t.kind == "word" and t.text not in KEYWORDS:
            j -= 1
        else:
            break
        if j >= 0 and toks[j].text in ("::", ".", "->"):
            j -= 1
            continue
        break
    return j + 1


def matching_open(toks, j):
    close = toks[j].text
    depth = 0
    while j >= 0:
        if toks[j].text == close:
            depth += 1
        elif toks[j].text == CLOSERS[close]:
            depth -= 1
            if depth == 0:
                return j
        j -= 1
    return 0


def matching_angle(toks, j):
    depth = 0
    while j >= 0:
        text = toks[j].text
        if text in CLOSERS:
            j = matching_open(toks, j)
        elif text in ANGLE_CLOSERS:
            depth += ANGLE_CLOSERS[text]
        elif text in ("<", "<<"):
            depth -= len(text)
            if depth <= 0:
                return j
        j -= 1
    return 0


def launch_end(toks, i):
    """Index of the `>>>` that closes the configuration opened at toks[i], or None."""
    depth = 0
    for j in range(i + 1, len(toks) - 1):
        text = toks[j].text
        if text in "([{":
            depth += 1
        elif text in ")]}":
            depth -= 1
        elif text == ">>>" and depth == 0 and toks[j + 1].text == "(":
            return j
    return None


def joined(toks):
    """The tokens as one line of text."""
    out = []
    for t in toks:
        if out and is_word_char(out[-1][-1]) and is_word_char(t.text[0]):
            out.append(" ")
        out.append(t.text)
    return "".join(out)


def is_word_char(c):
    return c.isalnum() or c == "_"


def macro_parameters(text, toks, i):
    """The parameter names of the function-like macro whose #define line holds toks[i]."""
    line_start = text.rfind("\n", 0, toks[i].start) + 1
    m = re.match(r'[ \t]*#[ \t]*define[ \t]+\w+\(([^)]*)\)', text[line_start:])
    return {p.strip() for p in m.group(1).split(",")} if m else set()


class Segment:
    """The text after one line marker, up to the next: rewritten with its own line and file."""

    def __init__(self, text, line, file, red_zones):
        self.text, self.line, self.file, self.red_zones = text, line, file, red_zones
        self.out = []
        self.cursor = 0

    def copy_to(self, pos):
        self.out.append(self.text[self.cursor:pos])
        self.cursor = pos

    def insert(self, new_text, resume, directive):
        """Emits `new_text` in place of the text up to `resume`, then goes on where the user's text
        resumes: on its own line and column, unless inside a directive, which must stay one line."""
        self.out.append(new_text)
        self.cursor = resume
        if not directive:
            self.mark(resume)

    def mark(self, pos):
        """A line marker and indentation that put what follows at the user's position `pos`."""
        line = self.line + self.text.count("\n", 0, pos)
        line_start = self.text.rfind("\n", 0, pos) + 1
        indent = "".join(c if c == "\t" else " " for c in self.text[line_start:pos])
        self.out.append("\n# %d %s\n%s" % (line, self.file, indent))

    def rewrite(self):
        text = PRAGMA_UNROLL.sub(unroll_pragma, self.text) if "pragma" in self.text else self.text
        self.text = text
        toks = tokens(text)
        self.cluster_declarations = []
        i = 0
        while i < len(toks):
            self.declare_clusters(toks, i)
            t = toks[i]
            if t.text == "<<<":
                i = self.launch(toks, i)
            elif t.text == "extern":
                i = self.dynamic_shared(toks, i)
            elif t.text == "__shared__" and self.red_zones and not t.directive:
                i = self.static_shared(toks, i)
            elif t.text == "__cluster_dims__" and not t.directive and i + 1 < len(toks) and toks[i + 1].text == "(":
                i = self.cluster_dims(toks, i)
            elif t.text == "__noinline__" and (i == 0 or toks[i - 1].text not in ("(", ",")):
                self.copy_to(t.start)
                self.insert("__attribute__((noinline))", t.end, t.directive)
                i += 1
            else:
                i += 1
        self.declare_clusters(toks, len(toks))
        self.copy_to(len(text))
        return "".join(self.out)

    def declare_clusters(self, toks, i):
        """The declarations of kernels' clusters due after a token before toks[i]."""
        while self.cluster_declarations and self.cluster_declarations[0][0] < i:
            after, text = self.cluster_declarations.pop(0)
            self.copy_to(toks[after].end)
            self.insert(text, toks[after].end, False)

    def launch(self, toks, i):
        end = launch_end(toks, i)
        start = kernel_start(toks, i)
        if end is None or start == i:
            return i + 1  # not a launch: left for the compiler to report
        kernel = joined(toks[start:i])
        name = '"%s"' % kernel
        directive = toks[i].directive
        if directive and start == i - 1 and kernel in macro_parameters(self.text, toks, i):
            name = "#" + kernel
        parameters, arguments = kernel_call(toks, end + 1)
        # The kernel's call stands where the kernel's name does, for diagnostics of its arguments.
        self.copy_to(toks[start].start)
        self.out.append("%s(%s, [&](%s) {" % (LAUNCH, name, parameters))
        if not directive:
            self.mark(toks[start].start)
        self.insert("%s(%s); }, %s, " % (kernel, arguments, kernel_address(kernel)), toks[i].end, directive)
        self.copy_to(toks[end].start)
        self.insert(")", toks[end].end, directive)
        return end + 1

    def cluster_dims(self, toks, i):
        """`__cluster_dims__(...)` on a kernel: removed, and the kernel's clusters declared after its
        declaration or definition, for the kernel that the declaration's parameters name; in a
        template's definition, at the start of its body, for the instance."""
        close = matching_close(toks, i + 1)
        if close == len(toks):
            return i + 1  # left for the compiler to report
        dims = joined(toks[i + 2:close])
        declaration = kernel_declaration(toks, close + 1)
        self.copy_to(toks[i].start)
        if declaration is None or (declaration.template is not None and declaration.body is None):
            message = CLUSTER_TEMPLATE_ERROR if declaration else CLUSTER_PLACE_ERROR
            self.insert('_Pragma("GCC error \\"%s\\"") ' % message, toks[close].end, False)
            return close + 1
        self.insert("", toks[close].end, False)
        d = declaration
        if d.template is None:
            self.cluster_declarations.append(
                (d.end, " [[maybe_unused]] static const bool cpu_runtime_cluster_dims_%d = %s(%s, dim3(%s));"
                 % (toks[d.end].start, DECLARE_CLUSTER_DIMS, kernel_pointer(d.name, d.parameters), dims)))
        else:
            instance = "&%s<%s>" % (d.name, template_arguments(d.template))
            self.cluster_declarations.append((d.body, " (void)%s<%s, %s>::declared;" % (CLUSTER_DIMS_OF, instance, dims)))
        return close + 1

    def dynamic_shared(self, toks, i):
        """`extern __shared__ T name[];` as the dynamic shared memory; T may carry __align__(n), and
        __shared__ may also follow it, as in `extern T __shared__ name[];`."""
        j = i + 1
        while j < len(toks) and toks[j].text not in (";", "{", "}"):
            j += 1
        decl = toks[i + 1:j]
        type_toks = [t for t in decl[:-3] if t.text != "__shared__"]
        if (len(type_toks) != len(decl) - 4 or not type_toks or [t.text for t in decl[-2:]] != ["[", "]"]
                or decl[-3].kind != "word"):
            return i + 1
        type_toks = without_alignment(type_toks)
        directive = toks[i].directive
        self.copy_to(toks[i].start)
        self.insert("static %s<%s>" % (SHARED_ARRAY, joined(type_toks)), decl[-3].start, directive)
        self.copy_to(decl[-3].end)
        self.insert("", decl[-1].end, directive)
        return j

    def static_shared(self, toks, i):
        """`__shared__ T name[n]...;` as an array with a red zone and a reference to it; other
        declarations (extern, several names, no array) stay as they are."""
        k = i - 1
        while k >= 0 and toks[k].text not in (";", "{", "}"):
            if toks[k].text == "extern":
                return i + 1
            k -= 1
        j = i + 1
        while j < len(toks) and toks[j].text not in (";", "{", "}", ",", "="):
            j += 1
        if j == len(toks) or toks[j].text != ";":
            return i + 1
        decl = toks[i + 1:j]
        dims = len(decl)  # where the array's bounds start
        while dims > 0 and decl[dims - 1].text == "]":
            dims = matching_open(decl, dims - 1)
        if dims == len(decl) or dims < 2 or decl[dims - 1].kind != "word":
            return i + 1
        type_toks, alignment = split_alignment(decl[:dims - 1])
        variable = decl[dims - 1].text
        guarded = "cpu_runtime_shared_" + variable
        self.copy_to(toks[i].start)
        self.insert("__shared__ %s %s<%s%s> %s; static __shared__ auto& %s = %s.value;"
                    % (joined(alignment), GUARDED_ARRAY, joined(type_toks), joined(decl[dims:]), guarded,
                       variable, guarded), toks[j].end, toks[i].directive)
        return j + 1


# Arguments that are null pointer constants only as written: passed on as a value, they would be ints.
NULL_POINTER_LITERALS = {"0", "NULL", "__null"}
NULL_OR_ZERO = "::cpu_runtime::detail::nullOrZero"


def kernel_call(toks, open_paren):
    """The parameters of the launch's lambda and the arguments of its kernel call, for the launch's
    arguments in the parentheses at toks[open_paren]. Each argument is passed on, except a literal 0
    or NULL, for which the call takes the runtime's NullOrZero, so that it converts to a pointer
    parameter as in a call of the kernel, and to a number parameter as a value known at run time. Where a `<` may make a comma a template's, the arguments are not
    told apart and all are passed on."""
    pieces, depth = [[]], 0
    for t in toks[open_paren + 1:]:
        depth += t.text in ("(", "[", "{")
        depth -= t.text in (")", "]", "}")
        if depth < 0:
            break
        if depth == 0 and t.text == "<":
            pieces = None
            break
        if depth == 0 and t.text == ",":
            pieces.append([])
        else:
            pieces[-1].append(t)
    literal = [p is not None and len(p) == 1 and p[0].text in NULL_POINTER_LITERALS for p in pieces or []]
    if not any(literal):
        return "auto&&... cpu_runtime_args", "cpu_runtime_args..."
    names = ["cpu_runtime_arg%d" % k for k in range(len(pieces))]
    parameters = ", ".join("auto&&" if lit else "auto&& " + n for lit, n in zip(literal, names))
    arguments = ", ".join(NULL_OR_ZERO if lit else n for lit, n in zip(literal, names))
    return parameters, arguments


def matching_close(toks, i):
    """Index of the `)` or `}` that closes the `(` or `{` at toks[i], or len(toks)."""
    opening = toks[i].text
    closing = ")" if opening == "(" else "}"
    depth = 0
    for j in range(i, len(toks)):
        depth += toks[j].text == opening
        depth -= toks[j].text == closing
        if depth == 0:
            return j
    return len(toks)


# A kernel's declaration: its template's parameters (tokens) or None, its (qualified) name, its
# parameters' tokens, the index of its body's `{` or None, and of the `;` or `}` that ends it.
Declaration = collections.namedtuple("Declaration", "template name parameters body end")


def kernel_declaration(toks, k):
    """The declaration whose specifiers continue at toks[k]; None where no function is declared there."""
    start = k - 1
    while start >= 0 and toks[start].text not in (";", "{", "}"):
        start -= 1
    while k < len(toks) and toks[k].text not in (";", "{", "}", "="):
        if toks[k].text == "(" and toks[k - 1].kind == "word" and toks[k - 1].text not in ATTRIBUTE_WORDS:
            name_start = k - 1
            while name_start >= 2 and toks[name_start - 1].text == "::" and toks[name_start - 2].kind == "word":
                name_start -= 2
            close = matching_close(toks, k)
            end = close + 1
            while end < len(toks) and toks[end].text not in (";", "{"):
                end += 1
            body = end if end < len(toks) and toks[end].text == "{" else None
            if body is not None:
                end = matching_close(toks, body)
            if end >= len(toks):
                return None
            return Declaration(template_parameters(toks, start + 1, name_start), joined(toks[name_start:k]),
                               toks[k + 1:close], body, end)
        k = matching_close(toks, k) + 1 if toks[k].text == "(" else k + 1
    return None


def template_parameters(toks, first, last):
    """The tokens of the parameters of `template <...>` among toks[first:last], or None."""
    for j in range(first, last - 1):
        if toks[j].text == "template" and toks[j + 1].text == "<":
            depth = 0
            for e in range(j + 1, last):
                depth += toks[e].text.count("<") if toks[e].text in ("<", "<<") else 0
                depth -= ANGLE_CLOSERS.get(toks[e].text, 0)
                if depth <= 0:
                    return toks[j + 2:e]
    return None


def template_arguments(parameters):
    """The arguments that name a template's own instance, from its parameters' tokens: each
    parameter's name, a pack's expanded."""
    pieces, depth = [[]], 0
    for t in parameters:
        depth += t.text in ("<", "(", "[")
        depth -= t.text in (">", ")", "]")
        if depth == 0 and t.text == ",":
            pieces.append([])
        else:
            pieces[-1].append(t)
    arguments = []
    for piece in pieces:
        texts = [t.text for t in piece]
        declarator = piece[:texts.index("=")] if "=" in texts else piece
        name = declarator[-1].text if declarator and declarator[-1].kind == "word" else ""
        arguments.append(name + ("..." if "..." in texts else ""))
    return ", ".join(arguments)


def kernel_pointer(name, parameters):
    """The address of the kernel `name` whose parameters are these tokens: by its parameter types,
    which tell overloads apart, unless a default argument or a template's comma makes them hard to
    read, or the name is qualified (the types may be the namespace's)."""
    texts = [t.text for t in parameters]
    if "=" in texts or "<" in texts or "::" in name:
        return "reinterpret_cast<const void*>(&%s)" % name
    return "reinterpret_cast<const void*>(static_cast<void (*)(%s)>(%s))" % (joined(parameters), name)


def kernel_address(kernel):
    """A lambda that gives the kernel's address as a pointer of the type it is called with: the
    overload or template instance the launch's arguments select, for the settings made by kernel
    (cudaFuncSetAttribute's opt-in, __cluster_dims__, say); called with OnlyKernel*, the one
    function of that name, which arguments of other types than its parameters' are converted to.
    Substitution fails, rather than compilation, where no kernel fits."""
    cast = "::cpu_runtime::detail::kernelPointer<decltype(cpu_runtime_target)>(%s)" % kernel
    return "[&](auto* cpu_runtime_target) -> decltype(%s) { return %s; }" % (cast, cast)


def without_alignment(toks):
    """The type's tokens without __align__(n): the toolkit's dynamic shared memory is aligned for
    any type, and attributes do not belong in a template argument."""
    return split_alignment(toks)[0]


def split_alignment(toks):
    """The type's tokens without __align__(n), and the __align__(n) tokens."""
    out, alignment = [], []
    k = 0
    while k < len(toks):
        if toks[k].text == "__align__" and k + 1 < len(toks) and toks[k + 1].text == "(":
            depth = 0
            while k < len(toks):
                depth += toks[k].text == "("
                depth -= toks[k].text == ")"
                alignment.append(toks[k])
                k += 1
                if depth == 0 and toks[k - 1].text == ")":
                    break
            continue
        out.append(toks[k])
        k += 1
    return out, alignment


def unroll_pragma(m):
    count = m.group(2).strip()
    if re.fullmatch(r"\d+", count):
        return "%sGCC unroll %s" % (m.group(1), count)
    return ""  # a count the preprocessor would have to compute: left to the optimiser


def rewrite(text, red_zones=False):
    """The translation unit `text` (output of g++ -E -fdirectives-only) with the CUDA syntax of the
    user's own files made C++; with `red_zones` (AddressSanitizer), static shared arrays guarded."""
    out = []
    pos = 0
    line, file, system = 1, None, False
    for m in MARKER.finditer(text):
        out.append(rewrite_segment(text[pos:m.end()], line, file, system, red_zones))
        pos = m.end() + 1
        out.append("\n")
        line, file, system = int(m.group(1)), m.group(2), "3" in m.group(3).split()
    out.append(rewrite_segment(text[pos:], line, file, system, red_zones))
    return "".join(out)


def rewrite_segment(text, line, file, system, red_zones):
    if system or file is None or not any(t in text for t in TRIGGERS):
        return text
    return Segment(text, line, file, red_zones).rewrite()
