// fuzz_sound.cpp: any bytes as a .tic cartridge, played by the sound model for a second: its own
// code, or (when the input's last byte is odd) a fixed driver that plays its music and SFX, so
// that broken code does not keep the patterns, tracks, SFX and waves from the engine.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cart/tic_file.h"
#include "core/sound/cart_playback.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

constexpr double kSeconds = 1.0;
constexpr std::size_t kFrames = 44100;

constexpr const char* kDriver = R"(
function TIC()
 if not t then t=0 music(0,0,0,true,peek(0x13E64)%2==1) end
 t=t+1
 if t%23==0 then sfx(peek(0x13E65+t)%64,peek(0x13E66+t)%96,t%29-1,t%4,peek(0x13E67+t)) end
 if t%41==0 then music(peek(0x13E64+t)%8,peek(0x13E68+t)%16,peek(0x13E69+t)%64,t%2==0,t%3==0,peek(0x13E6A)-1,peek(0x13E6B)-1) end
 if t%17==0 then poke(0x13FFC+t%4,peek(0x13E6C+t)) end
end
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    core::TicReading reading = core::ReadTicFile(std::span(data, size));
    const bool driven = size > 0 && (data[size - 1] & 1);
    if (driven) reading.cart.code = kDriver;

    const core::CartRender render = core::RenderCart(reading.cart, kSeconds);
    Require(render.audio.samples.size() % 2 == 0, "an odd number of values in stereo sound");
    if (render.failure) {
        Require(!render.failure->message.empty(), "a failure without a message");
        Require(!driven, "the driver's code failed", render.failure->message);
        Require(render.audio.Frames() < kFrames, "a failure after the whole render");
    } else {
        Require(render.audio.Frames() == kFrames, "a render of the wrong length", std::to_string(render.audio.Frames()));
        Require(render.ticks.size() == (kFrames + core::kFramesPerTick - 1) / core::kFramesPerTick, "ticks and frames disagree");
    }
    Require(render.audio.Frames() <= render.ticks.size() * core::kFramesPerTick, "sound beyond the ticks run");

    // Streaming in odd blocks gives the same sound.
    core::CartPlayback playback(reading.cart);
    std::vector<std::int16_t> streamed(render.audio.samples.size() + 2 * 999);
    std::size_t at = 0;
    while (at < render.audio.samples.size()) {
        playback.Render(std::span(streamed).subspan(at, 2 * 999));
        at += 2 * 999;
    }
    streamed.resize(render.audio.samples.size());
    // A call near its time limit may be stopped in one run and not in the other.
    const auto timedOut = [](const std::optional<core::Failure>& failure) {
        return failure && failure->message.find("ms without returning") != std::string::npos;
    };
    if (timedOut(render.failure) || (playback.HasFailed() && timedOut(playback.Failed()))) return 0;
    Require(streamed == render.audio.samples, "streamed sound differs from the whole render");
    return 0;
}
