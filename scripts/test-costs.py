#!/usr/bin/env python3
"""Measures every test of a build once and writes tests/costs.txt: the wall time and the CPU
share of each test that runs for a second or more (tests/schedule.cmake reads it).

    scripts/test-costs.py [--jobs N] BUILD_DIR

The tests run N at a time (default: the number of cores), the longest known first, and those
marked RUN_SERIAL alone at the end; each one's CPU time is its own and that of the processes it
waited for (players, encoders, servers it started and stopped). A failed test is reported and
left out of the table. Run it on a machine that is otherwise quiet: a test slowed down by
others' work measures a smaller share than it takes.
"""
import argparse
import json
import math
import os
import queue
import subprocess
import sys
import threading
import time

MIN_SECONDS = 1.0   # shorter tests take a whole core, as every test the table does not list
MIN_PERCENT = 10    # no test is given less than this share of a core
STEP_PERCENT = 5

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--jobs', type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument('build')
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    table = os.path.join(root, 'tests', 'costs.txt')

    listing = subprocess.run(['ctest', '--show-only=json-v1'], cwd=build, check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    known = {}
    if os.path.exists(table):
        for line in open(table):
            f = line.split(None, 2)
            if len(f) == 3 and f[0][0].isdigit():
                known[f[2].strip()] = float(f[0])
    parallel, serial = [], []
    for t in json.loads(listing)['tests']:
        props = {p['name']: p['value'] for p in t.get('properties', [])}
        env = dict(os.environ)
        for e in props.get('ENVIRONMENT', []):
            k, v = e.split('=', 1)
            env[k] = v
        item = (t['name'], t['command'], props.get('WORKING_DIRECTORY', build), env)
        (serial if props.get('RUN_SERIAL') else parallel).append(item)
    parallel.sort(key=lambda i: -known.get(i[0], 0))

    results = {}
    failed = []
    lock = threading.Lock()

    def run(item):
        name, cmd, cwd, env = item
        start = time.monotonic()
        p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        wall = time.monotonic() - start
        with lock:
            if p.returncode == 0:
                results[name] = (wall, usage.ru_utime + usage.ru_stime)
            else:
                failed.append(name)
                print(f'failed: {name}', file=sys.stderr)

    work = queue.Queue()
    for item in parallel:
        work.put(item)

    def worker():
        while True:
            try:
                item = work.get_nowait()
            except queue.Empty:
                return
            run(item)

    threads = [threading.Thread(target=worker) for _ in range(max(1, a.jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    serial_names = set()
    for item in serial:
        serial_names.add(item[0])
        run(item)

    rows = []
    for name, (wall, cpu) in results.items():
        if wall < MIN_SECONDS or name in serial_names or '\n' in name:
            continue
        share = math.ceil(cpu / wall * 100 / STEP_PERCENT) * STEP_PERCENT
        rows.append((wall, min(100, max(MIN_PERCENT, share)), name))
    rows.sort(key=lambda r: (-r[0], r[2]))
    with open(table, 'w') as out:
        out.write('# Written by scripts/test-costs.py: the tests that run for a second or more, one a line:\n')
        out.write('# wall seconds, share of a core in percent (CPU time over wall time), name.\n')
        out.write('# Read by tests/schedule.cmake; a test not listed takes a whole core.\n')
        for wall, share, name in rows:
            out.write(f'{wall:.1f} {share} {name}\n')
    print(f'{len(results)} tests measured, {len(failed)} failed, {len(rows)} written to {table}')
    return 1 if failed else 0

if __name__ == '__main__':
    sys.exit(main())
