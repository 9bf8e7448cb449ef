#!/usr/bin/env python3
"""build_wheel.py OUT_DIR: writes kestrane-<version>-py3-none-any.whl into OUT_DIR.

The package is pure Python, so its wheel is a zip of the sources with the metadata beside
them: built here with the standard library alone, it needs no setuptools, no wheel package and
no network, on any Python 3, and the same sources give the same bytes (fixed time stamps and
order). The release ships the result, so that `pip install kestrane-*.whl` works offline in
any virtual environment."""

import base64
import hashlib
import os
import re
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = (1980, 1, 1, 0, 0, 0)


def project():
    text = open(os.path.join(HERE, "pyproject.toml"), encoding="utf-8").read()
    fields = dict(re.findall(r'^(name|version|description|requires-python) = "([^"]*)"', text, re.M))
    classifiers = re.findall(r'^\s+"([^"]+ :: [^"]+)",?$', text, re.M)
    return fields, classifiers


def digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: build_wheel.py OUT_DIR")
    out = sys.argv[1]
    fields, classifiers = project()
    name, version = fields["name"], fields["version"]
    readme = open(os.path.join(HERE, "README.md"), encoding="utf-8").read()
    metadata = "".join(
        [
            "Metadata-Version: 2.1\n",
            "Name: %s\n" % name,
            "Version: %s\n" % version,
            "Summary: %s\n" % fields["description"],
            "Requires-Python: %s\n" % fields["requires-python"],
        ]
        + ["Classifier: %s\n" % c for c in classifiers]
        + ["Description-Content-Type: text/markdown\n", "\n", readme]
    )
    info = "%s-%s.dist-info" % (name, version)
    files = []
    package = os.path.join(HERE, name)
    for entry in sorted(os.listdir(package)):
        if entry.endswith(".py"):
            with open(os.path.join(package, entry), "rb") as f:
                files.append(("%s/%s" % (name, entry), f.read()))
    files.append(("%s/METADATA" % info, metadata.encode("utf-8")))
    files.append(
        (
            "%s/WHEEL" % info,
            b"Wheel-Version: 1.0\nGenerator: kestrane build_wheel.py\nRoot-Is-Purelib: true\n"
            b"Tag: py3-none-any\n",
        )
    )
    files.append(("%s/top_level.txt" % info, (name + "\n").encode()))
    record = "".join("%s,%s,%d\n" % (path, digest(data), len(data)) for path, data in files)
    record += "%s/RECORD,,\n" % info
    files.append(("%s/RECORD" % info, record.encode()))

    os.makedirs(out, exist_ok=True)
    wheel = os.path.join(out, "%s-%s-py3-none-any.whl" % (name, version))
    temp = wheel + ".part"
    with zipfile.ZipFile(temp, "w", zipfile.ZIP_DEFLATED) as z:
        for path, data in files:
            entry = zipfile.ZipInfo(path, STAMP)
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, data)
    os.replace(temp, wheel)
    print(wheel)


if __name__ == "__main__":
    main()
