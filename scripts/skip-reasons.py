#!/usr/bin/env python3
"""Prints why each skipped test of a ctest run skipped.

ctest lists skipped tests by name only; the reason is in the test's own
output, which it keeps in the JUnit file written with --output-junit.
Usage: scripts/skip-reasons.py <junit.xml>
"""
import sys
import xml.etree.ElementTree as ET


def reason(output: str) -> str:
    lines = [l.rstrip() for l in output.splitlines()]
    # GoogleTest: "<file>:<line>: Skipped", the message, "[  SKIPPED ] <name> (n ms)".
    for i, l in enumerate(lines):
        if l.endswith(": Skipped"):
            message = []
            for m in lines[i + 1:]:
                if m.startswith("[  SKIPPED ]"):
                    break
                message.append(m.strip())
            return " ".join(m for m in message if m) or "(no reason given)"
    return " ".join(l.strip() for l in lines if l.strip()) or "(no reason given)"


def main() -> int:
    try:
        root = ET.parse(sys.argv[1]).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"skip-reasons: {e}", file=sys.stderr)
        return 0
    for case in root.iter("testcase"):
        if case.find("skipped") is None:
            continue
        out = case.find("system-out")
        print(f"skipped: {case.get('name')}: {reason(out.text if out is not None and out.text else '')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
