// sample_wave.h: the waveforms of the loaded module's samples, for TIC-80's wave editor.
#pragma once
#include <string>
#include <vector>

#include "core/module/module_image.h"

namespace core {

struct SampleWaveChoice {
    int number = 0;      // the sample's slot, from 1
    std::string label;   // "07 bass": the number and the sample's name
    std::string digits;  // the wave as 32 lower-case hexadecimal digits, as the cartridge export makes it
};

// One choice for every sample slot that holds data, in slot order.
std::vector<SampleWaveChoice> SampleWaveChoices(const ModuleImage& image);

}  // namespace core
