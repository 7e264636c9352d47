#include "core/cart/instruments.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "core/cart/one_shot_attacks.h"
#include "core/cart/sample_balance.h"
#include "core/cart/wave_fit.h"
#include "core/fft.h"
#include "core/tic/codecs.h"
#include "core/tic/note_freqs.h"

namespace core {

namespace {

// The lowest frequency that plays as a TIC-80 note without moving octaves: half a semitone under C-0.
const double kLowestHeard = PlayedNoteFrequency(0) / std::exp2(1.0 / 24);

constexpr int kMaxLevel = kTicFullVolume;
constexpr int kFullVolume = 64;
constexpr int kDefaultPeriod = 428;  // C-4 in the pattern view, for samples the song never plays
constexpr int kSlowestTicksPerStep = 5;  // SFX speed -4
constexpr int kLoopSteps = 15;           // the most steps a volume loop can start at or span
constexpr int kLongestCycle = 2048;      // bytes; longer periods sound below TIC-80's lowest note
constexpr int kLongestPlainLoop = 256;   // a loop up to this long is never noise
constexpr int kOneShotStretch = 8192;    // bytes of a one-shot sample, its loudest, searched for a period
constexpr int kSoundBlock = 256;         // bytes over which a one-shot's loudness is told, to find its first sound
constexpr double kSilentShare = 0.1;     // of the loudest block's root mean square, under which a block is silent
constexpr int kFlatnessFrame = 512;      // bytes in each spectrum averaged for the flatness
constexpr int kFlatnessFrames = 16;      // the most spectra averaged
constexpr int kShortestFrame = 64;       // a shorter one-shot is too short to tell noise, so tonal
constexpr int kYinWindow = 2048;         // bytes compared with themselves at each lag
constexpr int kYinWindows = 4;           // the most windows summed, spread over the stretch
constexpr double kNoiseFlatness = 0.45;  // a flatness from here up is noise;
constexpr double kRoughFlatness = 0.2;   // so is one from here up that crosses zero this often,
constexpr double kRoughCrossings = 0.25; // sign changes per byte (a tone changes sign twice a cycle)
// TIC-80's noise steps 16 times a cycle of its note, each step held: a cycle of 32 bytes makes it
// step at half the rate the sample's bytes play, the highest frequency they hold. Its power then
// spreads over the sample's own band, falling towards the top of it; at the note of the period
// (its steps an eighth of that rate) its power lay low in the band where pitch classes are
// heard, and its strong low peaks outweighed the other channels' notes there.
constexpr double kNoiseCycleBytes = 32;
constexpr double kClearDip = 0.15;       // a dip of the normalised difference this deep is a period
constexpr double kFaintDip = 0.5;        // without one, the deepest dip if below this
constexpr int kAttackTicks = 2;          // the ticks of a note an attack wave stands for
constexpr int kHeldPartials = 15;        // partials of its cycle that a 32-point wave plays (16 is its Nyquist)
constexpr double kStrongPartial = 0.05;  // of the loudest partial's power, the least a partial needs to count
constexpr int kChordPartial = 3;         // a lowest strong partial from this one up is a chord's lowest note
constexpr double kSeriesShare = 0.78;    // of the power, the least in one partial's multiples for them to be the sound
constexpr double kHeldShare = 0.5;       // of a cycle's power, the least its wave must hold for it to be the period
constexpr double kSeamless = 0.1;        // cycles a loop may be off a whole number and count as whole
constexpr double kSteadyLoop = 0.5;      // a loop whose quietest tick keeps this much of its loudest's loudness is steady
constexpr Wave kFlatWave = [] { Wave wave{}; wave.fill(8); return wave; }();

// A run of sample bytes played from `start`: positions from `wrapEnd` on continue at `wrapStart`,
// as a loop does; without a loop, `wrapEnd` is the data's end and nothing reads past it.
struct Span {
    const std::vector<std::int8_t>* data;
    int start;
    int wrapStart;
    int wrapEnd;

    double At(long index) const {
        long at = start + index;
        if (at >= wrapEnd) at = wrapStart + (at - wrapStart) % (wrapEnd - wrapStart);
        return (*data)[static_cast<std::size_t>(at)];
    }
};

// What a sample is measured on: `length` bytes of `span`; `circular` when they are a loop, which
// goes on at its start after its last byte.
struct Sound {
    Span span;
    int length;
    bool circular;
};

int PowerOfTwoFrom(int n) {
    int size = 2;
    while (size < n) size *= 2;
    return size;
}

// `count` bytes of the span from `from` (wrapping for a loop), then zeros up to `size`.
std::vector<double> Read(const Span& span, long from, int count, int size) {
    std::vector<double> values(static_cast<std::size_t>(size), 0.0);
    for (int i = 0; i < count; ++i) values[i] = span.At(from + i);
    return values;
}

// Where `count` windows of `window` bytes start, spread evenly over the sound; a one-shot's windows
// stay inside it (the caller makes sure one fits), a loop's may run on past its end.
std::vector<long> WindowStarts(const Sound& sound, int window, int most) {
    const long room = sound.circular ? sound.length : sound.length - window;
    const int count = static_cast<int>(std::clamp<long>(room / std::max(1, window / 2) + 1, 1, most));
    std::vector<long> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back(sound.circular ? room * i / count : (count == 1 ? 0 : room * i / (count - 1)));
    return starts;
}

// Spectral flatness: the geometric over the arithmetic mean of the power spectrum (Hann-windowed
// frames of kFlatnessFrame bytes, their powers averaged), DC left out. Near 0.9 for white noise,
// below 0.1 for a tone. 0 for silence and for one-shots shorter than kShortestFrame.
double SpectralFlatness(const Sound& sound) {
    int frame = kFlatnessFrame;
    if (!sound.circular)
        while (frame > sound.length && frame > kShortestFrame) frame /= 2;
    if (!sound.circular && frame > sound.length) return 0;
    std::vector<double> window(static_cast<std::size_t>(frame));
    for (int n = 0; n < frame; ++n) window[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / frame);
    std::vector<double> power(static_cast<std::size_t>(frame / 2 + 1), 0.0);
    for (const long start : WindowStarts(sound, frame, kFlatnessFrames)) {
        std::vector<double> values = Read(sound.span, start, frame, frame);
        for (int n = 0; n < frame; ++n) values[n] *= window[n];
        const auto bins = RealSpectrum(std::move(values));
        for (int k = 0; k <= frame / 2; ++k) power[k] += std::norm(bins[k]);
    }
    double mean = 0;
    for (int k = 1; k < frame / 2; ++k) mean += power[k];
    mean /= frame / 2 - 1;
    if (mean <= 0) return 0;
    const double floor = 1e-9 * mean;  // keeps a bin of exactly 0 from making any sound a pure tone
    double logSum = 0;
    for (int k = 1; k < frame / 2; ++k) logSum += std::log(power[k] + floor);
    return std::exp(logSum / (frame / 2 - 1)) / mean;
}

// Sign changes from byte to byte per byte of the sound (a loop's seam included), 0 for one byte.
double Crossings(const Sound& sound) {
    if (sound.length < 2) return 0;
    int changes = 0;
    const int steps = sound.circular ? sound.length : sound.length - 1;
    for (int i = 0; i < steps; ++i) changes += (sound.span.At(i) < 0) != (sound.span.At(i + 1) < 0);
    return double(changes) / steps;
}

// The fundamental period in bytes of the sound, 0 when none: YIN's cumulative mean normalised
// difference d'(lag) of windows of the sound with itself `lag` bytes on; the correlation part of
// each comes from the FFT. A loop of at most kLongestCycle bytes is one window of its whole
// length compared as it repeats, at every lag up to that length (where d' is 0). Anything else
// is read as a one-shot (a long loop's seam is not heard whole), in up to kYinWindows windows
// spread over it and summed, so that a long loop's beating or chorus is heard whole, with lags up
// to kLongestCycle - 1. The period is the first lag whose d' dips below kClearDip (taken at the
// bottom of that dip), else the deepest dip when below kFaintDip, refined between lags by a
// parabola (unless the sound repeats exactly there) and then measured again at 2, 4, 8...
// periods, as far as the lags reach.
double FindFundamental(const Sound& sound) {
    const Span& span = sound.span;
    const int length = sound.length;
    const bool whole = sound.circular && length <= kLongestCycle;
    const int maxLag = whole ? length : std::min(kLongestCycle - 1, length / 2);  // one lag more is read
    if (maxLag < 2 || (!whole && maxLag < 3)) return 0;
    const int window = whole ? length : std::min(kYinWindow, length - maxLag);
    const int size = PowerOfTwoFrom(window + maxLag + 1);
    std::vector<std::complex<double>> cross(static_cast<std::size_t>(size / 2 + 1));
    std::vector<double> difference(static_cast<std::size_t>(maxLag + 2), 0.0);
    const Sound reach{span, length - maxLag, false};
    std::vector<double> first(static_cast<std::size_t>(size));
    std::vector<double> energy(static_cast<std::size_t>(window + maxLag + 2), 0.0);  // running sums of squares
    const std::vector<long> starts = whole ? std::vector<long>{0} : WindowStarts(reach, window, kYinWindows);
    for (const long start : starts) {
        const std::vector<double> later = Read(span, start, window + maxLag + 1, size);
        std::fill(std::copy(later.begin(), later.begin() + window, first.begin()), first.end(), 0.0);
        const auto a = RealSpectrum(first);
        const auto b = RealSpectrum(later);
        for (std::size_t k = 0; k < cross.size(); ++k) cross[k] += std::conj(a[k]) * b[k];
        for (int i = 0; i < window + maxLag + 1; ++i) energy[i + 1] = energy[i] + later[i] * later[i];
        for (int lag = 0; lag <= maxLag + 1; ++lag) difference[lag] += energy[window] + energy[lag + window] - energy[lag];
    }
    const std::vector<double> correlation = RealSignal(cross, size);
    for (int lag = 0; lag <= maxLag + 1; ++lag) difference[lag] = std::max(0.0, difference[lag] - 2 * correlation[lag]);

    std::vector<double> normalised(difference.size(), 1.0);
    double running = 0;
    for (int lag = 1; lag <= maxLag + 1; ++lag) {
        running += difference[lag];
        normalised[lag] = running > 0 ? difference[lag] * lag / running : 1.0;
    }
    int lag = 2;
    while (lag <= maxLag && normalised[lag] >= kClearDip) ++lag;
    if (lag <= maxLag) {
        while (lag < maxLag && normalised[lag + 1] < normalised[lag]) ++lag;
    } else {
        lag = static_cast<int>(std::min_element(normalised.begin() + 2, normalised.begin() + maxLag + 1) - normalised.begin());
        if (normalised[lag] >= kFaintDip) return 0;
    }
    // The bottom of a dip between lags, by a parabola through it and its neighbours.
    const auto bottom = [&normalised, maxLag](int from, int to) {
        int at = from;
        for (int l = from; l <= to; ++l)
            if (normalised[l] < normalised[at]) at = l;
        if (at < 1 || at > maxLag || normalised[at] <= 0) return double(at);  // 0: the sound repeats exactly
        const double curve = normalised[at - 1] - 2 * normalised[at] + normalised[at + 1];
        const double shift = curve > 0 ? 0.5 * (normalised[at - 1] - normalised[at + 1]) / curve : 0;
        return at + std::clamp(shift, -0.5, 0.5);
    };
    // Each measure at twice the lag of the one before halves its error, while there is a dip there
    // (a chord whose notes are only nearly in tune with each other may have none).
    double period = bottom(lag, lag);
    for (int periods = 2; period >= 2 && periods * period + 2 <= maxLag; periods *= 2) {
        const int around = static_cast<int>(std::lround(periods * period));
        const double refined = bottom(std::max(2, around - 2), std::min(maxLag, around + 2));
        if (normalised[static_cast<std::size_t>(std::lround(refined))] >= kFaintDip) break;
        period = refined / periods;
    }
    return period >= 2 ? period : 0;
}

// 32 points, each the mean of the bytes (held, as the Amiga plays them) across 1/32 of `cycle`
// bytes, from `from` on.
std::array<double, kWavePoints> Resample(const Span& span, double from, double cycle) {
    std::array<double, kWavePoints> points{};
    for (int k = 0; k < kWavePoints; ++k) {
        const double begin = from + cycle * k / kWavePoints;
        const double end = from + cycle * (k + 1) / kWavePoints;
        double sum = 0;
        for (double at = begin; at < end;) {
            const double next = std::min(std::floor(at) + 1, end);
            sum += span.At(static_cast<long>(std::floor(at))) * (next - at);
            at = next;
        }
        points[k] = sum / (end - begin);
    }
    return points;
}

// One cycle of `cycle` bytes from `from` on, averaged over `cycles` cycles.
std::array<double, kWavePoints> AverageCycle(const Span& span, double from, long cycles, double cycle) {
    std::array<double, kWavePoints> sum{};
    for (long c = 0; c < cycles; ++c) {
        const auto points = Resample(span, from + c * cycle, cycle);
        for (int k = 0; k < kWavePoints; ++k) sum[k] += points[k];
    }
    for (double& point : sum) point /= static_cast<double>(cycles);
    return sum;
}

// The sound's typical cycle of `cycle` bytes, over every whole cycle it holds: the cycles are
// averaged in windows of about kShapeWindow bytes, and the windows' partials (the 32-point cycle's
// spectrum) averaged in power, with the phases of the loudest window. So neither beating or
// chorus in a long loop, where cycles far apart cancel, nor a quiet stretch decides the shape.
// A sound of one window is that window's plain average.
std::array<double, kWavePoints> TypicalCycle(const Sound& sound, double cycle) {
    constexpr double kShapeWindow = 512;
    constexpr long kMostShapeWindows = 64;
    const long cycles = std::max(1L, static_cast<long>(sound.length / cycle));
    const long perWindow = std::clamp(std::lround(kShapeWindow / cycle), 1L, cycles);
    const long windows = cycles / perWindow;
    if (windows <= 1) return AverageCycle(sound.span, 0, cycles, cycle);

    std::vector<double> power(kWavePoints / 2 + 1, 0.0);
    std::vector<std::complex<double>> loudest;
    double loudestEnergy = -1;
    long counted = 0;
    for (long w = 0; w < windows; w += std::max(1L, windows / kMostShapeWindows), ++counted) {
        const auto points = AverageCycle(sound.span, w * perWindow * cycle, perWindow, cycle);
        auto bins = RealSpectrum(std::vector<double>(points.begin(), points.end()));
        double energy = 0;
        for (std::size_t k = 1; k < bins.size(); ++k) {
            power[k] += std::norm(bins[k]);
            energy += std::norm(bins[k]);
        }
        if (energy > loudestEnergy) {
            loudestEnergy = energy;
            loudest = std::move(bins);
        }
    }
    std::vector<std::complex<double>> typical(loudest.size());
    for (std::size_t k = 1; k < typical.size(); ++k)
        if (const double size = std::abs(loudest[k]); size > 0) typical[k] = loudest[k] / size * std::sqrt(power[k] / counted);
    const std::vector<double> points = RealSignal(typical, kWavePoints);
    std::array<double, kWavePoints> cycleOut{};
    std::copy(points.begin(), points.end(), cycleOut.begin());
    return cycleOut;
}

// How the sound's power lies over the partials of `cycle` (partial 1 at the cycle's own
// frequency): from its long-term spectrum (Hann-windowed frames of at least 8 cycles, up to
// kPartialFrames of them spread over the sound, their powers summed), each bin counted with the
// partial nearest it. DC and what lies under half the cycle's frequency count with no partial.
struct Partials {
    double total = 0;        // power from half the first partial's frequency up
    double held = 0;         // of it, in partials 1..kHeldPartials: what a 32-point wave can play
    int loudest = 1;         // the partial of most power
    double loudestHeld = 0;  // in partials loudest x 1..kHeldPartials: what a wave of its cycle plays
    int lowest = 1;          // the lowest partial with kStrongPartial of the loudest one's power
    double lowestSeries = 0; // in the multiples of that partial
};

Partials PartialsOf(const Sound& sound, double cycle) {
    constexpr int kLongestFrame = 16384;
    constexpr int kPartialFrames = 4;
    int frame = std::min(kLongestFrame, PowerOfTwoFrom(std::max(1024, static_cast<int>(8 * cycle))));
    const int count = sound.circular ? frame : std::min(frame, sound.length);
    std::vector<double> window(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) window[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (n + 0.5) / count);
    const double binsPerPartial = frame / cycle;
    const int partials = static_cast<int>(cycle / 2);
    std::vector<double> power(static_cast<std::size_t>(partials + 2), 0.0);
    Partials result;
    for (const long start : WindowStarts(Sound{sound.span, sound.length, sound.circular}, count, kPartialFrames)) {
        std::vector<double> values = Read(sound.span, start, count, frame);
        for (int n = 0; n < count; ++n) values[n] *= window[n];
        const auto bins = RealSpectrum(std::move(values));
        for (int k = static_cast<int>(std::ceil(binsPerPartial / 2)); k <= frame / 2; ++k) {
            const int partial = std::clamp(static_cast<int>(std::lround(k / binsPerPartial)), 1, partials + 1);
            power[partial] += std::norm(bins[k]);
        }
    }
    for (int partial = 1; partial < static_cast<int>(power.size()); ++partial) {
        result.total += power[partial];
        if (partial <= kHeldPartials) result.held += power[partial];
        if (power[partial] > power[result.loudest]) result.loudest = partial;
    }
    for (int multiple = 1; multiple <= kHeldPartials && multiple * result.loudest < static_cast<int>(power.size()); ++multiple)
        result.loudestHeld += power[multiple * result.loudest];
    while (result.lowest < result.loudest && power[result.lowest] < kStrongPartial * power[result.loudest]) ++result.lowest;
    for (int multiple = 1; multiple * result.lowest < static_cast<int>(power.size()); ++multiple)
        result.lowestSeries += power[multiple * result.lowest];
    return result;
}

// The wave, or the wave upside down (15 - each point, the same sound), whichever has the lower
// mean: TIC-80 plays a wave's points above a silence of 0, so a note starts with a step up by the
// wave's mean times its level, which TIC-80's DC filter turns into a thump beside the tone; the
// lower the mean, the smaller the thump.
Wave LowerPolarity(Wave wave) {
    int sum = 0;
    for (const std::uint8_t point : wave) sum += point;
    if (2 * sum <= kMaxLevel * kWavePoints) return wave;
    for (std::uint8_t& point : wave) point = static_cast<std::uint8_t>(kMaxLevel - point);
    return wave;
}

// The points moved and scaled so that the lowest is 0 and the highest 15, in the polarity with
// the lower mean; a flat cycle is a flat wave of 8 (not 0 or 15, which TIC-80 plays as noise).
Wave Stretch(const std::array<double, kWavePoints>& points) {
    const auto [low, high] = std::minmax_element(points.begin(), points.end());
    if (*high - *low < 1e-9) return kFlatWave;
    Wave wave{};
    for (int k = 0; k < kWavePoints; ++k)
        wave[k] = static_cast<std::uint8_t>(std::lround((points[k] - *low) / (*high - *low) * kMaxLevel));
    return LowerPolarity(wave);
}

double FinetunedPeriod(int period, int finetune) { return period * std::exp2(-finetune / 96.0); }

int HeldLevel(int volume) { return static_cast<int>(std::lround(kMaxLevel * std::clamp(volume, 0, kFullVolume) / double(kFullVolume))); }

// The loudest `stretch` bytes of the data, first found on a tie.
int LoudestStretchStart(const std::vector<std::int8_t>& data, int stretch) {
    constexpr int kHop = 256;
    int bestStart = 0;
    double bestEnergy = -1;
    double energy = 0;
    for (int i = 0; i < stretch; ++i) energy += double(data[i]) * data[i];
    for (int start = 0; start + stretch <= static_cast<int>(data.size()); start += kHop) {
        if (energy > bestEnergy) {
            bestEnergy = energy;
            bestStart = start;
        }
        for (int i = start; i < start + kHop && i + stretch < static_cast<int>(data.size()); ++i)
            energy += double(data[i + stretch]) * data[i + stretch] - double(data[i]) * data[i];
    }
    return bestStart;
}

struct Extent {
    int start;
    int end;  // one past the last byte
};

// The first sound of a one-shot: from its first loud block of kSoundBlock bytes (at least
// kSilentShare of the loudest block's root mean square) to the next block that is not loud, or the
// data's end. A sample that holds a second sound after a silence (a drum kit, a riff of hits) is
// heard as its first when the song plays it from its start; a fade under that share ends the sound too.
Extent FirstSound(const std::vector<std::int8_t>& data) {
    const int size = static_cast<int>(data.size());
    const auto loudness = [&](int block) {
        double sum = 0;
        const int from = block * kSoundBlock, to = std::min(size, from + kSoundBlock);
        for (int i = from; i < to; ++i) sum += double(data[i]) * data[i];
        return to > from ? std::sqrt(sum / (to - from)) : 0.0;
    };
    const int blocks = (size + kSoundBlock - 1) / kSoundBlock;
    double loudest = 0;
    for (int b = 0; b < blocks; ++b) loudest = std::max(loudest, loudness(b));
    int first = 0;
    while (first < blocks && loudness(first) < kSilentShare * loudest) ++first;
    int last = first;
    while (last < blocks && loudness(last) >= kSilentShare * loudest) ++last;
    if (first >= blocks) return {0, size};
    return {first * kSoundBlock, std::min(size, last * kSoundBlock)};
}

// The bytes a cycle lasts for a sample tuned to its note: at period 428 and finetune 0 it plays
// the C the pattern view names that period ("C-4"), which Convert writes as TIC-80's C of octave 2.
double TunedCycleBytes() { return kAmigaClock / (kDefaultPeriod * 440.0 * std::exp2((24 - 57) / 12.0)); }

// `playedPeriod`: the finetuned period the song plays the sample at most.
void MakeWave(const ModuleSample& sample, double playedPeriod, Instrument& instrument) {
    const int size = static_cast<int>(sample.data.size());
    // A loop that holds one value is silence after the bytes before it: those are the sound (a
    // sample of one value throughout is measured as its loop, silence either way).
    const auto holdsOneValue = [&sample](int from, int to) {
        return std::all_of(sample.data.begin() + from, sample.data.begin() + to, [&](std::int8_t byte) { return byte == sample.data[static_cast<std::size_t>(from)]; });
    };
    const bool loopSounds = sample.Looped() && (!holdsOneValue(sample.loopStart, sample.LoopEnd()) || holdsOneValue(0, size));
    Sound sound{};
    if (loopSounds) {
        sound = {{&sample.data, sample.loopStart, sample.loopStart, sample.LoopEnd()}, sample.LoopEnd() - sample.loopStart, true};
    } else {
        const Extent first = FirstSound(sample.data);
        const int stretch = std::min(first.end - first.start, kOneShotStretch);
        const std::vector<std::int8_t> heard(sample.data.begin() + first.start, sample.data.begin() + first.end);
        sound = {{&sample.data, first.start + LoudestStretchStart(heard, stretch), 0, size}, stretch, false};
    }
    const Sound whole = loopSounds ? sound : Sound{{&sample.data, 0, 0, size}, size, false};
    instrument.flatness = SpectralFlatness(whole);
    instrument.crossings = Crossings(whole);
    const bool noisy = instrument.flatness >= kNoiseFlatness ||
                       (instrument.flatness >= kRoughFlatness && instrument.crossings >= kRoughCrossings);
    if (noisy && !(loopSounds && sound.length <= kLongestPlainLoop)) {
        instrument.noise = true;
        instrument.cycleBytes = kNoiseCycleBytes;
        return;
    }

    double cycle = FindFundamental(sound);
    if (cycle > 0) {
        // Under the lowest partial with kStrongPartial of the loudest one's power, the cycle is
        // nearly silent. From its third up, while one wave holds the cycle, that partial is a
        // chord's lowest note (the notes share the cycle found), which leads what is heard; so
        // does any such partial whose multiples hold most of the sound (a weak fundamental).
        // Otherwise the cycle stands (the fundamental of partials 2 and 3 is heard, missing or
        // not) while one wave holds it and TIC-80 has a note that low; else the period is its
        // loudest partial's.
        const Partials partials = PartialsOf(sound, cycle);
        const bool held = partials.held >= kHeldShare * partials.total;
        const bool playable = kAmigaClock / (playedPeriod * cycle) >= kLowestHeard;
        const bool loudestHeld = partials.loudestHeld >= kHeldShare * partials.total;
        const bool chord = partials.lowest >= kChordPartial && held;
        const bool weakFundamental = partials.lowest > 1 && partials.lowestSeries >= kSeriesShare * partials.total;
        if ((chord || weakFundamental) && cycle / partials.lowest >= 2) cycle /= partials.lowest;
        else if ((!held || !playable) && loudestHeld && partials.loudest > 1 && cycle / partials.loudest >= 2) cycle /= partials.loudest;
        if (sound.circular) {
            // A loop repeats whole, so no cycle outlasts it; a seamless loop holds a whole number of
            // cycles: take that exact division when near.
            const double cycles = std::max(1.0, std::round(sound.length / cycle));
            const bool seamless = std::abs(sound.length / cycle - cycles) <= kSeamless;
            if (cycle > sound.length || seamless) cycle = sound.length / cycles;
        }
        instrument.cycleBytes = cycle;
        instrument.wave = Stretch(TypicalCycle(sound, cycle));
    } else if (sound.circular && sound.length <= kLongestCycle) {
        instrument.cycleBytes = sound.length;  // the loop is one cycle
        instrument.wave = Stretch(TypicalCycle(sound, sound.length));
    } else {
        instrument.cycleBytes = TunedCycleBytes();
        instrument.wave = Stretch(Resample(sound.span, 0, instrument.cycleBytes));
        if (instrument.wave == kFlatWave) instrument.wave = Stretch(Resample(sound.span, 0, sound.length));  // a long pulse, say
    }
}

// The root mean square of bytes [from, to) of the sample as played (a loop repeating); 0 for none.
double LoudnessOf(const Span& played, long from, long to) {
    double sum = 0;
    for (long i = from; i < to; ++i) sum += played.At(i) * played.At(i);
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// Each step's level: its loudness scaled so that the loudest step is `held`. False, and the
// levels left as they are, when every step is silent.
bool SetLevels(const std::array<double, kSfxSteps>& loudness, int held, Instrument& instrument) {
    const double loudest = *std::max_element(loudness.begin(), loudness.end());
    if (loudest <= 0) return false;
    for (int step = 0; step < kSfxSteps; ++step)
        instrument.levels[step] = static_cast<std::uint8_t>(std::lround(held * loudness[step] / loudest));
    return true;
}

// The sample's loudness over each step, played at `bytesPerTick`, scaled so that its loudest step
// is `held`; the steps spread over the fewest ticks each that fit the sample into the first 29
// steps, and the last step is silent.
void MakeOneShotLevels(const ModuleSample& sample, double bytesPerTick, int held, Instrument& instrument,
                       NoisyHits hits = NoisyHits::Found) {
    const long size = static_cast<long>(sample.data.size());
    const double ticks = size / bytesPerTick;
    const int ticksPerStep = std::clamp(static_cast<int>(std::ceil(ticks / (kSfxSteps - 1))), 1, kSlowestTicksPerStep);
    instrument.sfxSpeed = 1 - ticksPerStep;

    const Span played{&sample.data, 0, 0, static_cast<int>(size)};
    const double bytesPerStep = bytesPerTick * ticksPerStep;
    std::array<double, kSfxSteps> loudness{};
    for (int step = 0; step + 1 < kSfxSteps; ++step) {
        const long from = std::min(size, std::lround(step * bytesPerStep));
        const long to = std::min(size, std::lround((step + 1) * bytesPerStep));
        loudness[step] = LoudnessOf(played, from, to);
    }
    if (SetLevels(loudness, held, instrument) && hits == NoisyHits::Found)
        instrument.noisyHits = NoisyHitSteps(sample.data, bytesPerTick, ticksPerStep);
}

// A looped sample: its attack (the bytes before the loop) step by step, then the loop. A loop
// whose loudness moves (its quietest tick under kSteadyLoop of its loudest) is followed step by
// step and its steps are the SFX's volume loop; a steady loop is one level that the last step
// holds. The speed is the fastest that fits the attack into 15 steps (29 after a steady loop)
// and a moving loop into 15; past the slowest speed, the attack is cut at 15 steps and a loop
// longer than 75 ticks is squeezed into 15 steps. The loudest step gets `held`.
void MakeLoopedLevels(const ModuleSample& sample, double bytesPerTick, int held, Instrument& instrument) {
    const int loopStart = sample.loopStart;
    const int loopBytes = sample.LoopEnd() - loopStart;
    const Span played{&sample.data, 0, loopStart, sample.LoopEnd()};
    const double attackTicks = loopStart / bytesPerTick;
    const double loopTicks = loopBytes / bytesPerTick;

    double loudestTick = 0, quietestTick = std::numeric_limits<double>::max();
    for (int tick = 0; tick + 1 <= static_cast<int>(loopTicks); ++tick) {
        const double loudness = LoudnessOf(played, loopStart + std::lround(tick * bytesPerTick), loopStart + std::lround((tick + 1) * bytesPerTick));
        loudestTick = std::max(loudestTick, loudness);
        quietestTick = std::min(quietestTick, loudness);
    }
    const bool moves = loopTicks >= 2 && quietestTick < kSteadyLoop * loudestTick;

    const int attackRoom = moves ? kLoopSteps : kSfxSteps - 1;
    int ticksPerStep = 1;
    const auto fits = [&](int tps) {
        return std::ceil(attackTicks / tps) <= attackRoom && (!moves || std::lround(loopTicks / tps) <= kLoopSteps);
    };
    while (ticksPerStep < kSlowestTicksPerStep && !fits(ticksPerStep)) ++ticksPerStep;
    instrument.sfxSpeed = 1 - ticksPerStep;
    const double bytesPerStep = bytesPerTick * ticksPerStep;
    const int attackSteps = std::min(attackRoom, static_cast<int>(std::ceil(attackTicks / ticksPerStep - 1e-9)));
    const int loopSteps = moves ? std::clamp(static_cast<int>(std::lround(loopTicks / ticksPerStep)), 2, kLoopSteps) : 1;

    std::array<double, kSfxSteps> loudness{};
    for (int step = 0; step < attackSteps; ++step) {
        // The step where the loop starts is as loud as the louder of its two parts: a silent
        // lead-in of a few bytes leaves the note's first step sounding.
        const long from = std::lround(step * bytesPerStep);
        const long to = std::lround((step + 1) * bytesPerStep);
        loudness[step] = std::max(LoudnessOf(played, from, std::min<long>(loopStart, to)), LoudnessOf(played, std::max<long>(loopStart, from), to));
    }
    for (int step = attackSteps; step < kSfxSteps; ++step) {
        const int j = (step - attackSteps) % loopSteps;
        loudness[step] = LoudnessOf(played, loopStart + static_cast<long>(loopBytes) * j / loopSteps,
                             loopStart + static_cast<long>(loopBytes) * (j + 1) / loopSteps);
    }
    if (!SetLevels(loudness, held, instrument)) return;
    if (moves) {
        instrument.volumeLoopStart = attackSteps;
        instrument.volumeLoopSize = loopSteps;
    }
}

bool IsNoise(const Wave& wave) {
    return std::all_of(wave.begin(), wave.end(), [](std::uint8_t point) { return point == 0; });
}

// Summed squared difference of the points at the circular shift that makes it least.
double WaveDistance(const Wave& a, const Wave& b) {
    double best = std::numeric_limits<double>::max();
    for (int shift = 0; shift < kWavePoints; ++shift) {
        double sum = 0;
        for (int k = 0; k < kWavePoints; ++k) {
            const double difference = double(a[k]) - b[(k + shift) % kWavePoints];
            sum += difference * difference;
        }
        best = std::min(best, sum);
    }
    constexpr double kApart = kWavePoints * kMaxLevel * kMaxLevel + 1.0;  // beyond any two tonal waves
    return IsNoise(a) != IsNoise(b) ? kApart + best : best;
}

// The magnitudes of partials 1..kHeldPartials of a 32-point wave, scaled to unit length.
std::vector<double> PartialMagnitudes(const Wave& wave) {
    const auto bins = RealSpectrum(std::vector<double>(wave.begin(), wave.end()));
    std::vector<double> magnitudes;
    double sum = 0;
    for (int k = 1; k <= kHeldPartials && k < static_cast<int>(bins.size()); ++k) {
        magnitudes.push_back(std::abs(bins[k]));
        sum += magnitudes.back() * magnitudes.back();
    }
    if (sum > 0)
        for (double& magnitude : magnitudes) magnitude /= std::sqrt(sum);
    return magnitudes;
}

// The partials' centre: their numbers weighed by their power.
double Brightness(const std::vector<double>& magnitudes) {
    double power = 0, weighed = 0;
    for (std::size_t k = 0; k < magnitudes.size(); ++k) {
        power += magnitudes[k] * magnitudes[k];
        weighed += static_cast<double>(k + 1) * magnitudes[k] * magnitudes[k];
    }
    return power > 0 ? weighed / power : 0;
}

// The wave turned by the circular shift that brings it nearest `to`, point by point.
Wave TurnedNearest(const Wave& wave, const Wave& to) {
    Wave nearestTurn = wave;
    double nearest = std::numeric_limits<double>::max();
    for (int shift = 0; shift < kWavePoints; ++shift) {
        Wave turned{};
        double sum = 0;
        for (int k = 0; k < kWavePoints; ++k) {
            turned[k] = wave[(k + shift) % kWavePoints];
            const double difference = double(turned[k]) - to[k];
            sum += difference * difference;
        }
        if (sum < nearest) {
            nearest = sum;
            nearestTurn = turned;
        }
    }
    return nearestTurn;
}

// The attack wave of a tone whose wave and levels are made (see MakeInstrument): `hz` is the note
// it plays most, `target` the pitch classes its wave was fitted to.
void MakeAttackWave(const ModuleSample& sample, double bytesPerTick, double hz, const PitchClasses& target, Instrument& instrument) {
    const int ticksPerStep = 1 - instrument.sfxSpeed;
    const int steps = std::max(1, static_cast<int>(std::lround(double(kAttackTicks) / ticksPerStep)));
    const double cycle = instrument.cycleBytes;
    const int size = static_cast<int>(sample.data.size());
    const long heldCycles = sample.Looped() ? std::numeric_limits<long>::max() : static_cast<long>(size / cycle);
    const long cycles = std::min(heldCycles, std::max(1L, static_cast<long>(steps * ticksPerStep * bytesPerTick / cycle)));
    if (cycles < 1 || instrument.wave == kFlatWave) return;
    const Span played = sample.Looped() ? Span{&sample.data, 0, sample.loopStart, sample.LoopEnd()} : Span{&sample.data, 0, 0, size};
    // A note's first cycles grow or fade: the step from each cycle's end to the next one's start
    // is spread along the cycle, or the wave would buzz with upper partials the sample lacks.
    std::array<double, kWavePoints> points = AverageCycle(played, 0, cycles, cycle);
    const double seam = AverageCycle(played, cycle, cycles, cycle)[0] - points[0];
    for (int k = 0; k < kWavePoints; ++k) points[k] -= seam * k / kWavePoints;
    // Fitted as the wave is, and turned to the shift nearest it: TIC-80's oscillator runs on
    // through the change of wave, which then makes the smallest step.
    const Wave attack = TurnedNearest(FitWaveToPitchClasses(Stretch(points), hz, target), instrument.wave);
    if (attack == kFlatWave) return;
    const auto own = PartialMagnitudes(attack), body = PartialMagnitudes(instrument.wave);
    double cosine = 0;
    for (std::size_t k = 0; k < own.size() && k < body.size(); ++k) cosine += own[k] * body[k];
    // Only a brighter attack: where the wave heard after it is brighter, the change two ticks in
    // is heard as a second onset (measured: the onsets of the mix fell).
    if (Brightness(own) <= Brightness(body)) return;
    instrument.attackWave = attack;
    instrument.attackSteps = steps;
    instrument.attackDifference = 1 - cosine;
}

}  // namespace

Instrument MakeInstrument(const ModuleSample& sample, int mostUsedPeriod, WaveFit fit) {
    Instrument instrument;
    instrument.wave = kFlatWave;
    const bool silent = std::all_of(sample.data.begin(), sample.data.end(), [](std::int8_t byte) { return byte == 0; });
    instrument.holds = sample.Looped();
    if (silent) return instrument;

    const int period = mostUsedPeriod > 0 ? mostUsedPeriod : kDefaultPeriod;
    const double playedPeriod = FinetunedPeriod(period, sample.finetune);
    MakeWave(sample, playedPeriod, instrument);
    PitchClasses target{};
    if (instrument.noise) instrument.wave = Wave{};
    else if (fit == WaveFit::ToPitchClasses && instrument.cycleBytes > 0) {
        // The wave takes the pitch classes the sample's sound holds at the note it plays most.
        const double bytesPerSecond = kAmigaClock / playedPeriod;
        const double hz = bytesPerSecond / instrument.cycleBytes;
        target = SamplePitchClasses(sample, bytesPerSecond, hz);
        instrument.wave = FitWaveToPitchClasses(instrument.wave, hz, target);
    }

    const int held = HeldLevel(sample.volume);
    if (held == 0) return instrument;
    const double bytesPerTick = kAmigaClock / (playedPeriod * kTicksPerSecond);
    if (sample.Looped()) MakeLoopedLevels(sample, bytesPerTick, held, instrument);
    else MakeOneShotLevels(sample, bytesPerTick, held, instrument);
    if (fit == WaveFit::ToPitchClasses && !instrument.noise && instrument.cycleBytes > 0)
        MakeAttackWave(sample, bytesPerTick, kAmigaClock / playedPeriod / instrument.cycleBytes, target, instrument);
    return instrument;
}

Instrument InstrumentAt(const ModuleSample& sample, const Instrument& found, int period, NoisyHits hits) {
    Instrument instrument = found;
    instrument.levels.fill(0);
    instrument.sfxSpeed = 0;
    instrument.volumeLoopStart = instrument.volumeLoopSize = 0;
    instrument.noisyHits = 0;
    instrument.holds = sample.Looped();
    const int held = HeldLevel(sample.volume);
    const bool silent = std::all_of(sample.data.begin(), sample.data.end(), [](std::int8_t byte) { return byte == 0; });
    if (held == 0 || silent) return instrument;
    const double bytesPerTick = kAmigaClock / (FinetunedPeriod(period > 0 ? period : kDefaultPeriod, sample.finetune) * kTicksPerSecond);
    if (sample.Looped()) MakeLoopedLevels(sample, bytesPerTick, held, instrument);
    else MakeOneShotLevels(sample, bytesPerTick, held, instrument, hits);
    if (found.attackSteps > 0)
        instrument.attackSteps = std::max(1, static_cast<int>(std::lround(double(kAttackTicks) / (1 - instrument.sfxSpeed))));
    return instrument;
}

double HeardFrequency(int period, int finetune, double cycleBytes) {
    if (period <= 0 || !(cycleBytes > 0)) return 0;
    return kAmigaClock / (FinetunedPeriod(period, finetune) * cycleBytes);
}

TicPitch NearestTicPitch(double frequencyHz) {
    if (!(frequencyHz > 0) || !std::isfinite(frequencyHz)) return {0, 0, true};
    const double halfSemitone = std::exp2(1.0 / 24);
    TicPitch pitch;
    while (frequencyHz < PlayedNoteFrequency(0) / halfSemitone) {
        frequencyHz *= 2;
        pitch.movedIntoRange = true;
    }
    while (frequencyHz > PlayedNoteFrequency(kTicNotes - 1) * halfSemitone) {
        frequencyHz /= 2;
        pitch.movedIntoRange = true;
    }
    const auto centsOff = [frequencyHz](int note) { return std::abs(std::log2(frequencyHz / PlayedNoteFrequency(note))); };
    int nearest = 0;
    for (int i = 1; i < kTicNotes; ++i)
        if (centsOff(i) < centsOff(nearest)) nearest = i;
    pitch.note = nearest % 12;
    pitch.octave = nearest / 12;
    return pitch;
}

std::array<std::uint8_t, kSfxBytes> SfxBytes(const Instrument& instrument, int waveIndex, int noiseWaveIndex, int attackWaveIndex) {
    constexpr int kEditorOctave = 4;
    TicSfx sfx;
    const bool hitsAsNoise = noiseWaveIndex >= 0 && !instrument.noise && instrument.noisyHits != 0;
    const double toneStrength = hitsAsNoise ? WaveStrength(instrument.wave) : 1.0;
    for (int step = 0; step < kSfxSteps; ++step) {
        int level = std::min<int>(instrument.levels[step], kMaxLevel);
        int wave = attackWaveIndex >= 0 && step < instrument.attackSteps ? attackWaveIndex : waveIndex;
        if (hitsAsNoise && (instrument.noisyHits >> step & 1u)) {
            level = static_cast<int>(std::lround(level * toneStrength));
            wave = noiseWaveIndex;
        }
        sfx.volumes[step] = static_cast<std::uint8_t>(kMaxLevel - level);
        sfx.waves[step] = static_cast<std::uint8_t>(wave & 0x0F);
    }
    sfx.octave = kEditorOctave;
    sfx.speed = instrument.sfxSpeed;
    if (instrument.volumeLoopSize > 0) sfx.loops[1] = {instrument.volumeLoopStart, instrument.volumeLoopSize};
    return PackSfx(sfx);
}

std::array<std::uint8_t, kWaveBytes> WaveBytes(const Wave& wave) { return PackWave(wave); }

std::string WaveDigits(const Wave& wave) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    for (const std::uint8_t point : wave) digits += kDigits[point & 0x0F];
    return digits;
}

WavePair NearestWaves(const std::vector<Wave>& waves) {
    WavePair pair;
    double nearest = std::numeric_limits<double>::max();
    for (std::size_t a = 0; a < waves.size(); ++a)
        for (std::size_t b = a + 1; b < waves.size(); ++b)
            if (const double distance = WaveDistance(waves[a], waves[b]); distance < nearest) {
                nearest = distance;
                pair = {a, b};
            }
    return pair;
}

WaveSharing ShareWaves(const std::vector<Wave>& wavesMostUsedFirst) {
    constexpr std::size_t kTicWaves = 16;
    WaveSharing sharing;
    for (const Wave& wave : wavesMostUsedFirst) {
        const auto same = std::find(sharing.waves.begin(), sharing.waves.end(), wave);
        sharing.waveOf.push_back(static_cast<int>(same - sharing.waves.begin()));
        if (same == sharing.waves.end()) sharing.waves.push_back(wave);
    }
    while (sharing.waves.size() > kTicWaves) {
        // The nearest pair merges into its first, more used, wave.
        const auto [keep, drop] = NearestWaves(sharing.waves);
        sharing.waves.erase(sharing.waves.begin() + static_cast<long>(drop));
        for (int& index : sharing.waveOf) {
            if (index == static_cast<int>(drop)) index = static_cast<int>(keep);
            else if (index > static_cast<int>(drop)) --index;
        }
    }
    for (std::size_t i = 0; i < wavesMostUsedFirst.size(); ++i)
        if (sharing.waves[sharing.waveOf[i]] != wavesMostUsedFirst[i]) ++sharing.shared;
    return sharing;
}

}  // namespace core
