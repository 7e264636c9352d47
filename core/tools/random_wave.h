// random_wave.h: random TIC-80 waveforms of 32 four-bit samples.
#pragma once
#include <string>
#include <string_view>

#include "core/random.h"

namespace core {

constexpr int kWaveSamples = 32;

// 32 lower-case hexadecimal digits, sample 0 first, each drawn from `random`.
std::string MakeRandomWave(Random& random);

// Seeds the shared generator from the millisecond clock, then draws a waveform.
std::string MakeRandomWave();

// The cartridge text of a waveform: "-- 000:" followed by its digits.
std::string WaveformLine(std::string_view digits);

}  // namespace core
