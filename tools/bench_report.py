#!/usr/bin/python3
"""Turns Google Benchmark's JSON into docs/performance.md: every budget row with its figure,
every comparison with its ratio, and the growth curves. Usage: bench_report.py JSON OUT CMD"""
import json
import os
import platform
import subprocess
import sys
import datetime

# (what is measured, benchmark name, budget, unit of the budget)
BUDGETS = [
    ("start-up of `Tavolin` at 1280 (all elements laid out)", "BM_Startup/1280", 2.0, "ms"),
    ("show on the demo installation, pictures already decoded", "BM_ShowWarm", 10.0, "ms"),
    ("show on first use (pictures decoded from disk)", "BM_ShowCold", 50.0, "ms"),
    ("a touch on a value field until the mask is open", "BM_TouchOpensMask", 1.0, "ms"),
    ("`WerteSchreiben` on the demo installation, durable Program.ini replace on disk",
     "BM_WerteSchreiben", 20.0, "ms"),
    ("`INI_Datenbank_Einlesen` of 50 rows", "BM_LimitsRead50", 1.0, "ms"),
    ("the same while another process writes the file (WAL: no wait)",
     "BM_LimitsRead50WhileAnotherWrites", 1.0, "ms"),
    ("the same while another process holds the file exclusively (rollback journal): the read "
     "gives up", "BM_LimitsReadHeldExclusively/iterations:5", 300.0, "ms"),
    ("full repaint of the panel at 1280 into an offscreen image", "BM_PanelRepaint/1280", 8.0, "ms"),
]
# (what is compared, ours, theirs, largest ratio ours/theirs allowed)
RATIOS = [
    ("`OpenIni` + 100 lookups + `CloseIni`, 500 lines, against inih's `INIReader`",
     "BM_IniXTavolin/500", "BM_IniINIReader/500", 1.5),
    ("`OpenIni` + 100 lookups + `CloseIni`, 500 lines, against `QSettings` (IniFormat)",
     "BM_IniXTavolin/500", "BM_IniQSettings/500", 1.0),
]
# system calls of one warm show of the presets screen on the demo installation
SYSCALL_BUDGET = 20
# counters reported by a benchmark: (what, benchmark, counter, budget, unit)
COUNTERS = [
    ("panel memory after show (peak RSS)", "BM_PanelPeakRss", "peak_rss_mb", 60.0, "MB"),
]
# goals of plant scale, each a ratio of one run: (what, benchmark, counter or None for
# ours / theirs of two benchmarks, theirs, largest value allowed)
GOALS = [
    ("show at 50,000 limits rows / show at 50 rows", "BM_ShowLimitsRows/50000", None,
     "BM_ShowLimitsRows/50", 3.0),
    ("limits read at 50,000 rows / bare SQLite read of the same selection",
     "BM_LimitsReadAmong/50000", "ratio_bare", None, 1.5),
    ("save at 10,000 lines / bare durable writes of the same bytes", "BM_SaveChange/10000",
     "ratio_bare", None, 1.5),
    ("save on the demo / bare durable writes of the same bytes", "BM_SaveChange/0",
     "ratio_bare", None, 1.2),
    ("Modbus write requests per save of the demo line (one per contiguous block: 5)",
     "BM_ModbusSave", "requests_per_save", None, 5.0),
    ("panel start to a finished screenshot / a minimal Qt program, empty widget to PNG",
     "BM_PanelStartScreenshot", "ratio_minimal_qt", None, 1.15),
    ("touch -> repaint / plain-widget repaint of the same area", "BM_PanelTouchRepaint",
     "ratio_plain", None, 2.0),
] + [(f"INI open + 100 lookups, {n} lines / inih's INIReader", f"BM_IniRatio/{n}", "ratio_inih",
      None, 0.5) for n in (100, 500, 1000, 10000)] + [
    (f"INI open + 100 lookups, {n} lines / QSettings", f"BM_IniRatio/{n}", "ratio_qsettings",
     None, 1.0) for n in (100, 500, 1000, 10000)]

GROWTH = [
    ("show by rows in the limits table", "BM_ShowLimitsRows/"),
    ("limits read of 50 rows by other rows in the table", "BM_LimitsReadAmong/"),
    ("save with a change by program-file lines (0: the demo's)", "BM_SaveChange/"),
    ("show for 1 to 5 machines", "BM_ShowMachines/"),
    ("`WerteSchreiben` for 1 to 5 machines", "BM_WriteMachines/"),
    ("`OpenIni` + 100 lookups + `CloseIni` by file size (lines)", "BM_IniXTavolin/"),
    ("the N-th report to the panel's error window, each a line of its own", "BM_ErrorWindowNewLine/"),
    ("the N-th report to the panel's error window, failed saves of 96 values",
     "BM_ErrorWindowFailedSaves/"),
]

UNIT = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(path):
    with open(path) as f:
        data = json.load(f)
    medians = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        medians[name] = b
    return data["context"], medians


def find(runs, name):
    """The run of `name`, also when the benchmark's options extend its name
    ("BM_PanelPeakRss/iterations:3")."""
    if name in runs:
        return runs[name]
    if name + "/manual_time" in runs:
        return runs[name + "/manual_time"]
    for n, b in runs.items():
        if n.startswith(name + "/") and ":" in n[len(name) + 1:].split("/")[0]:
            return b
    return None


def ms(b):
    return b["real_time"] * UNIT[b["time_unit"]]


def fmt(v):
    return f"{v:.3f}" if v < 10 else f"{v:.1f}"


def main():
    path, out, command = sys.argv[1:4]
    context, runs = load(path)
    lines = ["# Performance", "",
             f"Measured {datetime.date.today().isoformat()} with `{command}` (median of the "
             "repetitions, wall-clock time) on:", "",
             f"- {platform.platform()}, {context.get('num_cpus')} CPUs at "
             f"{context.get('mhz_per_cpu')} MHz, build type RelWithDebInfo",
             f"- {subprocess.run(['g++', '--version'], capture_output=True, text=True).stdout.splitlines()[0]}",
             "", "## Budgets", "", "| benchmark | figure | budget | met |", "|---|---|---|---|"]
    table = []
    missed = 0
    for label, name, budget, unit in BUDGETS:
        if find(runs, name) is None:
            lines.append(f"| {label} | not measured | <= {budget} {unit} | - |")
            continue
        v = ms(find(runs, name))
        ok = v <= budget
        missed += not ok
        lines.append(f"| {label} | {fmt(v)} ms | <= {budget} {unit} | {'yes' if ok else 'NO'} |")
        table.append((name, f"{fmt(v)} ms", budget, ok))
    for label, name, counter, budget, unit in COUNTERS:
        b = find(runs, name)
        if not b or counter not in b:
            lines.append(f"| {label} | not measured | <= {budget} {unit} | - |")
            continue
        v = b[counter]
        ok = v <= budget
        missed += not ok
        lines.append(f"| {label} | {fmt(v)} {unit} | <= {budget} {unit} | {'yes' if ok else 'NO'} |")
        table.append((name, f"{fmt(v)} {unit}", budget, ok))
    # The system calls of a warm show, counted by scripts/bench-syscalls beside the results.
    calls_file = os.path.join(os.path.dirname(path), "syscalls.json")
    label = "system calls per warm show (`scripts/bench-syscalls`: strace -f -c)"
    if os.path.exists(calls_file):
        with open(calls_file) as f:
            calls = json.load(f)
        v = calls["syscalls_per_warm_show"]
        ok = v <= SYSCALL_BUDGET
        missed += not ok
        by_call = ", ".join(f"{n} {c:g}" for n, c in calls["by_call"].items())
        lines.append(f"| {label}: {by_call} | {v:g} | <= {SYSCALL_BUDGET} | "
                     f"{'yes' if ok else 'NO'} |")
        table.append(("syscalls per warm show", f"{v:g}", SYSCALL_BUDGET, ok))
    else:
        lines.append(f"| {label} | not measured | <= {SYSCALL_BUDGET} | - |")
    lines += ["", "## Side by side", "", "| comparison | ours | theirs | ratio | allowed | met |",
              "|---|---|---|---|---|---|"]
    for label, ours, theirs, limit in RATIOS:
        if ours not in runs or theirs not in runs:
            lines.append(f"| {label} | not measured | | | < {limit} | - |")
            continue
        a, b = ms(runs[ours]), ms(runs[theirs])
        r = a / b
        ok = r <= limit if limit != 1.0 else r < 1.0
        missed += not ok
        lines.append(f"| {label} | {fmt(a)} ms | {fmt(b)} ms | {r:.2f} | "
                     f"{'<=' if limit != 1.0 else '<'} {limit} | {'yes' if ok else 'NO'} |")
        table.append((f"{ours} / {theirs}", f"{r:.2f}", limit, ok))
    lines += ["", "## Goals at plant scale", "", "| goal | figure | allowed | met |",
              "|---|---|---|---|"]
    for label, name, counter, theirs, limit in GOALS:
        b = find(runs, name)
        if b is None or (counter and counter not in b) or (theirs and find(runs, theirs) is None):
            lines.append(f"| {label} | not measured | <= {limit} | - |")
            continue
        v = b[counter] if counter else ms(b) / ms(find(runs, theirs))
        ok = v <= limit
        missed += not ok
        lines.append(f"| {label} | {v:.2f} | <= {limit} | {'yes' if ok else 'NO'} |")
        table.append((f"{name} {counter or '/ ' + theirs}", f"{v:.2f}", limit, ok))
    lines += ["", "## Growth", ""]
    for label, prefix in GROWTH:
        rows = [(n, b) for n, b in runs.items() if n.startswith(prefix)]
        if not rows:
            lines.append(f"- {label}: not measured")
            continue
        lines.append(f"- {label}: " + ", ".join(
            f"{n[len(prefix):].split('/')[0]}: {fmt(ms(b))} ms" for n, b in sorted(
                rows, key=lambda r: int(r[0][len(prefix):].split('/')[0]))))
    lines += ["", "## Every benchmark", "", "| benchmark | median | counters |", "|---|---|---|"]
    for n, b in sorted(runs.items()):
        counters = ", ".join(f"{c} {fmt(b[c])}" for c in sorted(b)
                             if c.endswith("_ms") or c.startswith("ratio_") or c.endswith("_mb")
                             or c.endswith("_per_save"))
        lines.append(f"| `{n}` | {fmt(ms(b))} ms | {counters} |")
    notes_marker = "<!-- notes -->"
    try:
        with open(out) as f:
            old = f.read()
        notes = old[old.index(notes_marker):] if notes_marker in old else notes_marker + "\n"
    except FileNotFoundError:
        notes = notes_marker + "\n"
    lines += ["", notes.rstrip(), ""]
    with open(out, "w") as f:
        f.write("\n".join(lines))
    for name, figure, budget, ok in table:
        print(f"{name:45} {figure:>12}  budget {budget:<6} {'ok' if ok else 'MISSED'}")
    print(f"written: {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
