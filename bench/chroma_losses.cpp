// chroma_losses: where a cartridge's chroma similarity to its module is lost, channel by channel
// and sample by sample, for MODs of four channels.
//
//   chroma_losses [--seconds S] [--instrument N:CHOICE ...] MODULE.mod ...
//
// The module's channels are rendered alone by libopenmpt (their sum is the module's mix) and the
// cart's alone by the program's TIC-80 model, both from the first row, as the listening figures
// line them up (no lag). For each module: the chroma similarity of the two mixes (as
// listening_figures measures it, with the lag 0), the same with every note of the cart at the
// module's loudness over that note (what note levels can gain at most), and for each channel:
//   - "in the mix": the module's mix with that channel's sound replaced by the cart's (scaled by
//     the cart's overall level against the module's), against the module's mix: what the
//     channel alone costs, the other three being perfect;
//   - "alone": the two channels alone against each other.
// Each sample heard on a channel for over 20 frames gets a row: its frames, what it costs in the
// mix (the sum of 1 - cosine over its frames, and their mean), its chroma alone, and the two
// sides' pitch classes relative to the note played (class 0 is the note's own; each frame's
// classes sum to 1, the rows are scaled to their highest, 100). The samples' table says what the
// export made of each (noise, a held loop or a one-shot, the bytes of its cycle, its wave, its
// bytes, the period it plays at most, its flatness and zero crossings a byte), then each sample's
// own pitch classes over its first half second relative to the note it plays most, with the
// cosine its tone's and noise's (every class alike) reach against them.
// --instrument takes the command line's choices (N:tone, N:noise, N:off, N:+S, N:wave=NAME), to
// try what a sample would gain as something else.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/channel_renderings.h"
#include "core/cart/instrument_choices.h"
#include "core/cart/instrument_report.h"
#include "core/cart/song_export.h"
#include "core/cart/wave_fit.h"
#include "core/listening/note_check.h"
#include "core/listening/spectral_frames.h"
#include "core/module/load_module.h"
#include "core/sound/module_audio.h"

namespace {

constexpr int kLeastFrames = 20;  // a sample heard for fewer frames on a channel gets no row
constexpr int kDefaultPeriod = 428;  // what the export measures a sample the song never plays at

using Chroma = std::array<double, 12>;

double Cosine(const Chroma& a, const Chroma& b) {
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (int k = 0; k < 12; ++k) {
        ab += a[k] * b[k];
        aa += a[k] * a[k];
        bb += b[k] * b[k];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : NAN;
}

std::vector<core::SpectralFrame> Frames(const std::vector<float>& mono, std::size_t length) {
    return core::AnalyseFrames(std::span<const float>(mono.data(), length));
}

// Mean cosine over the frames where both are audible.
double Similarity(const std::vector<core::SpectralFrame>& a, const std::vector<core::SpectralFrame>& b) {
    double sum = 0;
    int count = 0;
    for (std::size_t f = 0; f < std::min(a.size(), b.size()); ++f) {
        if (!a[f].Audible() || !b[f].Audible()) continue;
        const double cosine = Cosine(a[f].chroma, b[f].chroma);
        if (std::isnan(cosine)) continue;
        sum += cosine;
        ++count;
    }
    return count > 0 ? sum / count : NAN;
}

// The sample and note playing on a module channel at each frame's middle (0: none yet).
struct Playing {
    int sample = 0;
    int note = 0;
};

std::vector<Playing> PlayingAt(const core::NoteCheck& check, int channel, std::size_t frames) {
    std::vector<Playing> playing(frames);
    std::size_t next = 0;
    Playing now;
    std::vector<const core::CheckedNote*> notes;
    for (const core::CheckedNote& note : check.notes)
        if (note.channel == channel) notes.push_back(&note);
    for (std::size_t f = 0; f < frames; ++f) {
        const double middle = (double(f) * core::kFrameHop + core::kFrameSize / 2.0) / core::kSampleRate;
        while (next < notes.size() && notes[next]->seconds <= middle) {
            now = {notes[next]->sample, notes[next]->note};
            ++next;
        }
        playing[f] = now;
    }
    return playing;
}

void AddRelative(Chroma& sum, const Chroma& frame, int note) {
    double total = 0;
    for (double x : frame) total += x;
    if (total <= 0 || note <= 0) return;
    const int own = (note - 1) % 12;  // libopenmpt's note 1 is a C
    for (int k = 0; k < 12; ++k) sum[k] += frame[(k + own) % 12] / total;
}

void PrintProfile(const char* side, const Chroma& profile) {
    const double highest = *std::max_element(profile.begin(), profile.end());
    std::printf("        %s", side);
    for (double x : profile) std::printf(" %3.0f", highest > 0 ? 100 * x / highest : 0.0);
    std::printf("\n");
}

struct SampleRow {
    double loss = 0;
    int frames = 0;
    double alone = 0;
    int aloneFrames = 0;
    Chroma module{};
    Chroma cart{};
};

int Measure(const std::string& path, double seconds, const core::InstrumentChoices& choices) {
    const std::optional<ChannelRenderings> song = RenderChannels(path, seconds, choices);
    if (!song) return 1;
    const auto& [file, image, options, exported, cart, check, solo, length, moduleMix, cartMix, gain] = *song;
    const auto moduleFrames = Frames(moduleMix, length);

    // Every note of the cart at the module's loudness over it.
    std::vector<float> matched(length, 0.f);
    for (int c = 0; c < 4; ++c) {
        std::vector<long> starts{0, static_cast<long>(length)};
        for (const core::CheckedNote& note : check.notes)
            if (note.channel == c) starts.push_back(std::clamp(std::lround(note.seconds * core::kSampleRate), 0L, long(length)));
        std::sort(starts.begin(), starts.end());
        for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
            double m = 0;
            double t = 0;
            for (long s = starts[i]; s < starts[i + 1]; ++s) {
                m += double(solo[c][s]) * solo[c][s];
                t += double(cart.channels[c][s]) * cart.channels[c][s];
            }
            const float scale = t > 0 ? float(std::sqrt(m / t)) : 0.f;
            for (long s = starts[i]; s < starts[i + 1]; ++s) matched[s] += scale * cart.channels[c][s];
        }
    }
    std::printf("%s: chroma %.3f; every note at the module's loudness %.3f\n", path.c_str(),
                Similarity(moduleFrames, Frames(cartMix, length)), Similarity(moduleFrames, Frames(matched, length)));

    const core::SongSamples samples = core::SamplesOfSong(*image, options);
    for (const core::SongSample& s : samples.samples)
        std::printf("  sample %2d %-22s notes %4d %-8s cycle %7.2f bytes, wave %s, %6zu bytes, period %4d, flatness %.2f, crossings %.2f\n",
                    s.number, s.sample.name.c_str(), s.notes, s.found.noise ? "noise" : (s.found.holds ? "held" : "one-shot"),
                    s.found.cycleBytes, core::WaveDigits(s.found.wave).c_str(), s.sample.data.size(), s.mostUsedPeriod,
                    s.found.flatness, s.found.crossings);
    // Each sample's own pitch classes (its first half second, relative to the note it plays most,
    // scaled to their highest, 100), and how near its wave's tone and noise (every class alike) come.
    for (const core::SongSample& s : samples.samples) {
        if (s.sample.data.empty() || !(s.found.cycleBytes > 0)) continue;
        const int period = s.mostUsedPeriod > 0 ? s.mostUsedPeriod : kDefaultPeriod;
        const double bytesPerSecond = core::kAmigaClock / (period * std::exp2(-s.sample.finetune / 96.0));
        const double hz = core::HeardFrequency(period, s.sample.finetune, s.found.cycleBytes);
        const core::PitchClasses own = core::SamplePitchClasses(s.sample, bytesPerSecond, hz);
        Chroma even{};
        even.fill(1.0);
        const double tone = s.found.noise ? NAN : Cosine(core::TonePitchClasses(s.found.wave, hz), own);
        std::printf("  sample %2d at %7.1f Hz: its tone's pitch classes %.3f, noise's %.3f, its own", s.number, hz, tone, Cosine(even, own));
        const double top = *std::max_element(own.begin(), own.end());
        for (double x : own) std::printf(" %3.0f", top > 0 ? 100 * x / top : 0.0);
        std::printf("\n");
    }

    for (int c = 0; c < 4; ++c) {
        std::vector<float> replaced(length);
        for (std::size_t s = 0; s < length; ++s) replaced[s] = moduleMix[s] - solo[c][s] + gain * cart.channels[c][s];
        const auto replacedFrames = Frames(replaced, length);
        const auto moduleAlone = Frames(solo[c], length);
        const auto cartAlone = Frames(cart.channels[c], length);
        const std::vector<Playing> playing = PlayingAt(check, c, moduleFrames.size());
        std::map<int, SampleRow> rows;
        for (std::size_t f = 0; f < moduleFrames.size(); ++f) {
            SampleRow& row = rows[playing[f].sample];
            if (moduleFrames[f].Audible() && replacedFrames[f].Audible()) {
                const double cosine = Cosine(moduleFrames[f].chroma, replacedFrames[f].chroma);
                if (!std::isnan(cosine)) {
                    row.loss += 1 - cosine;
                    ++row.frames;
                }
            }
            if (moduleAlone[f].Audible() && cartAlone[f].Audible()) {
                const double cosine = Cosine(moduleAlone[f].chroma, cartAlone[f].chroma);
                if (!std::isnan(cosine)) {
                    row.alone += cosine;
                    ++row.aloneFrames;
                }
                AddRelative(row.module, moduleAlone[f].chroma, playing[f].note);
                AddRelative(row.cart, cartAlone[f].chroma, playing[f].note);
            }
        }
        std::printf("  channel %d: in the mix %.3f, alone %.3f\n", c, Similarity(moduleFrames, replacedFrames),
                    Similarity(moduleAlone, cartAlone));
        for (const auto& [sample, row] : rows) {
            if (sample == 0 || row.frames <= kLeastFrames) continue;
            std::printf("    sample %2d: %4d frames, costs %6.1f in the mix (%.3f a frame), alone %.3f\n", sample, row.frames, row.loss,
                        row.loss / row.frames, row.aloneFrames > 0 ? row.alone / row.aloneFrames : NAN);
            PrintProfile("module", row.module);
            PrintProfile("cart  ", row.cart);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    core::InstrumentChoices choices;
    std::vector<std::string> modules;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (argument == "--instrument" && i + 1 < argc) {
            if (const auto problem = core::ReadChoiceArgument(argv[++i], choices)) {
                std::fprintf(stderr, "--instrument %s\n", problem->c_str());
                return 2;
            }
        } else if (argument.starts_with("--")) {
            std::fprintf(stderr, "usage: %s [--seconds S] [--instrument N:CHOICE ...] MODULE.mod ...\n", argv[0]);
            return 2;
        } else {
            modules.push_back(argument);
        }
    }
    int status = 0;
    for (const std::string& module : modules) status = std::max(status, Measure(module, seconds, choices));
    return status;
}
