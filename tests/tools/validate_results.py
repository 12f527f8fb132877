#!/usr/bin/env python3
"""Validates results files against docs/results.schema.json with the jsonschema
library: validate_results.py SCHEMA FILE...; prints each error with its file and
path in the document, and exits 1 when any file fails (2 when the library or the
schema itself is unusable)."""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("validate_results: the jsonschema library is missing (scripts/install-deps.sh installs it)")
    sys.exit(2)


def main(argv):
    if len(argv) < 3:
        print("usage: validate_results.py SCHEMA FILE...")
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    try:
        validator_class.check_schema(schema)
    except jsonschema.exceptions.SchemaError as e:
        print(f"validate_results: {argv[1]}: not a valid schema: {e.message}")
        return 2
    validator = validator_class(schema)
    failed = False
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        for error in sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path)):
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"{path}: /{where}: {error.message}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
