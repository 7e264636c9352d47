#include "core/cart/song_cells.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <tuple>

#include "core/cart/mod_effects.h"
#include "core/module/load_module.h"
#include "core/module/module_model.h"

namespace core {

namespace {

constexpr double kPeriodClock = 3546895.0;  // kAmigaClock: a period of p plays kPeriodClock / p frames a second
constexpr int kModSlideUnitsAt = 277;       // a MOD period slides one 1/16 semitone at about period / 277

int Clamp(long value, int low, int high) { return static_cast<int>(std::clamp<long>(value, low, high)); }

// A MOD effect digit and parameter, e.g. {0xE, 0xC0} for EC0.
struct ModDigits {
    int effect = 0;
    int parameter = 0;
};

enum class Fate { Mapped, Flow, Pan, Dropped };  // Pan: the channel's pan, which every cell carries

struct CommandAsMod {
    Fate fate = Fate::Mapped;
    ModDigits digits;
};

// A portamento amount in MOD period units at `period`: a linear-frequency module's amounts are
// 1/16 semitones.
int SlideAmount(int amount, bool linear, int period) {
    if (!linear || period <= 0) return amount;
    return Clamp(std::lround(amount * period / double(kModSlideUnitsAt)), amount > 0 ? 1 : 0, 255);
}

// A volume slide's parameter as a MOD's (where x wins over y): an S3M slides down when both
// nibbles are set, an IT not at all.
int SlideNibbles(TrackerFormat format, int parameter) {
    const int x = parameter >> 4;
    const int y = parameter & 0xF;
    if (x == 0 || y == 0) return parameter;
    if (format == TrackerFormat::S3m) return y;
    if (format == TrackerFormat::It) return 0;
    return x << 4;
}

// What a command of the model is as a MOD cell's effect, in either column.
CommandAsMod ConvertCommand(const Command& command, TrackerFormat format, bool linear, int period) {
    const int p = command.parameter;
    const int x = p >> 4;
    const int y = p & 0xF;
    const auto mapped = [](int effect, int parameter) { return CommandAsMod{Fate::Mapped, {effect, parameter}}; };
    switch (command.effect) {
    case Effect::None: return {};
    case Effect::Arpeggio: return p == 0 ? CommandAsMod{} : mapped(0x0, p);
    case Effect::PortamentoUp: return mapped(0x1, SlideAmount(p, linear, period));
    case Effect::PortamentoDown: return mapped(0x2, SlideAmount(p, linear, period));
    case Effect::FinePortamentoUp: return mapped(0xE, 0x10 | std::min(15, SlideAmount(p & 0xF, linear, period)));
    case Effect::FinePortamentoDown: return mapped(0xE, 0x20 | std::min(15, SlideAmount(p & 0xF, linear, period)));
    case Effect::TonePortamento: return mapped(0x3, SlideAmount(p, linear, period));
    case Effect::TonePortamentoVolumeSlide: return mapped(0x5, SlideNibbles(format, p));
    case Effect::Vibrato: return mapped(0x4, p);
    case Effect::FineVibrato: return mapped(0x4, x << 4 | (y == 0 ? 0 : std::max(1, y / 4)));
    case Effect::VibratoVolumeSlide: return mapped(0x6, SlideNibbles(format, p));
    case Effect::Tremolo: return mapped(0x7, p);
    case Effect::SetVolume: return mapped(0xC, std::min(p, 64));
    case Effect::VolumeSlide: return mapped(0xA, SlideNibbles(format, p));
    case Effect::FineVolumeSlideUp: return mapped(0xE, 0xA0 | (p & 0xF));
    case Effect::FineVolumeSlideDown: return mapped(0xE, 0xB0 | (p & 0xF));
    case Effect::SampleOffset: return mapped(0x9, p);
    case Effect::Retrigger: return mapped(0xE, 0x90 | (p & 0xF));
    case Effect::MultiRetrigger: return mapped(0xE, 0x90 | y);
    case Effect::NoteCut: return mapped(0xE, 0xC0 | std::min(15, p));
    case Effect::KeyOff: return mapped(0xE, 0xC0 | std::min(15, p));
    case Effect::NoteDelay: return mapped(0xE, 0xD0 | std::min(15, p));
    case Effect::SetSpeed:
    case Effect::SetTempo:
    case Effect::TempoSlideDown:
    case Effect::TempoSlideUp:
    case Effect::PositionJump:
    case Effect::PatternBreak:
    case Effect::PatternLoop:
    case Effect::PatternDelay:
    case Effect::FinePatternDelay: return {Fate::Flow, {}};
    case Effect::SetPanning: return {Fate::Pan, {}};
    default: return {Fate::Dropped, {}};
    }
}

std::string FormatKind(TrackerFormat format, Column column, Effect effect) {
    const std::string_view letters = CommandLetters(format, column, effect);
    const std::string name(EffectName(effect));
    if (letters.empty()) return column == Column::Volume ? "volume column " + name : name;
    return std::string(letters) + " " + name;
}

// The 8-bit frames of a sample as the export measures it, with its held loop (the sustain loop
// while a note is held, else its loop), a ping-pong loop unrolled into one forward loop.
ModuleSample SampleOfModel(const Sample& sample, double levelScale) {
    ModuleSample made;
    made.name = sample.name;
    made.finetune = 0;
    made.volume = Clamp(std::lround(std::clamp(sample.defaultVolume, 0, 64) * levelScale), 0, 64);  // until its notes are known
    const std::optional<SampleLoop> loop = sample.sustainLoop ? sample.sustainLoop : sample.loop;
    const std::size_t frames = sample.pcm.size();
    std::size_t end = frames;
    if (loop) end = std::min<std::size_t>(frames, static_cast<std::size_t>(std::max(0, loop->end)));
    made.data.reserve(end * 2);
    for (std::size_t i = 0; i < end; ++i) made.data.push_back(static_cast<std::int8_t>(sample.Value8(i)));
    if (loop && loop->start >= 0 && static_cast<std::size_t>(loop->start) + 1 < end) {
        const auto start = static_cast<std::size_t>(loop->start);
        if (loop->pingPong)
            for (std::size_t i = end - 1; i-- > start + 1;) made.data.push_back(made.data[i]);
        made.loopStart = static_cast<int>(start);
        made.loopLength = static_cast<int>(made.data.size() - start);
    }
    made.length = static_cast<int>(made.data.size());
    return made;
}

// How a note of the instrument sounds on in the background after a new note starts on its
// channel, at `tempo`: not at all when the new note cuts it; with a note off, the envelope past
// its sustain, to its end where that is silent, else then through the fadeout; with a note fade,
// the fadeout; forever where neither ends it (a note that continues, a fadeout of 0).
struct BackgroundSound {
    double seconds = 0;
    double level = 1;  // the envelope's mean, 0..1
};
BackgroundSound BackgroundOf(const ModuleInstrument& instrument, int tempo) {
    constexpr double kForever = std::numeric_limits<double>::infinity();
    const double tick = 2.5 / std::max(tempo, 1);
    const double fade = instrument.fadeout > 0 ? 65536.0 / instrument.fadeout * tick : kForever;
    const Envelope& envelope = instrument.volumeEnvelope;
    switch (instrument.newNoteAction) {
    case NewNoteAction::Cut: return {};
    case NewNoteAction::Continue: return {kForever, 1};
    case NewNoteAction::NoteFade: return {fade, 0.5};
    case NewNoteAction::NoteOff:
        if (envelope.enabled && !envelope.points.empty() && envelope.sustain && !envelope.loop) {
            const auto& points = envelope.points;
            const auto sustain = static_cast<std::size_t>(std::clamp(envelope.sustain->last, 0, static_cast<int>(points.size()) - 1));
            double area = 0;
            for (std::size_t i = sustain; i + 1 < points.size(); ++i)
                area += std::max(0, points[i + 1].tick - points[i].tick) * (points[i].value + points[i + 1].value) / 2.0;
            const int ticks = std::max(0, points.back().tick - points[sustain].tick);
            const double tail = ticks * tick;
            const double mean = ticks > 0 ? area / ticks / 64.0 : points.back().value / 64.0;
            if (points.back().value == 0) return {tail, mean};
            // Past its end the envelope holds its last value, fading where there is a fadeout.
            const double last = points.back().value / 64.0;
            if (!(fade < kForever)) return {kForever, last};
            return {tail + fade, (mean * tail + last / 2 * fade) / (tail + fade)};
        }
        return {fade, 0.5};
    }
    return {};
}

VoiceEnvelope EnvelopeOf(const ModuleInstrument& instrument, int tempo) {
    VoiceEnvelope made;
    const Envelope& envelope = instrument.volumeEnvelope;
    if (!envelope.enabled || envelope.points.empty()) return made;
    for (const EnvelopePoint& point : envelope.points)
        made.points.push_back({TicTicks(point.tick, std::max(1, tempo)), std::clamp(point.value, 0, 64)});
    const int last = static_cast<int>(made.points.size()) - 1;
    if (envelope.sustain) made.sustain = std::clamp(envelope.sustain->first, 0, last);
    if (envelope.loop) {
        made.loopFirst = std::clamp(envelope.loop->first, 0, last);
        made.loopLast = std::clamp(envelope.loop->last, 0, last);
    }
    return made;
}

constexpr double kLongestRelease = 600;  // TIC-80 ticks: ten seconds

// What a note of the instrument sounds after its note-off, as gains of the level it holds, a
// TIC-80 tick apart: the volume envelope goes on from its sustain point (or from where the note
// is, without one), and the fadeout takes the volume down to silence. Without an envelope an XM's
// note-off silences the note, as FastTracker 2 does, and an IT's starts the fadeout, as Impulse
// Tracker does (with no fadeout the note plays on).
std::vector<double> ReleaseOf(const ModuleInstrument& instrument, const VoiceEnvelope& envelope, int tempo, TrackerFormat format) {
    const double fadePerTick = std::max(0, instrument.fadeout) / 65536.0 / TicTicks(1, std::max(1, tempo));
    if (envelope.points.empty()) {
        if (format != TrackerFormat::It) return {};
        std::vector<double> gains;
        for (int tick = 0; tick < kLongestRelease; ++tick) {
            gains.push_back(std::max(0.0, 1.0 - fadePerTick * tick));
            if (gains.back() <= 0 || fadePerTick <= 0) break;
        }
        return gains;
    }
    const auto& points = envelope.points;
    const auto valueAt = [&](double ticks) {
        if (ticks <= points.front().ticks) return double(points.front().value);
        for (std::size_t i = 1; i < points.size(); ++i)
            if (ticks <= points[i].ticks) {
                const double span = points[i].ticks - points[i - 1].ticks;
                return span <= 0 ? points[i].value
                                 : points[i - 1].value + (points[i].value - points[i - 1].value) * (ticks - points[i - 1].ticks) / span;
            }
        return double(points.back().value);
    };
    const bool sustained = envelope.sustain >= 0;
    const double from = sustained ? points[static_cast<std::size_t>(envelope.sustain)].ticks : 0;
    const double held = valueAt(from);
    if (held <= 0) return {};
    std::vector<double> gains;
    for (int tick = 0; tick < kLongestRelease; ++tick) {
        const double envelopeGain = sustained ? valueAt(from + tick) / held : 1.0;
        const double gain = std::clamp(envelopeGain * (1.0 - fadePerTick * tick), 0.0, 1.0);
        gains.push_back(gain);
        if (gain <= 0) break;
        // Past the envelope's last point with no fadeout, the sound holds on at that gain.
        if ((!sustained || from + tick >= points.back().ticks) && fadePerTick <= 0) break;
    }
    return gains;
}

// The instrument and sample pairs the channels play, as voices numbered from 1.
class Voices {
public:
    Voices(const ModuleModel& model, SongCells& cells, int mostVoices) : m_model(model), m_cells(cells), m_mostVoices(mostVoices) {}

    struct Played {
        int sample = -1;  // in the model; -1: the key plays nothing
        int key = 0;
    };
    Played At(int instrument, int key) const {
        if (instrument < 1) return {};
        const auto index = static_cast<std::size_t>(instrument - 1);
        if (index < m_model.instruments.size()) {
            const KeyMapping& mapping = m_model.instruments[index].keys[static_cast<std::size_t>(std::clamp(key, 0, kKeys - 1))];
            if (mapping.sample >= 0 && mapping.sample < static_cast<int>(m_model.samples.size())) return {mapping.sample, mapping.key};
            return {};
        }
        if (!m_model.hasInstruments && index < m_model.samples.size()) return {static_cast<int>(index), key};
        return {};
    }
    using Pair = std::pair<int, int>;  // an instrument and a sample of the model

    // The number the musician's choices name a pair by.
    int OwnerOf(const Pair& pair) const { return m_model.hasInstruments ? pair.first : pair.second + 1; }

    // When the channels play more pairs than there may be voices: the most played pairs get
    // voices (the first met among equals), a pair left over plays the voice of the most played
    // pair of the same sample when there is one (another instrument's SFX of the same sound),
    // and the notes of the others are left out.
    void Choose(const std::map<Pair, int>& notes, const std::vector<Pair>& firstMet) {
        if (static_cast<int>(firstMet.size()) <= m_mostVoices) return;
        std::vector<Pair> ranked = firstMet;
        std::stable_sort(ranked.begin(), ranked.end(), [&](const Pair& a, const Pair& b) { return notes.at(a) > notes.at(b); });
        m_kept.emplace();
        m_kept->insert(ranked.begin(), ranked.begin() + m_mostVoices);
        for (auto pair = ranked.begin() + m_mostVoices; pair != ranked.end(); ++pair) {
            const auto sameSample = std::find_if(ranked.begin(), ranked.begin() + m_mostVoices,
                                                 [&](const Pair& kept) { return kept.second == pair->second; });
            if (sameSample != ranked.begin() + m_mostVoices) m_mergedOnto.emplace(*pair, *sameSample);
        }
    }
    // A note of the pair, counted for Choose.
    void CountNote(int instrument, int sample) {
        const auto [at, fresh] = m_notes.emplace(Pair{instrument, sample}, 0);
        if (fresh) m_firstMet.push_back(at->first);
        ++at->second;
    }
    const std::map<Pair, int>& Notes() const { return m_notes; }
    const std::vector<Pair>& FirstMet() const { return m_firstMet; }

    // Whether the pair plays another pair's voice (Choose).
    bool Merged(int instrument, int sample) const { return m_mergedOnto.count({instrument, sample}) > 0; }

    // The voice of an instrument's sample, made when first met; 0 for a pair left out, or past
    // the most voices.
    int VoiceOf(int instrument, int sample) {
        if (const auto merged = m_mergedOnto.find({instrument, sample}); merged != m_mergedOnto.end())
            std::tie(instrument, sample) = merged->second;
        const auto found = m_numbers.find({instrument, sample});
        if (found != m_numbers.end()) return found->second;
        if (m_kept && !m_kept->count({instrument, sample})) return 0;
        if (static_cast<int>(m_cells.samples.size()) >= m_mostVoices) return 0;
        const Sample& source = m_model.samples[static_cast<std::size_t>(sample)];
        const ModuleInstrument* owner = instrument >= 1 && instrument <= static_cast<int>(m_model.instruments.size())
                                      ? &m_model.instruments[static_cast<std::size_t>(instrument - 1)]
                                      : nullptr;
        const double scale = std::clamp(source.globalVolume, 0, 64) / 64.0 *
                             (owner ? std::clamp(owner->globalVolume, 0, 64) / 64.0 : 1.0) *
                             std::clamp(m_model.initialGlobalVolume, 0, 128) / 128.0;
        m_cells.samples.push_back(SampleOfModel(source, scale));
        m_cells.noteVolumes.push_back(std::clamp(source.defaultVolume, 0, 64));
        m_cells.levelsVolumes.push_back(m_cells.noteVolumes.back());
        m_levelScales.push_back(scale);
        m_cells.levelScales.push_back(scale);
        m_cells.rates.emplace_back();
        m_cells.envelopes.push_back(owner && m_model.hasInstruments ? EnvelopeOf(*owner, m_model.initialTempo) : VoiceEnvelope{});
        m_cells.releases.push_back(owner && m_model.hasInstruments ? ReleaseOf(*owner, m_cells.envelopes.back(), m_model.initialTempo, m_model.format)
                                                                    : std::vector<double>{});
        const BackgroundSound background = owner && m_model.hasInstruments ? BackgroundOf(*owner, m_model.initialTempo) : BackgroundSound{};
        m_cells.backgroundSeconds.push_back(background.seconds);
        m_cells.backgroundLevels.push_back(background.level);
        m_cells.owners.push_back(m_model.hasInstruments ? instrument : sample + 1);
        const int number = static_cast<int>(m_cells.samples.size());
        m_numbers.emplace(std::pair{instrument, sample}, number);
        return number;
    }
    // The period of a key on a voice, with the frames a second it stands for.
    int PeriodOf(int voice, int sample, int key) {
        const double rate = m_model.samples[static_cast<std::size_t>(sample)].c5Speed * std::exp2((key - kMiddleKey) / 12.0);
        const int period = Clamp(std::lround(kPeriodClock / std::max(rate, 1.0)), 1, 1 << 20);
        m_cells.rates[static_cast<std::size_t>(voice - 1)].try_emplace(period, rate);
        return period;
    }

private:
    const ModuleModel& m_model;
    SongCells& m_cells;
    const int m_mostVoices;
    std::map<std::pair<int, int>, int> m_numbers;
    std::optional<std::set<Pair>> m_kept;  // when there are more pairs than voices: those that get one
    std::map<Pair, Pair> m_mergedOnto;     // pairs left over that play another pair's voice
    std::map<Pair, int> m_notes;           // CountNote's
    std::vector<Pair> m_firstMet;
    std::vector<double> m_levelScales;  // per voice: its sample's, instrument's and the song's global volumes

public:
    // A note of the voice starts at `volume`.
    void NoteAt(int voice, int volume) {
        int& loudest = m_cells.levelsVolumes[static_cast<std::size_t>(voice - 1)];
        loudest = std::max(loudest, std::clamp(volume, 0, 64));
    }
    // Each voice's sample levels at the loudest volume its notes start at.
    void SetLevelVolumes() {
        for (std::size_t i = 0; i < m_cells.samples.size(); ++i)
            m_cells.samples[i].volume = Clamp(std::lround(m_cells.levelsVolumes[i] * m_levelScales[i]), 0, 64);
    }
};

// What a module channel has going on while its cells are converted, in song order.
struct ChannelMemory {
    int pan = kCentrePan;  // 0..255
    int instrument = 0;
    int key = -1;
    int voice = 0;
    int period = 0;
    // The last nonzero parameter of each effect with a memory of its own, by the effect's number; 0: none yet.
    std::array<std::uint8_t, static_cast<std::size_t>(Effect::Unnamed) + 1> parameters{};
    int volumeSlide = 0;  // the last volume slide's parameter as written: Dxy, Kxy, Lxy (S3M, IT); Axy, 5xy, 6xy (XM)
    int portamento = 0;   // the last Exx or Fxx as written (S3M, IT), and an IT's Gxx when they share
    int shared = 0;       // Scream Tracker's one memory: the last nonzero parameter of any effect
    bool muted = false;   // the file switches the channel off: libopenmpt plays nothing of it
    int channelVolume = 64;  // an IT's channel volume (its initial one, then Mxx), which scales every volume set
};

// Whether an effect has a memory of its own for its parameter 0, where a MOD's means none.
bool HasOwnMemory(TrackerFormat format, Effect effect) {
    const bool s3mFamily = format == TrackerFormat::S3m || format == TrackerFormat::It;
    switch (effect) {
    case Effect::SampleOffset:
    case Effect::Tremor:
    case Effect::MultiRetrigger: return true;
    case Effect::Arpeggio: return s3mFamily;
    // In an XM each of these keeps its own; an S3M's and IT's are parts of Dxy, Exx and Fxx.
    case Effect::PortamentoUp:
    case Effect::PortamentoDown:
    case Effect::FinePortamentoUp:
    case Effect::FinePortamentoDown:
    case Effect::ExtraFinePortamentoUp:
    case Effect::ExtraFinePortamentoDown:
    case Effect::FineVolumeSlideUp:
    case Effect::FineVolumeSlideDown: return !s3mFamily;
    default: return false;
    }
}

bool SlidesVolume(Effect effect) {
    return effect == Effect::VolumeSlide || effect == Effect::TonePortamentoVolumeSlide || effect == Effect::VibratoVolumeSlide;
}

bool SlidesPitch(Effect effect) {
    switch (effect) {
    case Effect::PortamentoUp:
    case Effect::PortamentoDown:
    case Effect::FinePortamentoUp:
    case Effect::FinePortamentoDown:
    case Effect::ExtraFinePortamentoUp:
    case Effect::ExtraFinePortamentoDown: return true;
    default: return false;
    }
}

// The parameter byte an S3M's or IT's effect column holds for a command of its Dxy or Exx/Fxx
// family, and for the rest what the memory keeps of it.
int WrittenParameter(const Command& command) {
    const int p = command.parameter;
    switch (command.effect) {
    case Effect::FineVolumeSlideUp: return (p & 0xF) << 4 | 0xF;
    case Effect::FineVolumeSlideDown:
    case Effect::FinePortamentoUp:
    case Effect::FinePortamentoDown: return 0xF0 | (p & 0xF);
    case Effect::ExtraFinePortamentoUp:
    case Effect::ExtraFinePortamentoDown: return 0xE0 | (p & 0xF);
    // The S commands, which the model holds by their sub-effect.
    case Effect::Glissando: return 0x10 | (p & 0xF);
    case Effect::SetFinetune: return 0x20 | (p & 0xF);
    case Effect::SetVibratoWaveform: return 0x30 | (p & 0xF);
    case Effect::SetTremoloWaveform: return 0x40 | (p & 0xF);
    case Effect::PatternLoop: return 0xB0 | (p & 0xF);
    case Effect::NoteCut: return 0xC0 | (p & 0xF);
    case Effect::NoteDelay: return 0xD0 | (p & 0xF);
    case Effect::PatternDelay: return 0xE0 | (p & 0xF);
    case Effect::Surround: return 0xA4;
    case Effect::PatternBreak: return (p / 10) << 4 | (p % 10);  // the model reads the digits as decimal
    case Effect::GlobalVolume: return p / 2;                     // the model doubles an S3M's
    default: return p;
    }
}

// The command an effect of the S3M family plays with the parameter `written` in place of its 0.
Command WithParameter(const Command& command, int written) {
    if (written == 0) return command;
    switch (command.effect) {
    case Effect::VolumeSlide: return S3mVolumeSlide(written);
    case Effect::PortamentoUp: return S3mPortamento(true, written);
    case Effect::PortamentoDown: return S3mPortamento(false, written);
    default: return {command.effect, static_cast<std::uint8_t>(written)};
    }
}

// Whether an effect written 00 takes Scream Tracker's one memory (Sxy does too, but the model
// does not hold an S00).
bool TakesTheSharedMemory(Effect effect) {
    switch (effect) {
    case Effect::VolumeSlide:
    case Effect::VibratoVolumeSlide:
    case Effect::TonePortamentoVolumeSlide:
    case Effect::PortamentoUp:
    case Effect::PortamentoDown:
    case Effect::Tremor:
    case Effect::Arpeggio:
    case Effect::MultiRetrigger:
    case Effect::Tremolo: return true;
    default: return false;
    }
}

// The command with the parameter the format's player gives its 0, as libopenmpt plays each
// format; the channel's memories take the command's own parameter when it has one. An XM keeps
// one memory for Axy, 5xy and 6xy (and its volume column's slides) and one of its own for each
// portamento; an S3M and an IT one for Dxy, Kxy and Lxy, one for Exx and Fxx (an IT's Gxx
// too, unless "compatible Gxx"), and Scream Tracker's S3M one for nearly all (ModuleModel).
Command WithMemory(const ModuleModel& model, Command command, ChannelMemory& memory) {
    const TrackerFormat format = model.format;
    const bool s3mFamily = format == TrackerFormat::S3m || format == TrackerFormat::It;
    if (format == TrackerFormat::Mod) return command;
    const int written = s3mFamily ? WrittenParameter(command) : command.parameter;
    if (model.sharedEffectMemory) {
        // Every nonzero parameter goes into the one memory, and into an effect's own (Oxx's) too.
        if (written != 0)
            memory.shared = written;
        else if (TakesTheSharedMemory(command.effect))
            return WithParameter(command, memory.shared);
    }
    if (SlidesVolume(command.effect) || (s3mFamily && (command.effect == Effect::FineVolumeSlideUp ||
                                                       command.effect == Effect::FineVolumeSlideDown))) {
        if (written != 0) {
            memory.volumeSlide = written;
            return command;
        }
        if (format == TrackerFormat::Xm) return {command.effect, static_cast<std::uint8_t>(memory.volumeSlide)};
        return WithParameter(command, memory.volumeSlide);
    }
    if (s3mFamily && (SlidesPitch(command.effect) ||
                      (command.effect == Effect::TonePortamento && model.tonePortamentoSharesMemory))) {
        if (written != 0) {
            memory.portamento = written;
            return command;
        }
        return WithParameter(command, memory.portamento);
    }
    if (!HasOwnMemory(format, command.effect)) return command;
    std::uint8_t& kept = memory.parameters[static_cast<std::size_t>(command.effect)];
    if (format == TrackerFormat::Xm && command.effect == Effect::MultiRetrigger) {
        // FastTracker 2 takes each nibble written 0 from the last.
        if ((command.parameter & 0xF0) == 0) command.parameter |= kept & 0xF0;
        if ((command.parameter & 0x0F) == 0) command.parameter |= kept & 0x0F;
        kept = command.parameter;
        return command;
    }
    if (command.parameter != 0)
        kept = command.parameter;
    else
        command.parameter = kept;
    return command;
}

// What a volume column's command leaves in the effect column's memories: its slides are the
// volume slide's (XM, IT), its portamentos an IT's Exx, Fxx and Gxx.
void RememberVolumeColumn(const ModuleModel& model, const Command& command, ChannelMemory& memory) {
    if (model.format == TrackerFormat::Mod || command.parameter == 0) return;
    if (command.effect == Effect::VolumeSlide && model.format != TrackerFormat::S3m) memory.volumeSlide = command.parameter;
    if (model.format != TrackerFormat::It) return;
    if (command.effect == Effect::PortamentoUp || command.effect == Effect::PortamentoDown ||
        (command.effect == Effect::TonePortamento && model.tonePortamentoSharesMemory))
        memory.portamento = command.parameter;
}

class CellConverter {
public:
    CellConverter(const ModuleModel& model, SongCells& cells, int mostVoices, int panPercent)
        : m_model(model), m_cells(cells), m_voices(model, cells, mostVoices), m_panPercent(panPercent) {}

    PatternCell Convert(const Cell& cell, ChannelMemory& memory, std::map<std::string, int>& dropped) {
        PatternCell made;
        if (memory.muted) return made;
        bool noVoice = false;  // a note of a pair without a voice: it ends the note before, as the module's note would
        if (cell.instrument > 0) memory.instrument = cell.instrument;
        if (cell.action == NoteAction::Play) {
            const Voices::Played played = m_voices.At(memory.instrument, cell.key);
            const int voice = played.sample >= 0 ? m_voices.VoiceOf(memory.instrument, played.sample) : 0;
            const int owner = m_voices.OwnerOf({memory.instrument, played.sample});
            if (played.sample >= 0) m_voices.CountNote(memory.instrument, played.sample);
            if (played.sample >= 0 && voice == 0) {
                ++m_cells.notesPastTheVoices;
                ++m_cells.notesLeftOutOf[owner];
                noVoice = true;
            }
            if (voice > 0 && m_voices.Merged(memory.instrument, played.sample)) ++m_cells.notesOnOtherVoicesOf[owner];
            if (cell.instrument > 0 && played.sample >= 0) memory.pan = DefaultPan(memory.instrument, played.sample, memory.pan);
            if (voice > 0) {
                made.period = m_voices.PeriodOf(voice, played.sample, played.key);
                if (cell.instrument > 0 || voice != memory.voice) made.sample = voice;
                memory.voice = voice;
                memory.key = cell.key;
                memory.period = made.period;
            }
        } else if (cell.instrument > 0 && memory.key >= 0) {
            const Voices::Played played = m_voices.At(memory.instrument, memory.key);
            if (played.sample >= 0)
                if (const int voice = m_voices.VoiceOf(memory.instrument, played.sample); voice > 0) made.sample = memory.voice = voice;
        }
        const bool linear = m_model.linearFrequencies;
        RememberVolumeColumn(m_model, cell.volume, memory);
        const Command played = WithMemory(m_model, cell.effect, memory);
        const CommandAsMod effect = ConvertCommand(played, m_model.format, linear, memory.period);
        const CommandAsMod volume = ConvertCommand(cell.volume, m_model.format, linear, memory.period);
        if (volume.fate == Fate::Pan) memory.pan = std::clamp<int>(cell.volume.parameter, 0, 255);
        if (effect.fate == Fate::Pan) memory.pan = std::clamp<int>(played.parameter, 0, 255);
        if (m_panPercent > 0) made.pan = kCentrePan + (memory.pan - kCentrePan) * m_panPercent / 100;
        Name(Column::Effect, played, effect);
        Name(Column::Volume, cell.volume, volume);
        // Without pan the cells carry none: a pan command is left out. An IT's channel volume is
        // heard in the volumes the channel sets, from its row on.
        const Fate leftOut = m_panPercent > 0 ? Fate::Dropped : Fate::Pan;
        const bool channelVolumeHeard = played.effect == Effect::ChannelVolume &&
                                        (cell.action == NoteAction::Play || cell.instrument > 0 || cell.volume.effect == Effect::SetVolume);
        if ((effect.fate == Fate::Dropped || effect.fate == leftOut) && !channelVolumeHeard)
            ++dropped[FormatKind(m_model.format, Column::Effect, played.effect)];
        if (volume.fate == Fate::Dropped || volume.fate == leftOut) ++dropped[FormatKind(m_model.format, Column::Volume, cell.volume.effect)];

        ModDigits digits = effect.fate == Fate::Mapped ? effect.digits : ModDigits{};
        const bool effectFree = digits.effect == 0 && digits.parameter == 0;
        const bool volumeMapped = volume.fate == Fate::Mapped && (volume.digits.effect != 0 || volume.digits.parameter != 0);
        if (cell.volume.effect == Effect::SetVolume) {
            if (effectFree)
                digits = volume.digits;
            else
                made.volume = volume.digits.parameter;
        } else if (volumeMapped) {
            if (effectFree)
                digits = volume.digits;
            else if (volume.digits.effect == 0xA && (digits.effect == 0x3 || digits.effect == 0x4) && digits.parameter == 0)
                digits = {digits.effect == 0x3 ? 0x5 : 0x6, volume.digits.parameter};
            else
                ++dropped[FormatKind(m_model.format, Column::Volume, cell.volume.effect)];
        }
        if (cell.action == NoteAction::Off || cell.action == NoteAction::Cut || cell.action == NoteAction::Fade || noVoice) {
            if (!(digits.effect == 0 && digits.parameter == 0) && !(digits.effect == 0xE && digits.parameter >> 4 == 0xC))
                ++dropped[FormatKind(m_model.format, Column::Effect, played.effect)];
            digits = {0xE, 0xC0};
            made.released = cell.action == NoteAction::Off;
            memory.key = -1;
            if (noVoice) memory.voice = 0;
        }
        if (cell.effect.effect == Effect::ChannelVolume) memory.channelVolume = std::clamp<int>(cell.effect.parameter, 0, 64);
        if (memory.channelVolume < 64) {
            // Every volume the channel sets is heard at its channel volume: a sample number's own too.
            const auto scaled = [&](int volume) { return Clamp(std::lround(volume * memory.channelVolume / 64.0), 0, 64); };
            if (digits.effect == 0xC) digits.parameter = scaled(digits.parameter);
            if (made.volume >= 0) made.volume = scaled(made.volume);
            else if (made.sample > 0 && digits.effect != 0xC)
                made.volume = scaled(m_cells.noteVolumes[static_cast<std::size_t>(made.sample - 1)]);
        }
        made.effect = digits.effect;
        made.parameter = digits.parameter;
        if (made.period > 0) {
            if (made.volume >= 0) m_voices.NoteAt(memory.voice, made.volume);
            if (made.effect == 0xC) m_voices.NoteAt(memory.voice, made.parameter);
        }
        return made;
    }

private:
    // The pan a note of the instrument's sample sets: the sample's own where it has one, else the
    // instrument's, else the channel's as it is.
    int DefaultPan(int instrument, int sample, int pan) const {
        if (instrument >= 1 && instrument <= static_cast<int>(m_model.instruments.size()))
            if (const auto& own = m_model.instruments[static_cast<std::size_t>(instrument - 1)].pan) pan = *own;
        if (const auto& own = m_model.samples[static_cast<std::size_t>(sample)].pan) pan = *own;
        return std::clamp(pan, 0, 255);
    }

    // The MOD kind a converted command is counted under, named as the format writes it.
    void Name(Column column, const Command& command, const CommandAsMod& conversion) {
        if (conversion.fate != Fate::Mapped || command.effect == Effect::None || command.effect == Effect::SetVolume) return;
        const ModCommand mod = ReadModEffect(conversion.digits.effect, conversion.digits.parameter);
        if (mod.effect == ModEffect::None || !m_named.emplace(column, command.effect, mod.effect).second) return;
        m_cells.kindNames.emplace(KindOf(mod.effect), FormatKind(m_model.format, column, command.effect));
    }
    std::set<std::tuple<Column, Effect, ModEffect>> m_named;  // the kinds named so far

public:
    void Finish() { m_voices.SetLevelVolumes(); }
    Voices& TheVoices() { return m_voices; }

private:
    const ModuleModel& m_model;
    SongCells& m_cells;
    Voices m_voices;
    const int m_panPercent;
};

}  // namespace

SongCells CellsOfImage(const ModuleImage& file, const ModuleImage& view, bool everyChannel) {
    SongCells cells;
    cells.moduleChannels = file.layout.channels;
    const int songLength = std::min(file.songLength, kOrderEntries);
    const int orderTable = HeaderLayout(DetectFormat(file).thirtyOneSamples).orderTable;
    cells.orders = songLength;
    for (int order = 0; order < songLength; ++order) {
        cells.firstSlotOfOrder.push_back(order);
        std::array<CellColumn, kTicChannels> four;
        const int viewPattern = view.At(static_cast<std::size_t>(orderTable + order));
        for (int channel = 0; channel < kTicChannels; ++channel)
            for (int row = 0; row < kTicPatternRows; ++row) four[channel][row] = CellAt(view, viewPattern, row, channel);
        cells.slots.push_back(four);
        std::vector<int> notes(static_cast<std::size_t>(file.layout.channels), 0);
        const int filePattern = file.At(static_cast<std::size_t>(orderTable + order));
        for (int channel = 0; channel < file.layout.channels; ++channel)
            for (int row = 0; row < kTicPatternRows; ++row)
                if (CellAt(file, filePattern, row, channel).period > 0) ++notes[static_cast<std::size_t>(channel)];
        cells.notesPerChannel.push_back(std::move(notes));
        if (everyChannel) {
            std::vector<CellColumn> all(static_cast<std::size_t>(file.layout.channels));
            for (int channel = 0; channel < file.layout.channels; ++channel)
                for (int row = 0; row < kTicPatternRows; ++row) all[channel][row] = CellAt(file, filePattern, row, channel);
            cells.everyChannel.push_back(std::move(all));
        }
    }
    cells.firstSlotOfOrder.push_back(songLength);
    cells.samples = ReadSamples(view);
    for (const ModuleSample& sample : cells.samples) cells.noteVolumes.push_back(sample.volume);
    cells.levelsVolumes.assign(cells.samples.size(), -1);
    cells.rates.resize(cells.samples.size());
    cells.envelopes.resize(cells.samples.size());
    cells.releases.resize(cells.samples.size());
    cells.levelScales.assign(cells.samples.size(), 1.0);
    cells.backgroundSeconds.assign(cells.samples.size(), 0.0);
    cells.backgroundLevels.assign(cells.samples.size(), 1.0);
    for (std::size_t i = 0; i < cells.samples.size(); ++i) cells.owners.push_back(static_cast<int>(i) + 1);
    cells.dropped.resize(cells.slots.size());
    for (int i = 0; i < kTitleBytes; ++i)
        if (const auto byte = view.At(static_cast<std::size_t>(i)); byte != 0) cells.title += static_cast<char>(byte);
    return cells;
}

namespace {

// The cells of the song's orders, converted one after another in song order: `channels`' (or
// with `everyChannel` every module channel's, `channels` taking their columns).
void ConvertOrders(const ModuleModel& model, const std::array<int, kTicChannels>& channels, bool everyChannel,
                   CellConverter& converter, SongCells& cells) {
    // The module channels converted, in the order their cells are met (which numbers the voices),
    // and the column each TIC-80 channel takes of them.
    std::vector<int> converted;
    std::array<int, kTicChannels> columnOf{-1, -1, -1, -1};
    if (everyChannel)
        for (int channel = 0; channel < model.channels; ++channel) converted.push_back(channel);
    for (int tic = 0; tic < kTicChannels; ++tic) {
        if (channels[tic] < 0 || channels[tic] >= model.channels) continue;
        if (!everyChannel) converted.push_back(channels[tic]);
        columnOf[tic] = everyChannel ? channels[tic] : static_cast<int>(converted.size()) - 1;
    }
    std::vector<ChannelMemory> memories(converted.size());
    for (std::size_t c = 0; c < converted.size(); ++c) {
        const auto channel = static_cast<std::size_t>(converted[c]);
        if (channel < model.channelPan.size()) memories[c].pan = std::clamp(model.channelPan[channel], 0, 255);
        if (channel < model.channelMuted.size()) memories[c].muted = model.channelMuted[channel];
        if (channel < model.channelVolume.size()) memories[c].channelVolume = std::clamp(model.channelVolume[channel], 0, 64);
    }
    for (int order = 0; order < cells.orders; ++order) {
        cells.firstSlotOfOrder.push_back(cells.Slots());
        if (model.orders[static_cast<std::size_t>(order)] == kSkipOrder) continue;
        const Pattern* pattern = model.PatternAtOrder(order);
        const int rows = pattern ? pattern->rows : kTicPatternRows;
        for (int first = 0; first < rows; first += kTicPatternRows) {
            std::vector<CellColumn> columns(converted.size());
            std::vector<int> notes(static_cast<std::size_t>(model.channels), 0);
            std::map<std::string, int> dropped;
            const int last = std::min(rows, first + kTicPatternRows);
            if (pattern)
                for (int row = first; row < last; ++row) {
                    for (int channel = 0; channel < model.channels; ++channel)
                        if (pattern->At(row, channel, model.channels).action == NoteAction::Play)
                            ++notes[static_cast<std::size_t>(channel)];
                    for (std::size_t c = 0; c < converted.size(); ++c) {
                        const int channel = converted[c];
                        if (!everyChannel) {
                            columns[c][row - first] = converter.Convert(pattern->At(row, channel, model.channels), memories[c], dropped);
                            continue;
                        }
                        std::map<std::string, int> ofTheCell;
                        columns[c][row - first] = converter.Convert(pattern->At(row, channel, model.channels), memories[c], ofTheCell);
                        if (!ofTheCell.empty()) cells.droppedAt[{cells.Slots(), channel, row - first}] = std::move(ofTheCell);
                    }
                }
            std::array<CellColumn, kTicChannels> four{};
            for (int tic = 0; tic < kTicChannels; ++tic)
                if (columnOf[tic] >= 0) four[tic] = columns[static_cast<std::size_t>(columnOf[tic])];
            cells.slots.push_back(four);
            cells.notesPerChannel.push_back(std::move(notes));
            cells.dropped.push_back(std::move(dropped));
            if (everyChannel) cells.everyChannel.push_back(std::move(columns));
        }
    }
    cells.firstSlotOfOrder.push_back(cells.Slots());
}

}  // namespace

SongCells CellsOfModel(const ModuleModel& model, const std::array<int, kTicChannels>& channels, int mostVoices,
                       bool everyChannel, int panPercent) {
    SongCells cells;
    cells.moduleChannels = model.channels;
    cells.title = model.title;
    cells.orders = static_cast<int>(model.orders.size());
    cells.ownerWord = model.hasInstruments ? "instrument" : "sample";
    cells.offsetLetters = CommandLetters(model.format, Column::Effect, Effect::SampleOffset);
    cells.delayLetters = CommandLetters(model.format, Column::Effect, Effect::NoteDelay);
    const std::string_view retrigger = CommandLetters(model.format, Column::Effect, Effect::Retrigger);
    const std::string_view multiRetrigger = CommandLetters(model.format, Column::Effect, Effect::MultiRetrigger);
    cells.retriggerLetters = retrigger.empty() ? std::string(multiRetrigger)
                           : multiRetrigger.empty() ? std::string(retrigger)
                                                    : std::string(retrigger) + " or " + std::string(multiRetrigger);
    SongCells firstPass = cells;
    CellConverter converter(model, firstPass, mostVoices, std::clamp(panPercent, 0, 100));
    ConvertOrders(model, channels, everyChannel, converter, firstPass);
    if (static_cast<int>(converter.TheVoices().FirstMet().size()) <= mostVoices) {
        converter.Finish();
        return firstPass;
    }
    // More instrument and sample pairs than voices: converted again, the most played getting them.
    CellConverter choosing(model, cells, mostVoices, std::clamp(panPercent, 0, 100));
    choosing.TheVoices().Choose(converter.TheVoices().Notes(), converter.TheVoices().FirstMet());
    ConvertOrders(model, channels, everyChannel, choosing, cells);
    choosing.Finish();
    return cells;
}

int ChoiceSlots(const ModuleModel& model) {
    return static_cast<int>(model.hasInstruments ? model.instruments.size() : model.samples.size());
}

SongFlow FlowInSlots(SongFlow flow, const SongCells& cells) {
    std::vector<PlayedRow> rows;
    int loopRow = 0;
    for (std::size_t i = 0; i < flow.rows.size(); ++i) {
        PlayedRow played = flow.rows[i];
        if (played.order < 0 || played.order >= cells.orders) continue;
        const auto order = static_cast<std::size_t>(played.order);
        const int slot = cells.firstSlotOfOrder[order] + played.row / kTicPatternRows;
        if (slot >= cells.firstSlotOfOrder[order + 1]) continue;
        if (static_cast<int>(i) == flow.loopRow) loopRow = static_cast<int>(rows.size());
        played.order = slot;
        played.row %= kTicPatternRows;
        rows.push_back(played);
    }
    flow.rows = std::move(rows);
    flow.loopRow = loopRow;
    return flow;
}

}  // namespace core
