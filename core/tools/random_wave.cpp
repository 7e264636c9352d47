#include "core/tools/random_wave.h"

namespace core {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string MakeRandomWave(Random& random) {
    std::string digits;
    digits.reserve(kWaveSamples);
    for (int i = 0; i < kWaveSamples; ++i) digits += kHexDigits[random.Draw(16)];
    return digits;
}

std::string MakeRandomWave() {
    Random& random = SharedRandom();
    random.Seed(MillisecondTicks());
    return MakeRandomWave(random);
}

std::string WaveformLine(std::string_view digits) {
    std::string line = "-- 000:";
    line += digits;
    return line;
}

}  // namespace core
