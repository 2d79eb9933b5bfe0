"""nvcc's two passes in one compile: device code with __CUDA_ARCH__, host code without it.

A .cu file is preprocessed twice, as nvcc's host and device passes see it: without __CUDA_ARCH__,
and with it. The compile takes the host text, in which the body of each kernel and __device__
function of the user's files is its device text, and the body of each __host__ __device__ function
whose two texts differ holds both, the device one taken in GPU threads
(`cpu_runtime::detail::inGpuThread()`) and the host one elsewhere, so that such a function does in a
kernel what its device form does and in host code what its host form does. Each device body is
compiled with __CUDA_ARCH__ defined (clang's form keeps the conditionals), and the rest of the text
with it undefined. A body is found by the file, line and column of its `{`, which both texts share;
a function whose texts do not differ, or that one pass does not see, stays as it is, so that code
that does not test __CUDA_ARCH__ compiles as before.
"""
import os

import cuda_source

IN_GPU_THREAD = "::cpu_runtime::detail::inGpuThread()"
# What device code chooses by, besides its text: __CUDA_ARCH__ and <nv/target>'s macros, whose
# truths the toolkit's header defines again for the __CUDA_ARCH__ of where it stands.
BY_ARCH = ("__CUDA_ARCH__", "NV_IF_TARGET", "NV_IF_ELSE_TARGET", "NV_DISPATCH_TARGET")
TARGET_TRUTHS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "include", "cpu_runtime",
                             "target_truths.h")
QUALIFIERS = {"__global__", "__device__", "__host__"}
# Words that may stand between a function's `)` and its body.
AFTER_PARAMETERS = {"const", "noexcept", "override", "final", "volatile", "mutable"}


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


def target_truths():
    """The directives of <nv/target>'s truths, which follow __CUDA_ARCH__ where they stand."""
    with open(TARGET_TRUTHS, encoding="utf-8") as f:
        return f.read()


def with_device_bodies(host_text, device_text, cuda_arch):
    """The host text with the device bodies of the device text, as the module's doc says."""
    if "__CUDA_ARCH__" not in device_text and host_text == device_text:
        return host_text
    truths = target_truths() if "CPU_RUNTIME_NV_TRUE_" in host_text else ""
    host, device = Located(host_text), Located(device_text)
    device_bodies = device.bodies()
    out, cursor = [], 0
    for place, (qualifiers, start, end) in sorted(host.bodies().items(), key=lambda item: item[1][1]):
        if place not in device_bodies or qualifiers == {"__host__"}:
            continue
        _, device_start, device_end = device_bodies[place]
        device_body = device.slice(device_start, device_end)
        host_body = host.slice(start, end)
        if device_body == host_body and not any(word in device_body for word in BY_ARCH):
            continue
        out.append(host_text[cursor:host.toks[start].start])
        arch_body = ("\n#define __CUDA_ARCH__ %d\n%s%s%s\n#undef __CUDA_ARCH__\n%s" %
                     (cuda_arch, truths, device.marker(device_start), device_body, truths))
        if "__host__" in qualifiers:
            out.append("{ if (!__builtin_is_constant_evaluated() && %s) %s%s%s }" %
                       (IN_GPU_THREAD, arch_body, host.marker(start), host_body))
        else:
            out.append(arch_body)
        out.append(host.marker(end, after=True))
        cursor = host.toks[end].end
    out.append(host_text[cursor:])
    return "".join(out)
