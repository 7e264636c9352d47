// cart_listening.cpp: the cartridge and its module side by side, in listening figures.
#include "core/listening/cart_listening.h"

#include <algorithm>

#include "core/sound/cart_playback.h"

namespace core {

namespace {

constexpr int kTickFrames = kSampleRate / 60;  // 735

}  // namespace

bool NoiseWave(const std::uint8_t* wave) {
    // A byte packs two 4-bit points, so all points are 0 or all 15 just when every byte equals a
    // first byte of 0x00 or 0xFF. A wave flat at another level, such as 0x77 throughout, is not
    // noise.
    return (wave[0] == 0x00 || wave[0] == 0xFF) && std::all_of(wave, wave + kWaveBytes, [&](std::uint8_t b) { return b == wave[0]; });
}

AlignedCartSound RenderCartFromFirstRow(const Cartridge& cart, double seconds) {
    AlignedCartSound aligned;
    // Renders two ticks more than asked, since the same two ticks are cut from the front below.
    CartRender render = RenderCart(cart, seconds + double(kCartSoundTicksBefore) / 60);
    if (render.failure) {
        aligned.failure = render.failure;
        return aligned;
    }
    // The samples are interleaved left and right, so the cut is 2 x 2 x 735 = 2940 values. The
    // minimum keeps the start iterator within a shorter render, which then leaves empty audio.
    const std::size_t skip = std::min(render.audio.samples.size(), std::size_t{2} * kCartSoundTicksBefore * kTickFrames);
    aligned.audio.samples.assign(render.audio.samples.begin() + static_cast<std::ptrdiff_t>(skip), render.audio.samples.end());
    // Starts at tick 1 where the sound starts at tick 2, because registers lead their sound by a
    // tick. A channel at volume 0 counts as not noise, whatever its wave.
    for (std::size_t tick = kCartRegisterTicksBefore; tick < render.ticks.size(); ++tick)
        for (int c = 0; c < kTicChannels; ++c)
            aligned.noise[c].push_back(render.ticks[tick].Volume(c) > 0 && NoiseWave(render.ticks[tick].Wave(c)));
    return aligned;
}

CartListening ListenToCart(std::span<const std::uint8_t> moduleFile, const Cartridge& cart, double seconds,
                           const CartChannels& channels) {
    CartListening listening;
    ModuleRenderOptions options;
    options.channels = channels;
    options.seconds = seconds;
    const ModuleAudio module = RenderModule(moduleFile, options);
    if (module.failure) {
        listening.failure = module.failure;
        return listening;
    }
    const AlignedCartSound cartSound = RenderCartFromFirstRow(cart, seconds);
    if (cartSound.failure) {
        listening.failure = cartSound.failure;
        return listening;
    }
    listening.figures = CompareRenderings(module.audio, cartSound.audio);
    listening.seconds = double(std::min(module.audio.Frames(), cartSound.audio.Frames())) / kSampleRate;
    const auto ticks = static_cast<std::size_t>(listening.seconds * 60);
    for (int c = 0; c < kTicChannels; ++c) {
        if (channels[c] < 0) continue;  // every module channel heard: no one of them is the cart channel's
        ModuleRenderOptions soloOptions;
        soloOptions.solo = channels[c];
        soloOptions.seconds = seconds;
        // Each solo render costs another pass over the module. A failure here returns with the
        // figures above already filled in.
        const ModuleAudio solo = RenderModule(moduleFile, soloOptions);
        if (solo.failure) {
            listening.failure = solo.failure;
            return listening;
        }
        std::vector<bool> noise = cartSound.noise[c];
        // The flags can run past the compared time, as they skip one tick fewer than the sound
        // does.
        if (noise.size() > ticks) noise.resize(ticks);
        listening.noiseWhereTone[c] = CompareNoiseWithTone(noise, solo.audio);
    }
    return listening;
}

}  // namespace core
