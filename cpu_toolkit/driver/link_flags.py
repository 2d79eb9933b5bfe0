"""What a program's link needs of how its objects were compiled, carried in the objects.

CMake links CUDA programs with the host compiler that nvcc names, and without the CUDA flags: an
object compiled with -Xcompiler -fsanitize=thread needs ThreadSanitizer at the link all the same,
and one compiled with -Xcompiler -fopenmp the OpenMP runtime of the compiler that compiled it.
nvcc writes the host compiler and such flags into each object, in a section that the link
excludes from the program; nvcc's own link and host-link, the host link that CMake is given,
add them.
"""
import re
import shlex

# Flags of a compile that its link must repeat.
LINK_FLAG_PREFIXES = ("-fsanitize=", "-fno-sanitize=", "-fopenmp")
RECORD = re.compile(rb"CPU_TOOLKIT_LINK\[([^\]\n]*)\]")


def link_flags(host_flags):
    return [f for f in host_flags if f.startswith(LINK_FLAG_PREFIXES)]


def record(cc, host_flags):
    """Assembly for the compile's translation unit that records its host compiler and link flags."""
    text = "|".join([cc] + link_flags(host_flags))
    if '"' in text or "\\" in text:
        return ""  # not for the assembler's string: such a link names its flags itself
    return ('\n__asm__(".pushsection .cpu_toolkit.link,\\"e\\"\\n"\n'
            '        ".ascii \\"CPU_TOOLKIT_LINK[%s]\\"\\n.popsection");\n' % text)


def recorded(paths):
    """The host compiler (or None) and the link flags that the objects and archives among `paths`
    were compiled with."""
    cc, flags = None, []
    for path in expanded(paths):
        if not path.endswith((".o", ".obj", ".a")):
            continue
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            continue  # the linker reports it
        for m in RECORD.finditer(data):
            fields = m.group(1).decode("utf-8", "replace").split("|")
            cc = cc or fields[0]
            flags += [f for f in fields[1:] if f not in flags]
    return cc, flags


def expanded(args):
    """The arguments with response files (@file, as CMake's Makefiles give objects) read."""
    for arg in args:
        if arg.startswith("@"):
            try:
                with open(arg[1:]) as f:
                    yield from expanded(shlex.split(f.read()))
            except OSError:
                continue  # the compiler reports it
        else:
            yield arg
