#!/usr/bin/env python3
"""Doxygen's input filter for the public headers: their plain // comments,
written to be read in the header, become documentation comments, so the
reference shows exactly the contracts a reader of the header sees.

- The comment that opens the file documents the file.
- A comment directly above code documents that code; when the code is
  several declarations (overloads, a getter beside its setter), the comment
  documents each of them (a member group, its text given to every member).
- A comment after code on the same line documents that member (///<).
- A comment followed by a blank line stays a plain comment.
- Inside a comment, lines indented by two spaces or more keep their layout:
  C++ examples as code, tables and formulas as preformatted text.
- Characters that doxygen would read as commands or markup are escaped in
  running text.
Markers take the place of blank comment lines where there are some, so
doxygen's messages mostly name the header's own lines.
Usage: header_filter.py HEADER (the filtered header on standard output).
"""
import re
import sys

ESCAPES = str.maketrans({c: "\\" + c for c in "\\@<>&#%"})


def split_comment(line):
    """(code, comment text) of a line; the text is None without a //.
    String and character literals are skipped."""
    quote = None
    i = 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif line.startswith("//", i):
            return line[:i], line[i + 2:]
        i += 1
    return line, None


def is_full_comment(line):
    return line.lstrip().startswith("//")


def with_member_comment(line):
    code, comment = split_comment(line)
    if comment is None or not code.rstrip().endswith((";", ",")) or comment.lstrip().startswith("NOLINT"):
        return line
    return code + "///<" + comment


def declaration_count(code_lines):
    """Top-level declarations in a run of code: each ends at a ';', or at the
    closing '}' of a body that no ';' follows."""
    text = " ".join(split_comment(l)[0] for l in code_lines)
    depth = 0
    count = 0
    for i, c in enumerate(text):
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
            if c == "}" and depth == 0 and not text[i + 1:].lstrip().startswith(";"):
                count += 1
        elif c == ";" and depth == 0:
            count += 1
    return count


def doc_block(texts):
    """One comment block's texts (what follows each //) as as many /// lines."""
    body = [t[1:] if t.startswith(" ") else t for t in texts]
    out = ["///" + (" " + t.translate(ESCAPES) if t.strip() else "") for t in body]
    i = 0
    while i < len(body):
        if not (body[i].startswith("  ") and body[i].strip()):
            i += 1
            continue
        j = i
        while j < len(body) and (body[j].startswith("  ") or not body[j].strip()):
            j += 1
        while not body[j - 1].strip():
            j -= 1
        run = body[i:j]
        is_code = any(re.search(r"\b(gfx|runtime)::|\bint main\b", r) for r in run)
        start, end = ("\\code{.cpp}", "\\endcode") if is_code else ("\\code{.unparsed}", "\\endcode")
        for n in range(i, j):
            out[n] = "///" + body[n]
        # The commands take the blank comment lines around the run, or lines
        # of their own.
        if j < len(body) and out[j] == "///":
            out[j] = "/// " + end
        else:
            out.insert(j, "/// " + end)
            body.insert(j, "")
        if i > 0 and out[i - 1] == "///":
            out[i - 1] = "/// " + start
        else:
            out.insert(i, "/// " + start)
            body.insert(i, "")
            j += 1
        i = j
    return out


def filter_header(lines):
    out = []
    i = 0
    seen_code = False
    closers = set()
    while i <= len(lines):
        if i in closers:
            closers.remove(i)
            out.append("///@}")
            if i < len(lines) and not lines[i].strip():
                i += 1
                continue
        if i == len(lines):
            break
        line = lines[i]
        if not is_full_comment(line):
            out.append(with_member_comment(line))
            seen_code = seen_code or bool(line.strip())
            i += 1
            continue
        j = i
        while j < len(lines) and is_full_comment(lines[j]):
            j += 1
        indent = line[: len(line) - len(line.lstrip())]
        prefix = line[: line.index("//")]
        block = [indent + b for b in doc_block([split_comment(l)[1] for l in lines[i:j]])]
        block[0] = prefix + block[0].lstrip()
        if not seen_code:
            # \file takes the rest of its line as a file name: it ends the
            # block, where nothing follows it.
            block[-1] += " \\file"
            out.extend(block)
            seen_code = True
            i = j
            continue
        following = lines[j] if j < len(lines) else ""
        if not following.strip() or following.lstrip().startswith(("#", "}")):
            out.extend(lines[i:j])
            i = j
            continue
        k = j
        while k < len(lines) and lines[k].strip() and not is_full_comment(lines[k]):
            k += 1
        if declaration_count(lines[j:k]) >= 2:
            # A member group: its markers take the blank lines around it
            # where there are some.
            if out and not out[-1].strip():
                out[-1] = "///@{"
            else:
                out.append("///@{")
            closers.add(k)
        out.extend(block)
        i = j
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().split("\n")
    sys.stdout.write("\n".join(filter_header(lines)))


if __name__ == "__main__":
    main()
