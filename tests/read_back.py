#!/usr/bin/env python3
"""Reads an exported file (or copied text saved to a file) with Python's own csv and json modules
and prints what they read as JSON, so that a test compares it cell by cell with the rows.

  read_back.py csv FILE     RFC 4180 CSV
  read_back.py tsv FILE     tab-separated, quoted the way spreadsheets read it
  read_back.py jsonl FILE   one JSON object a line

Delimited cells come back as the hex of their bytes (bytes that are not UTF-8 kept as they are).
JSON values come back as [type, text]: ["null", ""], ["int", "42"], ["float", repr],
["bool", "true"], ["str", hex of UTF-8]; each row also lists its keys, hex as well.
"""
import csv
import json
import sys


def hexed(text):
    return text.encode("utf-8", "surrogateescape").hex()


def delimited(path, delimiter):
    with open(path, newline="", encoding="utf-8", errors="surrogateescape") as f:
        return [[hexed(cell) for cell in row] for row in csv.reader(f, delimiter=delimiter)]


def typed(value):
    if value is None:
        return ["null", ""]
    if isinstance(value, bool):
        return ["bool", "true" if value else "false"]
    if isinstance(value, int):
        return ["int", str(value)]
    if isinstance(value, float):
        return ["float", repr(value)]
    if isinstance(value, str):
        return ["str", hexed(value)]
    return ["other", hexed(json.dumps(value))]


def json_lines(path):
    rows = []
    with open(path, encoding="utf-8") as f:   # strict: a JSON Lines file must be UTF-8
        for line in f:
            if not line.endswith("\n"):
                raise SystemExit("line without its line break")
            obj = json.loads(line)
            rows.append({"keys": [hexed(k) for k in obj.keys()], "values": [typed(v) for v in obj.values()]})
    return rows


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "csv":
        out = delimited(path, ",")
    elif mode == "tsv":
        out = delimited(path, "\t")
    elif mode == "jsonl":
        out = json_lines(path)
    else:
        raise SystemExit("unknown mode " + mode)
    json.dump(out, sys.stdout)


main()
