"""Prints the colour of one cell of a tmux capture-pane -e screen as "FG BG" PC colour numbers.

tmux sends only the SGR changes and they carry across lines, so the colour is tracked from the
top of the screen. Arguments: column and row, 1-based. Exit code 1 when the cell is not there.
"""
import re
import sys

column, row = int(sys.argv[1]) - 1, int(sys.argv[2]) - 1
pc_of_ansi = [0, 4, 2, 6, 1, 5, 3, 7]
fg, bg, bold = 7, 0, False
for y, line in enumerate(sys.stdin.read().split("\n")):
    x = 0
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if part.startswith("\x1b["):
            codes = [int(c) if c else 0 for c in part[2:-1].split(";")]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0:
                    fg, bg, bold = 7, 0, False
                elif c == 1:
                    bold = True
                elif c == 22:
                    bold = False
                elif 30 <= c <= 37:
                    fg = pc_of_ansi[c - 30]
                elif c == 39:
                    fg = 7
                elif 40 <= c <= 47:
                    bg = pc_of_ansi[c - 40]
                elif c == 49:
                    bg = 0
                elif 90 <= c <= 97:
                    fg = pc_of_ansi[c - 90] + 8
                elif c in (38, 48):
                    i += 2
                i += 1
            continue
        for ch in part:
            if y == row and x == column:
                print(fg | 8 if bold and fg < 8 else fg, bg)
                sys.exit(0)
            x += 1
sys.exit(1)
