"""Fails when a relative link (or image) in README.md or docs/*.md names a file that is
not there, or a #section that the page it points to does not have.

Usage: python3 checkdoclinks.py SOURCE-DIR
"""

import glob
import os
import re
import sys

LINK = re.compile(r'!?\[[^\]]*\]\(([^)\s]+)\)|<img [^>]*src="([^"]+)"')


def lines_outside_code(path):
    fenced = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.lstrip().startswith("```"):
                fenced = not fenced
            elif not fenced:
                yield line


def anchors(path):
    """The #names a page's headings get, as the usual Markdown renderers
    make them: lower case, punctuation dropped, spaces as hyphens, and a
    -1, -2 ... on repeats."""
    seen = {}
    names = set()
    for line in lines_outside_code(path):
        heading = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not heading:
            continue
        slug = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        names.add(slug if count == 0 else "%s-%d" % (slug, count))
    return names


def broken_links(root):
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    for page in pages:
        for line in lines_outside_code(page):
            for target in ("".join(match) for match in LINK.findall(line)):
                if re.match(r"[a-z]+:", target):
                    continue
                name, _, anchor = target.partition("#")
                path = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
                if not os.path.exists(path):
                    yield page, target, "no such file"
                elif anchor and (not path.endswith(".md") or anchor not in anchors(path)):
                    yield page, target, "no such section"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    broken = list(broken_links(root))
    for page, target, why in broken:
        print("%s: %s: %s" % (os.path.relpath(page, root), target, why))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
