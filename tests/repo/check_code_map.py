#!/usr/bin/python3
"""Checks the README's code map against the tree: every folder of the
repository has its row (or is named in one), every source file of a folder is
named in its row, and everything the map names exists.

    check_code_map.py SOURCE_DIR"""

import re
import subprocess
import sys
from pathlib import Path

SOURCE = Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
# Folders whose files are data, not units a newcomer looks for by name.
DATA = ("tests/data", "samples", "resources", "packaging", ".ci")
UNIT = re.compile(r"\.(cpp|h|py|sh|R|cmake)$|^[a-z][a-z-]+$")


def tracked():
    out = subprocess.run(["git", "-C", str(SOURCE), "ls-files"], capture_output=True, text=True, check=True).stdout
    return [Path(p) for p in out.split()]


def code_map():
    """{folder: text of its row} from the README's code map table."""
    text = (SOURCE / "README.md").read_text()
    section = text.split("\n## Code map", 1)[1].split("\n## ", 1)[0]
    rows = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.split("|")]
        if len(cells) < 4 or not cells[1].startswith("`"):
            continue
        for folder in re.findall(r"`([^`]+/)`", cells[1]):
            rows[folder.rstrip("/")] = cells[2]
    return rows, section


def unit_name(path):
    name = path.name
    for suffix in ("-inl.h", ".cpp", ".h", ".py", ".pyi", ".sh", ".R", ".cmake"):
        if name.endswith(suffix):
            return name[: -len(suffix)]
    return name


def main():
    files = tracked()
    rows, section = code_map()
    problems = []
    folders = sorted({str(p.parent) for p in files if str(p.parent) != "."})
    for folder in folders:
        top = folder.split("/")[0]
        if folder.startswith(DATA + ("tests/",)) and folder != "tests" and "/" in folder:
            continue  # mirrored test folders and data: the row of their parent tells
        if folder not in rows and f"`{folder}/`" not in section and top not in rows:
            problems.append(f"the folder {folder}/ has no row in the code map")
        elif folder not in rows and "/" in folder and f"`{folder}/`" not in section:
            problems.append(f"the folder {folder}/ is not named in the code map")
    for folder, text in rows.items():
        if not (SOURCE / folder).is_dir():
            problems.append(f"the code map names {folder}/, which does not exist")
            continue
        if folder.startswith(DATA) or folder == "tests":
            continue
        for path in files:
            if str(path.parent) != folder or path.name in ("CMakeLists.txt", "__init__.py", "py.typed"):
                continue
            if not UNIT.search(path.name) or path.name.endswith(".pyi"):
                continue
            name = unit_name(path)
            if not re.search(r"`[^`]*\b" + re.escape(name) + r"\b[^`]*`", text):
                problems.append(f"{path} is not named in the row of {folder}/")
        for named in re.findall(r"`([A-Za-z_][A-Za-z0-9_]*)`", text):
            if named[0].isupper() and not any(unit_name(p) == named for p in files if str(p.parent) == folder):
                if not any(named in p.read_text(errors="ignore") for p in (SOURCE / folder).glob("*") if p.is_file()):
                    problems.append(f"the row of {folder}/ names {named}, found in none of its files")
    for problem in problems:
        print(problem)
    print(f"code map: {len(rows)} folders, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
