"""Runs the end-to-end suite in parallel: every test_*.py of this folder, each test on its
own in one of N worker processes, longest first as far as an earlier run measured them;
then the tests marked serial (harness.serial), one at a time with nothing else running.
It prints a line for each test as it ends, then every failure and error with its
traceback, then the counts; it exits with 0 when every test passed (or was skipped).

    python3 tests/e2e/runner.py [-j N] [--times FILE] [-v] [NAME...]

N is the number of cores by default (or SWFPULL_E2E_JOBS). FILE keeps how long each test
took, read to start the longest first and written again at the end; a test it does not
know yet is timed by SWFPULL_E2E_HINT's file if that names one (test.sh names the plain
Linux build's, for the suites after it). NAMEs (a module, a class or a test, as unittest
names them: test_cli_plan.TheReport) run those tests alone. The program under test is
SWFPULL_PROGRAM's, as for the tests themselves.
"""

import argparse
import json
import multiprocessing
import os
import sys
import time
import traceback
import unittest
from concurrent.futures import ProcessPoolExecutor, as_completed

HERE = os.path.dirname(os.path.abspath(__file__))


def flatten(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from flatten(item)
        else:
            yield item


def is_serial(test):
    method = getattr(test, getattr(test, "_testMethodName", ""), None)
    return bool(getattr(test, "swfpull_serial", False) or getattr(method, "swfpull_serial", False))


def collect(names):
    """The tests to run: (id, serial) in discovery order. A module that cannot be
    imported comes back as a failing test of its own, as unittest reports it."""
    loader = unittest.TestLoader()
    if names:
        sys.path.insert(0, HERE)
        suite = loader.loadTestsFromNames(names)
    else:
        suite = loader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
    tests = list(flatten(suite))
    if loader.errors:
        raise SystemExit("e2e: " + "\n".join(loader.errors))
    return [(test.id(), is_serial(test)) for test in tests]


def run_one(test_id):
    """Runs one test in this process; returns what the parent prints."""
    start = time.monotonic()
    try:
        suite = unittest.defaultTestLoader.loadTestsFromName(test_id)
        result = unittest.TestResult()
        result.buffer = True  # a test's own prints go with its failure, if any
        suite.run(result)
        problems = [("FAIL", str(case), text) for case, text in result.failures]
        problems += [("ERROR", str(case), text) for case, text in result.errors]
        problems += [("UNEXPECTED SUCCESS", str(case), "")
                     for case in result.unexpectedSuccesses]
        skipped = [reason for _, reason in result.skipped]
    except Exception:  # a test that cannot even be loaded or run
        problems = [("ERROR", test_id, traceback.format_exc())]
        skipped = []
    if problems:
        status = problems[0][0] if len({p[0] for p in problems}) == 1 else "FAIL"
    elif skipped:
        status = "skipped"
    else:
        status = "ok"
    return {"id": test_id, "status": status, "problems": problems, "skipped": skipped,
            "seconds": time.monotonic() - start}


def read_times(path):
    """The seconds each test took, as a file written by an earlier run holds them."""
    try:
        with open(path) as f:
            times = json.load(f)
        return {k: float(v) for k, v in times.items()}
    except (TypeError, OSError, ValueError, AttributeError):
        return {}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-j", "--jobs", type=int,
                        default=int(os.environ.get("SWFPULL_E2E_JOBS") or os.cpu_count() or 2))
    parser.add_argument("--times", help="a file that keeps each test's time from run to run")
    parser.add_argument("-v", "--verbose", action="store_true", help="a line for every test")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    sys.path.insert(0, HERE)

    tests = collect(args.names)
    own = read_times(args.times)
    known = {**read_times(os.environ.get("SWFPULL_E2E_HINT")), **own}
    # Longest first, so that no long test starts last; tests not timed yet go first.
    parallel = sorted((t for t, serial in tests if not serial),
                      key=lambda t: -known.get(t, float("inf")))
    serial = [t for t, s in tests if s]

    start = time.monotonic()
    results = []

    def report(result):
        results.append(result)
        if args.verbose or result["status"] not in ("ok", "skipped"):
            line = "%s ... %s (%.1fs)" % (result["id"], result["status"], result["seconds"])
            if result["skipped"] and result["status"] == "skipped":
                line += ": " + result["skipped"][0]
            print(line, flush=True)

    jobs = max(1, min(args.jobs, len(parallel)))
    if jobs > 1:
        # Forked workers: the modules are imported already; each test still runs in a
        # fresh folder of its own. A worker that dies fails its test, not the whole run.
        with ProcessPoolExecutor(jobs, mp_context=multiprocessing.get_context("fork")) as pool:
            futures = {pool.submit(run_one, test_id): test_id for test_id in parallel}
            for future in as_completed(futures):
                try:
                    report(future.result())
                except Exception:
                    report({"id": futures[future], "status": "ERROR", "skipped": [],
                            "problems": [("ERROR", futures[future], traceback.format_exc())],
                            "seconds": 0.0})
    else:
        for test_id in parallel:
            report(run_one(test_id))
    for test_id in serial:
        report(run_one(test_id))
    elapsed = time.monotonic() - start

    bad = [r for r in results if r["problems"]]
    for r in bad:
        for kind, what, text in r["problems"]:
            print("=" * 70)
            print("%s: %s" % (kind, what))
            print("-" * 70)
            print(text.rstrip())
    skipped = sum(1 for r in results if r["status"] == "skipped")
    passed = len(results) - len(bad) - skipped
    print("-" * 70)
    print("Ran %d tests in %.1fs (%d at once, then %d alone)" % (len(results), elapsed, jobs,
                                                                len(serial)))
    slowest = sorted(results, key=lambda r: -r["seconds"])[:5]
    print("slowest: " + ", ".join("%s %.1fs" % (r["id"].split(".", 1)[-1], r["seconds"])
                                  for r in slowest))
    print()
    print("e2e: %d passed, %d failed, %d skipped" % (passed, len(bad), skipped))

    if args.times:
        own.update({r["id"]: round(r["seconds"], 2) for r in results})
        try:
            with open(args.times + ".tmp", "w") as f:
                json.dump(own, f, indent=0, sort_keys=True)
            os.replace(args.times + ".tmp", args.times)
        except OSError:
            pass
    return 1 if bad or not results else 0


if __name__ == "__main__":
    sys.exit(main())
