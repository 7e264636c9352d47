#include "core/cart/restart_wave.h"

#include <algorithm>
#include <cmath>

#include "core/cart/sample_balance.h"
#include "core/cart/wave_fit.h"
#include "core/tic/sound_facts.h"

namespace core {

namespace {

constexpr double kMostCyclesBetweenRestarts = 1.5;  // of the sample's own, at the note's period
constexpr int kFewestRestarts = 2;                  // after the note's start, in its row: three starts or more
constexpr int kLoudStretchBytes = 256;               // as the sample balance measures a sample's loudness
constexpr int kPointSteps = 8;                       // points read between two of the wave's, for its average

// The byte a note plays at `position` bytes from its start: the data, a loop again and again,
// silence past a one-shot's end.
double ByteAt(const ModuleSample& sample, double position) {
    const int at = static_cast<int>(position);
    const int size = static_cast<int>(sample.data.size());
    if (sample.Looped()) {
        const int end = sample.LoopEnd();
        const int index = at < end ? at : sample.loopStart + (at - sample.loopStart) % (end - sample.loopStart);
        return sample.data[static_cast<std::size_t>(index)];
    }
    return at < size ? sample.data[static_cast<std::size_t>(at)] : 0.0;
}

// The root mean square of the bytes a note plays from `from` for `bytes` bytes.
double Loudness(const ModuleSample& sample, double from, double bytes) {
    const int count = std::max(1, static_cast<int>(std::lround(bytes)));
    double squares = 0;
    for (int i = 0; i < count; ++i) {
        const double value = ByteAt(sample, from + i * bytes / count);
        squares += value * value;
    }
    return std::sqrt(squares / count);
}

// The pitch classes of `stretch` bytes of the sample from its start played again and again at
// `rate` times a second, relative to that rate.
PitchClasses RepeatsPitchClasses(const ModuleSample& sample, double stretch, double rate) {
    ModuleSample repeated = sample;
    const int bytes = std::max(2, static_cast<int>(std::lround(stretch)));
    repeated.data.resize(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i)
        repeated.data[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(std::lround(ByteAt(sample, i * stretch / bytes)));
    repeated.length = bytes;
    repeated.loopStart = 0;
    repeated.loopLength = bytes;
    return SamplePitchClasses(repeated, rate * stretch, rate);
}

}  // namespace

std::optional<Instrument> RestartRateInstrument(const ModuleSample& sample, const Instrument& plain, int finetune, int period,
                                                double restartTicks, int restarts) {
    if (plain.noise || restarts < kFewestRestarts || !(restartTicks > 0) || period <= 0 || !(plain.cycleBytes > 0) || sample.data.empty())
        return std::nullopt;
    const double bytesPerTick = HeardFrequency(period, finetune, 1.0) / kTicksPerSecond;
    const double stretch = bytesPerTick * restartTicks;  // the bytes played between two restarts
    if (stretch > kMostCyclesBetweenRestarts * plain.cycleBytes || stretch < kWavePoints) return std::nullopt;
    const double rate = kTicksPerSecond / restartTicks;
    if (NearestTicPitch(rate).movedIntoRange) return std::nullopt;

    std::array<double, kWavePoints> points{};
    for (int k = 0; k < kWavePoints; ++k) {
        double sum = 0;
        for (int j = 0; j < kPointSteps; ++j) sum += ByteAt(sample, (k + (j + 0.5) / kPointSteps) * stretch / kWavePoints);
        points[static_cast<std::size_t>(k)] = sum / kPointSteps;
    }
    const auto [low, high] = std::minmax_element(points.begin(), points.end());
    Instrument instrument = plain;
    instrument.cycleBytes = stretch;
    for (int k = 0; k < kWavePoints; ++k)
        instrument.wave[static_cast<std::size_t>(k)] =
            *high - *low > 0 ? static_cast<std::uint8_t>(std::lround((points[static_cast<std::size_t>(k)] - *low) / (*high - *low) * 15))
                             : std::uint8_t{8};

    // A listener hears the pitch classes of what the module plays: the stretch again and again.
    instrument.wave = FitWaveToPitchClasses(instrument.wave, rate, RepeatsPitchClasses(sample, stretch, rate));

    // The level the restarts hold, beside the plain instrument's loudest step.
    double loudest = 0;
    const int end = sample.Looped() ? sample.LoopEnd() : static_cast<int>(sample.data.size());
    for (int from = 0; from == 0 || from + kLoudStretchBytes <= end; from += kLoudStretchBytes / 2)
        loudest = std::max(loudest, Loudness(sample, from, std::min(kLoudStretchBytes, std::max(1, end))));
    const int plainLoudest = *std::max_element(plain.levels.begin(), plain.levels.end());
    const double ownStrength = WaveStrength(plain.wave), newStrength = WaveStrength(instrument.wave);
    if (!(loudest > 0) || plainLoudest == 0 || !(newStrength > 0)) return std::nullopt;
    const double held = std::min<double>(kTicFullVolume, plainLoudest * Loudness(sample, 0, stretch) / loudest * ownStrength / newStrength);

    // Until the last restart the level holds; from there the plain envelope goes on at that level.
    const int ticksPerStep = 1 - plain.sfxSpeed;
    const int lastRestart = static_cast<int>(std::lround(restarts * restartTicks / ticksPerStep));
    const int first = plain.levels[0] > 0 ? plain.levels[0] : plainLoudest;
    for (int step = 0; step < kSfxSteps; ++step) {
        const int from = step - lastRestart;
        const double level = from < 0 ? held : held * plain.levels[static_cast<std::size_t>(std::min(from, kSfxSteps - 1))] / first;
        instrument.levels[static_cast<std::size_t>(step)] =
            static_cast<std::uint8_t>(std::clamp(std::lround(level), level > 0 ? 1L : 0L, long{kTicFullVolume}));
    }
    instrument.volumeLoopStart = 0;
    instrument.volumeLoopSize = 0;
    if (plain.volumeLoopSize > 0 && lastRestart + plain.volumeLoopStart <= 15 &&
        lastRestart + plain.volumeLoopStart + plain.volumeLoopSize <= kSfxSteps) {
        instrument.volumeLoopStart = lastRestart + plain.volumeLoopStart;
        instrument.volumeLoopSize = plain.volumeLoopSize;
    }
    return instrument;
}

}  // namespace core
