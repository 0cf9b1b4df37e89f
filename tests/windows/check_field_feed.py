#!/usr/bin/env python3
"""Reads velmora-overlay's /api/state while Velmora.dll writes the field feed
as fast as it can (velmora-test-host.exe --feed-stress) and checks every
field it is served: one whole update of tests/helpers/torn_field.h each."""
import argparse
import json
import sys
import time
import urllib.request


def fault(field, cars):
    rows = field.get("cars", [])
    if len(rows) != cars:
        return f"{len(rows)} cars"
    g = rows[0]["lapDistanceM"]
    if field["session"]["timeMs"] != round((20 + g) * 1000):
        return "the session time is of another update"
    gap = 0
    for k, car in enumerate(rows):
        if car["place"] != k + 1:
            return f"place {car['place']} in row {k}"
        if car["lapDistanceM"] != g or car["laps"] != int(g) % 1000:
            return f"row {k} is of another update than row 0"
        if car["slot"] != (k + cars - int(g) % cars) % cars:
            return f"row {k} holds slot {car['slot']}"
        if k > 0:
            gap += car["intervalMs"]
        if abs(car["gapMs"] - gap) > k:  # each interval rounded to the millisecond
            return f"the gaps do not add up at row {k}"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cars", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--enough", type=int, default=30)
    args = parser.parse_args()
    seen, checked, deadline = set(), 0, time.monotonic() + args.seconds
    while time.monotonic() < deadline and len(seen) < args.enough:
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{args.port}/api/state", timeout=5) as answer:
                state = json.load(answer)
        except OSError:
            time.sleep(0.05)
            continue
        field = state.get("field")
        if not isinstance(field, dict) or "cars" not in field or field["update"] in seen:
            time.sleep(0.005)
            continue
        checked += 1
        problem = fault(field, args.cars)
        if problem:
            print(f"FAIL the overlay served a field that is not one whole update (update {field['update']}): {problem}")
            return 1
        seen.add(field["update"])
    print(f"velmora-overlay.exe served {len(seen)} distinct field feed updates, every one whole")
    if len(seen) < 5:
        print("FAIL too few field feed updates came through the overlay to tell")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
