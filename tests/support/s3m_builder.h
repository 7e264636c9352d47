// s3m_builder.h: small Scream Tracker 3 (S3M) files built in code for tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/byte_writer.h"

namespace test_support {

// One cell as the file holds it: note as octave (high nibble) and semitone, 254 note cut, 255
// none; instrument from 1; volume 0..64 or -1 for none; command 1 (A) to 26 (Z), 0 none.
struct S3mCell {
    int row = 0;
    int channel = 0;
    int note = 255;
    int instrument = 0;
    int volume = -1;
    int command = 0;
    int parameter = 0;
};

struct S3mSample {
    std::string name;
    std::vector<std::int16_t> data;  // 8-bit values when !sixteenBit, signed
    bool sixteenBit = false;
    bool looped = false;
    int loopStart = 0, loopEnd = 0;  // frames
    int volume = 64;
    int c2Speed = 8363;
};

struct S3mRecipe {
    std::string title;
    int channels = 4;              // enabled channels 0..n-1, left and right in turn
    std::vector<int> offChannels;  // of those, the ones switched off (their setting's top bit)
    std::vector<int> orders = {0};  // 254 "+++", 255 the end
    int speed = 6;
    int tempo = 125;
    int globalVolume = 64;
    int tracker = 0x1320;  // who saved it: 0x1320 Scream Tracker 3.20, 0x3214 Impulse Tracker 2.14
    std::vector<std::vector<S3mCell>> patterns = {{}};  // 64 rows each
    std::vector<S3mSample> samples;
};

inline std::vector<std::uint8_t> BuildS3m(const S3mRecipe& recipe) {
    ByteWriter out;
    out.Text(recipe.title, 28);
    out.Byte(0x1A);
    out.Byte(16);
    out.Zeros(2);
    const int orders = static_cast<int>(recipe.orders.size() + (recipe.orders.size() % 2));  // an even count
    out.Word(orders);
    out.Word(static_cast<int>(recipe.samples.size()));
    out.Word(static_cast<int>(recipe.patterns.size()));
    out.Word(0);
    out.Word(recipe.tracker);
    out.Word(2);  // unsigned sample data
    out.Text("SCRM", 4);
    out.Byte(recipe.globalVolume);
    out.Byte(recipe.speed);
    out.Byte(recipe.tempo);
    out.Byte(0xB0);  // stereo, master volume 48
    out.Byte(0);
    out.Byte(0);
    out.Zeros(10);
    for (int channel = 0; channel < 32; ++channel) {
        const bool off = std::find(recipe.offChannels.begin(), recipe.offChannels.end(), channel) != recipe.offChannels.end();
        out.Byte(channel < recipe.channels ? (channel % 2 ? 8 + channel / 2 : channel / 2) | (off ? 0x80 : 0) : 255);
    }
    for (int i = 0; i < orders; ++i) out.Byte(i < static_cast<int>(recipe.orders.size()) ? recipe.orders[static_cast<std::size_t>(i)] : 255);
    const std::size_t pointers = out.Size();
    out.Zeros(2 * (recipe.samples.size() + recipe.patterns.size()));

    std::vector<std::size_t> sampleHeaders;
    for (std::size_t s = 0; s < recipe.samples.size(); ++s) {
        const S3mSample& sample = recipe.samples[s];
        out.Align(16);
        out.PutWord(pointers + 2 * s, static_cast<int>(out.Size() / 16));
        sampleHeaders.push_back(out.Size());
        out.Byte(1);
        out.Text("", 12);
        out.Zeros(3);  // where the data is, filled in below
        out.Long(static_cast<std::uint32_t>(sample.data.size()));
        out.Long(static_cast<std::uint32_t>(sample.loopStart));
        out.Long(static_cast<std::uint32_t>(sample.loopEnd));
        out.Byte(sample.volume);
        out.Byte(0);
        out.Byte(0);
        out.Byte((sample.looped ? 1 : 0) | (sample.sixteenBit ? 4 : 0));
        out.Long(static_cast<std::uint32_t>(sample.c2Speed));
        out.Zeros(12);
        out.Text(sample.name, 28);
        out.Text("SCRS", 4);
    }
    for (std::size_t p = 0; p < recipe.patterns.size(); ++p) {
        out.Align(16);
        out.PutWord(pointers + 2 * (recipe.samples.size() + p), static_cast<int>(out.Size() / 16));
        ByteWriter packed;
        for (int row = 0; row < 64; ++row) {
            for (const S3mCell& cell : recipe.patterns[p]) {
                if (cell.row != row) continue;
                const bool note = cell.note != 255 || cell.instrument != 0;
                const int what = cell.channel | (note ? 32 : 0) | (cell.volume >= 0 ? 64 : 0) | (cell.command ? 128 : 0);
                packed.Byte(what);
                if (note) { packed.Byte(cell.note); packed.Byte(cell.instrument); }
                if (cell.volume >= 0) packed.Byte(cell.volume);
                if (cell.command) { packed.Byte(cell.command); packed.Byte(cell.parameter); }
            }
            packed.Byte(0);
        }
        out.Word(static_cast<int>(packed.Size() + 2));
        out.Append(packed.Bytes());
    }
    for (std::size_t s = 0; s < recipe.samples.size(); ++s) {
        const S3mSample& sample = recipe.samples[s];
        out.Align(16);
        // The data's paragraph: its high byte at 13, its low word at 14.
        const auto paragraph = static_cast<std::uint32_t>(out.Size() / 16);
        out.PutWord(sampleHeaders[s] + 14, static_cast<int>(paragraph & 0xFFFF));
        for (const std::int16_t value : sample.data) {
            if (sample.sixteenBit) out.Word(value + 32768);
            else out.Byte(value + 128);
        }
    }
    return out.Bytes();
}

}  // namespace test_support
