"""Random kernels whose threads meet, in one .cu file, and what each must compute.

Each kernel mixes barriers of the block, shuffles of 32- and 64-bit values of various widths,
votes, loops whose trip count is uniform or differs per warp, branches per lane and warps that
return once no barrier follows. The reference runs the same statements on plain lists, one
element per GPU thread, with the warp operations as the PTX ISA defines them; no kernel's
meaning depends on the order of threads between meetings.
"""

import random

THREADS = 128  # per block: four warps
BLOCKS = 2
LANES = 32
WIDTHS = (2, 4, 8, 16, 32)
U32 = (1 << 32) - 1
U64 = (1 << 64) - 1
TRIP_ARGUMENT = 3  # the kernels' `n`, a uniform trip count the compiler cannot see


def warp_trips(t):
    return (t >> 5) % 3 + 1


def shuffle_source(op, lane, operand, width):
    """The lane that `lane` reads, by the PTX rules of shfl: within its segment of `width` lanes,
    else its own."""
    segment_mask = LANES - width
    min_lane = lane & segment_mask
    max_lane = min_lane | ((LANES - 1) & ~segment_mask)
    offset = operand & (LANES - 1)
    if op == "up":
        source = lane - offset
        return source if source >= min_lane else lane
    if op == "down":
        source = lane + offset
    elif op == "xor":
        source = lane ^ offset
    else:
        source = min_lane | (offset & ~segment_mask)
    return source if source <= max_lane else lane


class Kernel:
    """A kernel's statements, as CUDA source and as the reference that runs them."""

    def __init__(self, name, seed, body):
        self.name, self.seed, self.body = name, seed, body

    def source(self):
        lines = [
            f"__global__ void {self.name}(unsigned long long* out, int n) {{",
            "    __shared__ unsigned shared32[%d];" % THREADS,
            "    __shared__ unsigned long long shared64[%d];" % THREADS,
            "    const unsigned t = threadIdx.x, lane = t & 31, warp = t >> 5;",
            "    const unsigned gid = blockIdx.x * blockDim.x + t;",
            f"    unsigned a = gid * 2654435761u + {self.seed}u;",
            f"    unsigned long long b = gid * 0x9E3779B97F4A7C15ull ^ {self.seed}ull;",
        ]
        for s in self.body:
            lines += s.source("    ")
        lines += ["    out[2 * gid] = a;", "    out[2 * gid + 1] = b;", "}"]
        return "\n".join(lines)

    def reference(self):
        threads = []
        for block in range(BLOCKS):
            for t in range(THREADS):
                gid = block * THREADS + t
                threads.append({"t": t, "gid": gid, "a": (gid * 2654435761 + self.seed) & U32,
                                "b": ((gid * 0x9E3779B97F4A7C15) & U64) ^ self.seed, "out": None})
        for block in range(BLOCKS):
            group = threads[block * THREADS:(block + 1) * THREADS]
            active = list(group)
            for s in self.body:
                active = s.run(group, active)
            for th in active:
                th["out"] = (th["a"], th["b"])
        values = []
        for th in threads:
            values += th["out"]
        return values


# Each statement has source(indent) and run(block, active) -> the threads still running.

class Arithmetic:
    def __init__(self, r, loop_variable):
        self.kind = r.randrange(4)
        self.k = r.randrange(1, 1 << 16) | 1
        self.shift = r.randrange(1, 63)
        self.var = loop_variable

    def source(self, indent):
        k, s, v = self.kind, self.k, self.var
        extra = f" + {v} * 7u" if v else ""
        return [indent + [f"a = a * {s}u + unsigned(b >> {self.shift}){extra};",
                          f"b = b * {s}ull + a + t{extra};",
                          f"a ^= lane * {s}u + warp{extra};",
                          f"b ^= (b << {self.shift % 32}) + gid;"][k]]

    def run(self, block, active):
        for th in active:
            i = th.get(self.var, 0) if self.var else 0
            a, b, t = th["a"], th["b"], th["t"]
            if self.kind == 0:
                th["a"] = (a * self.k + ((b >> self.shift) & U32) + i * 7) & U32
            elif self.kind == 1:
                th["b"] = (b * self.k + a + t + i * 7) & U64
            elif self.kind == 2:
                th["a"] = a ^ (((t & 31) * self.k + (t >> 5) + i * 7) & U32)
            else:
                th["b"] = b ^ (((b << (self.shift % 32)) + th["gid"]) & U64)
        return active


class Shuffle:
    """A shuffle of the whole warp, of `a` (32 bits) or `b` (64 bits)."""

    NAMES = {"up": "__shfl_up_sync", "down": "__shfl_down_sync", "xor": "__shfl_xor_sync", "idx": "__shfl_sync"}

    def __init__(self, r):
        self.op = r.choice(list(self.NAMES))
        self.wide = r.random() < 0.5
        self.width = r.choice(WIDTHS)
        self.operand = r.randrange(1, self.width + 2) if self.op in ("up", "down") else r.randrange(32)
        self.by_lane = self.op == "idx" and r.random() < 0.5  # a source that differs per lane
        self.accumulate = r.random() < 0.5

    def source(self, indent):
        var = "b" if self.wide else "a"
        operand = f"(lane * {self.operand | 1}u) & 31u" if self.by_lane else str(self.operand)
        call = f"{self.NAMES[self.op]}(0xffffffffu, {var}, {operand}, {self.width})"
        return [indent + f"{var} {'+=' if self.accumulate else '='} {call};"]

    def run(self, block, active):
        var = "b" if self.wide else "a"
        mask = U64 if self.wide else U32
        by_thread = {th["t"]: th for th in active}
        new = {}
        for th in active:
            lane = th["t"] & 31
            operand = ((lane * (self.operand | 1)) & 31) if self.by_lane else self.operand
            source = by_thread[(th["t"] & ~31) | shuffle_source(self.op, lane, operand, self.width)]
            value = source[var]
            new[th["t"]] = ((th[var] + value) & mask) if self.accumulate else value
        for th in active:
            th[var] = new[th["t"]]
        return active


class Vote:
    def __init__(self, r):
        self.kind = r.choice(("ballot", "any", "all"))
        self.bit = r.randrange(32)

    def source(self, indent):
        predicate = f"(a >> {self.bit}) & 1u"
        if self.kind == "all":
            predicate = f"((a >> {self.bit}) & 3u) != 0u"
        return [indent + f"a += __{self.kind}_sync(0xffffffffu, {predicate}) * 3u + 1u;"]

    def run(self, block, active):
        warps = {}
        for th in active:
            warps.setdefault(th["t"] >> 5, []).append(th)
        for lanes in warps.values():
            if self.kind == "all":
                bits = [((th["a"] >> self.bit) & 3) != 0 for th in lanes]
                result = int(all(bits))
            else:
                bits = [(th["a"] >> self.bit) & 1 for th in lanes]
                result = sum(bit << (th["t"] & 31) for bit, th in zip(bits, lanes)) if self.kind == "ballot" \
                    else int(any(bits))
            for th in lanes:
                th["a"] = (th["a"] + result * 3 + 1) & U32
        return active


class Barrier:
    """An exchange through shared memory between two barriers of the block."""

    def __init__(self, r):
        self.wide = r.random() < 0.5
        self.step = r.randrange(1, THREADS)

    def source(self, indent):
        var, shared = ("b", "shared64") if self.wide else ("a", "shared32")
        return [indent + f"{shared}[t] = {var};", indent + "__syncthreads();",
                indent + f"{var} += {shared}[(t + {self.step}u) % {THREADS}u];", indent + "__syncthreads();"]

    def run(self, block, active):
        assert len(active) == THREADS, "a barrier that some threads do not reach"
        var, mask = ("b", U64) if self.wide else ("a", U32)
        before = [th[var] for th in block]
        for th in block:
            th[var] = (th[var] + before[(th["t"] + self.step) % THREADS]) & mask
        return active


class Loop:
    """A loop with a trip count uniform over the block (`n`) or one per warp."""

    def __init__(self, variable, per_warp, body):
        self.var, self.per_warp, self.body = variable, per_warp, body

    def source(self, indent):
        bound = "(threadIdx.x >> 5) % 3 + 1" if self.per_warp else "n"
        lines = [indent + f"for (unsigned {self.var} = 0; {self.var} < {bound}; ++{self.var}) {{"]
        for s in self.body:
            lines += s.source(indent + "    ")
        return lines + [indent + "}"]

    def trips(self, th):
        return warp_trips(th["t"]) if self.per_warp else TRIP_ARGUMENT

    def run(self, block, active):
        for i in range(max((self.trips(th) for th in active), default=0)):
            running = [th for th in active if self.trips(th) > i]
            for th in running:
                th[self.var] = i
            for s in self.body:
                running = s.run(block, running)
        return active


class Branch:
    """A branch on the lane (no meeting inside) or on the warp (no barrier inside)."""

    def __init__(self, by_lane, bits, value, body):
        self.by_lane, self.bits, self.value, self.body = by_lane, bits, value, body

    def condition(self, t):
        return (((t & 31) if self.by_lane else (t >> 5)) & self.bits) == self.value

    def source(self, indent):
        lines = [indent + f"if (({'lane' if self.by_lane else 'warp'} & {self.bits}u) == {self.value}u) {{"]
        for s in self.body:
            lines += s.source(indent + "    ")
        return lines + [indent + "}"]

    def run(self, block, active):
        taken = [th for th in active if self.condition(th["t"])]
        for s in self.body:
            taken = s.run(block, taken)
        return active


class WarpReturn:
    """The threads of one warp write their results and return; no barrier follows."""

    def __init__(self, r):
        self.warp = r.randrange(THREADS // LANES)

    def source(self, indent):
        return [indent + f"if (warp == {self.warp}u) {{", indent + "    out[2 * gid] = a;",
                indent + "    out[2 * gid + 1] = b;", indent + "    return;", indent + "}"]

    def run(self, block, active):
        for th in active:
            if th["t"] >> 5 == self.warp:
                th["out"] = (th["a"], th["b"])
        return [th for th in active if th["t"] >> 5 != self.warp]


class Generator:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.variables = 0
        self.votes = False  # a vote makes the kernel a coroutine: only some kernels vote

    def statements(self, count, barriers, warp_ops, depth, loop_variable):
        """`count` statements; barriers and warp operations only where the block's or the warp's
        threads all run them."""
        body = []
        for _ in range(count):
            choices = ["arithmetic"] + (["lane branch"] if depth < 3 else [])
            if warp_ops:
                choices += ["shuffle", "shuffle"] + (["vote"] if self.votes else [])
                if depth < 2:
                    choices += ["per-warp loop", "warp branch"]
            if barriers:
                choices += ["barrier", "barrier"]
                if depth < 2:
                    choices += ["uniform loop"]
            kind = self.r.choice(choices)
            if kind == "arithmetic":
                body.append(Arithmetic(self.r, loop_variable))
            elif kind == "lane branch":
                body.append(Branch(True, self.r.choice((1, 3, 5, 16)), 1, self.statements(
                    2, False, False, depth + 1, loop_variable)))
            elif kind == "shuffle":
                body.append(Shuffle(self.r))
            elif kind == "vote":
                body.append(Vote(self.r))
            elif kind == "barrier":
                body.append(Barrier(self.r))
            elif kind == "warp branch":
                body.append(Branch(False, 1, self.r.randrange(2), self.statements(
                    2, False, warp_ops, depth + 1, loop_variable)))
            else:
                self.variables += 1
                variable = f"i{self.variables}"
                per_warp = kind == "per-warp loop"
                body.append(Loop(variable, per_warp, self.statements(
                    self.r.randrange(1, 4), barriers and not per_warp, warp_ops, depth + 1, variable)))
        return body

    def kernel(self, name):
        seed = self.r.randrange(1 << 31)
        self.votes = self.r.random() < 0.4
        body = self.statements(self.r.randrange(3, 8), True, True, 0, None)
        if self.r.random() < 0.3:
            body += [WarpReturn(self.r)] + self.statements(self.r.randrange(1, 3), False, True, 0, None)
        return Kernel(name, seed, body)


def issue_kernel():
    """The kernel that once crashed the compiler: two shuffles down, one of a 64-bit value with
    width 8, in a loop whose trip count differs per warp."""
    r = random.Random(0)
    down_wide, down = Shuffle(r), Shuffle(r)
    down_wide.op, down_wide.wide, down_wide.width, down_wide.operand = "down", True, 8, 1
    down.op, down.wide, down.width, down.operand = "down", False, 32, 2
    for s in (down_wide, down):
        s.by_lane = s.accumulate = False
    return Kernel("per_warp_trips_of_two_shuffles", 12, [Loop("w", True, [down_wide, down])])


def program(kernels):
    """The .cu file: the kernels, and a main that runs each and prints its name, the status of
    its launch and a hash of its results."""
    lines = ["#include <cstdio>", "#include <cuda_runtime.h>", ""]
    for k in kernels:
        lines += [k.source(), ""]
    lines += [
        "unsigned long long hashOf(const unsigned long long* values, int count) {",
        "    unsigned long long h = 14695981039346656037ull;",
        "    for (int i = 0; i < count; ++i)",
        "        h = (h ^ values[i]) * 1099511628211ull;",
        "    return h;",
        "}",
        "",
        "int main() {",
        f"    const int count = 2 * {BLOCKS * THREADS};",
        "    unsigned long long* out = nullptr;",
        "    cudaMallocManaged(&out, count * sizeof *out);",
    ]
    for k in kernels:
        lines += [
            "    cudaMemset(out, 0, count * sizeof *out);",
            f"    {k.name}<<<{BLOCKS}, {THREADS}>>>(out, {TRIP_ARGUMENT});",
            "    {",
            "        const cudaError_t status = cudaDeviceSynchronize();",
            f'        std::printf("{k.name} %d %016llx\\n", int(status), hashOf(out, count));',
            "    }",
        ]
    lines += ["    return 0;", "}", ""]
    return "\n".join(lines)


def hash_of(values):
    h = 14695981039346656037
    for v in values:
        h = ((h ^ v) * 1099511628211) & U64
    return h


def generate(seed, count):
    """The program's source and the lines it must print."""
    g = Generator(seed)
    kernels = [issue_kernel()] + [g.kernel(f"generated{i}") for i in range(count)]
    expected = [f"{k.name} 0 {hash_of(k.reference()):016x}" for k in kernels]
    return program(kernels), expected
