// onset_losses: where a cartridge's onset correlation with its module is lost, channel by channel
// and sample by sample, for MODs of four channels.
//
//   onset_losses [--seconds S] [--worst N] [--trace C FROM TO] [--instrument N:CHOICE ...] MODULE.mod ...
//
// The module's channels are rendered alone by libopenmpt (their sum is the module's mix) and the
// cart's alone by the program's TIC-80 model, both from the first row. The spectral flux of each
// mix is the listening figures' (spectral_frames.h). For each module: the onset correlation of the
// two mixes (best lag of -2..+2 frames, as listening_figures finds it), and for each channel the
// correlation of the module's mix with that channel's sound replaced by the cart's (scaled by the
// cart's overall level against the module's): what the channel alone costs, the other three being
// perfect, and of the two channels alone. 1 - r is the sum over frames of half the squared
// difference of the two standardised fluxes; each channel's replaced mix puts that sum on the
// sample playing there: "missed" where the cart's flux is lower (an onset it lacks), "added"
// where it is higher (one it makes the module has not). --worst N lists the N frames of the whole
// mix that cost most, with the order and row playing, the module's and the cart's standardised
// flux, and what each channel's replacement costs there. --trace C FROM TO lists channel C's
// frames alone from FROM to TO seconds: the note playing, both sides' standardised flux and level.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#include "core/fft.h"
#include "core/cart/song_export.h"
#include "core/listening/note_check.h"
#include "core/listening/spectral_frames.h"
#include "core/module/load_module.h"
#include "core/sound/module_audio.h"

namespace {

// Counted in frames of core::kFrameHop samples, either way, so BestLag tries five alignments.
constexpr int kMaxLag = 2;

// One value per analysed frame of the first `length` samples. The span is not checked against the
// vector, so `mono` must hold at least `length` samples.
std::vector<double> Flux(const std::vector<float>& mono, std::size_t length) {
    std::vector<double> flux;
    for (const core::SpectralFrame& frame : core::AnalyseFrames(std::span<const float>(mono.data(), length))) flux.push_back(frame.flux);
    return flux;
}

// The series standardised (mean 0, mean square 1) over [first, last).
std::vector<double> Standard(const std::vector<double>& x, std::size_t first, std::size_t last) {
    double mean = 0;
    for (std::size_t i = first; i < last; ++i) mean += x[i];
    mean /= double(last - first);
    double squares = 0;
    for (std::size_t i = first; i < last; ++i) squares += (x[i] - mean) * (x[i] - mean);
    // Divides by the count, not the count less one, so the mean square comes out as exactly 1 and
    // LineUp can take a plain mean of products as the correlation. The values 1 and 3 have mean 2
    // and deviation 1, and become -1 and 1.
    const double deviation = std::sqrt(squares / double(last - first));
    std::vector<double> z(x.size(), 0.0);
    // A constant series has no deviation to divide by and becomes all zeros, which then correlates
    // as 0 with anything.
    for (std::size_t i = first; i < last; ++i) z[i] = deviation > 0 ? (x[i] - mean) / deviation : 0.0;
    return z;
}

// Module frame i against cart frame i + lag.
struct Lined {
    // Both series cover only the frames the two sides share and have the same length. At a
    // negative lag, entry 0 is not module frame 0: at lag -2 it is module frame 2 beside cart
    // frame 0, so users add max(0, -lag) to get back to a module frame.
    std::vector<double> module;
    std::vector<double> cart;
    double r = 0;
};

// Cuts both series to their overlap at this lag, standardises each cut and takes the mean product
// as r. The overlap must not be empty, as its length is a divisor.
Lined LineUp(const std::vector<double>& module, const std::vector<double>& cart, int lag) {
    const std::size_t first = static_cast<std::size_t>(std::max(0, -lag));
    // With 100 frames on each side, lag 2 pairs module frames 0 to 97 with cart frames 2 to 99,
    // and lag -2 pairs module frames 2 to 99 with cart frames 0 to 97.
    const std::size_t last = static_cast<std::size_t>(std::min<long>(long(module.size()), long(cart.size()) - lag));
    std::vector<double> a(module.begin() + long(first), module.begin() + long(last));
    std::vector<double> b(cart.begin() + long(first) + lag, cart.begin() + long(last) + lag);
    // Standardised after the cut, not before: only then are both mean squares 1 over these very
    // frames, which makes the summed costs d * d / (2 * frames) equal 1 - r.
    Lined lined{Standard(a, 0, a.size()), Standard(b, 0, b.size()), 0};
    for (std::size_t i = 0; i < a.size(); ++i) lined.r += lined.module[i] * lined.cart[i];
    lined.r /= double(a.size());
    return lined;
}

// A positive result means the cart's onsets come later than the module's.
int BestLag(const std::vector<double>& module, const std::vector<double>& cart) {
    int best = 0;
    // Below any possible correlation, so the first lag with a real r is taken. The strict
    // comparison then keeps the more negative lag on a tie.
    double bestR = -2;
    for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
        const double r = LineUp(module, cart, lag).r;
        if (r > bestR) {
            bestR = r;
            best = lag;
        }
    }
    return best;
}

// Time in seconds of the centre of frame `f`. Frame 0 is therefore half a frame into the song, not
// at 0.
double FrameMiddle(std::size_t f) { return (double(f) * core::kFrameHop + core::kFrameSize / 2.0) / core::kSampleRate; }

// The note playing on each module channel at each frame's middle.
std::vector<const core::CheckedNote*> PlayingAt(const core::NoteCheck& check, int channel, std::size_t frames) {
    // Frames whose middle comes before the channel's first note keep the null, so callers must
    // test for it.
    std::vector<const core::CheckedNote*> playing(frames, nullptr);
    const core::CheckedNote* now = nullptr;
    std::size_t next = 0;
    // These point into check.notes, as do the returned pointers, so `check` must outlive the
    // result.
    std::vector<const core::CheckedNote*> notes;
    for (const core::CheckedNote& note : check.notes)
        if (note.channel == channel) notes.push_back(&note);
    // A single forward sweep, which relies on the notes being in order of time. If several notes
    // start between two frame middles, the last one counts. A note lasts until the channel's next
    // one, since no end or silence is looked at.
    for (std::size_t f = 0; f < frames; ++f) {
        while (next < notes.size() && notes[next]->seconds <= FrameMiddle(f)) now = notes[next++];
        playing[f] = now;
    }
    return playing;
}

// What one sample number gathers on one channel. `missed` and `added` are shares of 1 - r, not
// frame counts, so over a channel's rows they add up to what its replacement costs.
struct SampleRow {
    int frames = 0;
    double missed = 0;
    double added = 0;
};

// The flux of each band (the listening figures' flux, its bins split at these frequencies).
constexpr std::array<double, 5> kBandEdges = {0, 500, 2000, 8000, 22050};
// Each rise in a bin goes to the band holding that bin's frequency, so the four values of a frame
// add up to its flux over the whole spectrum.
std::array<std::vector<double>, 4> BandFlux(const std::vector<float>& mono, std::size_t length) {
    std::array<std::vector<double>, 4> bands;
    // Too short for one frame: four empty bands.
    if (length < std::size_t(core::kFrameSize)) return bands;
    double squares = 0;
    for (std::size_t i = 0; i < length; ++i) squares += double(mono[i]) * mono[i];
    // Brings the whole signal to an RMS of 1, so that the logarithm below compresses loud and
    // quiet renderings alike. Silence keeps a gain of 1 to avoid dividing by zero.
    const double gain = squares > 0 ? 1.0 / std::sqrt(squares / double(length)) : 1.0;
    std::vector<double> previous;
    std::vector<std::complex<double>> spectrum(core::kFrameSize);
    std::vector<double> compressed(core::kFrameSize / 2 + 1);
    // Whole frames only; samples left over at the end are not analysed.
    for (std::size_t start = 0; start + core::kFrameSize <= length; start += core::kFrameHop) {
        for (int i = 0; i < core::kFrameSize; ++i)
            spectrum[i] = mono[start + i] * (0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * i / core::kFrameSize));
        core::Fft(spectrum);
        // The logarithm keeps a few strong bins from outweighing the rest, and log1p maps an empty
        // bin to 0 where a plain log would go to minus infinity.
        for (std::size_t k = 0; k < compressed.size(); ++k) compressed[k] = std::log1p(gain * std::abs(spectrum[k]));
        std::array<double, 4> flux{};
        if (!previous.empty())
            for (std::size_t k = 0; k < compressed.size(); ++k) {
                // At 44,100 Hz and 2048 samples a bin is about 21.5 Hz wide: bin 23 (495 Hz) falls
                // in the first band, bin 24 (517 Hz) in the second.
                const double hz = double(k) * core::kSampleRate / core::kFrameSize;
                // The search stops at band 3 without testing the last edge, so the bin at exactly
                // half the sample rate still lands in the top band.
                int band = 0;
                while (band < 3 && hz >= kBandEdges[band + 1]) ++band;
                // Only rises count: a decaying sound adds nothing, which is what makes the flux a
                // measure of onsets.
                flux[band] += std::max(0.0, compressed[k] - previous[k]);
            }
        previous = compressed;
        // The first frame has nothing before it and stores zeros, which keeps entry f of each band
        // in step with frame f.
        for (int b = 0; b < 4; ++b) bands[b].push_back(flux[b]);
    }
    return bands;
}

// The spectral flux of frames of 2048 samples every `hop`, as the listening figures find it.
std::vector<double> FineFlux(const std::vector<float>& mono, std::size_t length, int hop) {
    std::vector<double> fluxes;
    double squares = 0;
    for (std::size_t i = 0; i < length; ++i) squares += double(mono[i]) * mono[i];
    // One gain for the whole signal, not one per frame, so quiet passages stay quiet against loud
    // ones.
    const double gain = squares > 0 ? 1.0 / std::sqrt(squares / double(length)) : 1.0;
    std::vector<double> previous;
    std::vector<std::complex<double>> spectrum(core::kFrameSize);
    std::vector<double> compressed(core::kFrameSize / 2 + 1);
    // `hop` must be above 0 or the loop would not advance. Frames overlap more as it shrinks,
    // giving a finer time step from the same frame length.
    for (std::size_t start = 0; start + core::kFrameSize <= length; start += std::size_t(hop)) {
        for (int i = 0; i < core::kFrameSize; ++i)
            spectrum[i] = mono[start + i] * (0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * i / core::kFrameSize));
        core::Fft(spectrum);
        for (std::size_t k = 0; k < compressed.size(); ++k) compressed[k] = std::log1p(gain * std::abs(spectrum[k]));
        double flux = 0;
        if (!previous.empty())
            for (std::size_t k = 0; k < compressed.size(); ++k) flux += std::max(0.0, compressed[k] - previous[k]);
        previous = compressed;
        fluxes.push_back(flux);
    }
    return fluxes;
}

// An empty series gives 0, as happens with bands too short for a frame.
double Mean(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v;
    return x.empty() ? 0 : sum / double(x.size());
}

struct Trace {
    int channel = -1;  // none
    // Seconds, compared with frame middles and note starts; both ends are included.
    double from = 0;
    double to = 0;
};

// Analyses the same samples as Flux does, so entry f of both belongs to the same frame.
std::vector<double> Levels(const std::vector<float>& mono, std::size_t length) {
    std::vector<double> levels;
    for (const core::SpectralFrame& frame : core::AnalyseFrames(std::span<const float>(mono.data(), length))) levels.push_back(frame.levelDb);
    return levels;
}

// Prints the whole report for one module: the mix, its samples, the fine lags, each channel, then
// the optional trace and worst frames. Returns 1 when the renderings cannot be made, otherwise 0.
int Measure(const std::string& path, double seconds, int worst, const Trace& trace, const core::InstrumentChoices& choices) {
    const std::optional<ChannelRenderings> song = RenderChannels(path, seconds, choices);
    if (!song) return 1;
    // Bound by position, so the names must follow the order of ChannelRenderings' members. They
    // refer into `song` and copy nothing.
    const auto& [file, image, options, exported, cart, check, solo, length, moduleMix, cartMix, gain] = *song;
    const std::vector<double> moduleFlux = Flux(moduleMix, length);
    const std::vector<double> cartFlux = Flux(cartMix, length);
    const int lag = BestLag(moduleFlux, cartFlux);
    const Lined whole = LineUp(moduleFlux, cartFlux, lag);
    std::printf("%s: onset %.3f (lag %d)\n", path.c_str(), whole.r, lag);

    for (const core::SongSample& sample : core::SamplesOfSong(*image, options).samples) {
        std::printf("  sample %2d %-22s notes %4d %-8s speed %2d loop %2d+%2d levels ", sample.number, sample.sample.name.c_str(), sample.notes,
                    sample.found.noise ? "noise" : (sample.found.holds ? "held" : "one-shot"), sample.found.sfxSpeed,
                    sample.found.volumeLoopStart, sample.found.volumeLoopSize);
        // Hexadecimal without separators: levels 15, 8, 0 print as f80.
        for (int level : sample.found.levels) std::printf("%x", level);
        // A bit mask with bit n standing for step n: a value of 5 prints steps 0 and 2.
        if (sample.found.noisyHits) {
            std::printf(" noisy hits");
            for (int step = 0; step < 30; ++step)
                if (sample.found.noisyHits >> step & 1u) std::printf(" %d", step);
        }
        std::printf("\n");
    }

    {
        // About 5.8 ms at 44,100 Hz, so the 8 steps tried either way reach about 46 ms.
        constexpr int kFineHop = 256;
        const std::vector<double> moduleFine = FineFlux(moduleMix, length, kFineHop);
        const std::vector<double> cartFine = FineFlux(cartMix, length, kFineHop);
        std::printf("  fine lag (cart late by ms: r):");
        for (int fine = -8; fine <= 8; ++fine) std::printf(" %+.0f: %.3f", fine * kFineHop * 1000.0 / core::kSampleRate, LineUp(moduleFine, cartFine, fine).r);
        std::printf("\n  best fine lag in each 10 s:");
        // Rounded down to whole hops: 441,000 / 256 gives 1722 frames, just under 10 s. A shorter
        // remainder at the song's end gets no figure.
        const std::size_t block = std::size_t(10 * core::kSampleRate / kFineHop);
        for (std::size_t from = 0; from + block <= moduleFine.size(); from += block) {
            const std::vector<double> a(moduleFine.begin() + long(from), moduleFine.begin() + long(from + block));
            // Both slices start at the same frame and LineUp standardises them afresh, so each
            // block's lag stands alone. A lag that moves from block to block shows drift, a steady
            // one a fixed offset.
            const std::vector<double> b(cartFine.begin() + long(from), cartFine.begin() + long(std::min(cartFine.size(), from + block)));
            int best = 0;
            double bestR = -2;
            for (int fine = -8; fine <= 8; ++fine) {
                const double r = LineUp(a, b, fine).r;
                if (r > bestR) { bestR = r; best = fine; }
            }
            std::printf(" %+.0f ms (%.2f)", best * kFineHop * 1000.0 / core::kSampleRate, bestR);
        }
        std::printf("\n");
    }

    // Kept beyond the loop because the table of worst frames reads it again.
    std::array<Lined, 4> replaced;
    for (int c = 0; c < 4; ++c) {
        std::vector<float> mix(length);
        // Takes the module's own channel out and puts the cart's in at the module's level. With a
        // mix of 0.5, a solo of 0.2, a gain of 0.5 and a cart sample of 0.3, the result is 0.45.
        for (std::size_t s = 0; s < length; ++s) mix[s] = moduleMix[s] - solo[c][s] + gain * cart.channels[c][s];
        const std::vector<double> mixFlux = Flux(mix, length);
        // Sought afresh for each channel, as a replaced mix may line up best at another lag than
        // the whole cart does.
        const int channelLag = BestLag(moduleFlux, mixFlux);
        replaced[c] = LineUp(moduleFlux, mixFlux, channelLag);
        const std::vector<double> aloneModule = Flux(solo[c], length);
        const std::vector<double> aloneCart = Flux(cart.channels[c], length);
        const Lined alone = LineUp(aloneModule, aloneCart, BestLag(aloneModule, aloneCart));
        std::printf("  channel %d: in the mix %.3f (lag %d), alone %.3f; by band (Hz: alone r, module mean flux, cart mean flux)", c,
                    replaced[c].r, channelLag, alone.r);
        const auto moduleBands = BandFlux(solo[c], length);
        // Needs no `gain`: BandFlux scales each signal by its own RMS. The bands are compared at
        // lag 0, unlike the `alone` figure, which uses its best lag.
        const auto cartBands = BandFlux(cart.channels[c], length);
        for (int b = 0; b < 4; ++b)
            std::printf("  %.0f-: %.2f %.1f %.1f", kBandEdges[b], LineUp(moduleBands[b], cartBands[b], 0).r, Mean(moduleBands[b]),
                        Mean(cartBands[b]));
        std::printf("\n");
        // Turns an index into `replaced[c]` into a module frame, which is how `playing` and
        // `starts` are indexed.
        const std::size_t first = static_cast<std::size_t>(std::max(0, -channelLag));
        const std::vector<const core::CheckedNote*> playing = PlayingAt(check, c, moduleFlux.size());
        std::map<int, SampleRow> rows;
        const double frames = double(replaced[c].module.size());
        for (std::size_t i = 0; i < replaced[c].module.size(); ++i) {
            const core::CheckedNote* note = playing[i + first];
            // Row 0 collects the frames before the channel's first note.
            SampleRow& row = rows[note ? note->sample : 0];
            // Negative where the cart's flux is lower. A difference of -0.6 among 100 frames puts
            // 0.36 / 200 = 0.0018 on `missed`.
            const double difference = replaced[c].cart[i] - replaced[c].module[i];
            ++row.frames;
            (difference < 0 ? row.missed : row.added) += difference * difference / (2 * frames);
        }
        // Frames that hold a note start of the channel (its start within the frame's first half,
        // or the frame before's second half) against the others.
        std::vector<bool> starts(moduleFlux.size(), false);
        for (const core::CheckedNote& note : check.notes) {
            if (note.channel != c) continue;
            const double sample = note.seconds * core::kSampleRate;
            for (std::size_t f = 0; f < starts.size(); ++f) {
                const double begin = double(f) * core::kFrameHop;
                // Tests the middle half of the frame: with 2048 samples, from 512 up to but not
                // including 1536 after its beginning. Onsets near the edges are left out, where
                // the window has faded them.
                if (sample >= begin + core::kFrameSize * 0.25 && sample < begin + core::kFrameSize * 0.75) starts[f] = true;
            }
        }
        std::array<double, 4> split{};  // missed at starts, added at starts, missed elsewhere, added elsewhere
        std::array<int, 2> counts{};
        for (std::size_t i = 0; i < replaced[c].module.size(); ++i) {
            const double difference = replaced[c].cart[i] - replaced[c].module[i];
            const bool start = starts[i + first];
            ++counts[start ? 0 : 1];
            // The index is 0 or 2 for start or elsewhere, plus 1 when the cart is higher, so an
            // excess away from a start goes to entry 3. This divides the same total as the sample
            // rows do.
            split[(start ? 0 : 2) + (difference < 0 ? 0 : 1)] += difference * difference / (2 * frames);
        }
        std::printf("    at note starts (%d frames): missed %.3f, added %.3f; elsewhere (%d): missed %.3f, added %.3f\n", counts[0], split[0],
                    split[1], counts[1], split[2], split[3]);
        for (const auto& [sample, row] : rows)
            std::printf("    sample %2d: %4d frames, costs %.3f: missed %.3f, added %.3f\n", sample, row.frames, row.missed + row.added,
                        row.missed, row.added);
    }

    if (trace.channel >= 0) {
        const int c = trace.channel;
        const std::vector<double> aloneModule = Flux(solo[c], length);
        const std::vector<double> aloneCart = Flux(cart.channels[c], length);
        const std::vector<double> levelModule = Levels(solo[c], length);
        const std::vector<double> levelCart = Levels(cart.channels[c], length);
        // Lag 0 rather than the best one, so that f is the same frame in the z values, levels,
        // bands and notes printed side by side.
        const Lined alone = LineUp(aloneModule, aloneCart, 0);
        const auto moduleBands = BandFlux(solo[c], length);
        const auto cartBands = BandFlux(cart.channels[c], length);
        const std::vector<const core::CheckedNote*> notes = PlayingAt(check, c, aloneModule.size());
        for (const core::CheckedNote& note : check.notes)
            if (note.channel == c && note.seconds >= trace.from && note.seconds <= trace.to)
                std::printf("  note at %.3f s: %d/%d sample %d note %d%s\n", note.seconds, note.order, note.row, note.sample, note.note,
                            note.volumeCommand ? " (volume set)" : "");
        std::printf("  channel %d alone: time, order/row/sample/note of the note playing, module z, cart z, module dB, cart dB\n", c);
        for (std::size_t f = 0; f < alone.module.size(); ++f) {
            if (FrameMiddle(f) < trace.from || FrameMiddle(f) > trace.to) continue;
            const core::CheckedNote* n = notes[f];
            std::printf("    %6.3f  %2d/%2d s%2d n%2d  %6.2f %6.2f  %6.1f %6.1f ", FrameMiddle(f), n ? n->order : -1, n ? n->row : -1,
                        n ? n->sample : 0, n ? n->note : 0, alone.module[f], alone.cart[f], levelModule[f], levelCart[f]);
            // Raw flux per band, module before cart, not standardised like the z columns.
            for (int b = 0; b < 4; ++b) std::printf(" %5.0f/%-5.0f", moduleBands[b][f], cartBands[b][f]);
            // A bar of four marks per unit of the module's z: 2.5 draws ten, anything below the
            // mean draws none, and the clamp stops it at 40.
            std::printf("  %s\n",
                        std::string(static_cast<std::size_t>(std::clamp(alone.module[f] * 4, 0.0, 40.0)), '#').c_str());
        }
    }

    if (worst <= 0) return 0;
    std::array<std::vector<const core::CheckedNote*>, 4> playing;
    for (int c = 0; c < 4; ++c) playing[c] = PlayingAt(check, c, moduleFlux.size());
    // The whole mix has its own lag, so this offset can differ from the ones used per channel.
    const std::size_t first = static_cast<std::size_t>(std::max(0, -lag));
    std::vector<std::size_t> order(whole.module.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // One frame's share of 1 - r. It divides by the length of the series it is given, so it serves
    // both the whole mix and the replaced ones.
    const auto cost = [&](const Lined& lined, std::size_t i) {
        const double d = lined.cart[i] - lined.module[i];
        return d * d / (2 * double(lined.module.size()));
    };
    // Sorts indices and leaves the series untouched, because each index is still needed to find
    // its frame and time.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost(whole, a) > cost(whole, b); });
    std::printf("  worst frames: time, order/row, module z, cart z, cost; each channel's replacement cost there\n");
    for (int k = 0; k < worst && k < int(order.size()); ++k) {
        const std::size_t i = order[static_cast<std::size_t>(k)];
        const std::size_t f = i + first;
        const core::CheckedNote* any = nullptr;
        // The most recently started note of the four channels supplies the order and row, so a row
        // without new notes shows the position of the last one. On a tie the lowest channel wins.
        for (int c = 0; c < 4; ++c)
            if (playing[c][f] && (!any || playing[c][f]->seconds > any->seconds)) any = playing[c][f];
        std::printf("    %6.2f s  %2d/%2d  %5.2f %5.2f  %.4f |", FrameMiddle(f), any ? any->order : -1, any ? any->row : -1, whole.module[i],
                    whole.cart[i], cost(whole, i));
        for (int c = 0; c < 4; ++c) {
            // A channel lined up at another lag can have fewer frames than the whole mix, so the
            // index is held to its last entry.
            const std::size_t j = std::min(i, replaced[c].module.size() - 1);
            std::printf(" %.4f (s%2d)", cost(replaced[c], j), playing[c][f] ? playing[c][f]->sample : 0);
        }
        std::printf("\n");
    }
    return 0;
}

}  // namespace

// Reads all the arguments before measuring, so an option applies to each module wherever it stands
// on the line. Returns 2 for a bad argument, otherwise the highest status of the modules.
int main(int argc, char** argv) {
    double seconds = 60;
    int worst = 0;
    Trace trace;
    core::InstrumentChoices choices;
    std::vector<std::string> modules;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option without its value fails this test and falls through to the usage message.
        if (argument == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (argument == "--worst" && i + 1 < argc) {
            worst = std::atoi(argv[++i]);
        } else if (argument == "--trace" && i + 3 < argc) {
            trace = {std::atoi(argv[i + 1]), std::atof(argv[i + 2]), std::atof(argv[i + 3])};
            // Steps over the three values, which would otherwise be read as module names.
            i += 3;
        } else if (argument == "--instrument" && i + 1 < argc) {
            // Choices build up over repeated options. A returned value is the text of what is
            // wrong with the argument, and ends the run.
            if (const auto problem = core::ReadChoiceArgument(argv[++i], choices)) {
                std::fprintf(stderr, "--instrument %s\n", problem->c_str());
                return 2;
            }
        } else if (argument.starts_with("--")) {
            std::fprintf(stderr, "usage: %s [--seconds S] [--worst N] [--trace C FROM TO] [--instrument N:CHOICE ...] MODULE.mod ...\n", argv[0]);
            return 2;
        } else {
            modules.push_back(argument);
        }
    }
    int status = 0;
    // A module that fails does not stop the ones after it; its status is kept for the exit code.
    for (const std::string& module : modules) status = std::max(status, Measure(module, seconds, worst, trace, choices));
    return status;
}
