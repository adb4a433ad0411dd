#!/usr/bin/env python3
"""Delays from each live message's publication to the first time it was seen, for the site benches.

  message_delays.py PUBLISHED SEEN START_MS END_MS WHAT ONE

PUBLISHED and SEEN hold "station sequence milliseconds" lines (site_load --publish-log, and the
office's repaints or the page's events); only messages published within START_MS..END_MS count.
WHAT names the sighting ("its row repainted"), ONE a single one ("a repaint").
"""
import sys

published, seen, start, end, what, one = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6]
sent = {}
for line in open(published):
    parts = line.split()
    if len(parts) == 3:
        sent[(parts[0], parts[1])] = int(parts[2])
delays = []
for line in open(seen):
    parts = line.split()
    if len(parts) != 3:
        continue
    at = sent.get((parts[0], parts[1]))
    if at is not None and start <= at <= end:
        delays.append(int(parts[2]) - at)
in_span = sum(1 for t in sent.values() if start <= t <= end)
if not delays:
    print("no live message of the span was found in %s" % one)
    sys.exit(0)
delays.sort()


def pct(p):
    return delays[min(len(delays) - 1, int(p * len(delays)))]


print("live message -> %s: median %d ms, p99 %d ms, largest %d ms (%d messages; %d replaced by a newer one of their station before %s)"
      % (what, pct(0.5), pct(0.99), delays[-1], len(delays), in_span - len(delays), one))
