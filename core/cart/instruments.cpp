#include "core/cart/instruments.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core {

namespace {

constexpr int kTicNotes = 96;  // octaves 0..7 of 12 notes
// TIC-80's note frequencies in Hz (NoteFreqs of its sound.c), C of octave 0 first.
constexpr int kNoteFreqs[kTicNotes] = {
    16,   17,   18,   19,   21,   22,   23,   24,   26,   28,   29,   31,    //
    33,   35,   37,   39,   41,   44,   46,   49,   52,   55,   58,   62,    //
    65,   69,   73,   78,   82,   87,   92,   98,   104,  110,  117,  123,   //
    131,  139,  147,  156,  165,  175,  185,  196,  208,  220,  233,  247,   //
    262,  277,  294,  311,  330,  349,  370,  392,  415,  440,  466,  494,   //
    523,  554,  587,  622,  659,  698,  740,  784,  831,  880,  932,  988,   //
    1047, 1109, 1175, 1245, 1319, 1397, 1480, 1568, 1661, 1760, 1865, 1976,  //
    2093, 2217, 2349, 2489, 2637, 2794, 2960, 3136, 3322, 3520, 3729, 3951,  //
};

constexpr int kMaxLevel = 15;
constexpr int kFullVolume = 64;
constexpr int kDefaultPeriod = 428;  // C-2 in the tracker's octaves, for samples the song never plays
constexpr double kTicksPerSecond = 60.0;
constexpr int kSlowestTicksPerStep = 5;  // SFX speed -4
constexpr int kLongestCycle = 2048;      // bytes; longer periods sound below TIC-80's lowest note
constexpr int kCorrelationSpan = 4096;   // bytes summed for each lag
constexpr int kOneShotStretch = 2048;    // bytes of a one-shot sample searched for a period
constexpr int kLongestPlainLoop = 256;   // a loop up to this long without a period is one cycle;
constexpr double kSmoothCycle = 0.5;     // so is one up to kLongestCycle this smooth; others are noise
constexpr double kPeriodicity = 0.6;     // normalised autocorrelation a period must reach
constexpr double kSeamless = 0.1;        // cycles a loop may be off a whole number and count as whole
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

// Normalised autocorrelation of the first `count` bytes of `span`, less their mean, at each lag
// 0..maxLag; the sum at a lag stops where the bytes do, so a loop's seam does not blur it.
std::vector<double> Autocorrelation(const Span& span, int count, int maxLag) {
    count = std::min(count, kCorrelationSpan + maxLag);
    std::vector<double> values(static_cast<std::size_t>(count));
    double mean = 0;
    for (int i = 0; i < count; ++i) mean += values[i] = span.At(i);
    mean /= count;
    for (double& value : values) value -= mean;

    std::vector<double> r(static_cast<std::size_t>(maxLag + 1), 0.0);
    for (int lag = 0; lag <= maxLag; ++lag) {
        double product = 0, energyA = 0, energyB = 0;
        for (int i = 0; i + lag < count; ++i) {
            const double a = values[i];
            const double b = values[i + lag];
            product += a * b;
            energyA += a * a;
            energyB += b * b;
        }
        r[lag] = energyA > 0 && energyB > 0 ? product / std::sqrt(energyA * energyB) : 0;
    }
    return r;
}

// What the autocorrelation tells of a run of bytes.
struct Periodicity {
    double period = 0;      // bytes; 0 when none was found
    double smoothness = 0;  // the autocorrelation at lag 1: near 0 for noise, near 1 for a slow curve
};

// The lag of the highest autocorrelation peak within `from`..`to`, refined between lags by a
// parabola through it and its neighbours.
double RefinedPeak(const std::vector<double>& r, int from, int to) {
    int peak = from;
    for (int lag = from; lag <= to; ++lag)
        if (r[lag] > r[peak]) peak = lag;
    if (peak < 1 || peak + 1 >= static_cast<int>(r.size())) return peak;
    const double curve = r[peak - 1] - 2 * r[peak] + r[peak + 1];
    const double shift = curve < 0 ? 0.5 * (r[peak - 1] - r[peak + 1]) / curve : 0;
    return peak + std::clamp(shift, -0.5, 0.5);
}

// The period: the first autocorrelation peak within 90% of the highest one; none when no peak
// reaches kPeriodicity. Peaks count only after the autocorrelation has gone below 0, as it does
// within any period of a signal without its mean: before that, a ripple or the signal's own
// smoothness would pass for a short period. The period is then measured again at the furthest
// whole number of periods within reach, which divides the error between lags by that number.
Periodicity FindPeriod(const Span& span, int count, int maxLag) {
    if (maxLag < 3) return {};
    const std::vector<double> r = Autocorrelation(span, count, maxLag + 1);
    Periodicity found{0, r[1]};
    int first = 1;
    while (first < maxLag && r[first] >= 0) ++first;
    first = std::max(first, 2);
    const auto isPeak = [&r](int lag) { return r[lag] >= r[lag - 1] && r[lag] > r[lag + 1]; };
    double best = 0;
    for (int lag = first; lag <= maxLag; ++lag)
        if (isPeak(lag)) best = std::max(best, r[lag]);
    if (best < kPeriodicity) return found;
    int lag = first;
    while (!(isPeak(lag) && r[lag] >= 0.9 * best)) ++lag;
    const double period = RefinedPeak(r, lag, lag);
    const int periods = std::max(1, static_cast<int>(maxLag / period));
    const int reach = std::max(1, static_cast<int>(std::lround(0.25 * period)));
    const int around = static_cast<int>(std::lround(periods * period));
    found.period = RefinedPeak(r, std::max(first, around - reach), std::min(maxLag, around + reach)) / periods;
    return found;
}

// 32 points, each the mean of the bytes (held, as the Amiga plays them) across 1/32 of `cycle` bytes.
std::array<double, kWavePoints> Resample(const Span& span, double cycle) {
    std::array<double, kWavePoints> points{};
    for (int k = 0; k < kWavePoints; ++k) {
        const double from = cycle * k / kWavePoints;
        const double to = cycle * (k + 1) / kWavePoints;
        double sum = 0;
        for (double at = from; at < to;) {
            const double next = std::min(std::floor(at) + 1, to);
            sum += span.At(static_cast<long>(std::floor(at))) * (next - at);
            at = next;
        }
        points[k] = sum / (to - from);
    }
    return points;
}

// The points moved and scaled so that the lowest is 0 and the highest 15; a flat cycle is a
// flat wave of 8 (not 0 or 15, which TIC-80 plays as noise).
Wave Stretch(const std::array<double, kWavePoints>& points) {
    const auto [low, high] = std::minmax_element(points.begin(), points.end());
    if (*high - *low < 1e-9) return kFlatWave;
    Wave wave{};
    for (int k = 0; k < kWavePoints; ++k)
        wave[k] = static_cast<std::uint8_t>(std::lround((points[k] - *low) / (*high - *low) * kMaxLevel));
    return wave;
}

double FinetunedPeriod(int period, int finetune) { return period * std::exp2(-finetune / 96.0); }

int HeldLevel(int volume) { return static_cast<int>(std::lround(kMaxLevel * std::clamp(volume, 0, kFullVolume) / double(kFullVolume))); }

void MakeLoopedWave(const ModuleSample& sample, Instrument& instrument) {
    const int loopBytes = sample.LoopEnd() - sample.loopStart;
    const Span loop{&sample.data, sample.loopStart, sample.loopStart, sample.LoopEnd()};
    const Periodicity found = FindPeriod(loop, loopBytes, std::min(loopBytes / 2, kLongestCycle));
    double cycle = found.period;
    if (cycle > 0) {
        // A seamless loop holds a whole number of cycles: take that exact division when near.
        const double cycles = std::round(loopBytes / cycle);
        if (std::abs(loopBytes / cycle - cycles) <= kSeamless) cycle = loopBytes / cycles;
    } else if (loopBytes <= kLongestPlainLoop || (loopBytes <= kLongestCycle && found.smoothness >= kSmoothCycle)) {
        cycle = loopBytes;  // the loop is one cycle
    } else {
        instrument.noise = true;
        return;
    }
    instrument.cycleBytes = cycle;
    instrument.wave = Stretch(Resample(loop, cycle));
}

// The loudest kOneShotStretch bytes (the whole sample when shorter), first found on a tie.
int LoudestStretchStart(const std::vector<std::int8_t>& data, int stretch) {
    constexpr int kHop = 256;
    int bestStart = 0;
    double bestEnergy = -1;
    for (int start = 0; start + stretch <= static_cast<int>(data.size()); start += kHop) {
        double energy = 0;
        for (int i = start; i < start + stretch; ++i) energy += double(data[i]) * data[i];
        if (energy > bestEnergy) {
            bestEnergy = energy;
            bestStart = start;
        }
    }
    return bestStart;
}

void MakeOneShotWave(const ModuleSample& sample, Instrument& instrument) {
    const int size = static_cast<int>(sample.data.size());
    const int stretch = std::min(size, kOneShotStretch);
    const int start = LoudestStretchStart(sample.data, stretch);
    const Span span{&sample.data, start, 0, size};
    const double cycle = FindPeriod(span, stretch, std::min(stretch / 2, kLongestCycle)).period;
    if (cycle <= 0) {
        instrument.noise = true;
        return;
    }
    instrument.cycleBytes = cycle;
    instrument.wave = Stretch(Resample(span, cycle));
}

// The sample's peak over each step, played at `period`, scaled so that its loudest step is
// `held`; the steps spread over the fewest ticks each that fit the sample into the first 29
// steps, and the last step is silent.
void MakeOneShotLevels(const ModuleSample& sample, int period, int held, Instrument& instrument) {
    const double bytesPerTick = kAmigaClock / (FinetunedPeriod(period, sample.finetune) * kTicksPerSecond);
    const long size = static_cast<long>(sample.data.size());
    const double ticks = size / bytesPerTick;
    const int ticksPerStep = std::clamp(static_cast<int>(std::ceil(ticks / (kSfxSteps - 1))), 1, kSlowestTicksPerStep);
    instrument.sfxSpeed = 1 - ticksPerStep;

    int peak = 0;
    for (const std::int8_t byte : sample.data) peak = std::max(peak, std::abs(int(byte)));
    if (peak == 0) return;
    const double bytesPerStep = bytesPerTick * ticksPerStep;
    for (int step = 0; step + 1 < kSfxSteps; ++step) {
        const long from = static_cast<long>(std::floor(step * bytesPerStep));
        const long to = std::min(size, static_cast<long>(std::ceil((step + 1) * bytesPerStep)));
        int stepPeak = 0;
        for (long i = from; i < to; ++i) stepPeak = std::max(stepPeak, std::abs(int(sample.data[i])));
        instrument.levels[step] = static_cast<std::uint8_t>(std::lround(double(held) * stepPeak / peak));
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

}  // namespace

Instrument MakeInstrument(const ModuleSample& sample, int mostUsedPeriod) {
    Instrument instrument;
    instrument.wave = kFlatWave;
    const bool silent = std::all_of(sample.data.begin(), sample.data.end(), [](std::int8_t byte) { return byte == 0; });
    instrument.holds = sample.Looped();
    if (silent) return instrument;

    if (sample.Looped()) MakeLoopedWave(sample, instrument);
    else MakeOneShotWave(sample, instrument);
    if (instrument.noise) instrument.wave = Wave{};

    const int held = HeldLevel(sample.volume);
    if (sample.Looped()) instrument.levels.fill(static_cast<std::uint8_t>(held));
    else if (held > 0) MakeOneShotLevels(sample, mostUsedPeriod > 0 ? mostUsedPeriod : kDefaultPeriod, held, instrument);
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
    while (frequencyHz < kNoteFreqs[0] / halfSemitone) {
        frequencyHz *= 2;
        pitch.movedIntoRange = true;
    }
    while (frequencyHz > kNoteFreqs[kTicNotes - 1] * halfSemitone) {
        frequencyHz /= 2;
        pitch.movedIntoRange = true;
    }
    int nearest = 0;
    for (int i = 1; i < kTicNotes; ++i)
        if (std::abs(std::log2(frequencyHz / kNoteFreqs[i])) < std::abs(std::log2(frequencyHz / kNoteFreqs[nearest])))
            nearest = i;
    pitch.note = nearest % 12;
    pitch.octave = nearest / 12;
    return pitch;
}

std::array<std::uint8_t, 66> SfxBytes(const Instrument& instrument, int waveIndex) {
    constexpr int kEditorOctave = 4;
    constexpr std::uint8_t kHoldTail = 0xFF;  // loop start 15, size 15: steps 15..29
    std::array<std::uint8_t, 66> bytes{};
    for (int step = 0; step < kSfxSteps; ++step) {
        const int stored = kMaxLevel - std::min<int>(instrument.levels[step], kMaxLevel);
        bytes[2 * step] = static_cast<std::uint8_t>(stored | ((waveIndex & 0x0F) << 4));
    }
    bytes[60] = static_cast<std::uint8_t>(kEditorOctave | ((instrument.sfxSpeed & 0x07) << 4));
    bytes[63] = instrument.holds ? kHoldTail : 0;
    return bytes;
}

std::array<std::uint8_t, 16> WaveBytes(const Wave& wave) {
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<std::uint8_t>((wave[2 * i] & 0x0F) | ((wave[2 * i + 1] & 0x0F) << 4));
    return bytes;
}

std::string WaveDigits(const Wave& wave) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    for (const std::uint8_t point : wave) digits += kDigits[point & 0x0F];
    return digits;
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
        std::size_t keep = 0, drop = 1;
        double nearest = std::numeric_limits<double>::max();
        for (std::size_t a = 0; a < sharing.waves.size(); ++a)
            for (std::size_t b = a + 1; b < sharing.waves.size(); ++b)
                if (const double distance = WaveDistance(sharing.waves[a], sharing.waves[b]); distance < nearest) {
                    nearest = distance;
                    keep = a;
                    drop = b;
                }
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
