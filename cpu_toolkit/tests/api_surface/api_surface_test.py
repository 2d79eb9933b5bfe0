#!/usr/bin/python3
"""The toolkit's API surface held against the CUDA toolkit installed beside it.

Every name that NVIDIA's runtime, device, cooperative-groups and driver headers declare is either
provided by the toolkit's headers, with the same signatures, layout or value, or accounted for in
not_provided.tsv with its reason. The toolkit's manual lists the same from the same table.

  api_surface_test.py                 the test (unittest; skipped where NVIDIA's toolkit is not installed)
  api_surface_test.py --update        prints what the table lacks and what in it is stale, and rewrites
                                      its "not yet provided" rows to match the headers
  api_surface_test.py --write-manual  rewrites the manual's compatibility section from the table
Options: --include <dir> (the toolkit's headers; default: the source tree's), --manual <file>.
"""
import argparse
import collections
import difflib
import fnmatch
import os
import re
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, HERE)
import api_surface  # noqa: E402  (beside this script)

TABLE = os.path.join(HERE, "not_provided.tsv")
SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
INCLUDE = os.path.join(SOURCE_ROOT, "cpu_toolkit", "include")
MANUAL = os.path.join(SOURCE_ROOT, "cpu_toolkit", "README.md")
NOT_YET = "not yet provided"
# Kinds of a row: a kind of name (or * for any) whose names match the pattern; "header", whose
# pattern matches the header that declares them; "differs", names provided in another form.
NAME_KINDS = ("function", "type", "field", "enumerator", "variable", "macro")
ROW_KINDS = NAME_KINDS + ("*", "header", "differs")


Row = collections.namedtuple("Row", "pattern kind reason")
GLOB = re.compile(r"[*?[]")


def read_table(path=TABLE):
    rows = []
    with open(path) as table:
        for number, line in enumerate(table, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 3 or fields[1] not in ROW_KINDS or not fields[2]:
                raise ValueError("%s:%d: expected <name or pattern> TAB <%s> TAB <reason>"
                                 % (path, number, "|".join(ROW_KINDS)))
            rows.append(Row(*fields))
    return rows


# ---- Signatures: a call that NVIDIA's declaration takes, ours takes too.

TEMPLATE_PARAMETER = re.compile(r"type-parameter-0-(\d+)")


def accepts(ours, theirs):
    """Whether our declaration takes every call that theirs takes: the same types (ours may be a
    template that deduces them), at least as many defaulted parameters, const where theirs is."""
    if len(ours.parameters) < len(theirs.parameters):
        return False
    if len(ours.parameters) - ours.defaults > len(theirs.parameters) - theirs.defaults:
        return False
    if theirs.qualifiers and ours.qualifiers != theirs.qualifiers:
        return False
    ours_types = [ours.result] + list(ours.parameters[:len(theirs.parameters)])
    theirs_types = [theirs.result] + list(theirs.parameters)
    if theirs.template is not None or ours.template is None:
        return ours.template == theirs.template and ours_types == theirs_types
    return _deduces(ours_types, theirs_types)


def _deduces(template_types, types):
    """Whether the template's parameters, replaced by some types, give these types."""
    seen = set()

    def parameter(match):
        number = match.group(1)
        if number in seen:
            return "(?P=t%s)" % number
        seen.add(number)
        return "(?P<t%s>.+?)" % number

    pattern = "\0".join(TEMPLATE_PARAMETER.sub(parameter, re.escape(t).replace(r"\-", "-"))
                        for t in template_types)
    return re.fullmatch(pattern, "\0".join(types)) is not None


def same(kind, theirs, ours_kind, ours):
    """Whether our declaration of a name gives what NVIDIA's does."""
    if kind == "function":
        if ours_kind == "macro":
            return True  # a function-like macro, as the call's site is recorded: calls are the same
        return ours_kind == "function" and all(any(accepts(o, t) for o in ours) for t in theirs)
    if kind == "macro":
        if theirs == "(...)":
            return ours_kind in ("macro", "function")
        return ours_kind == "macro" and api_surface.macro_value(theirs) == api_surface.macro_value(ours)
    if kind == "type" and theirs in ("declared", "class"):
        return ours_kind == "type"  # an incomplete type, or a class whose layout is its own
    return (kind, theirs) == (ours_kind, ours)


def describe(kind, detail):
    if kind == "function":
        return "; ".join(sorted(str(s) for s in detail))
    return detail


# ---- The comparison.

class Comparison:
    """Each of NVIDIA's names classified: provided, provided otherwise, accounted for by a row of
    the table, or unaccounted."""

    def __init__(self, nvidia, toolkit, rows):
        self.nvidia, self.toolkit, self.rows = nvidia, toolkit, rows
        self.exact = collections.defaultdict(list)
        for row in rows:
            if row.kind != "header" and not GLOB.search(row.pattern):
                self.exact[row.pattern].append(row)
        self.patterns = [row for row in rows if row.kind != "header" and GLOB.search(row.pattern)]
        self.headers = [row for row in rows if row.kind == "header"]
        self.provided = []                      # names provided as NVIDIA declares them
        self.differing = []                     # names provided otherwise: (name, theirs, ours)
        self.covered = collections.defaultdict(list)  # row -> names it accounts for
        self.unaccounted = []                   # names in neither
        self.provided_but_listed = collections.defaultdict(list)  # row -> provided names it matches
        for name in sorted(nvidia.names):
            self._classify(name)

    def _classify(self, name):
        kind, theirs = self.nvidia.names[name]
        if name in self.toolkit.names:
            ours_kind, ours = self.toolkit.names[name]
            listed = self._row_for(name, kind, ("differs",))
            if same(kind, theirs, ours_kind, ours):
                self.provided.append(name)
                if listed and not GLOB.search(listed.pattern):
                    self.provided_but_listed[listed].append(name)
            elif listed:
                self.covered[listed].append(name)
            else:
                self.differing.append((name, describe(kind, theirs), describe(ours_kind, ours)))
            for row in self.exact.get(name, []):
                if row.kind != "differs":
                    self.provided_but_listed[row].append(name)
            return
        row = self._covering_row(name, kind)
        if row:
            self.covered[row].append(name)
        else:
            self.unaccounted.append(name)

    def _rows_matching(self, name, kind, row_kinds):
        candidates = self.exact.get(name, []) + [row for row in self.patterns if fnmatch.fnmatchcase(name, row.pattern)]
        return [row for row in candidates if row.kind in row_kinds and row.kind in (kind, "*", "differs")]

    def _row_for(self, name, kind, row_kinds):
        rows = self._rows_matching(name, kind, row_kinds)
        return rows[0] if rows else None

    def _covering_row(self, name, kind):
        """The row that says why a name is not provided: its own, its header's, or its record's or
        enum's, where that is not provided."""
        row = self._row_for(name, kind, NAME_KINDS + ("*",))
        if row:
            return row
        origin = self.nvidia.origin.get(name, "")
        for row in self.headers:
            if fnmatch.fnmatchcase(origin, row.pattern):
                return row
        parent = self.nvidia.parent.get(name)
        if parent and parent not in self.toolkit.names:
            return self._covering_row(parent, "type")
        return None

    def stale_rows(self):
        """Rows that account for nothing, or name a name the toolkit provides (a pattern accounts
        for the names it matches that are not provided)."""
        return [row for row in self.rows if row in self.provided_but_listed or not self.covered.get(row)]

    def not_provided_by_reason(self):
        counts = collections.Counter()
        for row, names in self.covered.items():
            if row.kind != "differs":
                counts[row.reason] += len(names)
        return counts


def compare(include=INCLUDE, rows=None):
    return Comparison(api_surface.nvidia_surface(), api_surface.toolkit_surface(include),
                      read_table() if rows is None else rows)


# ---- The table's "not yet provided" rows, kept to the headers.

def updated_rows(comparison):
    """What --update makes of the table: a not-yet-provided row that is stale gives way to the names
    it still accounts for, each with the row's reason (to none, if it accounts for nothing); names in
    no row get a row of their own, at the end. Other rows stay, stale or not, for a human to judge.
    Returns the replacement of each row that changes, and the new rows."""
    replacements = {}
    for row in comparison.rows:
        stale = row in comparison.provided_but_listed or not comparison.covered.get(row)
        if stale and row.reason.startswith(NOT_YET):
            replacements[row] = _rows_of(comparison, comparison.covered.get(row, []), row.reason)
    return replacements, _rows_of(comparison, comparison.unaccounted, NOT_YET)


def _rows_of(comparison, names, reason):
    """A row for each name, but none for the fields and enumerators of a record or enum listed."""
    listed = set(names)
    return [Row(name, comparison.nvidia.names[name][0], reason) for name in names
            if comparison.nvidia.parent.get(name) not in listed]


def write_table(replacements, new_rows, path=TABLE):
    """Rewrites the table's rows that change in place, comments and order kept, and appends the new."""
    with open(path) as table:
        lines = table.readlines()
    with open(path, "w") as table:
        for line in lines:
            fields = tuple(line.rstrip("\n").split("\t"))
            rows = replacements.get(Row(*fields), None) if len(fields) == 3 else None
            table.writelines(line if rows is None else ["%s\t%s\t%s\n" % row for row in rows])
        table.writelines("%s\t%s\t%s\n" % row for row in new_rows)


# ---- The manual's compatibility section.

BEGIN = "<!-- Generated from cpu_toolkit/tests/api_surface/not_provided.tsv by " \
        "`cpu_toolkit/tests/api_surface/api_surface_test.py --write-manual`: do not edit by hand. -->"
END = "<!-- End of the generated section. -->"


def compatibility_section(comparison):
    counts = collections.Counter(comparison.nvidia.names[n][0] for n in comparison.provided)
    not_provided = comparison.not_provided_by_reason()
    differing = sum(len(names) for row, names in comparison.covered.items() if row.kind == "differs")
    lines = [BEGIN, "",
             "Of the %d names that NVIDIA's headers declare for a program (`cuda_runtime.h` and what it "
             "includes, `cooperative_groups.h`, `cooperative_groups/reduce.h`, `cuda.h`, `cuda_fp16.h`, "
             "`cuda_bf16.h`, `curand_kernel.h` with `curand.h`), %d are provided as NVIDIA declares them (%s), "
             "%d in another form, and %d not:"
             % (len(comparison.nvidia.names), len(comparison.provided),
                ", ".join("%d %s%s" % (counts[k], k, "s"[:counts[k] != 1]) for k in NAME_KINDS if counts[k]),
                differing, sum(not_provided.values())), ""]
    lines += ["| Why not provided | Names |", "| --- | --- |"]
    lines += ["| %s | %d |" % (reason, count) for reason, count in sorted(not_provided.items(), key=lambda x: -x[1])]
    lines += ["", "Provided in another form:", ""]
    lines += ["- %s: %s" % (_names(rows), reason) for reason, rows in _by_reason(comparison.rows, differs=True)]
    lines += ["", "Not provided, by reason (a pattern stands for the names it matches, a header for those it "
              "declares, a record or enum for its fields or enumerators):", ""]
    lines += ["- %s: %s" % (reason, _names(rows)) for reason, rows in _by_reason(comparison.rows, differs=False)]
    return "\n".join(lines + ["", END]) + "\n"


def _by_reason(rows, differs):
    """The rows provided in another form, or those not provided, grouped by reason in the table's order."""
    groups = collections.OrderedDict()
    for row in rows:
        if (row.kind == "differs") == differs:
            groups.setdefault(row.reason, []).append(row)
    return groups.items()


def _names(rows):
    return ", ".join("`%s`" % row.pattern + (" (header)" if row.kind == "header" else "") for row in rows)


def manual_section(path=MANUAL):
    with open(path) as manual:
        text = manual.read()
    start, end = text.find(BEGIN), text.find(END)
    return text, start, (end + len(END) + 1 if end >= 0 else -1)


def write_manual(comparison, path=MANUAL):
    text, start, end = manual_section(path)
    if start < 0 or end < 0:
        raise SystemExit("ERROR: %s has no generated compatibility section (the lines %r and %r)" % (path, BEGIN, END))
    with open(path, "w") as manual:
        manual.write(text[:start] + compatibility_section(comparison) + text[end:])


# ---- The test.

OPTIONS = argparse.Namespace(include=INCLUDE, manual=MANUAL)


@unittest.skipUnless(api_surface.nvidia_installed(),
                     "NVIDIA's CUDA toolkit is not installed in %s: nothing to compare with" % api_surface.CUDA)
class ApiSurface(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.comparison = compare(OPTIONS.include)

    def test_every_name_is_provided_or_listed_with_its_reason(self):
        self.assertEqual(self.comparison.unaccounted, [],
                         "names NVIDIA's headers declare that are neither provided nor in %s "
                         "(--update lists them there as %r)" % (TABLE, NOT_YET))

    def test_what_is_provided_is_declared_as_nvidia_declares_it(self):
        self.assertEqual(self.comparison.differing, [],
                         "names provided otherwise than NVIDIA declares them: (name, NVIDIA's, ours)")

    def test_the_table_lists_nothing_that_is_provided_or_declared_by_no_one(self):
        stale = ["%s\t%s (%s)" % (row.pattern, row.kind, ", ".join(self.comparison.provided_but_listed.get(row, []))
                                  or "matches no name") for row in self.comparison.stale_rows()]
        self.assertEqual(stale, [], "stale rows of %s (--update rewrites the not-yet-provided ones)" % TABLE)

    def test_the_manual_shows_the_table(self):
        text, start, end = manual_section(OPTIONS.manual)
        self.assertTrue(start >= 0 and end >= 0, "%s has no generated compatibility section" % OPTIONS.manual)
        written, expected = text[start:end], compatibility_section(self.comparison)
        if written != expected:
            diff = difflib.unified_diff(written.splitlines(), expected.splitlines(), "the manual", "the table", lineterm="")
            self.fail("the manual's compatibility section is not the table's (--write-manual writes it):\n"
                      + "\n".join(list(diff)[:40]))


class Signatures(unittest.TestCase):
    """What counts as the same declaration: calls that NVIDIA's takes, ours takes."""

    def signature(self, parameters, result="int", defaults=0, template=None, qualifiers=""):
        return api_surface.Signature(template, result, tuple(parameters), defaults, qualifiers)

    def test_cases(self):
        t = "type-parameter-0-0"
        # (ours, theirs, whether ours takes their calls)
        cases = [
            (self.signature(["int", "int"]), self.signature(["int", "int"]), True),
            (self.signature(["int", "long"]), self.signature(["int", "int"]), False),
            (self.signature(["int"], result="long"), self.signature(["int"]), False),
            # a trailing parameter of ours with a default: the call site of a warp function
            (self.signature(["int", "const char *", "int"], defaults=2), self.signature(["int"]), True),
            (self.signature(["int", "const char *"]), self.signature(["int"]), False),
            # a default theirs has, ours must have too
            (self.signature(["void **", "unsigned int"]), self.signature(["void **", "unsigned int"], defaults=1), False),
            # a template of ours deduces their overload; one parameter, one type
            (self.signature(["unsigned int", t], result=t, template=("type",)),
             self.signature(["unsigned int", "float"], result="float"), True),
            (self.signature(["unsigned int", t], result=t, template=("type",)),
             self.signature(["unsigned int", "float"], result="double"), False),
            (self.signature([t + " **", "unsigned long"], result="cudaError", template=("type",)),
             self.signature(["void **", "unsigned long"], result="cudaError"), True),
            # their template wants one of the same form
            (self.signature(["const void *"]), self.signature([t + " *"], template=("type",)), False),
            # ours const takes calls on what theirs takes; not the other way round
            (self.signature([], qualifiers=" const"), self.signature([]), True),
            (self.signature([]), self.signature([], qualifiers=" const"), False),
        ]
        for ours, theirs, expected in cases:
            with self.subTest(ours=str(ours), theirs=str(theirs)):
                self.assertEqual(accepts(ours, theirs), expected)

    def test_macro_values_are_compared_as_numbers(self):
        for written, same_as, expected in [("0x01", "1", True), ("( 1 << 3 )", "8", True), ("1U", "1", True),
                                           ("0x1f", "31", True), ("0xff", "0x1f", False), ("1e-5f", "0.00001", True),
                                           ("3.141592654f", "3.141592654F", True), ("0x02", "1", False),
                                           ("( ( cudaStream_t ) 0x1 )", "( ( cudaStream_t ) 0x2 )", False)]:
            with self.subTest(written=written, same_as=same_as):
                self.assertEqual(api_surface.macro_value(written) == api_surface.macro_value(same_as), expected)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--include", default=INCLUDE, help="the toolkit's include directory")
    parser.add_argument("--manual", default=MANUAL, help="the manual with the compatibility section")
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--write-manual", action="store_true")
    options, rest = parser.parse_known_args()
    OPTIONS.include, OPTIONS.manual = options.include, options.manual
    if options.update or options.write_manual:
        if not api_surface.nvidia_installed():
            raise SystemExit("ERROR: NVIDIA's CUDA toolkit is not installed in %s" % api_surface.CUDA)
        comparison = compare(options.include)
        if options.update:
            for row in comparison.stale_rows():
                print("stale: %s\t%s\t%s" % row)
            for name in comparison.unaccounted:
                print("new: %s\t%s" % (name, comparison.nvidia.names[name][0]))
            for name, theirs, ours in comparison.differing:
                print("differs: %s\n  NVIDIA's: %s\n  ours:     %s" % (name, theirs, ours))
            write_table(*updated_rows(comparison))
            comparison = compare(options.include)
        if options.write_manual:
            write_manual(comparison, options.manual)
        return
    result = unittest.main(module=sys.modules[__name__], argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    # A skip as GoogleTest reports one, which ctest and scripts/test.sh read.
    for test, reason in result.skipped:
        print("%s: Skipped\n%s" % (test.id(), reason))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
