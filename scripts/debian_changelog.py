#!/usr/bin/env python3
"""Writes the Debian changelog of the package from CHANGELOG.md.

  debian_changelog.py CHANGELOG.md VERSION "NAME <EMAIL>" OUTPUT

CHANGELOG.md holds one entry per release, newest first: a heading
"## VERSION (YYYY-MM-DD)" followed by "- " items, whose continuation lines
are indented. Text before the first heading is a preamble and is left out.
The newest entry must be VERSION, so that a package never ships with a
changelog that does not name it. Anything else in the file is an error:
a Debian changelog that lintian cannot parse is worse than none.
"""

import datetime
import re
import sys
import textwrap

HEADING = re.compile(r"## (\d+(?:\.\d+)*) \((\d{4}-\d{2}-\d{2})\)$")
WIDTH = 79  # lintian asks for lines of at most 80 characters


def parse(text, name):
    """The releases as (version, date, [item text]) tuples, newest first."""
    releases = []
    for number, line in enumerate(text.splitlines(), 1):
        heading = HEADING.match(line)
        if heading:
            date = datetime.date.fromisoformat(heading.group(2))
            releases.append((heading.group(1), date, []))
        elif not releases or not line.strip():
            continue
        elif line.startswith("- "):
            releases[-1][2].append(line[2:].strip())
        elif line.startswith("  ") and releases[-1][2]:
            releases[-1][2][-1] += " " + line.strip()
        else:
            sys.exit(f"{name}:{number}: neither a release heading nor a list item")
    return releases


def debian_entry(package, version, date, items, maintainer):
    lines = [f"{package} ({version}) unstable; urgency=medium", ""]
    for item in items:
        lines += textwrap.wrap(item, WIDTH, initial_indent="  * ", subsequent_indent="    ")
    stamp = datetime.datetime.combine(date, datetime.time(), datetime.timezone.utc)
    lines += ["", f" -- {maintainer}  {stamp.strftime('%a, %d %b %Y %H:%M:%S %z')}"]
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source, version, maintainer, output = sys.argv[1:]
    with open(source, encoding="utf-8") as changelog:
        releases = parse(changelog.read(), source)
    if not releases or releases[0][0] != version:
        sys.exit(f"{source}: the newest entry must be the release being built, {version}")
    if any(not items for _, _, items in releases):
        sys.exit(f"{source}: every release needs at least one item")
    entries = [debian_entry("quorvel", v, d, items, maintainer) for v, d, items in releases]
    with open(output, "w", encoding="utf-8") as debian:
        debian.write("\n".join(entries))


if __name__ == "__main__":
    main()
