/*
 * Applies a musician's choices for an instrument over what the export found, and reads and words
 * those choices. Command-line text is parsed into a map keyed by sample or instrument number,
 * which can be checked against the module's slot count and put into a sentence for the summary. A
 * choice changes a copy of the found instrument, whose wave may be cut anew from the sample's
 * bytes or drawn as a shape. Waves that differ from the found ones are then fitted among the
 * sixteen a cartridge holds. Nothing is kept between calls: results travel through arguments and
 * return values.
 */
#include "core/cart/instrument_choices.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

namespace core {

namespace {

constexpr std::array<std::pair<SoundKind, std::string_view>, 4> kKindNames{{
    {SoundKind::Found, "found"}, {SoundKind::Tone, "tone"}, {SoundKind::Noise, "noise"}, {SoundKind::Off, "off"}}};

constexpr std::array<std::pair<WaveShape, std::string_view>, 7> kShapeNames{{{WaveShape::Sample, "sample"},
                                                                            {WaveShape::Square, "square"},
                                                                            {WaveShape::Pulse25, "pulse25"},
                                                                            {WaveShape::Pulse12, "pulse12"},
                                                                            {WaveShape::Saw, "saw"},
                                                                            {WaveShape::Triangle, "triangle"},
                                                                            {WaveShape::Sine, "sine"}}};

// Gives an empty view for a value the table lacks. The names are string literals, so the view
// stays valid after the call.
template <class Names, class Value>
std::string_view NameIn(const Names& names, Value value) {
    for (const auto& [known, name] : names)
        if (known == value) return name;
    return {};
}

// Value comes first among the template parameters because the arguments cannot tell it: callers
// write ValueIn<SoundKind> and the compiler works out Names. The match is exact, so "Noise" finds
// nothing.
template <class Value, class Names>
std::optional<Value> ValueIn(const Names& names, std::string_view name) {
    for (const auto& [known, knownName] : names)
        if (knownName == name) return known;
    return std::nullopt;
}

// The cycle of a sample tuned to its note: at period 428 and finetune 0 it plays the C that
// Convert gives that period, TIC-80's C of octave 2 (65.4 Hz).
const double kTunedCycleBytes = kAmigaClock / (428 * 440.0 * std::exp2((24 - 57) / 12.0));

// The steps from highSteps on keep the 0 they start with. highSteps must not exceed kWavePoints,
// the size of the wave.
Wave Pulse(int highSteps) {
    Wave wave{};
    for (int k = 0; k < highSteps; ++k) wave[k] = 15;
    return wave;
}

// One cycle of `cycleBytes` bytes from the loudest stretch of the sample, in 32 points stretched
// to levels 0..15 (a flat cycle: all 8).
Wave LoudestCycle(const ModuleSample& sample, double cycleBytes) {
    const auto& data = sample.data;
    const int length = std::max(1, static_cast<int>(std::lround(cycleBytes)));
    Wave wave;
    wave.fill(8);
    // A sample shorter than one cycle has no full window to measure, so it gets the flat wave.
    if (static_cast<int>(data.size()) < length) return wave;
    int bestStart = 0;
    // Starting below zero lets even an all-silent first window count as the best so far.
    double bestEnergy = -1;
    // Windows start 16 bytes apart to save work. The strict comparison below keeps the earliest of
    // equally loud ones.
    for (int start = 0; start + length <= static_cast<int>(data.size()); start += 16) {
        double energy = 0;
        for (int i = start; i < start + length; ++i) energy += double(data[i]) * data[i];
        if (energy > bestEnergy) {
            bestEnergy = energy;
            bestStart = start;
        }
    }
    std::array<double, kWavePoints> points{};
    for (int k = 0; k < kWavePoints; ++k) {
        const int from = bestStart + k * length / kWavePoints;
        // Each point averages its share of the cycle: with a length of 127, point 0 takes bytes 0
        // to 2 and point 1 bytes 3 to 6. A cycle of fewer than 32 bytes would give some points an
        // empty share, so each takes at least one byte and neighbours may repeat it.
        const int to = std::max(from + 1, bestStart + (k + 1) * length / kWavePoints);
        double sum = 0;
        for (int i = from; i < to; ++i) sum += data[i];
        points[k] = sum / (to - from);
    }
    const auto [low, high] = std::minmax_element(points.begin(), points.end());
    // Equal points would make the stretch below divide by zero.
    if (*high - *low < 1e-9) return wave;
    for (int k = 0; k < kWavePoints; ++k)
        wave[k] = static_cast<std::uint8_t>(std::lround(15.0 * (points[k] - *low) / (*high - *low)));
    return wave;
}

// The sign is required, so "12" is refused where "+12" is read. from_chars accepts a minus of its
// own, so "+-5" parses as -5 and the test for a negative value turns it away; trailing text,
// overflow and anything past kMostTranspose fail too.
std::optional<int> Semitones(std::string_view text) {
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > kMostTranspose) return std::nullopt;
    return text[0] == '-' ? -value : value;
}

constexpr std::size_t kMostWaves = 16;  // TIC-80's waves

}  // namespace

WaveSharing WithChosenWaves(WaveSharing sharing, const std::vector<int>& used, const std::vector<Wave>& foundWaves,
                            const std::vector<Wave>& chosenWaves) {
    // used, waveOf and the loop index run in step: waveOf[i] is the wave slot of sample used[i].
    // Going from the most used sample down gives it first call on the free slots.
    for (std::size_t i = 0; i < used.size(); ++i) {
        const auto sample = static_cast<std::size_t>(used[i] - 1);
        const Wave& chosen = chosenWaves[sample];
        if (chosen == foundWaves[sample]) continue;
        const int slot = sharing.waveOf[i];
        const auto same = std::find(sharing.waves.begin(), sharing.waves.end(), chosen);
        // Counted afresh for each sample, since earlier turns of the loop may have moved others
        // onto or off this slot.
        const bool slotAlone = std::count(sharing.waveOf.begin(), sharing.waveOf.end(), slot) == 1;
        if (same != sharing.waves.end()) {
            sharing.waveOf[i] = static_cast<int>(same - sharing.waves.begin());
        } else if (slotAlone) {
            // Only this sample points at the slot, so overwriting it alters no other sample's
            // sound.
            sharing.waves[static_cast<std::size_t>(slot)] = chosen;
        } else if (sharing.waves.size() < kMostWaves) {
            sharing.waves.push_back(chosen);
            sharing.waveOf[i] = static_cast<int>(sharing.waves.size()) - 1;
        } else {
            // The two nearest waves merge, the more used one staying, and the chosen wave takes
            // the place the other leaves.
            const auto [kept, freed] = NearestWaves(sharing.waves);
            // Everyone on the freed slot must move before it is overwritten. If slots 3 and 7 are
            // nearest and 3 is kept, the samples on 7 go to 3, then 7 takes the chosen wave. This
            // sample's own entry is set last, or the loop could send it to 3 as well.
            for (int& wave : sharing.waveOf)
                if (wave == static_cast<int>(freed)) {
                    wave = static_cast<int>(kept);
                    ++sharing.shared;
                }
            sharing.waves[freed] = chosen;
            sharing.waveOf[i] = static_cast<int>(freed);
        }
    }
    return sharing;
}

std::string_view NameOf(SoundKind kind) { return NameIn(kKindNames, kind); }
std::string_view NameOf(WaveShape shape) { return NameIn(kShapeNames, shape); }
std::optional<SoundKind> SoundKindNamed(std::string_view name) { return ValueIn<SoundKind>(kKindNames, name); }
std::optional<WaveShape> WaveShapeNamed(std::string_view name) { return ValueIn<WaveShape>(kShapeNames, name); }

Wave ShapeWave(WaveShape shape) {
    Wave wave{};
    switch (shape) {
    case WaveShape::Sample: break;
    case WaveShape::Square: return Pulse(16);
    case WaveShape::Pulse25: return Pulse(8);
    case WaveShape::Pulse12: return Pulse(4);
    case WaveShape::Saw:
        // Dividing by 31 rather than 32 makes the last step reach 15; step 16 is 7.74, rounded to
        // 8.
        for (int k = 0; k < kWavePoints; ++k) wave[k] = static_cast<std::uint8_t>(std::lround(15.0 * k / (kWavePoints - 1)));
        break;
    case WaveShape::Triangle:
        for (int k = 0; k < kWavePoints; ++k)
            wave[k] = static_cast<std::uint8_t>(k < kWavePoints / 2 ? k : kWavePoints - 1 - k);
        break;
    case WaveShape::Sine:
        // Step 0 is 7.5, which lround takes up to 8; step 8 reaches 15 and step 24 falls to 0.
        for (int k = 0; k < kWavePoints; ++k)
            wave[k] = static_cast<std::uint8_t>(std::lround(7.5 + 7.5 * std::sin(2 * std::numbers::pi * k / kWavePoints)));
        break;
    }
    return wave;
}

// Works on a copy, so whatever a choice does not touch, the envelope included, stays as found. The
// order matters: the kind settles the cycle and wave, a shape may then replace a tone's wave, and
// the transposition last scales whichever cycle results.
Instrument ChosenInstrument(const Instrument& found, const ModuleSample& sample, const InstrumentChoice& choice) {
    Instrument chosen = found;
    if (choice.kind == SoundKind::Off) return chosen;
    const bool noise = choice.kind == SoundKind::Noise || (choice.kind == SoundKind::Found && found.noise);
    if (noise) {
        chosen.noise = true;
        chosen.wave = Wave{};
    } else {
        // Only a sample found as noise needs a new cycle and wave; one found as a tone keeps its
        // own.
        if (found.noise) {
            chosen.noise = false;
            chosen.cycleBytes = kTunedCycleBytes;
            chosen.wave = LoudestCycle(sample, chosen.cycleBytes);
        }
        if (choice.wave != WaveShape::Sample) chosen.wave = ShapeWave(choice.wave);
    }
    if (choice.transpose != 0) {
        // An instrument with no cycle (one made as noise by hand) plays the notes Convert gives, as a tuned sample's.
        const double cycle = chosen.cycleBytes > 0 ? chosen.cycleBytes : kTunedCycleBytes;
        // +12 halves the cycle, 128 bytes becoming 64, and -12 doubles it to 256. This applies to
        // noise as well.
        chosen.cycleBytes = cycle / std::exp2(choice.transpose / 12.0);
    }
    return chosen;
}

// Choices for one sample add up over several calls: "4:tone", "4:+12" and "4:wave=square" end as
// one choice with all three parts, while a second kind replaces the first. The map is written only
// at the end, so a refused text leaves it as it was.
std::optional<std::string> ReadChoiceArgument(std::string_view text, InstrumentChoices& choices) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return quoted + " is not N:CHOICE (a sample number, a colon and a choice such as 1:noise)";
    int sample = 0;
    const std::string_view number = text.substr(0, colon);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), sample);
    // ":noise" fails as an empty number, "1x:noise" for the text left over and "0:noise" for being
    // below 1.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || sample < 1)
        return quoted + ": the sample number must be a whole number from 1";
    const std::string_view what = text.substr(colon + 1);
    // Looked up with find, as operator[] would add an entry even when the choice is then refused.
    const auto known = choices.find(sample);
    InstrumentChoice choice = known == choices.end() ? InstrumentChoice{} : known->second;
    if (const auto kind = SoundKindNamed(what)) {
        choice.kind = *kind;
    } else if (what.starts_with("wave=")) {
        const auto shape = WaveShapeNamed(what.substr(5));
        // "wave=sample" is accepted and takes back an earlier shape.
        if (!shape) return quoted + ": the wave must be sample, square, pulse25, pulse12, saw, triangle or sine";
        choice.wave = *shape;
    } else if (const auto semitones = Semitones(what)) {
        choice.transpose = *semitones;
    } else {
        return quoted + " is not a choice: it is found, tone, noise, off, +S or -S (semitones, up to " +
               std::to_string(kMostTranspose) + ") or wave=NAME";
    }
    choices[sample] = choice;
    return std::nullopt;
}

std::string ChoicesSentence(const InstrumentChoices& choices, bool instruments) {
    const std::string what = instruments ? "instrument " : "sample ";
    std::string sentence;
    for (const auto& [sample, choice] : choices) {
        // Past this test at least one part differs from the default, so words cannot end up empty.
        if (choice.IsDefault()) continue;
        std::vector<std::string> words;
        if (choice.kind != SoundKind::Found) words.emplace_back(NameOf(choice.kind));
        if (choice.transpose != 0)
            words.push_back((choice.transpose > 0 ? "+" : "") + std::to_string(choice.transpose) +
                            (std::abs(choice.transpose) == 1 ? " semitone" : " semitones"));
        if (choice.wave != WaveShape::Sample) words.push_back(std::string(NameOf(choice.wave)) + " wave");
        sentence += (sentence.empty() ? "Instrument choices: " : "; ") + what + std::to_string(sample) + " ";
        for (std::size_t i = 0; i < words.size(); ++i) sentence += (i > 0 ? ", " : "") + words[i];
    }
    return sentence.empty() ? sentence : sentence + ".";
}

// The wording for modules whose choices go by sample number.
std::optional<std::string> SamplesProblem(const InstrumentChoices& choices, int sampleSlots) {
    return SlotsProblem(choices, sampleSlots, false);
}

std::optional<std::string> SlotsProblem(const InstrumentChoices& choices, int slots, bool instruments) {
    const std::string what = instruments ? "instrument" : "sample";
    // The map is sorted, so the lowest number out of range is the one reported. With 31 slots and
    // a choice for 40 the text is "the module has 31 samples (1 to 31), not sample 40". An entry
    // holding only defaults is checked too.
    for (const auto& [number, choice] : choices)
        if (number < 1 || number > slots)
            return "the module has " + std::to_string(slots) + " " + what + (slots == 1 ? "" : "s") + " (1 to " +
                   std::to_string(slots) + "), not " + what + " " + std::to_string(number);
    return std::nullopt;
}

}  // namespace core
