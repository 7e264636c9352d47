// tic_synth.h: TIC-80's sound synthesis: the four sound registers (and the PCM buffer) of a tick
// as 44,100 Hz 16-bit stereo, with band-limited steps.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/sound/audio.h"
#include "core/sound/tic_sound.h"

namespace core {

constexpr unsigned kAllVoices = 0x1F;

class TicSynth {
public:
    TicSynth();

    // Writes one tick, kFramesPerTick stereo frames (interleaved, so 2 x kFramesPerTick values),
    // made from `registers`. Only the voices in `audible` are heard (bit c: channel c, bit 4: the
    // PCM); the others go on in silence, so soloing a channel does not move its phase.
    void RenderTick(const TickRegisters& registers, std::span<std::int16_t> out, unsigned audible = kAllVoices);

private:
    struct Voice {
        int time = 0;   // in TIC-80's clock, 2,088,960 a second, from the start of the tick
        int phase = 0;  // step of the wave, or the noise generator's state
        int amp = 0;
    };
    struct Side {
        std::array<Voice, 5> voices{};  // four channels, then the PCM
        std::vector<std::int64_t> steps;  // band-limited steps of the tick and the tail of the last
        std::int64_t level = 0;
    };

    void AddStep(Side& side, int time, int delta);
    void RunChannel(Side& side, const TickRegisters& registers, int channel, int stereoVolume);
    void RunPcm(Side& side, const TickRegisters& registers, bool audible);
    void Drain(Side& side, std::span<std::int16_t> out, int offset);

    std::array<Side, 2> m_sides;
};

}  // namespace core
