#!/usr/bin/env python3
"""What fires on the benign corpus: every incident from medium up, by rule, then by folder.

    bench/benign-incidents.py QUILLON_SCAN [CORPUS_DIR]

CORPUS_DIR defaults to ../shared/corpus/benign beside the repository. Read it after a change to
the rules: a medium is a review a person will read, a high or critical an alarm.
"""
import collections
import json
import os
import subprocess
import sys


def main():
    scanner = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "..", "shared",
                                                                  "corpus", "benign")
    by_rule = collections.defaultdict(list)
    folders = sorted(d for d in os.listdir(corpus) if os.path.isdir(os.path.join(corpus, d)))
    for name in folders:
        run = subprocess.run([scanner, "--format", "json", os.path.join(corpus, name)],
                             capture_output=True, text=True, timeout=600)
        for incident in json.loads(run.stdout).get("incidents", []):
            if incident["severity"] in ("medium", "high", "critical"):
                by_rule["%s (%s)" % (incident["ruleId"], incident["severity"])].append(name)
    for rule in sorted(by_rule, key=lambda r: (-len(by_rule[r]), r)):
        counts = collections.Counter(by_rule[rule])
        print("%s: %d incidents in %d folders" % (rule, len(by_rule[rule]), len(counts)))
        for name, count in sorted(counts.items()):
            print("    %s: %d" % (name, count))
    print("%d folders scanned" % len(folders))


if __name__ == "__main__":
    main()
