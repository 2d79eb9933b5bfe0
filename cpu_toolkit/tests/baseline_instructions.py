#!/usr/bin/env python3
"""Checks that programs run on any x86-64 processor: outside the copies of kernels that the pass
plugin makes for later targets (functions named <name>.x86-64-v3... and <name>.x86-64-v4...,
which run only where the processor has them), no function has an instruction beyond the baseline
x86-64 (SSE2): no SSE3 to SSE4.2, AVX, AVX2, FMA, AVX-512, BMI, LZCNT, POPCNT, MOVBE or the like,
as objdump disassembles them. Prints each function that has one, and ends with status 1.

Usage: baseline_instructions.py <program>...
"""
import re
import subprocess
import sys

COPY = re.compile(r"\.x86-64-v[34](\.|$)")
# Instructions of the integer extensions, with or without an operand-size suffix.
INTEGER = re.compile(r"(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|lzcnt|popcnt|movbe"
                     r"|crc32|adcx|adox)[bwlq]?")
# Those of SSE3, SSSE3 and SSE4, and of AES, SHA and carry-less multiplication.
SSE = re.compile(r"addsubp[sd]|h(add|sub)p[sd]|lddqu|movddup|movs[hl]dup|fisttp[slq]*|pabs[bwd]|palignr"
                 r"|ph(add|sub)(w|d|sw)|pmaddubsw|pmulhrsw|pshufb|psign[bwd]|blendv?p[sd]|dpp[sd]|extractps"
                 r"|insertps|movntdqa|mpsadbw|packusdw|pblendvb|pblendw|pcmpeqq|pextr[bdq]|phminposuw|pinsr[bdq]"
                 r"|pmaxs[bd]|pmaxu[dw]|pmins[bd]|pminu[dw]|pmov[sz]x\w+|pmuldq|pmulld|ptest|round[ps][sd]"
                 r"|pcmp[ei]str[im]|pcmpgtq|aes\w+|sha\w+|pclmul\w+")
# AVX and later: VEX- and EVEX-coded instructions, their wide and mask registers.
WIDE = re.compile(r"%[yz]mm\d+|%k[0-7]\b")


def beyond_baseline(mnemonic, operands):
    vex = mnemonic.startswith("v") and mnemonic not in ("verr", "verw")
    return vex or INTEGER.fullmatch(mnemonic) or SSE.fullmatch(mnemonic) or WIDE.search(operands)


def offending_functions(program):
    """Maps each function outside the copies that has an instruction beyond the baseline to its
    first such instruction."""
    listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", program], capture_output=True, text=True,
                             check=True).stdout
    found, function = {}, None
    for line in listing.splitlines():
        header = re.match(r"[0-9a-f]+ <(.+)>:$", line)
        if header:
            function = header.group(1)
            continue
        instruction = re.match(r"\s+[0-9a-f]+:\s+(?:(?:rep|repz|repnz|lock|notrack|bnd|data16)\s+)*(\S+)\s*(.*)", line)
        if not instruction or function is None or COPY.search(function) or function in found:
            continue
        if beyond_baseline(*instruction.groups()):
            found[function] = line.strip()
    return found


def main(programs):
    status = 0
    for program in programs:
        for function, instruction in offending_functions(program).items():
            print(f"{program}: {function}: {instruction}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
