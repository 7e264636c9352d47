// it_builder.h: small Impulse Tracker (IT) files built in code for tests: uncompressed samples,
// in sample mode or with instruments.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/byte_writer.h"

namespace test_support {

// One cell as the file holds it: note 0..119 (C-0 first), 255 note-off, 254 note cut, 253 fade,
// -1 none; instrument (or sample) from 1, 0 none; volume column byte (0..64 volume, 65.. the
// commands), -1 none; command 1 (A) to 26 (Z), 0 none.
struct ItCell {
    // Counted from 0; a cell whose row is outside 0..rows-1 of its pattern is never written.
    int row = 0;
    int channel = 0;
    int note = -1;
    int instrument = 0;
    int volume = -1;
    int command = 0;
    // Reaches the file only together with a nonzero command; on its own it is dropped.
    int parameter = 0;
};

struct ItPattern {
    int rows = 64;
    // The rows may come in any order, since BuildIt gathers each row's cells itself; cells of one
    // row keep their order here.
    std::vector<ItCell> cells;
};

struct ItSample {
    std::string name;
    std::vector<std::int16_t> data;  // 8-bit values when !sixteenBit
    bool sixteenBit = false;
    // Joined with the low two bits that BuildIt sets itself, so 16-bit data is chosen by
    // sixteenBit, not here.
    int flags = 0;  // loop 0x10, sustain loop 0x20, ping-pong loop 0x40, ping-pong sustain 0x80
    int loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;  // frames
    int volume = 64;
    int globalVolume = 64;
    int c5Speed = 8363;
    int vibratoSpeed = 0, vibratoDepth = 0, vibratoRate = 0, vibratoType = 0;
};

struct ItEnvelopeNode {
    int value = 0;  // 0..64
    int tick = 0;
};

struct ItInstrument {
    std::string name;
    int newNoteAction = 0;  // 0 cut, 1 continue, 2 note off, 3 note fade
    int fadeout = 0;        // 0..1024
    int globalVolume = 128;
    int pan = 32 | 0x80;    // 0x80: no default pan
    std::array<int, 120> keySample{};  // the sample (from 1) each key plays, 0 none
    int envelopeFlags = 0;  // 1 on, 2 loop, 4 sustain loop
    // At most 25: BuildIt writes 25 node slots, yet its count byte takes the full size of this
    // list.
    std::vector<ItEnvelopeNode> nodes;
    int loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
};

struct ItRecipe {
    std::string title;
    // Written exactly as given: BuildIt appends no end mark.
    std::vector<int> orders = {0};  // 254 "+++", 255 the end
    bool linear = true;
    bool compatibleGxx = false;  // Gxx keeps a memory apart from Exx and Fxx
    int speed = 6;
    int tempo = 125;
    int globalVolume = 128;
    int channels = 4;  // channels 0..n-1 enabled, the rest off
    std::vector<int> channelVolumes;  // from channel 0, 0..64; 64 past them
    std::vector<ItPattern> patterns = {ItPattern{}};
    std::vector<ItSample> samples;
    // One entry is enough to switch the whole file to instrument mode, where a cell's instrument
    // number picks from this list and keySample leads on to the sample.
    std::vector<ItInstrument> instruments;  // empty: sample mode
};

// Writes the file front to back in one pass. Offsets of later blocks aren't known yet when their
// fields come up, so those are zeroed first and patched once the block is reached. Values aren't
// range-checked; the recipe must keep to what each field holds.
inline std::vector<std::uint8_t> BuildIt(const ItRecipe& recipe) {
    ByteWriter out;
    out.Text("IMPM", 4);
    out.Text(recipe.title, 26);
    out.Word(0x1004);
    out.Word(static_cast<int>(recipe.orders.size()));
    out.Word(static_cast<int>(recipe.instruments.size()));
    out.Word(static_cast<int>(recipe.samples.size()));
    out.Word(static_cast<int>(recipe.patterns.size()));
    out.Word(0x0214);
    out.Word(0x0214);
    // The defaults give 1 | 8 = 9; with an instrument and compatibleGxx as well it is 1 | 4 | 8 |
    // 0x20 = 0x2D.
    out.Word(1 | (recipe.instruments.empty() ? 0 : 4) | (recipe.linear ? 8 : 0) | (recipe.compatibleGxx ? 0x20 : 0));
    out.Word(0);
    out.Byte(recipe.globalVolume);
    out.Byte(48);
    out.Byte(recipe.speed);
    out.Byte(recipe.tempo);
    out.Byte(128);
    out.Byte(0);
    out.Word(0);
    out.Long(0);
    out.Long(0);
    for (int channel = 0; channel < 64; ++channel) out.Byte(channel < recipe.channels ? 32 : 32 | 128);
    for (int channel = 0; channel < 64; ++channel)
        out.Byte(channel < static_cast<int>(recipe.channelVolumes.size()) ? recipe.channelVolumes[static_cast<std::size_t>(channel)] : 64);
    for (const int order : recipe.orders) out.Byte(order);
    const std::size_t pointers = out.Size();
    // One 4-byte slot per block: 1 instrument, 2 samples and 1 pattern take 16 bytes.
    out.Zeros(4 * (recipe.instruments.size() + recipe.samples.size() + recipe.patterns.size()));
    std::size_t pointer = pointers;
    // Call once per block, just before its first byte. The slots fill in sequence, so the loops
    // below must run instruments, samples, patterns, as the table is laid out.
    const auto here = [&] { out.PutLong(pointer, static_cast<std::uint32_t>(out.Size())); pointer += 4; };

    for (const ItInstrument& instrument : recipe.instruments) {
        here();
        out.Text("IMPI", 4);
        out.Text("", 12);
        out.Byte(0);
        out.Byte(instrument.newNoteAction);
        out.Byte(0);
        out.Byte(0);
        out.Word(instrument.fadeout);
        out.Byte(0);
        out.Byte(60);
        out.Byte(instrument.globalVolume);
        out.Byte(instrument.pan);
        out.Byte(0);
        out.Byte(0);
        out.Word(0x0214);
        out.Byte(static_cast<int>(recipe.samples.size()));
        out.Byte(0);
        out.Text(instrument.name, 26);
        out.Byte(0);
        out.Byte(0);
        out.Byte(0);
        out.Byte(0);
        out.Word(0);
        // Each key is paired with itself as the note to play, so the keyboard table never
        // transposes.
        for (int key = 0; key < 120; ++key) { out.Byte(key); out.Byte(instrument.keySample[static_cast<std::size_t>(key)]); }
        out.Byte(instrument.envelopeFlags);
        out.Byte(static_cast<int>(instrument.nodes.size()));
        out.Byte(instrument.loopStart);
        out.Byte(instrument.loopEnd);
        out.Byte(instrument.sustainStart);
        out.Byte(instrument.sustainEnd);
        // Unused nodes are written as zeros to keep the envelope at a fixed 6 + 25 * 3 + 1 = 82
        // bytes, whatever the node count.
        for (int i = 0; i < 25; ++i) {
            const bool there = i < static_cast<int>(instrument.nodes.size());
            out.Byte(there ? instrument.nodes[static_cast<std::size_t>(i)].value : 0);
            out.Word(there ? instrument.nodes[static_cast<std::size_t>(i)].tick : 0);
        }
        out.Byte(0);
        out.Zeros(82 * 2);  // the panning and pitch envelopes, off
        out.Zeros(4);
    }
    // Where each sample header keeps its data offset, by sample index; filled in by the last loop,
    // as the data follows the patterns.
    std::vector<std::size_t> dataPointers;
    for (const ItSample& sample : recipe.samples) {
        here();
        out.Text("IMPS", 4);
        out.Text("", 12);
        out.Byte(0);
        out.Byte(sample.globalVolume);
        out.Byte(1 | (sample.sixteenBit ? 2 : 0) | sample.flags);
        out.Byte(sample.volume);
        out.Text(sample.name, 26);
        out.Byte(1);  // signed data
        out.Byte(32);
        // Counts values, not bytes: 100 values of 16-bit data give 100 here, though they take 200
        // bytes.
        out.Long(static_cast<std::uint32_t>(sample.data.size()));
        out.Long(static_cast<std::uint32_t>(sample.loopStart));
        out.Long(static_cast<std::uint32_t>(sample.loopEnd));
        out.Long(static_cast<std::uint32_t>(sample.c5Speed));
        out.Long(static_cast<std::uint32_t>(sample.sustainStart));
        out.Long(static_cast<std::uint32_t>(sample.sustainEnd));
        dataPointers.push_back(out.Size());
        out.Long(0);
        out.Byte(sample.vibratoSpeed);
        out.Byte(sample.vibratoDepth);
        out.Byte(sample.vibratoRate);
        out.Byte(sample.vibratoType);
    }
    for (const ItPattern& pattern : recipe.patterns) {
        here();
        // Packed apart from the file because its size has to be written ahead of it.
        ByteWriter packed;
        for (int row = 0; row < pattern.rows; ++row) {
            for (const ItCell& cell : pattern.cells) {
                if (cell.row != row) continue;
                // Says which fields follow. Note 0 is a real note, so notes and volumes test for
                // >= 0, while instrument and command use 0 for none. A note with an instrument and
                // nothing else gives 3.
                const int mask = (cell.note >= 0 ? 1 : 0) | (cell.instrument ? 2 : 0) | (cell.volume >= 0 ? 4 : 0) | (cell.command ? 8 : 0);
                // Channels count from 1 here, which leaves 0 free to end a row. The top bit
                // announces a mask byte, sent with every cell, so no cell relies on an earlier
                // one: channel 0 gives 129.
                packed.Byte((cell.channel + 1) | 128);
                packed.Byte(mask);
                // The fields must follow in this order, each under the same test as its mask bit,
                // or a reader loses its place in the rest of the pattern.
                if (cell.note >= 0) packed.Byte(cell.note);
                if (cell.instrument) packed.Byte(cell.instrument);
                if (cell.volume >= 0) packed.Byte(cell.volume);
                if (cell.command) { packed.Byte(cell.command); packed.Byte(cell.parameter); }
            }
            // Ends the row, even an empty one, so 64 rows without cells pack to 64 bytes.
            packed.Byte(0);
        }
        // The packed bytes alone, without the 8 bytes of this pattern header.
        out.Word(static_cast<int>(packed.Size()));
        out.Word(pattern.rows);
        out.Long(0);
        out.Append(packed.Bytes());
    }
    for (std::size_t s = 0; s < recipe.samples.size(); ++s) {
        // An empty sample still gets an offset: the place where the next sample's data starts, or
        // the end of the file.
        out.PutLong(dataPointers[s], static_cast<std::uint32_t>(out.Size()));
        for (const std::int16_t value : recipe.samples[s].data) {
            if (recipe.samples[s].sixteenBit) out.Word(value);
            else out.Byte(value);
        }
    }
    return out.Bytes();
}

}  // namespace test_support
