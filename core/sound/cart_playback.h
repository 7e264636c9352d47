// cart_playback.h: a cartridge's song as sound, played by the program's own model of TIC-80: the
// cart's Lua code steers the music engine as on TIC-80, and the registers become 44,100 Hz stereo.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/failure.h"
#include "core/sound/audio.h"
#include "core/sound/tic_sound.h"
#include "core/sound/tic_synth.h"

namespace core {

class CartMachine;

struct PlaybackOptions {
    std::optional<int> song;        // with it, the cart's Vantrel.play(song, order) starts the music,
    int order = 0;                  // when its player has that function; without, TIC() alone runs
    unsigned audible = kAllVoices;  // bit c: channel c is heard (1u << c solos channel c)
};

// Sound for a player that asks for any number of frames at a time.
class CartPlayback {
public:
    explicit CartPlayback(const Cartridge& cart, const PlaybackOptions& options = {});
    ~CartPlayback();
    CartPlayback(const CartPlayback&) = delete;
    CartPlayback& operator=(const CartPlayback&) = delete;

    // Fills the whole span (interleaved left, right), running 60 Hz frames of the cart as needed.
    // Returns the frames that come from the cart: fewer than the span holds once it has failed,
    // and the rest is silence.
    std::size_t Render(std::span<std::int16_t> interleavedStereo);

    int Order() const;  // the cart's Vantrel.order and Vantrel.row, -1 when unknown
    int Row() const;
    long Ticks() const;  // 60 Hz frames run so far
    const std::optional<Failure>& Failed() const;  // e.g. the Lua error that stopped it
    void SetAudible(unsigned voices) { m_options.audible = voices; }

private:
    bool NextTick();

    std::unique_ptr<CartMachine> m_machine;
    PlaybackOptions m_options;
    TicSynth m_synth;
    TickRegisters m_heard;  // TIC-80 synthesises a tick from the registers of the tick before
    std::vector<std::int16_t> m_block;
    std::size_t m_used = 0;  // values of m_block already given out
};

struct CartRender {
    StereoAudio audio;
    std::vector<TickRegisters> ticks;  // at the end of each 60 Hz frame, as TIC-80 leaves them
    std::optional<Failure> failure;    // the audio and ticks run up to it
};

// Renders `seconds` of the cart at once (rounded to whole samples).
CartRender RenderCart(const Cartridge& cart, double seconds, const PlaybackOptions& options = {});

}  // namespace core
