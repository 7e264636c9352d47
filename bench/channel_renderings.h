// channel_renderings.h: a four-channel MOD exported and both sides rendered channel by channel,
// as chroma_losses and onset_losses compare them: the module's channels alone by libopenmpt, the
// cart's alone by the program's TIC-80 model, both from the first row.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cart/instrument_choices.h"
#include "core/cart/song_export.h"
#include "core/listening/note_check.h"
#include "core/listening/spectral_frames.h"
#include "core/module/load_module.h"
#include "core/sound/module_audio.h"

struct ChannelRenderings {
    std::vector<std::uint8_t> file;
    std::unique_ptr<core::ModuleImage> image;
    core::ExportOptions options;
    core::ExportResult exported;
    core::CartSound cart;
    core::NoteCheck check;
    std::array<std::vector<float>, 4> solo;  // the module's channels alone, mono
    std::size_t length = 0;                  // samples both sides hold on every channel
    std::vector<float> moduleMix;            // the four solos summed
    std::vector<float> cartMix;
    float gain = 0;                          // the cart's mix brought to the module's energy
};

// Nothing, with the reason on standard error, when the module cannot be loaded or exported.
inline std::optional<ChannelRenderings> RenderChannels(const std::string& path, double seconds,
                                                       const core::InstrumentChoices& choices) {
    ChannelRenderings song;
    std::ifstream in(path, std::ios::binary);
    song.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    song.image = std::make_unique<core::ModuleImage>();
    if (core::LoadModule(path, *song.image).outcome != core::LoadOutcome::Loaded) {
        std::fprintf(stderr, "%s: cannot be loaded\n", path.c_str());
        return std::nullopt;
    }
    song.options.instruments = choices;
    song.exported = core::ExportSong(*song.image, song.options);
    if (song.exported.failure) {
        std::fprintf(stderr, "%s: not exported: %s\n", path.c_str(), song.exported.failure->message.c_str());
        return std::nullopt;
    }
    song.cart = core::RenderCartSound(song.exported.cart, seconds);
    song.check = core::CheckNotes(song.file, song.exported.cart, {.seconds = seconds});
    if (song.cart.failure || song.check.failure) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), (song.cart.failure ? song.cart.failure : song.check.failure)->message.c_str());
        return std::nullopt;
    }
    for (int c = 0; c < 4; ++c) song.solo[c] = core::MonoMix(core::RenderModule(song.file, {.solo = c, .seconds = seconds}).audio);
    song.length = song.solo[0].size();
    for (int c = 0; c < 4; ++c) song.length = std::min({song.length, song.solo[c].size(), song.cart.channels[c].size()});
    song.moduleMix.assign(song.length, 0.f);
    song.cartMix.assign(song.length, 0.f);
    for (int c = 0; c < 4; ++c)
        for (std::size_t s = 0; s < song.length; ++s) {
            song.moduleMix[s] += song.solo[c][s];
            song.cartMix[s] += song.cart.channels[c][s];
        }
    double moduleEnergy = 0;
    double cartEnergy = 0;
    for (std::size_t s = 0; s < song.length; ++s) {
        moduleEnergy += double(song.moduleMix[s]) * song.moduleMix[s];
        cartEnergy += double(song.cartMix[s]) * song.cartMix[s];
    }
    song.gain = cartEnergy > 0 ? float(std::sqrt(moduleEnergy / cartEnergy)) : 0.f;
    return song;
}
