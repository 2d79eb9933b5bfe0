"""What ptxas checks of a file's device code, read from the LLVM IR of the checking pass
(refusals.py), which holds the device side alone: each kernel's parameters (at most 32,764 bytes)
and static shared memory (its __shared__ variables, at most 48 KiB), the file's __constant__
memory (a section of its own, at most 64 KiB), and, without -rdc=true, calls of device functions
that the file declares and does not define. Each error in nvcc's words; a kernel's parameters at
the user's file, line and column of its definition. What each kernel takes reaches
cudaFuncGetAttributes through a table that nvcc adds to the object (resource_table)."""
import re
import subprocess

PARAMETER_LIMIT = 32764
SHARED_LIMIT = 0xc000
CONSTANT_LIMIT = 0x10000

NAMED_TYPE = re.compile(r'^(%"[^"]+"|%[-\w.$]+) = type (.*)$', re.M)
GLOBAL = re.compile(r'^@("[^"]+"|[-\w.$]+) = (.*)$', re.M)
DEFINE = re.compile(r'^define [^@]*@("[^"]+"|[-\w.$]+)\((.*)\)[^#{]*#(\d+)(?: !dbg !(\d+))? \{$', re.M)
DECLARE = re.compile(r'^declare [^@]*@(_Z[-\w.$]+)\(', re.M)
KERNEL_ATTRIBUTES = re.compile(r'^attributes #(\d+) = \{[^\n]*"uniform-work-group-size"="true"', re.M)
LOCAL_ARRAY = re.compile(r"= alloca (\[[^\n]*?\]), align")
# Kernels of internal linkage, which no other object can name.
EXTERNAL_DEFINITION_EXCLUDED = re.compile(r"^define (?:internal|private) ")
SUBPROGRAM = re.compile(r'^!(\d+) = distinct !DISubprogram\((.*)\)$', re.M)
DIFILE = re.compile(r'^!(\d+) = !DIFile\(filename: "([^"]*)"', re.M)
SCALARS = {"half": 2, "bfloat": 2, "float": 4, "double": 8, "x86_fp80": 16, "fp128": 16, "ptr": 8}


class Types:
    """Sizes and alignments of LLVM types as x86-64 lays them out."""

    def __init__(self, ir):
        self.named = {m.group(1): m.group(2) for m in NAMED_TYPE.finditer(ir)}
        self.known = {}

    def layout(self, text):
        """(size, alignment, rest of the text) of the type that `text` starts with."""
        text = text.lstrip()
        if text.startswith("["):
            count, _, rest = text[1:].partition(" x ")
            size, align, rest = self.layout(rest)
            return int(count) * size, align, rest.lstrip()[1:]
        if text.startswith("<{") or text.startswith("{"):
            return self.record(text)
        if text.startswith("<"):
            count, _, rest = text[1:].partition(" x ")
            size, _, rest = self.layout(rest)
            total = int(count) * size
            return total, 1 << max(total - 1, 0).bit_length(), rest.lstrip()[1:]
        m = re.match(r'%"[^"]+"|%[-\w.$]+|[\w.]+', text)
        word, rest = m.group(), text[m.end():]
        if word.startswith("%"):
            if word not in self.known:
                self.known[word] = self.layout(self.named.get(word, "{}"))[:2]
            return self.known[word] + (rest,)
        if word.startswith("i") and word[1:].isdigit():
            size = 1 << max((int(word[1:]) + 7) // 8 - 1, 0).bit_length()
            return size, size, rest
        size = SCALARS.get(word, 0)
        return size, max(size, 1), rest

    def record(self, text):
        packed = text.startswith("<{")
        rest = text[2:] if packed else text[1:]
        offset, align = 0, 1
        while True:
            rest = rest.lstrip()
            if rest.startswith("}"):
                rest = rest[2:] if packed else rest[1:]
                break
            size, field_align, rest = self.layout(rest)
            field_align = 1 if packed else field_align
            offset = aligned(offset, field_align) + size
            align = max(align, field_align)
            rest = rest.lstrip().lstrip(",")
        return aligned(offset, align), align, rest


def aligned(offset, align):
    return (offset + align - 1) // align * align


def parameter_bytes(types, parameters):
    """The bytes of a kernel's parameters, each at its alignment, as nvcc counts them."""
    offset = 0
    for parameter in split_top_level(parameters):
        byval = re.search(r"byval\((.*?)\) align", parameter)
        size, align, _ = types.layout(byval.group(1) if byval else parameter)
        offset = aligned(offset, align) + size
    return offset


def split_top_level(text):
    pieces, depth, start = [], 0, 0
    for i, c in enumerate(text):
        depth += c in "([{<"
        depth -= c in ")]}>"
        if c == "," and depth == 0:
            pieces.append(text[start:i])
            start = i + 1
    return [p for p in pieces + [text[start:]] if p.strip()]


class Usage:
    """What the device code of a file takes: each kernel's parameters, static shared memory and
    local arrays, and the file's constant memory."""

    def __init__(self, ir):
        self.ir = ir
        types = Types(ir)
        kernel_attributes = {m.group(1) for m in KERNEL_ATTRIBUTES.finditer(ir)}
        self.kernels = [m for m in DEFINE.finditer(ir) if m.group(3) in kernel_attributes]
        self.parameters = {m.group(1): parameter_bytes(types, m.group(2)) for m in self.kernels}
        self.local = {m.group(1): sum(types.layout(array)[0] for array in local_arrays(ir, m)) for m in self.kernels}
        self.shared, self.constant = {}, 0
        for m in GLOBAL.finditer(ir):
            name, definition = m.group(1), m.group(2)
            value = re.search(r"\b(?:global|constant) (.*)", definition)
            if value is None:
                continue
            if 'section ".nv.constant"' in definition:
                self.constant += types.layout(value.group(1))[0]
            elif name.startswith("_ZZ") and re.search(r"\bglobal .* undef, ", definition):
                function = enclosing_function_symbol(name)
                self.shared[function] = self.shared.get(function, 0) + types.layout(value.group(1))[0]

    def resources(self):
        """(symbol, static shared bytes, constant bytes, local bytes) of each kernel that another
        object may name, where it takes any."""
        found = []
        for m in self.kernels:
            name = m.group(1)
            taken = (self.shared.get(name, 0), self.constant, self.local[name])
            if any(taken) and not EXTERNAL_DEFINITION_EXCLUDED.match(m.group()):
                found.append((name,) + taken)
        return found


def local_arrays(ir, definition):
    """The types of the arrays that a function's body (after its DEFINE match) allocates."""
    return LOCAL_ARRAY.findall(ir, definition.end(), ir.find("\n}", definition.end()))


def refused(usage, device_functions_declared, rdc):
    """ptxas's and nvcc's errors for the checking pass's IR."""
    errors = []
    for m in usage.kernels:
        needed = usage.parameters[m.group(1)]
        if needed > PARAMETER_LIMIT:
            errors.append("%serror: Formal parameter space overflowed (%d bytes required, max %d bytes allowed) "
                          "in function %s" % (definition_place(usage.ir, m.group(4)), needed, PARAMETER_LIMIT,
                                              m.group(1)))
    for function, size in usage.shared.items():
        if size > SHARED_LIMIT:
            errors.append("ptxas error   : Entry function '%s' uses too much shared data (0x%x bytes, 0x%x max)"
                          % (function, size, SHARED_LIMIT))
    if usage.constant > CONSTANT_LIMIT:
        errors.append("ptxas error   : File uses too much global constant data (0x%x bytes, 0x%x max)"
                      % (usage.constant, CONSTANT_LIMIT))
    if not rdc:
        undefined = DECLARE.findall(usage.ir)
        for name, readable in zip(undefined, demangled(undefined)):
            if re.sub(r"\(.*", "", readable).rpartition("::")[2] in device_functions_declared:
                # ptxas ends at the first.
                errors.append("ptxas fatal   : Unresolved extern function '%s'" % name)
                break
    return errors


def resource_table(resources):
    """C that records the kernels' resources with the runtime before main, for the kernels of
    `resources` (Usage.resources) that the object holds: each named by its symbol, weakly."""
    lines = ["extern void cpu_runtime_kernel_resources(const void*, unsigned long, unsigned long, unsigned long);"]
    calls = []
    for index, (name, shared, constant, local) in enumerate(resources):
        lines.append('extern void kernel%d(void) __asm__("%s") __attribute__((weak));' % (index, name))
        calls.append("    if (kernel%d) cpu_runtime_kernel_resources((const void*)kernel%d, %dUL, %dUL, %dUL);"
                     % (index, index, shared, constant, local))
    return "\n".join(lines + ["__attribute__((constructor)) static void record(void) {"] + calls + ["}", ""])


def definition_place(ir, subprogram):
    """`file:line:column: ` of a function's definition, from its line table, or nothing."""
    described = {m.group(1): m.group(2) for m in SUBPROGRAM.finditer(ir)}.get(subprogram, "")
    line = re.search(r"\bline: (\d+)", described)
    file = re.search(r"\bfile: !(\d+)", described)
    files = dict(DIFILE.findall(ir))
    if not line or not file or file.group(1) not in files:
        return ""
    path, number = files[file.group(1)], int(line.group(1))
    name = re.search(r'\bname: "([^"]*)"', described)
    return "%s:%d:%d: " % (path, number, column_of(path, number, name.group(1) if name else ""))


def column_of(path, line, word):
    """The column of `word` on the line of the file, or 1."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read().split("\n")[line - 1]
    except (OSError, IndexError):
        return 1
    m = re.search(r"\b%s\b" % re.escape(word), text) if word else None
    return m.start() + 1 if m else 1


def enclosing_function_symbol(local):
    """The function of a static local's symbol: _Z1kPf of _ZZ1kPfE1s (and of _ZZ1kPfE1s_0)."""
    for m in re.finditer(r"E(\d+)", local):
        rest = local[m.end() + int(m.group(1)):]
        if re.fullmatch(r"(?:_\d?|__\d+_)?", rest):
            return "_Z" + local[3:m.start()]
    return local


def demangled(names):
    if not names:
        return []
    return subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout.split("\n")
