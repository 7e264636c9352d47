// cart_listening.h: an exported cartridge played by the program's TIC-80 model and its module
// played by libopenmpt, lined up from the module's first row and compared in listening figures.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/failure.h"
#include "core/listening/listening_figures.h"
#include "core/sound/audio.h"
#include "core/sound/module_audio.h"

namespace core {

// The cart's player starts the song's first row at tick 1, TIC-80 shows a tick's registers at
// the end of the tick and synthesises them during the next: so the module's time 0 is the cart's
// tick 1 in the registers and sample 2 x 735 in the sound.
constexpr int kCartRegisterTicksBefore = 1;
constexpr int kCartSoundTicksBefore = 2;

// The cart's sound from the module's first row on, and per channel and tick (60 Hz, from the
// same moment) whether it plays noise.
struct AlignedCartSound {
    StereoAudio audio;
    std::array<std::vector<bool>, kTicChannels> noise;
    std::optional<Failure> failure;  // the cart's code stopped; nothing else is filled
};

// TIC-80 plays a channel as noise when all 32 points of its wave are 0, or all are 15.
bool NoiseWave(const std::uint8_t* wave);

// `seconds` of the cart's song, from its first row, by the program's model of TIC-80.
AlignedCartSound RenderCartFromFirstRow(const Cartridge& cart, double seconds);

struct CartListening {
    ListeningFigures figures;
    std::array<NoiseWhereTone, kTicChannels> noiseWhereTone;  // cart channel c against module channel channels[c]
    double seconds = 0;                                       // compared, the shorter of the two
    std::optional<Failure> failure;  // libopenmpt cannot read the module, or the cart's code stopped
};

// The module file's `channels` (the ones the cart took, in its channel order) and the cart, both
// from the first row, for `seconds` at most, in listening figures.
CartListening ListenToCart(std::span<const std::uint8_t> moduleFile, const Cartridge& cart, double seconds,
                           const CartChannels& channels = kFirstFourChannels);

}  // namespace core
