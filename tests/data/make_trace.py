#!/usr/bin/env python3
"""Turns a register dump of TIC-80 (one line a frame, tab-separated columns frame, freqC, volC,
waveC, stereoC for C = 0..3) into the compact .trace files the sound tests read.

Usage: make_trace.py DUMP.tsv OUT.trace "note line" ...
"""
import csv
import sys


def main():
    dump, out, notes = sys.argv[1], sys.argv[2], sys.argv[3:]
    frames = list(csv.DictReader(open(dump), delimiter="\t"))
    waves = []
    for frame in frames:
        for c in range(4):
            if frame["wave%d" % c] not in waves:
                waves.append(frame["wave%d" % c])
    with open(out, "w") as trace:
        for note in notes:
            trace.write("# %s\n" % note)
        trace.write("# wave N: the 16 bytes of a register's wave, in RAM order\n")
        trace.write("# then a line a frame: frequency of channels 0-3 (hex), their volumes (a hex digit each),\n")
        trace.write("# the 4 stereo bytes (low nibble left), the wave number of each channel (2 hex digits each)\n")
        for number, wave in enumerate(waves):
            trace.write("wave %d %s\n" % (number, wave))
        for frame in frames:
            trace.write("%s %s %s %s\n" % (
                " ".join("%03x" % int(frame["freq%d" % c]) for c in range(4)),
                "".join("%x" % int(frame["vol%d" % c]) for c in range(4)),
                "".join(frame["stereo%d" % c] for c in range(4)),
                "".join("%02x" % waves.index(frame["wave%d" % c]) for c in range(4))))


if __name__ == "__main__":
    main()
