#include "core/cart/note_sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/cart/pitch_ranges.h"

namespace core {

namespace {

constexpr int kLoopNibble = 15;  // the most steps a volume loop can start at or span

// The step of the envelope TIC-80 plays at `position` steps after a note's start (calcLoopPos of
// its sound.c): through the loop again and again, or held at the last step without one.
int EnvelopeStep(const Instrument& instrument, int position) {
    if (instrument.volumeLoopSize <= 0) return std::min(position, kSfxSteps - 1);
    const int loopEnd = instrument.volumeLoopStart + instrument.volumeLoopSize;  // one past its last step
    if (position < loopEnd) return position;
    return instrument.volumeLoopStart + (position - instrument.volumeLoopStart) % instrument.volumeLoopSize;
}

// The loudness (root mean square) of the loudest stretch of `bytes` bytes of what the sample
// plays once through: its data up to its loop's end.
double LoudestStretch(const ModuleSample& sample, int bytes) {
    const int end = sample.Looped() ? sample.LoopEnd() : static_cast<int>(sample.data.size());
    bytes = std::max(1, std::min(bytes, end));
    double loudest = 0;
    for (int start = 0; start + bytes <= end; start += bytes) {
        double sum = 0;
        for (int i = start; i < start + bytes; ++i) sum += double(sample.data[i]) * sample.data[i];
        loudest = std::max(loudest, std::sqrt(sum / bytes));
    }
    return loudest;
}

// The instrument of a sample started later in it: its envelope is the later part's, its wave
// and pitch the whole sample's (a sample keeps its note wherever it starts, where the analysis
// of a one-shot's tail alone can land an octave away). MakeInstrument gives a sample's loudest
// step the sample's own level, so the copy's steps are scaled by how loud its part is beside the
// loudest of the whole sample, each measured over 60 Hz ticks at the period the song plays, and
// by the whole sample's balance beside the song's other samples (its loudest level over the
// sample's own).
Instrument FromLaterStart(const ModuleSample& whole, const Instrument& wholeInstrument, const ModuleSample& later,
                          int mostUsedPeriod) {
    Instrument instrument = InstrumentAt(later, wholeInstrument, mostUsedPeriod);
    const int period = mostUsedPeriod > 0 ? mostUsedPeriod : 428;
    const int bytesPerTick = static_cast<int>(std::lround(kAmigaClock / (period * 60.0)));
    const double wholeLoudest = LoudestStretch(whole, bytesPerTick);
    double scale = wholeLoudest > 0 ? std::min(1.0, LoudestStretch(later, bytesPerTick) / wholeLoudest) : 1.0;
    // The whole sample's levels are balanced beside the song's other samples: so are its part's.
    const int balanced = *std::max_element(wholeInstrument.levels.begin(), wholeInstrument.levels.end());
    const int own = *std::max_element(instrument.levels.begin(), instrument.levels.end());
    const int full = static_cast<int>(std::lround(kTicFullVolume * std::clamp(whole.volume, 0, kModFullVolume) / double(kModFullVolume)));
    if (own > 0 && full > 0 && balanced < full) scale *= double(balanced) / full;
    for (std::uint8_t& level : instrument.levels)
        if (level > 0) level = static_cast<std::uint8_t>(std::max<long>(1, std::lround(level * scale)));
    // The part plays its tone throughout: hits found in the part alone need not fall where the
    // whole sample's do, as its steps start at the offset.
    instrument.noisyHits = 0;
    return instrument;
}

bool SameEnvelope(const Instrument& a, const Instrument& b) {
    return a.levels == b.levels && a.sfxSpeed == b.sfxSpeed && a.holds == b.holds && a.volumeLoopStart == b.volumeLoopStart &&
           a.volumeLoopSize == b.volumeLoopSize && a.wave == b.wave;
}

}  // namespace

std::optional<ModuleSample> SampleFrom(const ModuleSample& sample, int offset) {
    const int size = static_cast<int>(sample.data.size());
    offset = std::max(offset, 0);
    ModuleSample from = sample;
    from.data.clear();
    if (sample.Looped()) {
        const int loopStart = sample.loopStart;
        const int loopEnd = sample.LoopEnd();
        if (offset >= loopEnd) offset = loopStart;
        from.data.assign(sample.data.begin() + offset, sample.data.begin() + loopEnd);
        if (offset > loopStart) {
            from.loopStart = loopEnd - offset;
            from.data.insert(from.data.end(), sample.data.begin() + loopStart, sample.data.begin() + loopEnd);
        } else {
            from.loopStart = loopStart - offset;
        }
        from.loopLength = loopEnd - loopStart;
    } else {
        if (offset >= size) return std::nullopt;
        from.data.assign(sample.data.begin() + offset, sample.data.end());
        from.loopStart = 0;
        from.loopLength = 0;
    }
    from.length = static_cast<int>(from.data.size());
    return from;
}

Instrument Retriggered(const Instrument& instrument, double retriggerTicks, int retriggers) {
    Instrument copy = instrument;
    if (retriggers <= 0 || !(retriggerTicks > 0)) return copy;
    const int ticksPerStep = 1 - instrument.sfxSpeed;
    std::vector<int> restarts;  // in steps from the note's start, the first at 0
    for (int i = 0; i <= retriggers; ++i) restarts.push_back(static_cast<int>(std::lround(i * retriggerTicks / ticksPerStep)));
    copy.noisyHits = 0;
    for (int step = 0; step < kSfxSteps; ++step) {
        const int restart = *std::prev(std::upper_bound(restarts.begin(), restarts.end(), step));
        const int source = EnvelopeStep(instrument, step - restart);
        copy.levels[step] = instrument.levels[source];
        if (instrument.noisyHits >> source & 1u) copy.noisyHits |= 1u << step;
    }
    const int last = restarts.back();
    if (instrument.volumeLoopSize > 0) {
        const int start = instrument.volumeLoopStart + last;
        copy.volumeLoopStart = start;
        if (start > kLoopNibble || start + instrument.volumeLoopSize > kSfxSteps) {
            copy.volumeLoopStart = 0;
            copy.volumeLoopSize = 0;
        }
    } else {
        copy.levels[kSfxSteps - 1] = instrument.levels[kSfxSteps - 1];  // what the sound holds at its end
    }
    return copy;
}

Instrument Released(const Instrument& instrument, const std::vector<double>& gains, int step) {
    constexpr int kSlowestStepTicks = 5;  // TIC-80's SFX speed -4
    Instrument copy = instrument;
    const int ownTicks = 1 - instrument.sfxSpeed;
    const bool diesAway = gains.empty() || gains.back() <= 0;
    const int length = static_cast<int>(gains.size());
    int ticks = ownTicks;
    while (diesAway && ticks < kSlowestStepTicks && ticks * (kSfxSteps - 1) < length) ++ticks;
    copy.sfxSpeed = 1 - ticks;
    copy.volumeLoopStart = 0;
    copy.volumeLoopSize = 0;
    copy.noisyHits = 0;  // a release fades the tone alone
    for (int k = 0; k < kSfxSteps; ++k) {
        const int at = k * ticks;
        const double gain = gains.empty() ? 0.0 : gains[static_cast<std::size_t>(std::min(at, length - 1))];
        const int source = EnvelopeStep(instrument, std::max(0, step) + at / ownTicks);
        copy.levels[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::lround(instrument.levels[static_cast<std::size_t>(source)] * gain));
    }
    if (diesAway) copy.levels[kSfxSteps - 1] = 0;
    return copy;
}

int SteadyFrom(const Instrument& instrument) {
    if (instrument.volumeLoopSize > 0) return instrument.volumeLoopStart;
    int from = kSfxSteps - 1;
    while (from > 0 && instrument.levels[static_cast<std::size_t>(from - 1)] == instrument.levels[kSfxSteps - 1]) --from;
    return from;
}

NoteSounds::NoteSounds(std::vector<ModuleSample> samples, const std::vector<Voice>& voices, std::vector<int> mostUsedPeriods,
                       LevelCopies& numbers)
    : m_samples(std::move(samples)), m_voices(voices), m_mostUsedPeriods(std::move(mostUsedPeriods)), m_numbers(numbers) {}

std::optional<NoteSounds::Sound> NoteSounds::Find(int sample, const SoundVariant& variant) const {
    if (sample < 1 || sample > static_cast<int>(m_voices.size())) return std::nullopt;
    const Voice& own = m_voices[static_cast<std::size_t>(sample - 1)];
    // A range without an SFX of its own plays as the sample does.
    const auto rangePeriod = m_rangePeriods.find({sample, variant.pitchRange});
    const int range = rangePeriod == m_rangePeriods.end() ? 0 : variant.pitchRange;
    const Sound base = range == 0 ? Sound{sample, &own} : m_made.at({sample, SoundVariant{.pitchRange = range}});
    const Voice& plain = *base.voice;
    const int retriggers = variant.retriggerEvery > 0 ? (variant.speed - 1) / variant.retriggerEvery : 0;
    if (variant.offset <= 0 && retriggers <= 0 && variant.releaseFrom <= 0) return base;
    SoundVariant key = variant;
    key.pitchRange = range;
    if (retriggers <= 0) key.retriggerEvery = key.speed = key.tempo = 0;
    if (const auto found = m_made.find({sample, key}); found != m_made.end()) return found->second;
    if (m_noRoom.count({sample, key})) return std::nullopt;

    Voice voice = plain;
    voice.pitchOfPeriod.clear();
    if (variant.offset > 0) {
        const auto from = SampleFrom(m_samples[static_cast<std::size_t>(sample - 1)], variant.offset);
        if (!from) return m_made[{sample, key}] = Sound{0, nullptr};
        const int period = range == 0 ? m_mostUsedPeriods[static_cast<std::size_t>(sample - 1)] : rangePeriod->second;
        voice.instrument = FromLaterStart(m_samples[static_cast<std::size_t>(sample - 1)], plain.instrument, *from, period);
    }
    if (retriggers > 0)
        voice.instrument = Retriggered(voice.instrument, TicTicks(variant.retriggerEvery, variant.tempo), retriggers);
    if (variant.releaseFrom > 0) voice.instrument = Released(voice.instrument, plain.release, variant.releaseFrom - 1);
    // A sound the plain SFX already plays (a steady loop retriggered, an offset into a loop) needs no number.
    if (SameEnvelope(voice.instrument, plain.instrument)) return m_made[{sample, key}] = base;
    const std::optional<int> number = m_numbers.Add(voice.instrument);
    if (!number) {
        m_noRoom.insert({sample, key});
        return std::nullopt;
    }
    m_sounds.push_back(std::move(voice));
    return m_made[{sample, key}] = Sound{*number, &m_sounds.back()};
}

bool NoteSounds::AddRange(int sample, int range, const Instrument& instrument, int period) {
    if (sample < 1 || sample > static_cast<int>(m_voices.size()) || range == 0 || m_rangePeriods.contains({sample, range})) return false;
    const std::optional<int> number = m_numbers.Add(instrument);
    if (!number) return false;
    Voice voice = m_voices[static_cast<std::size_t>(sample - 1)];  // its pitches too: the wave and cycle are the sample's
    voice.instrument = instrument;
    m_sounds.push_back(std::move(voice));
    m_made[{sample, SoundVariant{.pitchRange = range}}] = Sound{*number, &m_sounds.back()};
    m_rangePeriods[{sample, range}] = period;
    m_rangeOf.clear();
    return true;
}

NoteSounds::RangePlayed NoteSounds::RangeOf(int sample, int period) const {
    if (sample < 1 || sample > static_cast<int>(m_samples.size()) ) return {};
    const auto known = m_rangeOf.find({sample, period});
    if (known != m_rangeOf.end()) return known->second;
    RangePlayed& played = m_rangeOf[{sample, period}];
    played.wanted = PitchRangeOf(m_samples[static_cast<std::size_t>(sample - 1)], period, m_mostUsedPeriods[static_cast<std::size_t>(sample - 1)]);
    if (played.wanted == 0) return played;
    // The nearest range with an SFX, the sample's own (0) among them; of two as near, the one nearer 0.
    int best = 0;
    for (auto it = m_rangePeriods.lower_bound({sample, std::numeric_limits<int>::min()}); it != m_rangePeriods.end() && it->first.first == sample; ++it) {
        const int range = it->first.second;
        const int distance = std::abs(range - played.wanted);
        const int bestDistance = std::abs(best - played.wanted);
        if (distance < bestDistance || (distance == bestDistance && std::abs(range) < std::abs(best))) best = range;
    }
    played.played = best;
    return played;
}

std::set<int> NoteSounds::RangeNumbers() const {
    std::set<int> numbers;
    for (const auto& [key, sound] : m_made)
        if (sound.voice && sound.number != key.first && key.second.pitchRange != 0) numbers.insert(sound.number);
    return numbers;
}

std::set<int> NoteSounds::Numbers() const {
    std::set<int> numbers;
    for (const auto& [key, sound] : m_made)
        if (sound.voice && sound.number != key.first) numbers.insert(sound.number);
    return numbers;
}

}  // namespace core
