// note_check.cpp: the module's note starts, heard on both sides, channel by channel.
#include "core/listening/note_check.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include "core/listening/cart_listening.h"
#include "core/listening/pitch_estimate.h"
#include "core/sound/cart_playback.h"
#include "core/sound/tic_synth.h"
#include "core/tic/ram_map.h"

namespace core {

namespace {

// libopenmpt's pattern data, in OpenMPT's own numbering (the same for every format it reads).
constexpr int kFirstNote = 1;   // C-0
constexpr int kLastNote = 120;  // B-9
constexpr int kVolumeColumnVolume = 1;
constexpr int kVolumeColumnTonePortamento = 11;
constexpr int kVolumeColumnPortamentoUp = 12;
constexpr int kVolumeColumnPortamentoDown = 13;
constexpr int kEffectPortamentoUp = 2;
constexpr int kEffectPortamentoDown = 3;
constexpr int kEffectTonePortamento = 4;
constexpr int kEffectVibrato = 5;
constexpr int kEffectTonePortamentoVolume = 6;
constexpr int kEffectVibratoVolume = 7;
constexpr int kEffectVolume = 13;
constexpr int kEffectModExtended = 19;  // MOD and XM Exy
constexpr int kEffectS3mExtended = 20;  // S3M and IT Sxy
constexpr int kEffectFineVibrato = 26;
constexpr int kEffectExtraFinePortamento = 28;
constexpr int kVolumeColumnVibratoDepth = 8;

constexpr std::size_t kRowStep = 16;  // frames rendered between looks at the module's row
constexpr std::size_t kBlockFrames = 4096;

std::size_t Frames(double seconds) { return static_cast<std::size_t>(std::max(0.0, std::round(seconds * kSampleRate))); }

// Where a note is measured, from its start (see note_check.h).
constexpr double kPitchFrom = 0.025;
constexpr double kPitchLongest = 0.090;  // within 4,096 samples, one transform of that length
constexpr double kPitchShortest = 0.025;
constexpr double kBeforeNext = 0.017;
constexpr double kLevelFrom = 0.0015;  // past libopenmpt's volume ramp from the note before
constexpr double kLevelBeforeNext = 0.009;   // the cart's next row may start up to half a tick sooner
constexpr double kLevelTo = 0.060;
constexpr double kLevelShortest = 0.008;
constexpr double kLevelFrame = 0.020;
constexpr double kReferenceSeconds = 0.5;
constexpr double kFadeFloor = 0.1;
constexpr double kPeriodsInAHalf = 2.5;
constexpr double kTrackWindow = 0.040;  // a period of 50 Hz and more twice over
constexpr double kTrackFloor = 0.05;    // of the full scale: quieter windows are a note's tail

struct RowStart {
    int order = 0;
    int row = 0;
    std::size_t frame = 0;
    int tempo = 125;
};

struct ModuleChannel {
    std::vector<float> mono;
    std::vector<RowStart> rows;  // filled when asked for
};

struct OpenedModule {
    std::unique_ptr<openmpt::module_ext> module;
    std::optional<Failure> failure;
};

OpenedModule Open(std::span<const std::uint8_t> file, std::ostream& log, const char* atEnd) {
    // Without the Amiga resampler's emulation: libopenmpt gives it to the song's channels and to a
    // note played alone alike in some versions and not in others, and it changes a sample's swing.
    const std::map<std::string, std::string> ctls = {
        {"play.at_end", atEnd}, {"dither", "0"}, {"render.resampler.emulate_amiga", "0"}};
    OpenedModule opened;
    try {
        opened.module = std::make_unique<openmpt::module_ext>(file.data(), file.size(), log, ctls);
    } catch (const openmpt::exception& e) {
        opened.failure = Failure{std::string("libopenmpt cannot play the file: ") + e.what()};
        return opened;
    }
    opened.module->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, kCentredSeparation);
    return opened;
}

openmpt::ext::interactive* Interactive(openmpt::module_ext& module) {
    return static_cast<openmpt::ext::interactive*>(module.get_interface(openmpt::ext::interactive_id));
}

void AppendMono(std::vector<float>& mono, const std::int16_t* stereo, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) mono.push_back(0.5f * (float(stereo[2 * i]) + float(stereo[2 * i + 1])));
}

// The module's channel alone, as libopenmpt plays it, and (when asked) where each row starts.
ModuleChannel RenderChannel(openmpt::module_ext& module, int channel, std::size_t frames, bool rows) {
    openmpt::ext::interactive* interactive = Interactive(module);
    for (int c = 0; c < module.get_num_channels(); ++c) interactive->set_channel_mute_status(c, c != channel);
    ModuleChannel rendered;
    rendered.mono.reserve(frames);
    std::array<std::int16_t, 2 * kBlockFrames> block{};
    const std::size_t step = rows ? kRowStep : kBlockFrames;
    int order = -1, row = -1;
    while (rendered.mono.size() < frames) {
        const std::size_t start = rendered.mono.size();
        // A row seen here began within the step before: it is placed in the middle of it.
        if (rows && (module.get_current_order() != order || module.get_current_row() != row)) {
            order = module.get_current_order();
            row = module.get_current_row();
            rendered.rows.push_back({order, row, start - std::min(start, kRowStep / 2), std::max(1, module.get_current_tempo())});
        }
        const std::size_t want = std::min(step, frames - start);
        const std::size_t got = module.read_interleaved_stereo(kSampleRate, want, block.data());
        AppendMono(rendered.mono, block.data(), got);
        if (got < want) break;
    }
    return rendered;
}

// Half of highest minus lowest.
double Swing(std::span<const float> sound) {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const float v : sound) low = std::min(low, double(v)), high = std::max(high, double(v));
    return sound.empty() ? 0 : 0.5 * (high - low);
}

// The loudest swing over frames of kLevelFrame, every quarter of one (one frame when the stretch
// is shorter): a period of 50 Hz and more fits in a frame.
double Amplitude(std::span<const float> sound) {
    const std::size_t frame = Frames(kLevelFrame);
    if (sound.size() <= frame) return Swing(sound);
    double loudest = 0;
    for (std::size_t at = 0; at + frame <= sound.size(); at += frame / 4)
        loudest = std::max(loudest, Swing(sound.subspan(at, frame)));
    return loudest;
}

// The root mean square about the mean.
double RootMeanSquare(std::span<const float> sound) {
    if (sound.empty()) return 0;
    double sum = 0, squares = 0;
    for (const float v : sound) {
        sum += v;
        squares += double(v) * v;
    }
    const double n = double(sound.size());
    return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
}

// How loud a stretch sounds: the root mean square of its loudest frame of kLevelFrame, every
// quarter of one (one frame when the stretch is shorter).
double Loudness(std::span<const float> sound) {
    const std::size_t frame = Frames(kLevelFrame);
    if (sound.size() <= frame) return RootMeanSquare(sound);
    double loudest = 0;
    for (std::size_t at = 0; at + frame <= sound.size(); at += frame / 4)
        loudest = std::max(loudest, RootMeanSquare(sound.subspan(at, frame)));
    return loudest;
}

std::span<const float> Stretch(const std::vector<float>& sound, std::size_t from, std::size_t to) {
    from = std::min(from, sound.size());
    to = std::clamp(to, from, sound.size());
    return std::span<const float>(sound).subspan(from, to - from);
}

// The full scale of a module's sample at a note: libopenmpt plays it alone at full note volume.
class ModuleReference {
public:
    explicit ModuleReference(std::span<const std::uint8_t> file) : m_file(file) {}

    // Each note in a module of its own, opened afresh: a note played on a voice just stopped
    // starts from where the last one left it, and its first milliseconds swing too far.
    double FullScale(int sample, int note) {
        const auto key = std::make_pair(sample, note);
        if (const auto found = m_known.find(key); found != m_known.end()) return found->second;
        double scale = 0;
        std::ostringstream log;
        OpenedModule opened = Open(m_file, log, "continue");
        if (opened.module) {
            openmpt::module_ext& module = *opened.module;
            module.set_repeat_count(-1);
            openmpt::ext::interactive* interactive = Interactive(module);
            try {
                for (int c = 0; c < module.get_num_channels(); ++c) interactive->set_channel_mute_status(c, true);
                interactive->play_note(sample - 1, note - kFirstNote, 1.0, 0.0);
                std::vector<float> mono;
                std::array<std::int16_t, 2 * kBlockFrames> block{};
                const std::size_t frames = Frames(kReferenceSeconds);
                while (mono.size() < frames) {
                    const std::size_t got = module.read_interleaved_stereo(kSampleRate, std::min(kBlockFrames, frames - mono.size()), block.data());
                    AppendMono(mono, block.data(), got);
                    if (got == 0) break;
                }
                scale = Amplitude(Stretch(mono, Frames(kLevelFrom), mono.size()));
            } catch (const openmpt::exception&) {
                scale = 0;  // a sample or note libopenmpt has not: nothing to scale by
            }
        }
        m_known[key] = scale;
        return scale;
    }

private:
    std::span<const std::uint8_t> m_file;
    std::map<std::pair<int, int>, double> m_known;
};

}  // namespace

void SetSoundRegister(TickRegisters& registers, int channel, int frequency, int volume,
                      const std::array<std::uint8_t, kWaveBytes>& wave) {
    std::uint8_t* reg = &registers.registers[static_cast<std::size_t>(channel * tic_ram::kRegisterBytes)];
    reg[0] = static_cast<std::uint8_t>(frequency & 0xFF);
    reg[1] = static_cast<std::uint8_t>(((frequency >> 8) & 0xF) | ((volume & 0xF) << 4));
    std::copy(wave.begin(), wave.end(), reg + 2);
    registers.stereo |= 0xFFu << (8 * channel);
}

CartSound SynthesiseCartSound(const std::vector<TickRegisters>& ticks) {
    CartSound sound;
    const std::size_t skip = std::size_t{kCartSoundTicksBefore} * kFramesPerTick;
    if (ticks.size() > kCartSoundTicksBefore - 1) sound.heard.assign(ticks.begin() + (kCartSoundTicksBefore - 1), ticks.end());
    std::vector<std::int16_t> block(2 * kFramesPerTick);
    for (int c = 0; c < kTicChannels; ++c) {
        TicSynth synth;
        TickRegisters heard;
        std::vector<float> mono;
        mono.reserve(ticks.size() * kFramesPerTick);
        for (const TickRegisters& registers : ticks) {
            synth.RenderTick(heard, block, 1u << c);
            heard = registers;
            AppendMono(mono, block.data(), kFramesPerTick);
        }
        if (mono.size() > skip) sound.channels[c].assign(mono.begin() + static_cast<std::ptrdiff_t>(skip), mono.end());
    }
    return sound;
}

CartSound RenderCartSound(const Cartridge& cart, double seconds) {
    const CartRender render = RenderCart(cart, seconds + double(kCartSoundTicksBefore) / kTicksPerSecond);
    if (render.failure) {
        CartSound failed;
        failed.failure = render.failure;
        return failed;
    }
    return SynthesiseCartSound(render.ticks);
}

namespace {

struct Cell {
    int note = 0;
    int instrument = 0;
    int volumeCommand = 0;
    int effect = 0;
    int parameter = 0;
};

Cell CellAt(openmpt::module& module, int order, int row, int channel) {
    const int pattern = module.get_order_pattern(order);
    const auto read = [&](int command) { return int(module.get_pattern_row_channel_command(pattern, row, channel, command)); };
    return {read(openmpt::module::command_note), read(openmpt::module::command_instrument),
            read(openmpt::module::command_volumeffect), read(openmpt::module::command_effect),
            read(openmpt::module::command_parameter)};
}

bool Extended(const Cell& cell, int x) {
    return (cell.effect == kEffectModExtended || cell.effect == kEffectS3mExtended) && (cell.parameter >> 4) == x;
}

std::size_t TickFrames(int tempo) { return Frames(2.5 / tempo); }

// A note start found in the patterns, with the frames it lasts.
struct FoundNote {
    CheckedNote note;
    std::size_t start = 0;
    std::size_t end = 0;        // the channel's next cell with a note
    std::size_t soundsTo = 0;   // the next note start, note-off or cut: a tone portamento goes on with the note
    double moduleScale = 0;     // the module's full scale for its sample and note
    double moduleLoudness = 0;  // over the note's level window (Loudness), in the module and in the cart
    double cartLoudness = 0;
    // Frames from the note's start in the module's sound to the same moment in the cart's: the
    // cart plays each row at the song's own time, libopenmpt a tick of a whole number of frames
    // (44,100 x 2.5 / tempo, rounded down: 918 for 918.75 at 120 BPM), so that over a long song
    // its rows come earlier and earlier, 0.08 % of the time at 120 BPM.
    std::ptrdiff_t cartShift = 0;

    std::size_t InCart(std::size_t frame) const {
        return std::size_t(std::max<std::ptrdiff_t>(0, std::ptrdiff_t(frame) + cartShift));
    }
};

// The song's own length of a tick at `tempo` over the frames libopenmpt renders it in.
double TickStretch(int tempo) {
    const double own = kSampleRate * 2.5 / tempo;
    return own / std::max(1.0, std::floor(own));
}

// A cell that slides the channel's pitch: portamento up or down (fine ones too), tone portamento.
bool Slides(const Cell& cell) {
    switch (cell.effect) {
        case kEffectPortamentoUp:
        case kEffectPortamentoDown:
        case kEffectTonePortamento:
        case kEffectTonePortamentoVolume:
        case kEffectExtraFinePortamento: return true;
        case kEffectModExtended: return (cell.parameter >> 4) == 1 || (cell.parameter >> 4) == 2;
        default: break;
    }
    return cell.volumeCommand == kVolumeColumnTonePortamento || cell.volumeCommand == kVolumeColumnPortamentoUp ||
           cell.volumeCommand == kVolumeColumnPortamentoDown;
}

// A cell that sways the pitch around the note: a vibrato (fine too, with a volume slide too).
bool Vibrates(const Cell& cell) {
    return cell.effect == kEffectVibrato || cell.effect == kEffectVibratoVolume || cell.effect == kEffectFineVibrato ||
           cell.volumeCommand == kVolumeColumnVibratoDepth;
}

std::vector<FoundNote> FindNotes(openmpt::module& module, const std::vector<RowStart>& rows, const CartChannels& channels,
                                 std::size_t frames, const std::vector<bool>& looped) {
    std::vector<FoundNote> found;
    std::array<int, kTicChannels> instrument{};
    std::array<std::optional<std::size_t>, kTicChannels> open{};  // index in `found` of each channel's sounding note
    double cartFrame = rows.empty() ? 0.0 : double(rows.front().frame);  // where the cart starts the row
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowStart& at = rows[i];
        const std::size_t rowEnd = i + 1 < rows.size() ? rows[i + 1].frame : frames;
        if (i > 0) cartFrame += double(at.frame - rows[i - 1].frame) * TickStretch(rows[i - 1].tempo);
        for (int c = 0; c < kTicChannels; ++c) {
            const int channel = channels[c];
            const Cell cell = CellAt(module, at.order, at.row, channel);
            if (cell.instrument > 0) instrument[c] = cell.instrument;
            std::size_t start = at.frame;
            if (Extended(cell, 0xD)) start += TickFrames(at.tempo) * std::size_t(cell.parameter & 0xF);
            const bool glide = cell.effect == kEffectTonePortamento || cell.effect == kEffectTonePortamentoVolume ||
                               cell.volumeCommand == kVolumeColumnTonePortamento;
            const bool pitched = cell.note >= kFirstNote && cell.note <= kLastNote;
            if (open[c]) {
                FoundNote& sounding = found[*open[c]];
                if (cell.note != 0) sounding.end = std::min(sounding.end, start);
                if (Slides(cell)) sounding.note.slides = true;
                if (Extended(cell, 0xC)) {
                    const std::size_t cut = at.frame + TickFrames(at.tempo) * std::size_t(cell.parameter & 0xF);
                    sounding.end = std::min(sounding.end, cut);
                    sounding.soundsTo = std::min(sounding.soundsTo, cut);
                }
                if (cell.note != 0 && !(pitched && glide)) {
                    sounding.soundsTo = std::min(sounding.soundsTo, start);
                    open[c].reset();
                }
            }
            if (!pitched || glide || instrument[c] == 0 || start >= rowEnd) continue;
            FoundNote note;
            note.note.order = at.order;
            note.note.row = at.row;
            note.note.channel = channel;
            note.note.ticChannel = c;
            note.note.sample = instrument[c];
            note.note.note = cell.note;
            note.note.seconds = double(start) / kSampleRate;
            note.note.looped = instrument[c] <= static_cast<int>(looped.size()) && looped[std::size_t(instrument[c] - 1)];
            note.note.volumeCommand = cell.effect == kEffectVolume || cell.volumeCommand == kVolumeColumnVolume;
            note.note.slides = Slides(cell);
            note.note.vibrates = Vibrates(cell);
            note.start = start;
            note.cartShift = std::ptrdiff_t(std::llround(cartFrame)) - std::ptrdiff_t(at.frame);
            note.end = frames;
            note.soundsTo = frames;
            open[c] = found.size();
            found.push_back(note);
        }
    }
    return found;
}


// Where the module's sound stays above a tenth of its peak over the stretch, from its start.
std::size_t UntilFaded(std::span<const float> sound) {
    const std::size_t frame = Frames(kLevelFrame);
    if (sound.size() <= frame) return sound.size();
    std::vector<double> swings;
    for (std::size_t at = 0; at + frame <= sound.size(); at += frame / 4) swings.push_back(Swing(sound.subspan(at, frame)));
    const auto loudest = std::max_element(swings.begin(), swings.end());
    for (auto k = loudest; k != swings.end(); ++k)
        if (*k < kFadeFloor * *loudest) return std::size_t(k - swings.begin()) * (frame / 4) + frame / 2;
    return sound.size();
}

struct ModulePitch {
    std::optional<double> semitones;  // when it is one steady pitch
    bool partialAbove = false;        // heard above the period's own frequency
};

// The module's pitch over the stretch, when it is one steady pitch: the note heard in its period.
ModulePitch SteadyPitch(std::span<const float> sound) {
    const PitchEstimate whole = EstimatePitch(sound, kSampleRate);
    if (!whole.Pitched()) return {};
    // Each half that holds a few periods must give the same pitch, give or take an octave (a faint
    // hum found in one half and not the other): a sweep does not.
    const std::size_t half = sound.size() / 2;
    if (double(half) >= kPeriodsInAHalf * kSampleRate / whole.hz) {
        const PitchEstimate first = EstimatePitch(sound.first(half), kSampleRate);
        const PitchEstimate second = EstimatePitch(sound.last(half), kSampleRate);
        if (!first.Pitched() || !second.Pitched()) return {};
        const double apart = std::abs(Semitones(first.hz) - Semitones(second.hz));
        if (std::abs(apart - 12 * std::round(apart / 12)) > kPitchTolerance || apart > 12 + kPitchTolerance) return {};
    }
    const HeardPitch heard = PitchHeard(sound, kSampleRate, whole.hz);
    return {Semitones(heard.hz), heard.partialAbove};
}

// The pitch of the note from window to window while it sounds (slides and vibrato too), the note
// heard in each window's period on each side.
void TrackPitch(const FoundNote& found, CheckedNote& note, const std::vector<float>& module, const std::vector<float>& cart) {
    const std::size_t window = Frames(kTrackWindow);
    const std::size_t to = found.soundsTo > Frames(kBeforeNext) ? found.soundsTo - Frames(kBeforeNext) : 0;
    for (std::size_t at = found.start + Frames(kPitchFrom); at + window <= to && at + window <= module.size() &&
                                                            found.InCart(at + window) <= cart.size();
         at += window) {
        const std::span<const float> moduleWindow = Stretch(module, at, at + window);
        const PitchEstimate expected = EstimatePitch(moduleWindow, kSampleRate);
        if (!expected.Pitched() || Swing(moduleWindow) < kTrackFloor * found.moduleScale) continue;
        ++note.trackWindows;
        const std::span<const float> cartWindow = Stretch(cart, found.InCart(at), found.InCart(at + window));
        const PitchEstimate heard = EstimatePitch(cartWindow, kSampleRate);
        if (heard.hz <= 0 || heard.aperiodicity > kHeardAperiodicity) continue;
        // Sounds that repeat at the same period are heard at the same note; only where the periods
        // differ can the note heard in them still be the same (a faint hum on one side).
        const auto near = [](double a, double b) { return std::abs(Semitones(a) - Semitones(b)) <= kPitchTolerance; };
        if (near(heard.hz, expected.hz) ||
            near(PitchHeard(cartWindow, kSampleRate, heard.hz).hz, PitchHeard(moduleWindow, kSampleRate, expected.hz).hz))
            ++note.trackRight;
    }
}

// Where the cart's row that plays a note starts: the cart plays its rows on TIC-80's ticks, each
// on the tick nearest the module's row, so a note starts there (its register's volume steps up
// on that tick), up to half a tick from the module's.
std::size_t CartRowStart(std::size_t moduleStart) {
    const std::size_t tick = kFramesPerTick;
    return (moduleStart + tick / 2) / tick * tick;
}

void MeasureNote(FoundNote& found, const std::vector<float>& module, const CartSound& cartSound, double moduleScale) {
    CheckedNote& note = found.note;
    const std::vector<float>& cart = cartSound.channels[note.ticChannel];
    const std::size_t guardEnd = found.end > Frames(kBeforeNext) ? found.end - Frames(kBeforeNext) : 0;

    const std::size_t pitchFrom = found.start + Frames(kPitchFrom);
    std::size_t pitchTo = std::min(guardEnd, pitchFrom + Frames(kPitchLongest));
    if (pitchTo > pitchFrom) pitchTo = pitchFrom + UntilFaded(Stretch(module, pitchFrom, pitchTo));
    const std::span<const float> modulePitch = Stretch(module, pitchFrom, pitchTo);
    const std::span<const float> cartPitch = Stretch(cart, found.InCart(pitchFrom), found.InCart(pitchTo));
    if (!note.vibrates && modulePitch.size() >= Frames(kPitchShortest) && cartPitch.size() == modulePitch.size()) {
        const ModulePitch expected = SteadyPitch(modulePitch);
        note.partialAbove = expected.partialAbove;
        if (expected.semitones) {
            note.pitchCounted = true;
            note.expectedPitch = *expected.semitones;
            const PitchEstimate heard = EstimatePitch(cartPitch, kSampleRate);
            if (heard.hz > 0 && heard.aperiodicity <= kHeardAperiodicity)
                note.heardPitch = Semitones(PitchHeard(cartPitch, kSampleRate, heard.hz).hz);
        }
    }
    found.moduleScale = moduleScale;
    TrackPitch(found, note, module, cart);

    const std::size_t levelEnd = found.end > Frames(kLevelBeforeNext) ? found.end - Frames(kLevelBeforeNext) : 0;
    const std::size_t levelTo = std::min(levelEnd, found.start + Frames(kLevelTo));
    const std::span<const float> moduleLevel = Stretch(module, found.start + Frames(kLevelFrom), levelTo);
    const std::size_t cartFrom = CartRowStart(found.InCart(found.start)) + Frames(kLevelFrom);
    const std::span<const float> cartLevel = Stretch(cart, cartFrom, found.InCart(levelTo));
    if (moduleScale > 0 && cartLevel.size() >= Frames(kLevelShortest) && cart.size() >= found.InCart(levelTo)) {
        note.levelCounted = true;
        found.moduleLoudness = Loudness(moduleLevel);
        found.cartLoudness = Loudness(cartLevel);
    }
}

// The loudness that the loudest kLoudestNotes of the notes counted for level reach or pass.
double LoudNotes(const std::vector<FoundNote>& found, double FoundNote::*loudness) {
    std::vector<double> heard;
    for (const FoundNote& note : found)
        if (note.note.levelCounted) heard.push_back(note.*loudness);
    if (heard.empty()) return 0;
    const auto at = heard.begin() + static_cast<std::ptrdiff_t>(kLoudestNotes * double(heard.size()));
    std::nth_element(heard.begin(), at, heard.end(), std::greater<>());
    return *at;
}

// Each side's levels over its own loud notes' loudness, at 15.
void SetLevels(std::vector<FoundNote>& found) {
    const double moduleFull = LoudNotes(found, &FoundNote::moduleLoudness);
    const double cartFull = LoudNotes(found, &FoundNote::cartLoudness);
    const auto level = [](double loudness, double full) { return full > 0 ? kTicFullVolume * loudness / full : 0.0; };
    for (FoundNote& note : found)
        if (note.note.levelCounted) {
            note.note.expectedLevel = level(note.moduleLoudness, moduleFull);
            note.note.heardLevel = level(note.cartLoudness, cartFull);
        }
}

void Tally(NoteCheck& check) {
    for (const CheckedNote& note : check.notes) {
        check.partialAboveNotes += note.pitchCounted && note.partialAbove;
        if (note.pitchCounted && !note.PitchRight() && note.heardPitch) {
            const double octaves = std::abs(note.PitchError()) / 12;
            check.pitchOctavesOff += std::lround(octaves) > 0 && std::abs(octaves - std::round(octaves)) * 12 <= kPitchTolerance;
        }
        if (note.pitchCounted) {
            ++check.pitchAll.counted;
            check.pitchAll.right += note.PitchRight();
            if (note.looped) {
                ++check.pitchLooped.counted;
                check.pitchLooped.right += note.PitchRight();
            }
        }
        check.pitchTrack.counted += note.trackWindows;
        check.pitchTrack.right += note.trackRight;
        if (note.slides) {
            check.pitchTrackSlides.counted += note.trackWindows;
            check.pitchTrackSlides.right += note.trackRight;
        }
        if (note.levelCounted) {
            ++check.levelAll.counted;
            check.levelAll.right += note.LevelRight();
            if (note.volumeCommand) {
                ++check.levelVolumeCommand.counted;
                check.levelVolumeCommand.right += note.LevelRight();
            }
        }
    }
}

std::string Fixed(double value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Where(const CheckedNote& note) {
    return "order " + std::to_string(note.order) + " row " + std::to_string(note.row) + " ch " + std::to_string(note.channel) +
           " sample " + std::to_string(note.sample);
}

}  // namespace

double CheckedNote::PitchError() const {
    return heardPitch ? *heardPitch - expectedPitch : std::numeric_limits<double>::infinity();
}

bool CheckedNote::PitchRight() const { return std::abs(PitchError()) <= kPitchTolerance; }
bool CheckedNote::LevelRight() const {
    return std::abs(LevelError()) <= kLevelTolerance * std::max(1.0, expectedLevel / kTicFullVolume);
}

double NoteShare::Share() const { return counted > 0 ? double(right) / counted : std::numeric_limits<double>::quiet_NaN(); }

NoteCheck CheckNotes(std::span<const std::uint8_t> moduleFile, const Cartridge& cart, const NoteCheckOptions& options) {
    const CartSound sound = RenderCartSound(cart, options.seconds);
    if (sound.failure) {
        NoteCheck check;
        check.failure = sound.failure;
        return check;
    }
    return CheckNotes(moduleFile, sound, options);
}

NoteCheck CheckNotes(std::span<const std::uint8_t> moduleFile, const CartSound& cartSound, const NoteCheckOptions& options) {
    NoteCheck check;
    std::ostringstream log;
    const std::size_t frames = Frames(options.seconds);
    std::array<ModuleChannel, kTicChannels> module;
    std::unique_ptr<openmpt::module_ext> patterns;
    for (int c = 0; c < kTicChannels; ++c) {
        OpenedModule opened = Open(moduleFile, log, "stop");
        if (opened.failure) {
            check.failure = opened.failure;
            return check;
        }
        const int channels = opened.module->get_num_channels();
        if (options.channels[c] < 0 || options.channels[c] >= channels) {
            check.failure = Failure{"channel " + std::to_string(options.channels[c] + 1) + " is not in the module, which has " +
                                    std::to_string(channels)};
            return check;
        }
        if (!Interactive(*opened.module)) {
            check.failure = Failure{"this libopenmpt cannot mute channels"};
            return check;
        }
        module[c] = RenderChannel(*opened.module, options.channels[c], frames, c == 0);
        if (c == 0) patterns = std::move(opened.module);
    }
    check.seconds = double(std::min(module[0].mono.size(), cartSound.channels[0].size())) / kSampleRate;

    std::vector<FoundNote> found = FindNotes(*patterns, module[0].rows, options.channels, module[0].mono.size(), options.loopedSamples);
    ModuleReference reference(moduleFile);
    for (FoundNote& note : found)
        MeasureNote(note, module[note.note.ticChannel].mono, cartSound, reference.FullScale(note.note.sample, note.note.note));
    SetLevels(found);
    for (const FoundNote& note : found) check.notes.push_back(note.note);
    Tally(check);
    return check;
}

std::vector<CheckedNote> WorstPitch(const NoteCheck& check, std::size_t count) {
    std::vector<CheckedNote> off;
    for (const CheckedNote& note : check.notes)
        if (note.pitchCounted && !note.PitchRight()) off.push_back(note);
    std::stable_sort(off.begin(), off.end(), [](const CheckedNote& a, const CheckedNote& b) {
        return std::abs(a.PitchError()) > std::abs(b.PitchError());
    });
    if (off.size() > count) off.resize(count);
    return off;
}

std::vector<CheckedNote> WorstLevel(const NoteCheck& check, std::size_t count) {
    std::vector<CheckedNote> off;
    for (const CheckedNote& note : check.notes)
        if (note.levelCounted && !note.LevelRight()) off.push_back(note);
    std::stable_sort(off.begin(), off.end(), [](const CheckedNote& a, const CheckedNote& b) {
        return std::abs(a.LevelError()) > std::abs(b.LevelError());
    });
    if (off.size() > count) off.resize(count);
    return off;
}

std::string PitchName(double semitones) {
    static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    const long nearest = std::lround(semitones);
    const long octave = nearest / 12 - 1 - (nearest < 0 && nearest % 12 != 0 ? 1 : 0);
    const int within = static_cast<int>(((nearest % 12) + 12) % 12);
    return kNames[within] + std::to_string(octave) + Fixed(semitones - double(nearest), " %+.2f");
}

std::string DescribePitch(const CheckedNote& note) {
    return Where(note) + ": pitch " + PitchName(note.expectedPitch) + ", heard " +
           (note.heardPitch ? PitchName(*note.heardPitch) : std::string("no pitch"));
}

std::string DescribeLevel(const CheckedNote& note) {
    return Where(note) + (note.volumeCommand ? " (volume set)" : "") + ": level " + Fixed(note.expectedLevel, "%.1f") +
           ", heard " + Fixed(note.heardLevel, "%.1f");
}

}  // namespace core
