"""nvcc's two passes in one compile: device code with __CUDA_ARCH__, host code without it.

A .cu file is preprocessed twice, as nvcc's host and device passes see it: without __CUDA_ARCH__,
and with it. The compile takes the host text, in which the body of each kernel and __device__
function of the user's files is its device text, and the body of each __host__ __device__ function
whose two texts differ holds both, the device one taken in GPU threads
(`cpu_runtime::detail::inGpuThread()`) and the host one elsewhere, so that such a function does in a
kernel what its device form does and in host code what its host form does. Each device body is
compiled with __CUDA_ARCH__ defined (clang's form keeps the conditionals) and with the macros as the
device text defines them where it stands (a macro chosen by __CUDA_ARCH__, in the file or a header),
and the rest of the text with the host's. A body is found by the file, line and column of its `{`,
which both texts share; a function whose texts do not differ and that names no macro the device text
defines otherwise, or that one pass does not see, stays as it is, so that code that does not test
__CUDA_ARCH__ compiles as before.
"""
import re

import cuda_source

IN_GPU_THREAD = "::cpu_runtime::detail::inGpuThread()"
# What device code chooses by, besides its text and its macros: __CUDA_ARCH__ and <nv/target>'s
# macros, which paste the name of a query's truth (a macro that the device text defines otherwise).
BY_ARCH = ("__CUDA_ARCH__", "NV_IF_TARGET", "NV_IF_ELSE_TARGET", "NV_DISPATCH_TARGET")
QUALIFIERS = {"__global__", "__device__", "__host__"}
# Words that may stand between a function's `)` and its body.
AFTER_PARAMETERS = {"const", "noexcept", "override", "final", "volatile", "mutable"}


# The directives that make and test a macro's state, a definition with its continued lines, and
# what may hide a `#` at a line's start (comments, literals), passed over. In clang's text, #if
# and #elif stand evaluated (`#if 1 /* evaluated by -frewrite-includes */`), and #ifdef and
# #ifndef as written; g++'s has no conditionals left.
MACRO_DIRECTIVE = re.compile(r"^[ \t]*#[ \t]*(define|undef|ifdef|ifndef|if|elif|else|endif)\b[ \t]*(\w*)"
                             r"((?:[^\n]*\\\n)*[^\n]*)$"
                             r"|//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.M | re.S)


class MacroStates:
    """The macros defined at each place of a preprocessed text, as the compiler reads it from the
    start: {name: its #define line}, given those defined before the text (`predefined`)."""

    def __init__(self, text, predefined):
        self.directives = MACRO_DIRECTIVE.finditer(text)
        self.defined = dict(predefined)
        self.branches = []  # for each open conditional: (active before it, taken so far)
        self.active = True

    def at(self, offset):
        """The macros defined at `offset`, which is not before that of the previous call."""
        for m in self.directives:
            self.read(m)
            if m.end() >= offset:
                break
        return dict(self.defined)

    def read(self, m):
        kind, name, rest = m.groups()
        if kind is None:
            return
        if kind in ("if", "ifdef", "ifndef"):
            holds = (name in self.defined) == (kind == "ifdef") if kind != "if" else self.holds(name, rest)
            self.branches.append((self.active, self.active and holds))
            self.active = self.active and holds
        elif kind in ("elif", "else") and self.branches:
            outer, taken = self.branches[-1]
            holds = kind == "else" or self.holds(name, rest)
            self.active = outer and not taken and holds
            self.branches[-1] = (outer, taken or self.active)
        elif kind == "endif" and self.branches:
            self.active = self.branches.pop()[0]
        elif self.active and kind == "define":
            self.defined[name] = m.group(0).strip()
        elif self.active and kind == "undef":
            self.defined.pop(name, None)

    def holds(self, word, rest):
        """The truth of an #if left in the text: clang's 0 or 1, or its `defined(name)` around an
        included file."""
        if word == "defined":
            return re.match(r"\s*\(?\s*(\w+)", rest).group(1) in self.defined
        return word not in ("", "0")


def differing_macros(device, host):
    """The #undef and #define lines that make the host's macros the device's, and those that make
    them the host's again, for the names whose definitions differ."""
    names = sorted(name for name in device.keys() | host.keys()
                   if device.get(name) != host.get(name) and name != "__CUDA_ARCH__")
    def state(macros):
        return "".join("#undef %s\n%s" % (name, macros[name] + "\n" if name in macros else "") for name in names)
    return state(device), state(host), set(names)


def reaching(names, macros):
    """`names` and the macros whose definitions name one of them, or one such, and so on."""
    found = set(names)
    while True:
        more = {name for name, line in macros.items() if name not in found and
                any(word in found for word in re.findall(r"\w+", line.split(None, 2)[-1]))}
        if not more:
            return found
        found |= more


class Located:
    """The tokens of the user's files in a preprocessed text, each with its file, line and column
    (from 0); system headers are passed over, and so is text between line markers that holds none
    of the words `needed` (where given: for what never spans a line marker, as a declaration)."""

    def __init__(self, text, needed=None):
        self.text = text
        self.needed = needed
        self.toks, self.places = [], []
        start, line, file, system = 0, 1, None, True
        for m in cuda_source.MARKER.finditer(text):
            self.add_segment(start, m.start(), line, file, system)
            start = m.end() + 1
            line, file, system = int(m.group(1)), m.group(2), "3" in m.group(3).split()
        self.add_segment(start, len(text), line, file, system)

    def add_segment(self, start, end, line, file, system):
        segment = self.text[start:end]
        if system or file is None or (self.needed and not any(word in segment for word in self.needed)):
            return
        for t in cuda_source.tokens(segment):
            line_start = segment.rfind("\n", 0, t.start) + 1
            self.toks.append(cuda_source.Token(t.kind, t.text, start + t.start, start + t.end, t.directive))
            self.places.append((file, line + segment.count("\n", 0, t.start), t.start - line_start))

    def bodies(self):
        """{(file, line, column) of a body's `{`: (its qualifiers, index of `{`, index of `}`)} of the
        user's functions declared __global__, __device__ or __host__."""
        found = {}
        i = 0
        while i < len(self.toks):
            t = self.toks[i]
            if t.text in QUALIFIERS and not t.directive:
                body = self.body_after(i)
                if body is not None:
                    start, end, qualifiers = body
                    found[self.places[start]] = (qualifiers, start, end)
                    i = end
            i += 1
        return found

    def body_after(self, i):
        """The body of the function whose declaration holds the qualifier toks[i]: (index of `{`,
        of `}`, its qualifiers), or None where the declaration is no function's definition."""
        qualifiers = set()
        k = i
        while k > 0 and self.toks[k - 1].text in QUALIFIERS | {"static", "inline", "constexpr", "extern"}:
            k -= 1
        j, depth = k, 0
        while j < len(self.toks):
            text = self.toks[j].text
            if text in QUALIFIERS and depth == 0:
                qualifiers.add(text)
            if text in ("(", "["):
                depth += 1
            elif text in (")", "]"):
                depth -= 1
            elif depth == 0 and text in (";", "=", "}"):
                return None
            elif depth == 0 and text == "{":
                before = self.toks[j - 1]
                if before.text != ")" and before.text not in AFTER_PARAMETERS:
                    return None
                return j, self.closing(j), qualifiers
            j += 1
        return None

    def closing(self, j):
        depth = 0
        for k in range(j, len(self.toks)):
            depth += self.toks[k].text == "{"
            depth -= self.toks[k].text == "}"
            if depth == 0:
                return k
        return len(self.toks) - 1

    def slice(self, start, end):
        return self.text[self.toks[start].start:self.toks[end].end]

    def marker(self, index, after=False):
        """A line marker and indentation that put what follows at the user's place of toks[index]
        (or right after it)."""
        file, line, column = self.places[index]
        if after:
            column += len(self.toks[index].text)
        return "\n# %d %s\n%s" % (line, file, " " * column)


def annotated_lambdas(text):
    """Where the user's lambdas annotated __device__ or __host__ take their parameters, as
    (file, line, column from 1): nvcc takes them only with --extended-lambda."""
    located = Located(text, QUALIFIERS)
    found = []
    for i, t in enumerate(located.toks[:-1]):
        if t.text == "]" and located.toks[i + 1].text in QUALIFIERS:
            j = i + 1
            while j < len(located.toks) - 1 and located.toks[j].text in QUALIFIERS:
                j += 1
            file, line, column = located.places[j]
            found.append((file.strip('"'), line, column + 1))
    return found


def declared_device_functions(text):
    """The names of the functions that the user's files declare __device__ without defining them."""
    located = Located(text, {"__device__"})
    names = set()
    for i, t in enumerate(located.toks):
        if t.text == "__device__" and not t.directive and located.body_after(i) is None:
            j = i + 1
            while j + 1 < len(located.toks) and located.toks[j].text not in (";", "=", "(", "{"):
                j += 1
            if located.toks[j].text == "(" and located.toks[j - 1].kind == "word":
                names.add(located.toks[j - 1].text)
    return names


def with_device_bodies(host_text, device_text, cuda_arch, predefined=()):
    """The host text with the device bodies of the device text, as the module's doc says; the
    macros that the device text defines otherwise are the device's in those bodies."""
    if "__CUDA_ARCH__" not in device_text and host_text == device_text:
        return host_text
    host, device = Located(host_text), Located(device_text)
    predefined = dict(predefined)
    host_macros = MacroStates(host_text, predefined)
    device_macros = MacroStates(device_text, dict(predefined, __CUDA_ARCH__="#define __CUDA_ARCH__ %d" % cuda_arch))
    device_bodies = device.bodies()
    out, cursor = [], 0
    for place, (qualifiers, start, end) in sorted(host.bodies().items(), key=lambda item: item[1][1]):
        if place not in device_bodies or qualifiers == {"__host__"}:
            continue
        _, device_start, device_end = device_bodies[place]
        device_body = device.slice(device_start, device_end)
        host_body = host.slice(start, end)
        device_state = device_macros.at(device.toks[device_start].start)
        to_device, to_host, names = differing_macros(device_state, host_macros.at(host.toks[start].start))
        uses_differing = names and not reaching(names, device_state).isdisjoint(re.findall(r"\w+", device_body))
        if device_body == host_body and not uses_differing and not any(word in device_body for word in BY_ARCH):
            continue
        out.append(host_text[cursor:host.toks[start].start])
        arch_body = ("\n#define __CUDA_ARCH__ %d\n%s%s%s\n#undef __CUDA_ARCH__\n%s" %
                     (cuda_arch, to_device, device.marker(device_start), device_body, to_host))
        if "__host__" in qualifiers:
            out.append("{ if (!__builtin_is_constant_evaluated() && %s) %s%s%s }" %
                       (IN_GPU_THREAD, arch_body, host.marker(start), host_body))
        else:
            out.append(arch_body)
        out.append(host.marker(end, after=True))
        cursor = host.toks[end].end
    out.append(host_text[cursor:])
    return "".join(out)
