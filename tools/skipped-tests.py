#!/usr/bin/env python3
"""Says which tests a ctest run skipped, and why, from its JUnit report.

    skipped-tests.py REPORT.xml

A test program that was skipped as a whole (exit status 77) is named with
the reasons its cases gave (GoogleTest's "Skipped" messages) or, for another
program, its last words; a case skipped inside a program that ran is named
with its reason. Prints nothing when nothing was skipped.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

# GoogleTest: "file:line: Skipped", the message's first line, and later (after
# whatever the case printed meanwhile) "[  SKIPPED ] Case (n ms)".
CASE = re.compile(r"^[^\n]*: Skipped\n([^\n]*)\n(?:.*?\n)??\[  SKIPPED \] (\S+) \(", re.S | re.M)


def main(report):
    lines = []
    for test in ElementTree.parse(report).getroot().iter("testcase"):
        name = test.get("name")
        out = "".join(e.text or "" for e in test.iter("system-out"))
        cases = [(case, " ".join(reason.split())) for reason, case in CASE.findall(out)]
        if test.get("status") == "notrun":
            if cases:
                lines += ["%s: %s: %s" % (name, case, reason or "(no reason given)") for case, reason in cases]
            else:
                said = " ".join(" ".join(out.strip().splitlines()[-3:]).split())
                lines.append("%s: %s" % (name, said or "(no reason given)"))
        else:
            lines += ["%s (the rest ran): %s: %s" % (name, case, reason or "(no reason given)") for case, reason in cases]
    if lines:
        print("Skipped, and why:")
        for line in lines:
            print("  " + line)


if __name__ == "__main__":
    main(sys.argv[1])
