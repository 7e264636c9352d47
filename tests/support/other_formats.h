// other_formats.h: small module files of formats other than MOD, for the refusals.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A FastTracker 2 module header with no patterns or instruments.
inline std::vector<std::uint8_t> EmptyXm() {
    std::vector<std::uint8_t> bytes;
    const std::string id = "Extended Module: ";
    bytes.insert(bytes.end(), id.begin(), id.end());
    bytes.resize(bytes.size() + 20, ' ');  // name
    bytes.push_back(0x1A);
    bytes.resize(bytes.size() + 20, ' ');  // tracker
    const auto word = [&](int value) { bytes.push_back(value & 0xFF); bytes.push_back(value >> 8); };
    word(0x0104);
    word(276); word(0);  // header size, 32 bits
    word(1);             // song length
    word(0);             // restart
    word(4);             // channels
    word(1);             // patterns
    word(0);             // instruments
    word(1);             // linear frequencies
    word(6);             // speed
    word(125);           // tempo
    bytes.resize(bytes.size() + 256, 0);  // order table
    // One pattern of 64 empty rows, packed.
    word(9); word(0); bytes.push_back(0); word(64); word(64 * 4);
    bytes.insert(bytes.end(), 64 * 4, 0x80);
    return bytes;
}

// A Composer 669 module of one empty pattern and one sample: a format the module model does not hold.
inline std::vector<std::uint8_t> Composer669() {
    std::vector<std::uint8_t> bytes = {'i', 'f'};
    bytes.resize(bytes.size() + 108, ' ');  // the song message
    bytes.insert(bytes.end(), {1, 1, 0});   // samples, patterns, restart
    bytes.push_back(0);                     // the order list: pattern 0, then the end
    bytes.resize(bytes.size() + 127, 0xFF);
    bytes.resize(bytes.size() + 128, 4);    // tempos
    bytes.resize(bytes.size() + 128, 63);   // pattern breaks
    const std::string name = "s.smp";
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.resize(bytes.size() + 13 - name.size(), 0);
    const auto dword = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    dword(16); dword(0); dword(0xFFFFF);    // length, no loop
    for (int cell = 0; cell < 64 * 8; ++cell) bytes.insert(bytes.end(), {0xFF, 0x00, 0xFF});
    bytes.resize(bytes.size() + 16, 0);     // the sample
    return bytes;
}

}  // namespace test_support
