#!/usr/bin/env python3
"""Validates JSON documents (one per line) against a JSON Schema.

usage: validate_json.py SCHEMA FILE
Prints one line per invalid document and exits 1 when there is one.
"""
import json
import sys

import jsonschema


def main():
    schema = json.load(open(sys.argv[1], encoding="utf-8"))
    validator = jsonschema.Draft202012Validator(schema)
    bad = 0
    count = 0
    with open(sys.argv[2], encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            count += 1
            try:
                document = json.loads(line)
            except json.JSONDecodeError as e:
                print(f"line {number}: not JSON: {e}")
                bad += 1
                continue
            errors = list(validator.iter_errors(document))
            if errors:
                bad += 1
                best = jsonschema.exceptions.best_match(errors)
                print(f"line {number}: {best.message[:300]} at {list(best.absolute_path)}")
                for e in errors:
                    for c in sorted(e.context or [], key=lambda c: -len(list(c.absolute_path)))[:3]:
                        print(f"    {c.message[:200]} at {list(c.absolute_path)}")
    if count == 0:
        print("no JSON document")
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
