// The sound model's speed: a minute of an exported four-channel song, its Lua player run frame
// by frame and the registers synthesised to 44,100 Hz stereo. TIC-80's own headless core takes
// about 0.35 s of CPU for a minute of such a cart.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/sound/cart_playback.h"
#include "support/four_channel_song.h"

namespace {

void RenderAMinuteOfAFourChannelCart(benchmark::State& state) {
    const core::Cartridge cart = test_support::ExportFourChannelSong(16).cart;
    for (auto _ : state) {
        const core::CartRender render = core::RenderCart(cart, 60.0);
        benchmark::DoNotOptimize(render.audio.samples.data());
    }
}
BENCHMARK(RenderAMinuteOfAFourChannelCart)->Unit(benchmark::kMillisecond);

// As the window plays it: blocks of 1024 frames from CartPlayback.
void StreamAMinuteOfAFourChannelCart(benchmark::State& state) {
    const core::Cartridge cart = test_support::ExportFourChannelSong(16).cart;
    std::vector<std::int16_t> block(2 * 1024);
    for (auto _ : state) {
        core::CartPlayback playback(cart);
        for (long frames = 0; frames < 60L * core::kSampleRate; frames += 1024) playback.Render(block);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(StreamAMinuteOfAFourChannelCart)->Unit(benchmark::kMillisecond);

}  // namespace
