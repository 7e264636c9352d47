/*
 * Turns each non-empty module sample into a labelled wave by running it through the same
 * instrument conversion and keeping only the wave.
 */
#include "core/tools/sample_wave.h"

#include <cstdio>

#include "core/cart/instruments.h"
#include "core/cart/samples.h"

namespace core {

std::vector<SampleWaveChoice> SampleWaveChoices(const ModuleImage& image) {
    std::vector<SampleWaveChoice> choices;
    const std::vector<ModuleSample> samples = ReadSamples(image);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].data.empty()) continue;
        // Numbered by slot, not by position in the list: with slot 2 empty, the choices are 1 and
        // 3.
        const int number = static_cast<int>(i) + 1;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%02d", number);
        std::string label = prefix;
        if (!samples[i].name.empty()) label += " " + samples[i].name;
        choices.push_back({number, label, WaveDigits(MakeInstrument(samples[i], 0).wave)});
    }
    return choices;
}

}  // namespace core
