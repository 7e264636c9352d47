// fold_losses: where a folded cart's chroma and loudness against the whole module are lost, by
// the module's channels that sound. A plain program, run by hand.
//
//   fold_losses [--seconds S] [--no-fold] [--channels A,B,C,D] [--against A,B,C,D] [--instrument N:CHOICE ...]
//               [--every] [--frames] [--registers C] [--split K] MODULE ...
//
// The cart (folded unless told) against the whole module, or against module channels A..D
// (--against): the listening figures, then the chroma similarity of the frames where a module
// channel below K (4 unless told) is audible and of those where none is, each channel rendered
// alone by libopenmpt to tell. With --every: the samples as the export makes them, and second by
// second the chroma of its frames and the module channels audible in it (with the frames under
// 0.5, their strongest pitch classes on both sides). --frames prints every frame's figures and
// chroma (module's, then cart's); --registers C the frequency, volume and wave of the cart's
// channel C at every tick.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/cart/instrument_choices.h"
#include "core/cart/instrument_report.h"
#include "core/cart/song_export.h"
#include "core/listening/cart_listening.h"
#include "core/listening/listening_figures.h"
#include "core/listening/note_check.h"
#include "core/listening/spectral_frames.h"
#include "core/module/load_module.h"
#include "core/module/module_reader.h"
#include "core/sound/module_audio.h"

namespace {

// Depends on the shape of the two chromas and not on their level: (3, 4) against (6, 8) gives 50 /
// sqrt(25 x 100) = 1. When either side is all zeros there is no angle to measure and the result is
// NaN, which the caller must skip.
double Cosine(const std::array<double, 12>& a, const std::array<double, 12>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (int k = 0; k < 12; ++k) {
        ab += a[k] * b[k];
        aa += a[k] * a[k];
        bb += b[k] * b[k];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : NAN;
}

// Indexed by pitch class, with class 0 a C, the order in which the frames' chroma is stored.
const char* kClass[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The three strongest classes with their share of the whole in percent, for the printout: a chroma
// of C 6, E 3 and G 1 becomes "C60 E30 G10 ". It sorts the class numbers by strength rather than
// the values, so that each share keeps its name. A chroma that sums to zero prints shares of 0.
std::string Top(const std::array<double, 12>& c) {
    std::array<int, 12> order;
    for (int k = 0; k < 12; ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return c[a] > c[b]; });
    double total = 0;
    for (double x : c) total += x;
    std::string text;
    for (int k = 0; k < 3; ++k) {
        char part[32];
        std::snprintf(part, sizeof part, "%s%.0f ", kClass[order[k]], total > 0 ? 100 * c[order[k]] / total : 0.0);
        text += part;
    }
    return text;
}

}  // namespace

// Takes each module through export, rendering and frame-by-frame comparison on its own. A module
// that cannot be loaded or exported is reported and passed over without changing the exit status;
// only a bad instrument choice ends the program early, with 2.
int main(int argc, char** argv) {
    double seconds = 60;
    bool fold = true;
    bool every = false;
    bool framesOut = false;
    // Negative means no register dump.
    int registers = -1;
    int split = 4;
    std::array<int, 4> channels{0, 1, 2, 3};
    core::CartChannels against = core::kEveryChannel;
    core::InstrumentChoices choices;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option with a value matches only when another argument follows, so ++i never steps
        // past the end of argv.
        if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (a == "--no-fold") fold = false;
        else if (a == "--every") every = true;
        else if (a == "--frames") framesOut = true;
        else if (a == "--registers" && i + 1 < argc) registers = std::atoi(argv[++i]);
        else if (a == "--against" && i + 1 < argc)
            std::sscanf(argv[++i], "%d,%d,%d,%d", &against[0], &against[1], &against[2], &against[3]);
        else if (a == "--split" && i + 1 < argc) split = std::atoi(argv[++i]);
        else if (a == "--channels" && i + 1 < argc) {
            // Naming the cart's channels rules out folding, wherever the option stands, since no
            // option turns folding on again.
            fold = false;
            // Numbers left out keep their defaults: "4,5" takes channels 4, 5, 2 and 3.
            std::sscanf(argv[++i], "%d,%d,%d,%d", &channels[0], &channels[1], &channels[2], &channels[3]);
        } else if (a == "--instrument" && i + 1 < argc) {
            // Repeated options add to the same choices, which then apply to every module named.
            if (auto problem = core::ReadChoiceArgument(argv[++i], choices)) {
                std::fprintf(stderr, "%s\n", problem->c_str());
                return 2;
            }
        } else files.push_back(a);
    }
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        // The raw bytes are what libopenmpt renders; the exporter works from the parsed module
        // instead.
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto image = std::make_unique<core::ModuleImage>();
        // Filled only when LoadModule does not take the file. Whether other.module is set
        // therefore tells, here and below, which of the two readings the cart was made from.
        core::ModuleFileReading other;
        core::ExportOptions options;
        options.fold = fold;
        options.channels = channels;
        options.instruments = choices;
        core::ExportResult exported;
        if (core::LoadModule(path, *image).outcome == core::LoadOutcome::Loaded)
            exported = core::ExportSong(*image, options);
        else if ((other = core::ReadModuleFile(std::filesystem::path(path))).module)
            exported = core::ExportSong(*other.module, options);
        else {
            std::fprintf(stderr, "%s: not loaded\n", path.c_str());
            continue;
        }
        if (exported.failure) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), exported.failure->message.c_str());
            continue;
        }
        // Must use the same reading and options as the export, or the table would describe other
        // samples than the cart's.
        const core::SongSamples samples = other.module ? core::SamplesOfSong(*other.module, options) : core::SamplesOfSong(*image, options);
        if (every)
            for (const core::SongSample& s : samples.samples)
                std::printf("  sample %2d %-22s notes %4d period %5d %-8s cycle %7.2f bytes flat %.2f, wave %s\n", s.number, s.sample.name.c_str(),
                            s.notes, s.mostUsedPeriod, s.found.noise ? "noise" : (s.found.holds ? "held" : "one-shot"), s.found.cycleBytes,
                            s.found.flatness, core::WaveDigits(s.found.wave).c_str());
        if (registers >= 0 && registers < 4) {
            const core::CartSound sound = core::RenderCartSound(exported.cart, seconds);
            const int ch = registers;
            for (std::size_t t = 0; t < sound.heard.size(); ++t) {
                const core::TickRegisters& r = sound.heard[t];
                std::printf("R %3zu f %4d v %2d wave", t, r.Frequency(ch), r.Volume(ch));
                // Sixteen bytes print as 32 hex digits, one for each point of the wave.
                for (int b = 0; b < 16; ++b) std::printf("%02x", r.Wave(ch)[b]);
                std::printf("\n");
            }
        }
        // Starts the cart at the song's first row, as the module's rendering does, so that only
        // the measured onset lag is left between the two.
        const core::AlignedCartSound cart = core::RenderCartFromFirstRow(exported.cart, seconds);
        const core::ModuleAudio whole = core::RenderModule(file, {.channels = against, .seconds = seconds});
        const core::ListeningFigures figures = core::CompareRenderings(whole.audio, cart.audio);
        std::printf("%s: chroma %.3f loudness %.3f onset %.3f (lag %d)\n", path.c_str(), figures.chromaSimilarity,
                    figures.loudnessCorrelation, figures.onsetCorrelation, figures.onsetLag);
        const auto moduleFrames = core::AnalyseFrames(core::MonoMix(whole.audio));
        const auto cartFrames = core::AnalyseFrames(core::MonoMix(cart.audio));
        std::vector<std::vector<core::SpectralFrame>> solo;
        // Renders one channel at a time until libopenmpt's side reports a failure, so the size of
        // solo is the number of channels rendered, 32 at most. These renderings ignore --against:
        // a channel may be listed as audible though the compared mix leaves it out.
        for (int c = 0; c < 32; ++c) {
            const core::ModuleAudio one = core::RenderModule(file, {.solo = c, .seconds = seconds});
            if (one.failure) break;
            solo.push_back(core::AnalyseFrames(core::MonoMix(one.audio)));
        }
        // Cart frame = module frame + lag: with a lag of 2, the module's frame 10 is compared with
        // the cart's frame 12.
        const int lag = figures.onsetLag;
        // Index 1 holds the frames where a channel below the split is audible, index 0 the rest;
        // the bool low picks the slot.
        double sums[2] = {0, 0};
        int counts[2] = {0, 0};
        const std::size_t frames = std::min(moduleFrames.size(), cartFrames.size());
        const double perSecond = double(core::kSampleRate) / core::kFrameHop;
        // No second has begun yet, so the first frame opens second 0 without printing a line.
        int second = -1;
        double secondSum = 0;
        int secondCount = 0, secondLow = 0, secondCartSilent = 0;
        std::vector<int> audibleCount(solo.size(), 0);
        for (std::size_t f = 0; f < frames; ++f) {
            const long t = static_cast<long>(f) + lag;
            const int now = static_cast<int>(f / perSecond);
            if (now != second) {
                // A second's line is printed when the next one begins, so it follows the lines of
                // its own weak frames.
                if (second >= 0 && every) {
                    std::printf("  %3d s: %2d frames chroma %.2f (%s) cart silent %d; channels", second, secondCount,
                                secondCount ? secondSum / secondCount : NAN, secondLow ? "low" : "all", secondCartSilent);
                    for (std::size_t c = 0; c < solo.size(); ++c)
                        if (audibleCount[c]) std::printf(" %zu:%d", c, audibleCount[c]);
                    std::printf("\n");
                }
                second = now;
                secondSum = 0;
                secondCount = secondLow = secondCartSilent = 0;
                std::fill(audibleCount.begin(), audibleCount.end(), 0);
            }
            bool low = false;
            // Counted before any frame is skipped, so a channel's count can exceed the number of
            // frames compared in that second.
            for (std::size_t c = 0; c < solo.size(); ++c)
                if (f < solo[c].size() && solo[c][f].Audible()) {
                    ++audibleCount[c];
                    if (static_cast<int>(c) < split) low = true;
                }
            // The lag can point before the cart's first frame or past its last; such frames have
            // no partner.
            if (t < 0 || t >= static_cast<long>(cartFrames.size())) continue;
            const core::SpectralFrame& m = moduleFrames[f];
            const core::SpectralFrame& k = cartFrames[t];
            // Has to come before the next test, which drops these frames. Silence in the cart does
            // not lower the mean chroma, so this count is where it shows.
            if (m.Audible() && !k.Audible()) ++secondCartSilent;
            if (!m.Audible() || !k.Audible()) continue;
            const double cosine = Cosine(m.chroma, k.chroma);
            // A single NaN would spoil every sum it entered.
            if (std::isnan(cosine)) continue;
            sums[low] += cosine;
            ++counts[low];
            secondSum += cosine;
            ++secondCount;
            // Only whether this is zero matters when printed: "low" means at least one compared
            // frame had a channel below the split audible, "all" that none had.
            secondLow += low;
            if (framesOut) {
                // One line a frame, marked F as the register lines are marked R: frame, cosine,
                // the module's flatness, both levels, then twelve chroma values for each side,
                // unscaled.
                std::printf("F %zu %.4f %.3f %.1f %.1f", f, cosine, m.flatness, m.levelDb, k.levelDb);
                for (double x : m.chroma) std::printf(" %.4g", x);
                for (double x : k.chroma) std::printf(" %.4g", x);
                std::printf("\n");
            }
            if (every && cosine < 0.5)
                std::printf("      frame %zu (%.2f s): %.2f module %s cart %s\n", f, f / perSecond, cosine, Top(m.chroma).c_str(),
                            Top(k.chroma).c_str());
        }
        // A group without frames prints a count of 0 and NaN for its mean.
        std::printf("  frames with a channel below %d audible: %d at %.3f; without: %d at %.3f\n", split, counts[1],
                    counts[1] ? sums[1] / counts[1] : NAN, counts[0], counts[0] ? sums[0] / counts[0] : NAN);
    }
    return 0;
}
