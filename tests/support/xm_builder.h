// xm_builder.h: small FastTracker 2 (XM) files built in code for tests.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/byte_writer.h"

namespace test_support {

// One cell as the file holds it: note 1..96 (C-0 first), 97 key-off; volume column byte; effect
// number (0..35: 0-9, then A=10...) and parameter.
struct XmCell {
    int row = 0;
    int channel = 0;
    int note = 0;
    int instrument = 0;
    int volume = 0;
    int effect = 0;
    int parameter = 0;
};

struct XmPattern {
    int rows = 64;
    // Places without a cell are written as zeros. A cell's row must lie below rows and its channel
    // below the recipe's channels, since BuildXm does not check the index; of two cells at one
    // place the later wins.
    std::vector<XmCell> cells;
};

struct XmSample {
    std::string name;
    std::vector<std::int16_t> data;  // 8-bit values when !sixteenBit
    bool sixteenBit = false;
    int loopType = 0;  // 0 none, 1 forward, 2 ping-pong
    int loopStart = 0;  // frames
    int loopLength = 0;
    int volume = 64;
    int finetune = 0;      // -128..127
    int relativeNote = 0;  // semitones
    int pan = 128;
};

struct XmEnvelopePoint {
    int tick = 0;
    int value = 0;
};

struct XmInstrument {
    std::string name;
    std::vector<XmSample> samples;
    // Left as it is, it sends all 96 notes to sample 0. Index 0 is the note a cell stores as 1.
    std::array<std::uint8_t, 96> keymap{};  // the sample (from 0) each note plays
    // At most twelve points, the room BuildXm gives them; the count byte is taken from the
    // vector's size.
    std::vector<XmEnvelopePoint> volumePoints;
    int volumeType = 0;  // 1 on, 2 sustain, 4 loop
    int sustainPoint = 0, loopStart = 0, loopEnd = 0;
    int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    int fadeout = 0;
};

struct XmRecipe {
    std::string title;
    std::string tracker = "FastTracker v2.00";
    int channels = 4;
    std::vector<int> orders = {0};
    int restart = 0;
    bool linear = true;
    int speed = 6;
    int tempo = 125;
    std::vector<XmPattern> patterns = {XmPattern{}};
    std::vector<XmInstrument> instruments;
};

inline std::vector<std::uint8_t> BuildXm(const XmRecipe& recipe) {
    ByteWriter out;
    out.Text("Extended Module: ", 17);
    out.Text(recipe.title, 20);
    out.Byte(0x1A);
    out.Text(recipe.tracker, 20, ' ');
    out.Word(0x0104);
    // The header's size, counted from this field: 4 bytes here, 16 for the eight words below and
    // 256 for the order table make 276.
    out.Long(276);
    out.Word(static_cast<int>(recipe.orders.size()));
    out.Word(recipe.restart);
    out.Word(recipe.channels);
    out.Word(static_cast<int>(recipe.patterns.size()));
    out.Word(static_cast<int>(recipe.instruments.size()));
    out.Word(recipe.linear ? 1 : 0);
    out.Word(recipe.speed);
    out.Word(recipe.tempo);
    for (int i = 0; i < 256; ++i) out.Byte(i < static_cast<int>(recipe.orders.size()) ? recipe.orders[static_cast<std::size_t>(i)] : 0);

    for (const XmPattern& pattern : recipe.patterns) {
        // Unpacked cells, five bytes each.
        std::vector<std::uint8_t> cells(static_cast<std::size_t>(pattern.rows * recipe.channels * 5), 0);
        for (const XmCell& cell : pattern.cells) {
            // Cells run row by row: with 4 channels, row 2 of channel 1 starts at (2 * 4 + 1) * 5
            // = 45. Notes up to 97 leave the first byte's top bit clear, the bit that would mark a
            // packed cell.
            const std::size_t at = static_cast<std::size_t>((cell.row * recipe.channels + cell.channel) * 5);
            cells[at] = static_cast<std::uint8_t>(cell.note);
            cells[at + 1] = static_cast<std::uint8_t>(cell.instrument);
            cells[at + 2] = static_cast<std::uint8_t>(cell.volume);
            cells[at + 3] = static_cast<std::uint8_t>(cell.effect);
            cells[at + 4] = static_cast<std::uint8_t>(cell.parameter);
        }
        // The pattern header's length: 4 for this field, 1 for the packing type, 2 for the rows
        // and 2 for the data size. The cells themselves are not counted.
        out.Long(9);
        out.Byte(0);
        out.Word(pattern.rows);
        out.Word(static_cast<int>(cells.size()));
        out.Append(cells);
    }

    for (const XmInstrument& instrument : recipe.instruments) {
        const int samples = static_cast<int>(instrument.samples.size());
        // The instrument header's size from this field on. Without samples it stops after their
        // count, 4 + 22 + 1 + 2 = 29; with samples another 234 bytes follow.
        out.Long(samples > 0 ? 263 : 29);
        out.Text(instrument.name, 22);
        out.Byte(0);
        out.Word(samples);
        if (samples == 0) continue;
        // The size of one sample header below: three longs, six bytes and a 22-byte name.
        out.Long(40);
        for (const std::uint8_t sample : instrument.keymap) out.Byte(sample);
        for (int i = 0; i < 12; ++i) {
            const bool there = i < static_cast<int>(instrument.volumePoints.size());
            out.Word(there ? instrument.volumePoints[static_cast<std::size_t>(i)].tick : 0);
            out.Word(there ? instrument.volumePoints[static_cast<std::size_t>(i)].value : 0);
        }
        out.Zeros(48);  // the panning envelope
        out.Byte(static_cast<int>(instrument.volumePoints.size()));
        out.Byte(0);
        out.Byte(instrument.sustainPoint);
        out.Byte(instrument.loopStart);
        out.Byte(instrument.loopEnd);
        out.Zeros(3);
        out.Byte(instrument.volumeType);
        out.Byte(0);
        out.Byte(instrument.vibratoType);
        out.Byte(instrument.vibratoSweep);
        out.Byte(instrument.vibratoDepth);
        out.Byte(instrument.vibratoRate);
        out.Word(instrument.fadeout);
        out.Zeros(22);
        // The headers of an instrument's samples stand together, before the data of the first one,
        // hence two loops in the same order.
        for (const XmSample& sample : instrument.samples) {
            const int bytesPerFrame = sample.sixteenBit ? 2 : 1;
            // The file counts lengths and loop points in bytes: a loop start of 8 frames is
            // written as 8 for 8-bit data and as 16 for 16-bit data.
            out.Long(static_cast<std::uint32_t>(sample.data.size()) * bytesPerFrame);
            out.Long(static_cast<std::uint32_t>(sample.loopStart * bytesPerFrame));
            out.Long(static_cast<std::uint32_t>(sample.loopLength * bytesPerFrame));
            out.Byte(sample.volume);
            out.Byte(sample.finetune);
            out.Byte(sample.loopType | (sample.sixteenBit ? 0x10 : 0));
            out.Byte(sample.pan);
            out.Byte(sample.relativeNote);
            out.Byte(0);
            out.Text(sample.name, 22);
        }
        // Sample data, each value the difference from the one before.
        for (const XmSample& sample : instrument.samples) {
            // Starts from 0 for each sample, so the first difference is the first value itself. A
            // difference may leave the 8-bit range: 100 to -100 is -200, whose low byte is 56, and
            // 100 + 56 = 156 reads as -100 again.
            int previous = 0;
            for (const std::int16_t value : sample.data) {
                if (sample.sixteenBit) out.Word(value - previous);
                else out.Byte(value - previous);
                previous = value;
            }
        }
    }
    return out.Bytes();
}

}  // namespace test_support
