#!/usr/bin/python3
"""Checks the README's code map against the tree: every folder of the
repository has its row or is named in one, every source file is named in the
row of the folder it lies in (the nearest one that has a row), and every unit
a row names exists under its folder.

    check_code_map.py SOURCE_DIR"""

import re
import subprocess
import sys
from pathlib import PurePosixPath as Path

SOURCE = sys.argv[1] if len(sys.argv) > 1 else "."
# Folders of data, not units a newcomer looks for by name: their row says what they hold.
DATA = ("tests", "samples", "resources", "packaging", ".ci")
SOURCE_FILE = re.compile(r"\.(cpp|h|py|sh|R)$|^[a-z][a-z_-]*$")
NOT_UNITS = ("CMakeLists.txt", "__init__.py", "py.typed", "DESCRIPTION", "NAMESPACE", "LICENSE")


def tracked():
    out = subprocess.run(["git", "-C", SOURCE, "ls-files"], capture_output=True, text=True, check=True).stdout
    return [Path(p) for p in out.split()]


def code_map():
    """{folder: text of its row} from the README's code map table, and the section's text."""
    with open(f"{SOURCE}/README.md") as readme:
        section = readme.read().split("\n## Code map", 1)[1].split("\n## ", 1)[0]
    rows = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.split("|")]
        if len(cells) >= 4 and cells[1].startswith("`"):
            for folder in re.findall(r"`([^`]+)/`", cells[1]):
                rows[folder] = cells[2]
    return rows, section


def unit(path):
    name = path.name
    for suffix in ("-inl.h", ".cpp", ".h", ".py", ".sh", ".R"):
        if name.endswith(suffix):
            return name[: -len(suffix)]
    return name


def names_file(text, path):
    """Whether a name in backticks in a row's `text` is the unit of `path` or its whole name.
    Each span on its own: a word of the prose between two spans names nothing;
    and a hyphen joins a name: `test-arm` does not name `test`."""
    word = re.compile(r"(?<![\w-])(?:" + re.escape(unit(path)) + "|" + re.escape(path.name) + r")(?![\w-])")
    return any(word.search(span) for span in re.findall(r"`([^`]*)`", text))


def row_of(folder, rows):
    """The nearest folder at or above `folder` that has a row."""
    while str(folder) not in rows and str(folder) != ".":
        folder = folder.parent
    return str(folder) if str(folder) in rows else None


def main():
    files = tracked()
    rows, section = code_map()
    problems = []
    for folder in sorted({p.parent for p in files if str(p.parent) != "."}, key=str):
        if str(folder).startswith(DATA) and "/" in str(folder):
            continue  # the row of a data folder tells what lies in it
        if "tests" in folder.parts[:-1]:
            continue  # a test folder is named, the folders in it are its own
        if str(folder) not in rows and f"`{folder}/`" not in section:
            problems.append(f"the folder {folder}/ is not in the code map")
    for path in files:
        if str(path.parent) == "." or str(path).startswith(DATA) or path.name in NOT_UNITS:
            continue
        if "tests" in path.parts:
            continue  # tests are found by their folder
        if not SOURCE_FILE.search(path.name):
            continue
        row = row_of(path.parent, rows)
        if row is None:
            continue  # told above
        if not names_file(rows[row], path):
            problems.append(f"{path} is not named in the row of {row}/")
    for folder, text in rows.items():
        under = [p for p in files if str(p).startswith(folder + "/")]
        if not under:
            problems.append(f"the code map names {folder}/, which holds no file")
            continue
        for named in set(re.findall(r"`([A-Z][A-Za-z0-9_]*)`", text)):
            if any(unit(p) == named for p in under):
                continue
            if not any(named in open(f"{SOURCE}/{p}", errors="ignore").read() for p in under):
                problems.append(f"the row of {folder}/ names {named}, found in none of its files")
    for problem in problems:
        print(problem)
    print(f"code map: {len(rows)} rows, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
