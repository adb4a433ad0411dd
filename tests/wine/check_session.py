#!/usr/bin/env python3
"""Checks what a live session under Wine left in its folder (tests/wine/live_session.sh).

  check_session.py FOLDER SECONDS

FOLDER holds sim-win.log (the simulator's requests, with --verbose), win/ and lin/ (the Windows
and the Linux program's folders, each with Record/) and export.csv (the Windows program's history
export). Prints what it checked; exits 1 with every failure listed.
"""
import glob
import os
import re
import statistics
import sys

GROUPS = [
    "M01,M02,M05,M11,M12",
    "M21,M22,M31,M32,M33",
    "C11,C12,C16,C17,C21",
    "C22,C32,C50,C51,C52",
    "S00,S01,S11,S12,S13",
]

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
    return condition


def requests(log_path):
    """(seconds of the day, group index) of each read request, in order."""
    found = []
    with open(log_path, encoding="ascii", errors="replace") as log:
        for line in log:
            m = re.match(r"(\d\d):(\d\d):(\d\d)\.(\d\d\d) RX .*?RD,([A-Z0-9,]+?),?[^A-Z0-9,]", line + " ")
            if not m:
                continue
            t = int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) + int(m[4]) / 1000
            codes = m[5].rstrip(",")
            found.append((t, GROUPS.index(codes) if codes in GROUPS else -1))
    return found


def lines(path):
    with open(path, "rb") as f:
        data = f.read()
    check(data.endswith(b"\r\n"), f"{path}: does not end with CR LF")
    check(b"\n" not in data.replace(b"\r\n", b""), f"{path}: a line ends without CR")
    try:
        data.decode("cp932")
    except UnicodeDecodeError as e:
        failures.append(f"{path}: not CP932: {e}")
    return data.split(b"\r\n")[:-1]


def rows_by_time(file_lines):
    """Header lines in order, and the data rows by their time stamp (the first field)."""
    headers, rows = [], {}
    for line in file_lines:
        stamp = line.split(b",", 1)[0]
        if re.fullmatch(rb"\d{4}/\d\d/\d\d \d\d:\d\d(\.\d\d)?", stamp):
            rows[stamp] = line
        else:
            headers.append(line)
    return headers, rows


def compare(kind, pattern, folder, least_common):
    win_files = sorted(glob.glob(os.path.join(folder, "win", "Record", pattern)))
    lin_files = sorted(glob.glob(os.path.join(folder, "lin", "Record", pattern)))
    names = lambda files: [os.path.basename(f) for f in files]
    if not check(win_files and names(win_files) == names(lin_files),
                 f"{kind} files differ: Windows {names(win_files)}, Linux {names(lin_files)}"):
        return
    common = 0
    for win_file, lin_file in zip(win_files, lin_files):
        win_headers, win_rows = rows_by_time(lines(win_file))
        lin_headers, lin_rows = rows_by_time(lines(lin_file))
        check(win_headers == lin_headers, f"{win_file}: header lines differ from the Linux program's")
        # The values are pinned, so a minute's statistics are the same however many seconds of it a
        # program measured: every time both recorded must be the same bytes.
        times = sorted(set(win_rows) & set(lin_rows))
        for stamp in times:
            check(win_rows[stamp] == lin_rows[stamp],
                  f"{os.path.basename(win_file)} {stamp.decode()}: Windows {win_rows[stamp]!r} Linux {lin_rows[stamp]!r}")
        common += len(times)
    check(common >= least_common, f"{kind}: only {common} rows recorded by both programs (at least {least_common})")
    print(f"{kind}: {common} rows compared byte for byte in {', '.join(names(win_files))}")


def main():
    folder, seconds = sys.argv[1], int(sys.argv[2])

    found = requests(os.path.join(folder, "sim-win.log"))
    # The cycle proper begins with the first group; what the program asks before it (the model and
    # version) is its start, not a break in the order.
    first = next((i for i, (_, group) in enumerate(found) if group == 0), len(found))
    cycle = found[first:]
    stamp = lambda t: f"{int(t // 3600):02d}:{int(t % 3600 // 60):02d}:{t % 60:06.3f}"
    # The system's save dialog is made on the window thread, which also polls: while it opens, the
    # poll waits (two seconds under Wine). That stretch is measured apart.
    def clock_file(name):
        h, m, sec = open(os.path.join(folder, name)).read().strip().split(":")
        return int(h) * 3600 + int(m) * 60 + float(sec)
    dialog_from, dialog_to = clock_file("export-began"), clock_file("export-ended")
    if check(len(cycle) >= (seconds - 15) * 5, f"only {len(cycle)} read requests in {seconds} s"):
        # Each request asks for the next group, or for the same one again when its reply did not
        # come within the tick (a retry); a group is never skipped.
        skips = [stamp(b[0]) for a, b in zip(cycle, cycle[1:]) if b[1] not in (a[1], (a[1] + 1) % 5)]
        retries = [stamp(b[0]) for a, b in zip(cycle, cycle[1:]) if b[1] == a[1]]
        check(not skips, f"groups skipped at {', '.join(skips[:5])}")
        check(len(retries) <= len(cycle) // 50, f"{len(retries)} retries in {len(cycle)} requests")
        gaps = [(b[0] - a[0], a[0]) for a, b in zip(cycle, cycle[1:]) if b[0] >= a[0]]
        during = [g for g, at in gaps if dialog_from - 0.3 <= at <= dialog_to]
        polling = [(g, at) for g, at in gaps if not dialog_from - 0.3 <= at <= dialog_to]
        median = statistics.median(g for g, _ in polling)
        widest, at = max(polling)
        check(0.18 <= median <= 0.22, f"median request period {median * 1000:.0f} ms (200 ms wanted)")
        check(widest < 1.0, f"a gap of {widest * 1000:.0f} ms between requests after {stamp(at)}")
        print(f"requests: {len(cycle)} after {first} at the start, no group skipped, {len(retries)} retried;"
              f" period median {median * 1000:.0f} ms, widest gap {widest * 1000:.0f} ms"
              f" (while the save dialog opened: {max(during, default=0) * 1000:.0f} ms)")

    compare("minute", "RT_*.RCD", folder, 1)
    compare("second", "RT_*.csv", folder, seconds - 20)

    export = os.path.join(folder, "export.csv")
    export_lines = lines(export)
    data_rows = [l for l in export_lines if re.match(rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d,", l)]
    check(len(data_rows) >= seconds - 30, f"history export: {len(data_rows)} rows for {seconds} s")
    measured = [row for row in data_rows if row.split(b",")[1] != b""]
    check(len(measured) >= seconds - 30, f"history export: only {len(measured)} measured seconds")
    check(all(row.split(b",")[1] == b"21.5" for row in measured),
          "history export: a measured second without the pinned air temperature 21.5")
    print(f"history export: {len(export_lines)} lines, {len(data_rows)} seconds, CP932 with CR LF")

    if failures:
        for text in failures:
            print("FAILED: " + text, file=sys.stderr)
        sys.exit(1)
    print("live session: all checks passed")


if __name__ == "__main__":
    main()
