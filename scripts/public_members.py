#!/usr/bin/env python3
"""Counts the public members of a class as the compiler sees it.

clang parses the header and dumps the class's declarations as JSON; the
script counts the data members (non-static and static) and the member
functions whose access is public, following public bases, whose public
members are reachable through the class too. A comment or a string in the
header cannot change the figure: only declarations count.

usage: public_members.py [--max-data N | --expect N] [--functions] CLANG HEADER CLASS [-I DIR ...]
Exit 0 when the public data members are at most N (default 0), or exactly N
with --expect; 1 otherwise; 2 when the class cannot be parsed; 77 when CLANG
is not installed.
"""

import argparse
import json
import shutil
import subprocess
import sys

FUNCTIONS = {"CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl", "FunctionTemplateDecl"}
DATA = {"FieldDecl", "VarDecl"}


def records(clang, header, includes, name):
    """The complete definitions of class `name` in the header's translation unit."""
    command = [clang, "-x", "c++", "-std=c++20", "-fsyntax-only", "-Xclang", "-ast-dump=json",
               "-Xclang", "-ast-dump-filter=" + name, header]
    for d in includes:
        command += ["-I", d]
    out = subprocess.run(command, capture_output=True, text=True)
    if out.returncode != 0:
        sys.stderr.write(out.stderr)
        return []
    # The filter prints one JSON document per matching declaration.
    decoder = json.JSONDecoder()
    text, i, found = out.stdout, 0, []
    while True:
        while i < len(text) and text[i].isspace():
            i += 1
        if i >= len(text):
            break
        if not text.startswith("{", i):
            # a "Dumping name:" header line between documents
            i = text.find("\n", i) + 1 if text.find("\n", i) >= 0 else len(text)
            continue
        doc, i = decoder.raw_decode(text, i)
        if doc.get("kind") == "CXXRecordDecl" and doc.get("name") == name and doc.get("completeDefinition"):
            found.append(doc)
    return found


def count(clang, header, includes, qualified, seen):
    name = qualified.split("::")[-1].split("<")[0]
    if name in seen:
        return [], []
    seen.add(name)
    found = records(clang, header, includes, name)
    if not found:
        raise LookupError(qualified)
    record = found[0]
    # Members of a class declared with `class` are private until an access
    # specifier says otherwise; those of a `struct` public.
    access = "private" if record.get("tagUsed") == "class" else "public"
    data, functions = [], []
    for d in record.get("inner", []):
        kind = d.get("kind")
        if kind == "AccessSpecDecl":
            access = d["access"]
            continue
        if d.get("isImplicit") or access != "public":
            continue
        if kind in DATA:
            data.append(f"{name}::{d.get('name')}")
        elif kind in FUNCTIONS:
            functions.append(f"{name}::{d.get('name')}")
    for base in record.get("bases", []):
        if base.get("access") == "public":
            d, f = count(clang, header, includes, base["type"]["qualType"], seen)
            data += d
            functions += f
    return data, functions


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--max-data", type=int, default=0)
    p.add_argument("--expect", type=int, help="the exact figure of public data members")
    p.add_argument("--functions", action="store_true", help="list the public functions too")
    p.add_argument("clang")
    p.add_argument("header")
    p.add_argument("cls")
    p.add_argument("-I", dest="includes", action="append", default=[])
    a = p.parse_args()
    if shutil.which(a.clang) is None:
        print(f"{a.clang} not found: the public members are not counted")
        return 77
    try:
        data, functions = count(a.clang, a.header, a.includes, a.cls, set())
    except LookupError as e:
        print(f"no definition of {e} found in {a.header}")
        return 2
    print(f"{a.cls}: {len(data)} public data members, {len(functions)} public functions")
    for d in data:
        print("  data:", d)
    if a.functions:
        for f in functions:
            print("  function:", f)
    if a.expect is not None:
        return 0 if len(data) == a.expect else 1
    return 0 if len(data) <= a.max_data else 1


if __name__ == "__main__":
    sys.exit(main())
