#!/usr/bin/env python3
"""The fenced code blocks of one language in a Markdown page, one after the other:
    code_blocks.py PAGE LANGUAGE OUTPUT [--line-marks]
With --line-marks each block is preceded by a #line directive naming its place in the page, so a
compiler's message points at the page. A page without any block of that language is an error."""
import re
import sys


def blocks(text, language):
    """(first line number, code) of each ```language block, in order."""
    found, lines, at = [], text.split("\n"), 0
    while at < len(lines):
        if re.fullmatch(r"```" + re.escape(language) + r"\s*", lines[at]):
            start, code = at + 2, []
            at += 1
            while at < len(lines) and not lines[at].startswith("```"):
                code.append(lines[at])
                at += 1
            found.append((start, "\n".join(code) + "\n"))
        at += 1
    return found


def main():
    page, language, output = sys.argv[1:4]
    marks = "--line-marks" in sys.argv[4:]
    with open(page, encoding="utf-8") as source:
        found = blocks(source.read(), language)
    if not found:
        sys.exit(f"code_blocks.py: no ```{language} block in {page}")
    with open(output, "w", encoding="utf-8", newline="\n") as out:
        for start, code in found:
            if marks:
                out.write(f'#line {start} "{page}"\n')
            out.write(code)
            out.write("\n")


if __name__ == "__main__":
    main()
