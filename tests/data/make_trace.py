#!/usr/bin/env python3
"""Turns a register dump of TIC-80 (one line a frame, tab-separated columns frame, freqC, volC,
waveC, stereoC for C = 0..3) into the compact .trace files the sound tests read, or TIC-80's
sound of the same frames (a 44,100 Hz 16-bit stereo WAV, 735 frames a tick) into .levels files:
the root mean square of each tick's left and right samples.

Usage: make_trace.py DUMP.tsv OUT.trace "note line" ...
       make_trace.py --levels SOUND.wav OUT.levels "note line" ...
"""
import array
import csv
import math
import sys
import wave


def levels():
    sound, out, notes = sys.argv[2], sys.argv[3], sys.argv[4:]
    reading = wave.open(sound)
    samples = array.array("h", reading.readframes(reading.getnframes()))
    with open(out, "w") as written:
        for note in notes:
            written.write("# %s\n" % note)
        written.write("# a line a tick: the root mean square of its 735 left samples, then of its right ones\n")
        for tick in range(len(samples) // 1470):
            block = samples[tick * 1470:(tick + 1) * 1470]
            written.write("%d %d\n" % tuple(round(math.sqrt(sum(v * v for v in block[side::2]) / 735)) for side in (0, 1)))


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
    levels() if sys.argv[1] == "--levels" else main()
