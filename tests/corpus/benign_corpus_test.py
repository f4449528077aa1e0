#!/usr/bin/env python3
"""Real clean projects raise no alarm: every folder of the benign corpus (build material of real
open-source Apple-platform projects, kept beside the repository) is scanned as a CI job would
scan it, and the test fails on an incident at high or critical (the classic chmod rule apart,
whose verdict is defined as it is), and on a Flutter project that fails --fail-on-scan-errors.

    benign_corpus_test.py QUILLON_SCAN CORPUS_DIR

Exits 77 (skipped) when the corpus is not there.
"""
import json
import os
import subprocess
import sys

EXCEPTED = {"xcsset-chmod"}


def is_flutter(folder):
    for root, dirs, _ in os.walk(folder):
        if "Flutter" in dirs and os.path.basename(root) in ("ios", "macos"):
            return True
    return False


def main():
    scanner, corpus = sys.argv[1], sys.argv[2]
    if not os.path.isdir(corpus):
        print("no benign corpus at " + corpus + "; skipped")
        return 77
    failures = []
    folders = sorted(d for d in os.listdir(corpus) if os.path.isdir(os.path.join(corpus, d)))
    for name in folders:
        folder = os.path.join(corpus, name)
        run = subprocess.run([scanner, "--format", "json", "--fail-on-scan-errors", folder],
                             capture_output=True, text=True, timeout=600)
        try:
            document = json.loads(run.stdout)
        except ValueError:
            failures.append("%s: no JSON (exit %d): %s" % (name, run.returncode, run.stderr[:300]))
            continue
        alarms = sorted({"%s/%s" % (i["ruleId"], i["severity"])
                         for i in document.get("incidents", [])
                         if i.get("severity") in ("high", "critical") and not i.get("suppressed")
                         and i.get("ruleId") not in EXCEPTED})
        if alarms:
            failures.append("%s: %s" % (name, ", ".join(alarms)))
        if run.returncode == 2 and is_flutter(folder):
            failures.append("%s: a Flutter project not judged whole: %s"
                            % (name, run.stderr.strip()[:300]))
    print("%d folders scanned, %d failures" % (len(folders), len(failures)))
    for failure in failures:
        print("  " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
