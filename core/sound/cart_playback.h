// cart_playback.h: a cartridge's song as sound, played by the program's own model of TIC-80: the
// cart's Lua code steers the music engine as on TIC-80, and the registers become 44,100 Hz stereo.
#pragma once
#include <atomic>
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
    // With it, the cart's Vantrel.loop before every TIC(); a CartPlayback without the loop ends
    // once Vantrel.playing is false after a frame (the song's end).
    std::optional<bool> loop;
};

// Sound for a player that asks for any number of frames at a time. Render() runs on one thread
// at a time (an audio thread, say); Order(), Row(), Ticks() and HasFailed() may be read from any
// other thread meanwhile, and Failed() once HasFailed() is true (it no longer changes then).
class CartPlayback {
public:
    explicit CartPlayback(const Cartridge& cart, const PlaybackOptions& options = {});
    ~CartPlayback();
    CartPlayback(const CartPlayback&) = delete;
    CartPlayback& operator=(const CartPlayback&) = delete;

    // Fills the whole span (interleaved left, right), running 60 Hz frames of the cart as needed.
    // Returns the frames that come from the cart: fewer than the span holds once it has failed
    // or ended, and the rest is silence.
    std::size_t Render(std::span<std::int16_t> interleavedStereo);

    int Order() const { return m_order; }  // the cart's Vantrel.order and Vantrel.row, -1 when unknown
    int Row() const { return m_row; }
    long Ticks() const { return m_ticks; }  // 60 Hz frames run so far
    bool HasFailed() const { return m_failed; }
    bool Ended() const { return m_ended; }  // the song's end reached, without the loop
    const std::optional<Failure>& Failed() const;  // e.g. the Lua error that stopped it
    void SetAudible(unsigned voices) { m_options.audible = voices; }  // on Render()'s thread
    void SetLoop(bool loop) { m_options.loop = loop; }                 // on Render()'s thread
    // Stops the cart's code as a failure, at once even inside a Render(); from any thread.
    void Interrupt();

private:
    bool NextTick();

    std::unique_ptr<CartMachine> m_machine;
    PlaybackOptions m_options;
    TicSynth m_synth;
    TickRegisters m_heard;  // TIC-80 synthesises a tick from the registers of the tick before
    std::vector<std::int16_t> m_block;
    std::size_t m_used = 0;  // values of m_block already given out
    std::atomic<int> m_order{-1};
    std::atomic<int> m_row{-1};
    std::atomic<long> m_ticks{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_ended{false};
};

struct CartRender {
    StereoAudio audio;
    std::vector<TickRegisters> ticks;  // at the end of each 60 Hz frame, as TIC-80 leaves them
    std::optional<Failure> failure;    // the audio and ticks run up to it
};

// Renders `seconds` of the cart at once (rounded to whole samples).
CartRender RenderCart(const Cartridge& cart, double seconds, const PlaybackOptions& options = {});

}  // namespace core
