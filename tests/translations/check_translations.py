#!/usr/bin/python3
"""Every text of the program has its translation in every .ts file.

check_translations.py LUPDATE LRELEASE TS... -- SOURCE...

Each .ts is brought up to date with the sources in a copy, as the
update_translations target would: a text new in the sources comes out
unfinished, one the sources lost as vanished. The copy must then have
neither, lrelease must call every translation finished, and each
translation must keep its source's place markers (%1), line breaks and
letter (one "&"), so that no menu item loses its letter.
"""

import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

MARKER = re.compile(r"%\d")
LETTER = re.compile(r"&(?!&)")


def problems(ts: Path, lupdate: str, lrelease: str, sources: list) -> list:
    found = []
    with tempfile.TemporaryDirectory() as work:
        copy = Path(work) / ts.name
        shutil.copyfile(ts, copy)
        subprocess.run([lupdate, "-silent", "-locations", "none", *sources, "-ts", str(copy)],
                       check=True, stdout=subprocess.DEVNULL)
        release = subprocess.run([lrelease, str(copy), "-qm", str(Path(work) / "out.qm")],
                                 check=True, capture_output=True, text=True).stdout
        if not re.search(r"\(\d+ finished and 0 unfinished\)", release) or "Ignored" in release:
            found.append("lrelease: " + release.strip())
        root = ET.parse(copy).getroot()
        language = ts.stem.split("_", 1)[1]
        if root.get("language") != language:
            found.append(f"language is {root.get('language')!r}, not {language!r}")
        for context in root.iter("context"):
            name = context.findtext("name")
            for message in context.iter("message"):
                source = message.findtext("source") or ""
                node = message.find("translation")
                where = f"{name}: {source!r}"
                kind = node.get("type") if node is not None else "missing"
                if kind:
                    found.append(f"{where} is {kind}")
                    continue
                text = node.text or ""
                if not text:
                    found.append(f"{where} has an empty translation")
                if sorted(MARKER.findall(source)) != sorted(MARKER.findall(text)):
                    found.append(f"{where}: place markers differ in {text!r}")
                if source.count("\n") != text.count("\n"):
                    found.append(f"{where}: line breaks differ in {text!r}")
                letters = len(LETTER.findall(text.replace("&&", "")))
                if letters > 1 or (LETTER.search(source.replace("&&", "")) and letters != 1):
                    found.append(f"{where}: {letters} letters in {text!r}")
    return found


def main() -> int:
    split = sys.argv.index("--")
    lupdate, lrelease, *ts_files = sys.argv[1:split]
    sources = sys.argv[split + 1:]
    failed = False
    for ts in map(Path, ts_files):
        for problem in problems(ts, lupdate, lrelease, sources):
            print(f"{ts.name}: {problem}")
            failed = True
    if not failed:
        print(f"{len(ts_files)} translations complete")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
