// samples.h: the sample headers and sample data of the loaded module.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/module/module_image.h"

namespace core {

struct ModuleSample {
    std::string name;               // 22 bytes, zero bytes left out
    int length = 0;                 // bytes the header claims (word count x 2)
    int finetune = 0;               // -8..7 (nibble 8..15 read as negative)
    int volume = 0;                 // 0..64; a header value above 64 reads as 64
    int loopStart = 0;              // bytes
    int loopLength = 0;             // bytes
    std::vector<std::int8_t> data;  // the bytes the file holds, at most `length`

    // A loop of over 2 bytes that starts inside the data. A loop running past the data is cut
    // at its end (LoopEnd), and looped only if over 2 bytes of it remain.
    bool Looped() const;
    // One past the last loop byte, within the data; meaningful when Looped().
    int LoopEnd() const;
};

// Every sample slot of the loaded module (15 or 31, as DetectFormat says), sample 1 first.
// Sample data follows the patterns (highestPattern + 1 of them, image.layout) in slot order;
// a sample cut short by the end of the file keeps the bytes there are, and samples past the end
// hold none.
std::vector<ModuleSample> ReadSamples(const ModuleImage& image);

}  // namespace core
