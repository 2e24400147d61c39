#!/usr/bin/env python3
"""Renders a tool's own --help into a manual page, so that the installed page never says anything
the program does not: a plain-text page for share/doc and a roff page for man(1).

    scripts/help-page.py TOOL TEXT_PAGE ROFF_PAGE

A tool with commands (its usage lists "  name ..." lines and "COMMAND --help") gets a COMMANDS
section built from each command's --help.
"""

import os
import re
import subprocess
import sys

INDENT = " " * 7
SOURCE = "Eldmark operator's tools"


def run_help(tool, *command):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    done = subprocess.run([tool, *command, "--help"], capture_output=True, text=True, env=env, check=False)
    if done.returncode != 0 or not done.stdout.strip():
        sys.exit(f"{tool} {' '.join(command)} --help: exit {done.returncode}, {done.stderr.strip()}")
    return done.stdout.rstrip("\n").split("\n")


def split_usage(lines):
    """The usage lines (their continuation lines included) and the text after them."""
    usage, rest = [], list(lines)
    while rest and (rest[0].startswith("usage: ") or (usage and rest[0].startswith(" ") and rest[0].strip())):
        line = rest.pop(0)
        # Continuation lines keep their place under the first line's arguments.
        usage.append(line[len("usage: "):] if line.startswith(("usage: ", " " * len("usage: "))) else line.strip())
    while rest and not rest[0].strip():
        rest.pop(0)
    return usage, rest


def summary(rest):
    """The gist of the help's first paragraph when it is prose (not an indented list)."""
    paragraph = []
    for line in rest:
        if not line.strip() or line.startswith(" "):
            break
        paragraph.append(line.strip())
    # NAME holds one line: the paragraph up to its first colon or full stop.
    return re.split(r"[:.](?:\s|$)", " ".join(paragraph), maxsplit=1)[0]


def page(tool):
    name = os.path.basename(tool)
    usage, rest = split_usage(run_help(tool))
    sections = [("NAME", [f"{name} - {summary(rest)}" if summary(rest) else name]),
                ("SYNOPSIS", usage), ("DESCRIPTION", rest)]
    if any("COMMAND --help" in line for line in usage):
        commands = []
        for command in dict.fromkeys(m.group(1) for m in (re.match(r"  ([a-z][a-z-]*) ", line) for line in rest) if m):
            command_usage, command_rest = split_usage(run_help(tool, command))
            commands += [f"{command}"] + ["    " + line for line in command_usage] + [""]
            commands += ["    " + line if line.strip() else "" for line in command_rest] + [""]
        sections.append(("COMMANDS", commands[:-1]))
    asked = subprocess.run([tool, "--version"], capture_output=True, text=True, check=False,
                           env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    version = asked.stdout.strip() if asked.returncode == 0 and "\n" not in asked.stdout.strip() else ""
    others = sorted({"elk_master", "elk_patchserver", "elk_patchmaker"} - {name})
    sections.append(("SEE ALSO", [", ".join(f"{other}(1)" for other in others)
                                  + "; the operator's chapter of the README (share/doc/elkpatch/README.md)"]))
    return name, version, sections


def text_page(name, version, sections):
    title = f"{name.upper()}(1)"
    head = f"{title}{SOURCE:^{max(80 - 2 * len(title), len(SOURCE) + 2)}}{title}"
    out = [head, ""]
    for heading, lines in sections:
        out.append(heading)
        out += [INDENT + line if line.strip() else "" for line in lines]
        out.append("")
    out.append(f"{version:<40}{title:>40}" if version else title)
    return "\n".join(out) + "\n"


def roff_line(line):
    # Backslashes are roff's escapes; a leading dot or quote would be taken for a request.
    line = line.replace("\\", "\\e")
    return "\\&" + line if line.startswith((".", "'")) else line


def roff_page(name, version, sections):
    out = [f'.TH {name.upper()} 1 "" "{version}" "{SOURCE}"']
    for heading, lines in sections:
        out += [f".SH {heading}", ".nf"] + [roff_line(line) for line in lines] + [".fi"]
    return "\n".join(out) + "\n"


def main():
    tool, text_path, roff_path = sys.argv[1:4]
    name, version, sections = page(tool)
    with open(text_path, "w") as text:
        text.write(text_page(name, version, sections))
    with open(roff_path, "w") as roff:
        roff.write(roff_page(name, version, sections))


if __name__ == "__main__":
    main()
