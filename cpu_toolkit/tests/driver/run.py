#!/usr/bin/env python3
"""The tests of the toolkit's nvcc for ctest. `run.py --list` prints, for each test method of the
test_*.py files here, a ctest name (Class.CamelCaseName) and the unittest id; `run.py <id>` runs
that test and reports a skip as GoogleTest does, "<id>: Skipped" with the reason on the next line,
which ctest's SKIP_REGULAR_EXPRESSION and the skip count of scripts/test.sh read."""
import ast
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def listed():
    for file in sorted(f for f in os.listdir(HERE) if f.startswith("test_") and f.endswith(".py")):
        with open(os.path.join(HERE, file)) as f:
            module = ast.parse(f.read())
        for test_class in (node for node in module.body if isinstance(node, ast.ClassDef)):
            for method in test_class.body:
                if isinstance(method, ast.FunctionDef) and method.name.startswith("test_"):
                    name = "".join(word.capitalize() for word in method.name.split("_")[1:])
                    yield "%s.%s" % (test_class.name, name), "%s.%s.%s" % (file[:-3], test_class.name, method.name)


def run(test_id):
    sys.path.insert(0, HERE)
    test = unittest.defaultTestLoader.loadTestsFromName(test_id)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(test)
    for _, reason in result.skipped:
        print("%s: Skipped\n%s" % (test_id, reason))
    return 0 if result.wasSuccessful() and result.testsRun == 1 else 1


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    if sys.argv[1:] == ["--list"]:
        for name, test_id in listed():
            print(name, test_id)
    else:
        sys.exit(run(sys.argv[1]))
