#!/usr/bin/env python3
"""naming-fixes.py DIR: drops from clang-tidy's exported fixes (one YAML file per translation
unit) every replacement that would not replace the old name itself. clang-tidy 14 also
"renames" the implicit this of a member used inside a lambda ([this] { Stop(); } becomes
[TSessionthisthis] { Stop(); }); those replacements cover other text and go. The files are
edited as text, so that no YAML library reinterprets a new name such as On."""
import re
import sys
from pathlib import Path

MESSAGE = re.compile(r"Message:\s+'invalid case style for [a-z ]+ ''([A-Za-z0-9_]+)'''")
REPLACEMENT = re.compile(
    r"^(\s*)- FilePath:\s+'?([^'\n]+)'?\n\s+Offset:\s+(\d+)\n\s+Length:\s+(\d+)\n"
    r"\s+ReplacementText:[^\n]*\n", re.M)

contents = {}


def text(path):
    if path not in contents:
        contents[path] = Path(path).read_bytes()
    return contents[path]


def main():
    dropped = 0
    for fixes in Path(sys.argv[1]).glob("*.yaml"):
        out = []
        old = None
        pos = 0
        body = fixes.read_text()
        for match in REPLACEMENT.finditer(body):
            chunk = body[pos:match.start()]
            names = MESSAGE.findall(chunk)
            if names:
                old = names[-1]
            out.append(chunk)
            path, offset, length = match.group(2), int(match.group(3)), int(match.group(4))
            if old is None or text(path)[offset:offset + length] == old.encode():
                out.append(match.group(0))
            else:
                dropped += 1
            pos = match.end()
        out.append(body[pos:])
        fixes.write_text("".join(out))
    if dropped:
        print(f"naming: left out {dropped} replacements of other text than the old name")


main()
