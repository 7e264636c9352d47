#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

Every seed is made here from scratch (Python standard library only): small modules of the three
layouts the loader tells apart, small XM, S3M and IT modules, channel texts, palette lines and tiny PNG pictures. Run it from
anywhere; it rewrites the corpus folders next to this script.
"""
import pathlib
import shutil
import struct
import zlib

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


# ---- modules ------------------------------------------------------------------------------

def cell(period, sample, effect, parameter):
    """The four bytes of a pattern cell."""
    return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, ((sample & 0x0F) << 4) | effect, parameter])


def module(title, mark, order, patterns, channels=4, cells=(), song_length=None):
    """A module: 31 samples with `mark`, or the old 15-sample layout when mark is None.
    cells: (pattern, row, channel, four bytes)."""
    fifteen = mark is None
    header_end = 600 if fifteen else 1084
    song_length_at = 470 if fifteen else 950
    pattern_bytes = 64 * channels * 4
    data = bytearray(header_end + pattern_bytes * patterns)
    data[0:len(title)] = title.encode("latin-1")[:20]
    data[song_length_at] = len(order) if song_length is None else song_length
    data[song_length_at + 2:song_length_at + 2 + len(order)] = bytes(order)
    if not fifteen:
        data[1080:1084] = mark.encode("latin-1")
    for pattern, row, channel, four in cells:
        at = header_end + pattern * pattern_bytes + (row * channels + channel) * 4
        data[at:at + 4] = four
    return bytes(data)


def module_seeds():
    busy = [
        (0, 0, 0, cell(856, 1, 0xC, 0x40)),    # C-3, volume
        (0, 1, 1, cell(381, 31, 0xE, 0x01)),   # G-4, extended
        (0, 2, 2, cell(3424, 2, 0x0, 0x37)),   # C-1, arpeggio
        (0, 3, 3, cell(107, 15, 0xB, 0x02)),   # C-6, jump
        (0, 4, 0, cell(0, 5, 0xF, 0x06)),      # sample only, speed
        (0, 5, 1, cell(808, 0x73, 0xC, 0x40)), # damaged: a three-digit sample
        (1, 63, 3, cell(4095, 255, 0xA, 0x12)),
    ]
    return {
        "tiny_mk.mod": module("tiny", "M.K.", [0, 1], 2, cells=busy),
        "old_fifteen.mod": module("old", None, [0, 0], 1, cells=[(0, 0, 0, cell(428, 1, 0xC, 0x20))]),
        "six_chn.mod": module("six", "6CHN", [0], 1, channels=6,
                              cells=[(0, 0, 5, cell(214, 3, 0x4, 0x21)), (0, 7, 2, cell(170, 9, 0x6, 0x11))]),
        "header_only_12ch.mod": module("header", "12CH", [3, 1, 2], 0, song_length=200),
    }


# ---- XM, S3M and IT modules ---------------------------------------------------------------

def xm(sixteen_bit):
    """A FastTracker 2 module: 4 channels, one 16-row pattern of notes and effects, one
    instrument with a volume envelope and one looped sample (ping-pong when 16-bit)."""
    header = b"Extended Module: " + b"seed".ljust(20, b"\0") + b"\x1a" + b"FastTracker v2.00   "
    header += struct.pack("<HIHHHHHHHH", 0x0104, 276, 2, 0, 4, 1, 1, 1, 6, 125) + bytes([0, 0]) + bytes(254)
    cells = bytearray(16 * 4 * 5)
    for row, channel, note, ins, vol, fx, par in [(0, 0, 49, 1, 0x40, 0xE, 0x12), (1, 1, 61, 1, 0x65, 0x4, 0x46),
                                                   (2, 2, 97, 0, 0xC8, 0x10, 0x20), (3, 3, 37, 1, 0xF2, 0x21, 0x12),
                                                   (15, 0, 0, 0, 0, 0xD, 0x00)]:
        at = (row * 4 + channel) * 5
        cells[at:at + 5] = bytes([note, ins, vol, fx, par])
    pattern = struct.pack("<IBHH", 9, 0, 16, len(cells)) + bytes(cells)
    frames = 32
    envelope = struct.pack("<" + "H" * 24, *([0, 64, 8, 32, 24, 0] + [0] * 18))
    instrument = struct.pack("<I", 263) + b"lead".ljust(22, b"\0") + bytes([0]) + struct.pack("<HI", 1, 40)
    instrument += bytes(96) + envelope + bytes(48) + bytes([3, 0, 1, 0, 1, 0, 0, 0, 7, 0, 0, 4, 8, 2])
    instrument += struct.pack("<HH", 256, 0) + bytes(20)
    width = 2 if sixteen_bit else 1
    instrument += struct.pack("<IIIBbBBbB", frames * width, 8 * width, 16 * width, 48, -16,
                              (2 if sixteen_bit else 1) | (0x10 if sixteen_bit else 0), 128, 12, 0)
    instrument += b"wave".ljust(22, b"\0")
    deltas = [20 if i % 8 == 0 else 0 for i in range(frames)]
    instrument += struct.pack("<" + ("h" if sixteen_bit else "b") * frames, *[d * (100 if sixteen_bit else 1) for d in deltas])
    return header + pattern + instrument


def s3m():
    """A Scream Tracker 3 module: 4 channels, one pattern, one looped sample."""
    orders = bytes([0, 255])
    data = bytearray(b"seed".ljust(28, b"\0") + bytes([0x1a, 16, 0, 0]))
    data += struct.pack("<HHHHHH", len(orders), 1, 1, 0, 0x1320, 2) + b"SCRM" + bytes([64, 6, 125, 0xB0, 0, 0])
    data += bytes(10) + bytes([0, 8, 1, 9] + [255] * 28) + orders
    pointers_at = len(data)
    data += bytes(4)
    data += bytes(-len(data) % 16)
    sample_at = len(data)
    data += bytes(80)
    data += bytes(-len(data) % 16)
    pattern_at = len(data)
    rows = bytearray()
    for row in range(64):
        if row == 0:
            rows += bytes([32 | 64 | 128 | 0, 0x40, 1, 48, 4, 0xF3])
        if row == 1:
            rows += bytes([32 | 128 | 2, 254, 0, 19, 0xB2])
        if row == 2:
            rows += bytes([128 | 1, 6, 0xF2])
        rows += b"\0"
    data += struct.pack("<H", len(rows) + 2) + rows
    data += bytes(-len(data) % 16)
    data_at = len(data)
    data += bytes([128 + (40 if i % 8 < 4 else -40) for i in range(64)])
    sample = bytes([1]) + b"seed".ljust(12, b"\0") + bytes([0]) + struct.pack("<HIIIBBBBI", data_at // 16, 64, 8, 64, 64, 0, 0, 1, 22050)
    sample += bytes(12) + b"wave".ljust(28, b"\0") + b"SCRS"
    data[sample_at:sample_at + 80] = sample
    data[pointers_at:pointers_at + 4] = struct.pack("<HH", sample_at // 16, pattern_at // 16)
    return bytes(data)


def it():
    """An Impulse Tracker module in sample mode: one pattern, one sample with a sustain loop."""
    orders = bytes([0, 254, 0, 255])
    header = b"IMPM" + b"seed".ljust(26, b"\0") + struct.pack("<HHHHHHHHH", 0x1004, len(orders), 0, 1, 1, 0x0214, 0x0214, 9, 0)
    header += bytes([128, 48, 6, 125, 128, 0]) + struct.pack("<HII", 0, 0, 0) + bytes([32] * 4 + [160] * 60) + bytes([64] * 64)
    header += orders
    sample_at = len(header) + 8
    pattern_at = sample_at + 80
    rows = bytearray()
    for row in range(64):
        if row == 0:
            rows += bytes([129, 15, 60, 1, 32, 4, 0xF3])
        if row == 1:
            rows += bytes([130, 1 | 4 | 8, 255, 196, 19, 0x62])
        if row == 2:
            rows += bytes([131, 8, 20, 0x05])
        rows += b"\0"
    pattern = struct.pack("<HHI", len(rows), 64, 0) + rows
    data_at = pattern_at + len(pattern)
    sample = b"IMPS" + bytes(12) + bytes([0, 64, 1 | 0x10 | 0x20 | 0x80, 64]) + b"wave".ljust(26, b"\0") + bytes([1, 32])
    sample += struct.pack("<IIIIIII", 64, 8, 64, 16000, 16, 32, data_at) + bytes(4)
    data = bytes([40 if i % 8 < 4 else 216 for i in range(64)])
    return header + struct.pack("<II", sample_at, pattern_at) + sample + pattern + data


def model_seeds():
    return {"eight_bit.xm": xm(False), "sixteen_bit.xm": xm(True), "loop.s3m": s3m(), "sustain.it": it()}


# ---- channel texts (four texts separated by '|') ------------------------------------------

def channel(*rows, end="\r\n"):
    return "".join(row + end for row in rows)


def rows_seeds():
    good = "|".join([
        channel("C-301...C40", "...........", "A-3........"),
        channel("D#415...A00", "...05......", "G-816...0A7"),
        channel("G-216...E01", "........C20"),
        channel("C#431...C40", "C-520...B02", "B-1112...F06"),
    ])
    return {
        "good.txt": good,
        "bad_sample.txt": "|".join([channel("C-301...C40"), channel("C-3x1...C40"), "", ""]),
        "bad_octave.txt": "|".join([channel("C-.01......", "E-901...C40"), "", "", channel("..1..")]),
        "line_ends.txt": "C-301...C40\n...$f...B02\r\nF#8-1...E11|A-3+2|..|",
    }


# ---- palette lines ------------------------------------------------------------------------

def palette_seeds():
    return {
        "sweetie.txt": "1a1c2c5d275db13e53ef7d57ffcd75a7f07038b76425717929366f3b5dc941a6f673eff7f4f4f494b0c2566c86333c57",
        "upper_case.txt": "000000FFFFFF" * 8,
        "short.txt": "aaaaaabbbb",
        "not_hex.txt": "1a1c2g" + "0" * 90,
    }


# ---- palette files ------------------------------------------------------------------------

def palette_file_seeds():
    return {
        "two.hex": "140c1c\ndeeed6\n",
        "paint_net.hex": "; paint.net palette\nFF140C1C\nffdeeed6\n",
        "two.gpl": "GIMP Palette\nName: two\nColumns: 2\n#\n 20  12  28\tink\n222 238 214 bone\n",
        "two.pal": "JASC-PAL\r\n0100\r\n2\r\n20 12 28\r\n222 238 214\r\n",
    }


def choices_seeds():
    return {
        "settings.vantrel": "vantrel-choices 1\n# a comment\nsample 1 kind=noise transpose=0 wave=sample\n"
                            "sample 4 kind=tone transpose=+12 wave=square\nsample 9 kind=off\n",
        "broken.vantrel": "vantrel-choices 1\r\nsample 2 transpose=-7 wave=sine\r\nsample x kind=loud\r\n",
        "argument.txt": "3:wave=pulse12",
    }


# ---- PNG pictures -------------------------------------------------------------------------

def png(width, height, colour_type, bit_depth, raw_rows, extra_chunks=()):
    """A PNG file; raw_rows are the unfiltered bytes of each row."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    pixels = zlib.compress(b"".join(b"\x00" + row for row in raw_rows))
    chunks = [chunk(b"IHDR", header)] + [chunk(kind, body) for kind, body in extra_chunks]
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunks) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def picture_seeds():
    rgba = [bytes([255, 255, 255, 255, 0, 0, 0, 255, 1, 0, 0, 255, 2, 0, 0, 0]),
            bytes([0, 1, 0, 255, 0, 0, 1, 255, 0, 0, 0, 0, 9, 9, 9, 128]),
            bytes(16)]
    return {
        "rgba_4x3.png": png(4, 3, 6, 8, rgba),
        "gray_1bit_12x2.png": png(12, 2, 0, 1, [bytes([0b10110000, 0b01010000]), bytes([0xFF, 0x00])]),
        "palette_3x2.png": png(3, 2, 3, 8, [bytes([0, 1, 2]), bytes([2, 1, 0])],
                               [(b"PLTE", bytes([0, 0, 0, 1, 0, 0, 200, 100, 50])), (b"tRNS", bytes([0, 128]))]),
        "rgb16_2x1.png": png(2, 1, 2, 16, [bytes([0, 0, 0, 0, 0, 1, 255, 255, 0, 0, 0, 0])]),
    }


# ---- cartridges ---------------------------------------------------------------------------

def chunk(kind, data, bank=0):
    """A .tic chunk: type and bank, little-endian size, a zero byte, the data."""
    return bytes([kind | bank << 5, len(data) & 0xFF, len(data) >> 8, 0]) + data


def tic_row(note, octave, sfx=0, command=0, x=0, y=0):
    return bytes([note | x << 4, y | command << 4 | (sfx >> 5) << 7, (sfx & 0x1F) | octave << 5])


def cart(code, tempo=150, speed=6, rows=64):
    """A cartridge of two waves (a square and noise), three SFX, one pattern of notes and
    commands on every channel, track 0 playing it, and `code`."""
    waves = bytes([0x00] * 8 + [0xFF] * 8) + bytes(16)
    sfx = bytearray(66 * 3)
    for t in range(30):
        sfx[66 + t * 2] = min(15, t // 2)                  # SFX 1: fading, wave 0
        sfx[132 + t * 2] = 0x10 | (t % 4)                  # SFX 2: noise
        sfx[132 + t * 2 + 1] = (t % 3) | ((t % 5) << 4)    # with a chord and pitch
    sfx[132 + 60] = 0x9A                                   # reverse, speed 1, pitch16x, octave 2
    sfx[132 + 61] = 0x10                                   # left muted
    sfx[132 + 62:132 + 66] = bytes([0x21, 0x32, 0x10, 0x44])
    pattern = bytearray(192)
    notes = [(0, tic_row(4, 4, 0, 1, 8, 15)), (4, tic_row(8, 3, 1, 2, 3, 7)), (8, tic_row(13, 4, 2, 6, 2, 8)),
             (12, tic_row(1, 0)), (16, tic_row(6, 5, 0, 4, 0, 9)), (20, tic_row(11, 2, 1, 5, 9, 0)),
             (24, tic_row(15, 4, 2, 7, 0, 3)), (30, tic_row(0, 0, 0, 3, 0, 1))]
    for row, three in notes:
        pattern[row * 3:row * 3 + 3] = three
    frame = 1 | 1 << 6 | 1 << 12 | 1 << 18
    track = bytearray(51)
    track[0:3] = frame.to_bytes(3, "little")
    track[48:51] = bytes([(tempo - 150) & 0xFF, 64 - rows, (speed - 6) & 0xFF])
    code_chunk = chunk(5, code.encode("latin-1")) if code else b""  # a code chunk of size 0 holds 64 KiB
    return chunk(10, waves) + chunk(9, bytes(sfx)) + chunk(15, bytes(pattern)) + chunk(14, bytes(track)) + code_chunk


def sound_seeds():
    player = "function TIC() if not s then music(0,0,0,true,true) s=0 end s=s+1 end"
    steering = ("function TIC() if not s then music(0) s=0 end s=s+1 poke(0x13E64+48,(s*7)&255) "
                "if s%30==0 then sync(16,1,false) sfx(1,'C-5',10,s%4) end end")
    return {
        "player.tic": cart(player) + b"\x00",
        "driven.tic": cart("", tempo=200, speed=3, rows=32) + b"\x01",
        "steering.tic": cart(steering, rows=16) + b"\x00",
        "error.tic": cart("function TIC() error('x') end") + b"\x00",
    }


def write(target, seeds):
    folder = CORPUS / target
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for name, content in seeds.items():
        data = content.encode("latin-1") if isinstance(content, str) else content
        (folder / name).write_bytes(data)


def main():
    write("fuzz_module", module_seeds())
    write("fuzz_module_model", model_seeds())
    write("fuzz_rows", rows_seeds())
    write("fuzz_palette", palette_seeds())
    write("fuzz_picture", picture_seeds())
    write("fuzz_palette_file", palette_file_seeds())
    write("fuzz_sound", sound_seeds())
    write("fuzz_choices", choices_seeds())


if __name__ == "__main__":
    main()
