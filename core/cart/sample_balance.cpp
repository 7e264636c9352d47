#include "core/cart/sample_balance.h"

#include <algorithm>
#include <cmath>

#include "core/sound/tic_synth.h"
#include "core/tic/ram_map.h"
#include "core/tic/sound_facts.h"

namespace core {

namespace {

constexpr int kStretchBytes = 256;  // about two 60 Hz ticks at period 428
constexpr double kFullScale = 128.0;
constexpr double kWaveMiddle = 7.5;  // half of TIC-80's wave range 0..15
constexpr double kFewNotes = 0.05;   // samples stronger than the full level play at most this share of the notes

// A note's start, where its loudness is compared: frames of 20 ms every 5 ms over its first 60 ms.
constexpr double kStartSeconds = 0.060;
constexpr double kStartFrame = 0.020;
constexpr double kStartHop = 0.005;
constexpr int kPeriodOfNoNote = 428;
constexpr int kWarmTicks = 60;  // the noise generator run on before a note, as a song has it

}  // namespace

// The root mean square of the wave's points about their mean, over that of a full-range square.
double WaveStrength(const Wave& wave) {
    double mean = 0;
    for (const std::uint8_t point : wave) mean += point;
    mean /= kWavePoints;
    double squares = 0;
    for (const std::uint8_t point : wave) squares += (point - mean) * (point - mean);
    return std::sqrt(squares / kWavePoints) / kWaveMiddle;
}

namespace {

// The bytes as a note plays them: a looped sample's loop goes on after its end, a one-shot
// falls silent.
double PlayedByte(const ModuleSample& sample, long i) {
    const long end = sample.Looped() ? sample.LoopEnd() : static_cast<long>(sample.data.size());
    if (i >= end) {
        if (!sample.Looped()) return 0;
        i = sample.loopStart + (i - sample.loopStart) % (end - sample.loopStart);
    }
    return sample.data[static_cast<std::size_t>(i)];
}

// The root mean square about the mean of the loudest frame of `frame` values, every `hop`, of
// the first `length` of `at(i)`.
template <typename At>
double LoudestFrame(At at, long length, long frame, long hop) {
    frame = std::max(1L, frame);
    double loudest = 0;
    for (long from = 0; from + frame <= std::max(length, frame); from += std::max(1L, hop)) {
        double sum = 0, squares = 0;
        for (long i = from; i < from + frame; ++i) {
            const double value = at(i);
            sum += value;
            squares += value * value;
        }
        const double mean = sum / double(frame);
        loudest = std::max(loudest, std::sqrt(std::max(0.0, squares / double(frame) - mean * mean)));
    }
    return loudest;
}

// The module's note at `period`, in bytes at the rate it plays them: frames as long in time as
// the cart's.
double ModuleStart(const ModuleSample& sample, int period) {
    const double rate = kAmigaClock / ((period > 0 ? period : kPeriodOfNoNote) * std::exp2(-sample.finetune / 96.0));
    return LoudestFrame([&](long i) { return PlayedByte(sample, i); }, std::lround(kStartSeconds * rate),
                        std::lround(kStartFrame * rate), std::lround(kStartHop * rate));
}

// TIC-80 playing the instrument's SFX at `ticNote` on a channel at full volume from silence, as
// heard (its DC filter in).
double CartStart(const Instrument& instrument, int ticNote) {
    TicRam ram;
    const auto sfx = SfxBytes(instrument, 0);
    std::copy(sfx.begin(), sfx.end(), ram.bytes.begin() + tic_ram::kSfx);
    const auto wave = WaveBytes(instrument.wave);
    std::copy(wave.begin(), wave.end(), ram.bytes.begin() + tic_ram::kWaveforms);
    const auto start = [&](TicSound& engine) {
        engine.Sfx(0, ticNote % kNotesPerOctave, ticNote / kNotesPerOctave, -1, 0, kTicFullVolume, kTicFullVolume, instrument.sfxSpeed);
    };
    TicSynth synth;
    std::vector<std::int16_t> block(2 * kFramesPerTick);
    if (instrument.noise) {
        // The noise generator well on its way, at the note's rate and silent, not at its first state.
        TicRam before = ram;
        TicSound warm(before);
        start(warm);
        warm.TickStart();
        TickRegisters silent = ReadRegisters(before);
        silent.registers[1] &= 0x0F;  // volume 0
        for (int tick = 0; tick < kWarmTicks; ++tick) synth.RenderTick(silent, block, 1u);
    }
    TicSound engine(ram);
    start(engine);
    std::vector<double> sound;
    const int ticks = static_cast<int>(std::ceil(kStartSeconds * kTicksPerSecond));
    for (int tick = 0; tick < ticks; ++tick) {
        engine.TickStart();
        synth.RenderTick(ReadRegisters(ram), block, 1u);
        for (int n = 0; n < kFramesPerTick; ++n) sound.push_back(block[static_cast<std::size_t>(2 * n)]);
    }
    return LoudestFrame([&](long i) { return sound[static_cast<std::size_t>(i)]; }, static_cast<long>(sound.size()),
                        std::lround(kStartFrame * kSampleRate), std::lround(kStartHop * kSampleRate));
}

// The root mean square of the sample's loudest stretch of kStretchBytes as a note plays it.
double LoudestStretch(const ModuleSample& sample) {
    const int end = sample.Looped() ? sample.LoopEnd() : static_cast<int>(sample.data.size());
    if (end <= 0) return 0;
    const int played = sample.Looped() ? std::max(end, sample.loopStart + 2 * kStretchBytes) : end;
    std::vector<double> squares(static_cast<std::size_t>(played) + 1, 0.0);  // [i]: the squares of bytes [0, i)
    for (int i = 0; i < played; ++i) {
        const double byte = PlayedByte(sample, i);
        squares[static_cast<std::size_t>(i) + 1] = squares[static_cast<std::size_t>(i)] + byte * byte;
    }
    double loudest = 0;
    for (int from = 0; from < played; from += kStretchBytes / 2) {
        const int to = std::min(played, from + kStretchBytes);
        loudest = std::max(loudest, (squares[static_cast<std::size_t>(to)] - squares[static_cast<std::size_t>(from)]) / (to - from));
        if (to == played) break;
    }
    return std::sqrt(loudest);
}

}  // namespace

double StartCorrection(const ModuleSample& sample, const Instrument& instrument, int period, int ticNote) {
    // Its noise steps left out: CartStart plays the SFX without a noise wave.
    const Instrument atPeriod = InstrumentAt(sample, instrument, period, NoisyHits::Skipped);
    Instrument held = atPeriod;
    held.levels.fill(*std::max_element(atPeriod.levels.begin(), atPeriod.levels.end()));
    held.volumeLoopStart = held.volumeLoopSize = 0;
    const double cart = CartStart(atPeriod, ticNote), cartHeld = CartStart(held, ticNote);
    const double module = ModuleStart(sample, period), moduleStretch = LoudestStretch(sample);
    if (!(cart > 0 && cartHeld > 0 && module > 0 && moduleStretch > 0)) return 1;
    return (cart / cartHeld) / (module / moduleStretch);
}

double SampleStrength(const ModuleSample& sample, const Instrument& instrument) {
    const double wave = instrument.noise ? 1.0 : WaveStrength(instrument.wave);
    return LoudestStretch(sample) / kFullScale / (wave > 0.05 ? wave : 1.0);
}

namespace {

constexpr std::size_t kMeasuredPeriods = 12;  // a sample's start measured at this many periods at most

// The periods a sample's start is measured at: all of them, or, for a sample played at more, the
// most played of each of kMeasuredPeriods neighbouring runs, standing for the notes of its run
// (the start changes little from one semitone to the next; a synthesised start at every one of a
// busy song's periods would take most of its export's time).
std::vector<PlayedPeriod> MeasuredPeriods(std::vector<PlayedPeriod> played) {
    if (played.size() <= kMeasuredPeriods) return played;
    std::sort(played.begin(), played.end(), [](const PlayedPeriod& a, const PlayedPeriod& b) { return a.period < b.period; });
    std::vector<PlayedPeriod> measured;
    for (std::size_t run = 0; run < kMeasuredPeriods; ++run) {
        const auto first = played.begin() + static_cast<long>(run * played.size() / kMeasuredPeriods);
        const auto last = played.begin() + static_cast<long>((run + 1) * played.size() / kMeasuredPeriods);
        PlayedPeriod most = *std::max_element(first, last, [](const PlayedPeriod& a, const PlayedPeriod& b) { return a.notes < b.notes; });
        most.notes = 0;
        for (auto at = first; at != last; ++at) most.notes += at->notes;
        measured.push_back(most);
    }
    return measured;
}

}  // namespace

std::vector<double> BalanceScales(const std::vector<ModuleSample>& samples, const std::vector<int>& notes,
                                  const std::vector<Instrument>& instruments,
                                  const std::vector<std::vector<PlayedPeriod>>& played) {
    const std::size_t count = std::min({samples.size(), notes.size(), instruments.size()});
    struct Played {
        double strength = 0;
        int notes = 0;
    };
    std::vector<Played> strengths;
    // The start correction over the periods the sample plays at, a geometric mean over its notes.
    const auto correction = [&](std::size_t i) {
        if (i >= played.size()) return 1.0;
        double logs = 0;
        int counted = 0;
        for (const PlayedPeriod& at : MeasuredPeriods(played[i])) {
            logs += at.notes * std::log(StartCorrection(samples[i], instruments[i], at.period, at.ticNote));
            counted += at.notes;
        }
        return counted > 0 ? std::exp(logs / counted) : 1.0;
    };
    std::vector<double> strength(count, 0.0);
    long total = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (notes[i] > 0) {
            strength[i] = SampleStrength(samples[i], instruments[i]) / correction(i);
            strengths.push_back({strength[i], notes[i]});
            total += notes[i];
        }
    // The full level: the strength of the strongest samples that play more than a few of the notes.
    std::sort(strengths.begin(), strengths.end(), [](const Played& a, const Played& b) { return a.strength > b.strength; });
    double full = 0;
    long stronger = 0;
    for (const Played& sample : strengths) {
        full = sample.strength;
        stronger += sample.notes;
        if (stronger > kFewNotes * total) break;
    }
    std::vector<double> scales(samples.size(), 1.0);
    if (!(full > 0)) return scales;
    for (std::size_t i = 0; i < count; ++i)
        if (notes[i] > 0) scales[i] = std::min(1.0, strength[i] / full);
    return scales;
}

void ScaleLevels(Instrument& instrument, double scale) {
    for (std::uint8_t& level : instrument.levels)
        if (level > 0) level = static_cast<std::uint8_t>(std::clamp(std::lround(level * scale), 1L, long{kTicFullVolume}));
}

void ScaleLevelsForWave(Instrument& instrument, const Wave& played) {
    if (instrument.noise || played == instrument.wave) return;
    const double own = WaveStrength(instrument.wave), heard = WaveStrength(played);
    if (own > 0 && heard > 0) ScaleLevels(instrument, own / heard);
}

}  // namespace core
