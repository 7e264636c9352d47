/*
 * Draws a waveform as hexadecimal digits, from a given generator or the shared one, and formats
 * its cartridge line.
 */
#include "core/tools/random_wave.h"

namespace core {

std::string MakeRandomWave(Random& random) { return RandomHexDigits(random, kWaveSamples); }

std::string MakeRandomWave() { return MakeRandomWave(ReseededSharedRandom()); }

std::string WaveformLine(std::string_view digits) {
    std::string line = "-- 000:";
    line += digits;
    return line;
}

}  // namespace core
