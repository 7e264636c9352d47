// sound_bank.h: small TIC-80 sound banks built in code (waves, SFX, patterns, tracks), and a rig
// that runs the sound engine on them tick by tick.
#pragma once
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "core/cart/cartridge.h"
#include "core/sound/tic_ram.h"
#include "core/sound/tic_sound.h"

namespace test_support {

// 32 points given as 32 hex digits, point 0 first.
inline void SetWave(core::CartBank& bank, int index, const std::string& points) {
    std::array<std::uint8_t, core::kWavePoints> values{};
    for (int k = 0; k < core::kWavePoints; ++k)
        values[k] = static_cast<std::uint8_t>(std::stoi(points.substr(static_cast<std::size_t>(k), 1), nullptr, 16));
    bank.waves[index] = core::PackWave(values);
}

struct SfxRecipe {
    std::array<int, core::kSfxSteps> volume{};  // as stored: 0 is the loudest
    std::array<int, core::kSfxSteps> wave{};
    std::array<int, core::kSfxSteps> chord{};
    std::array<int, core::kSfxSteps> pitch{};   // -8..7
    int speed = 0;                 // -4..3
    bool reverse = false;
    bool pitch16x = false;
    bool muteLeft = false;
    bool muteRight = false;
    std::array<int, 4> loopStart{};  // wave, volume, chord, pitch
    std::array<int, 4> loopSize{};
};

inline void SetSfx(core::CartBank& bank, int index, const SfxRecipe& recipe) {
    core::TicSfx sfx;
    for (int t = 0; t < core::kSfxSteps; ++t) {
        sfx.volumes[t] = static_cast<std::uint8_t>(recipe.volume[t] & 0xF);
        sfx.waves[t] = static_cast<std::uint8_t>(recipe.wave[t] & 0xF);
        sfx.chords[t] = static_cast<std::uint8_t>(recipe.chord[t] & 0xF);
        sfx.pitches[t] = static_cast<std::uint8_t>(recipe.pitch[t] & 0xF);
    }
    sfx.speed = recipe.speed;
    sfx.reverse = recipe.reverse;
    sfx.pitch16 = recipe.pitch16x;
    sfx.muteLeft = recipe.muteLeft;
    sfx.muteRight = recipe.muteRight;
    for (int i = 0; i < 4; ++i) sfx.loops[i] = {recipe.loopStart[i], recipe.loopSize[i]};
    bank.sfx[index] = core::PackSfx(sfx);
}

inline void SetRow(core::CartBank& bank, int pattern, int row, const core::TicRow& values) {
    const auto packed = core::PackTicRow(values);
    std::copy(packed.begin(), packed.end(), bank.patterns[pattern].begin() + row * core::kTicRowBytes);
}

// Track `track` of tempo, speed and rows (as the editor shows them); frames set with SetFramePatternId.
inline void SetTrackTiming(core::CartBank& bank, int track, int tempo, int speed, int rows = core::kTicPatternRows) {
    bank.tracks[track][core::kTrackTempoByte] = static_cast<std::uint8_t>(tempo - core::kTicDefaultTempo);
    bank.tracks[track][core::kTrackRowsByte] = static_cast<std::uint8_t>(core::kTicPatternRows - rows);
    bank.tracks[track][core::kTrackSpeedByte] = static_cast<std::uint8_t>(speed - core::kTicDefaultSpeed);
}

// A bank whose wave 0 is a square, SFX 0 holds it at full volume, track 0 frame 0 plays pattern 1
// on channel 0.
inline core::CartBank SquareBank() {
    core::CartBank bank;
    SetWave(bank, 0, "0000000000000000FFFFFFFFFFFFFFFF");
    SetSfx(bank, 0, {});
    core::SetFramePatternId(bank.tracks[0], 0, 0, 1);
    return bank;
}

// The engine on RAM holding one bank, ticked by hand.
struct SoundRig {
    explicit SoundRig(const core::CartBank& bank) {
        auto put = [this](const auto& section, int address) {
            std::memcpy(&ram->bytes[static_cast<std::size_t>(address)], section.data(), sizeof section);
        };
        put(bank.waves, core::tic_ram::kWaveforms);
        put(bank.sfx, core::tic_ram::kSfx);
        put(bank.patterns, core::tic_ram::kPatterns);
        put(bank.tracks, core::tic_ram::kTracks);
    }
    core::TickRegisters Tick() {
        sound.TickStart();
        return core::ReadRegisters(*ram);
    }
    int Row() const { return ram->SignedAt(core::tic_ram::kMusicState + 2); }
    int Frame() const { return ram->SignedAt(core::tic_ram::kMusicState + 1); }
    int Track() const { return ram->SignedAt(core::tic_ram::kMusicState); }

    std::unique_ptr<core::TicRam> ram = std::make_unique<core::TicRam>();
    core::TicSound sound{*ram};
};

// A cartridge of the square bank, pattern 0 starting with a note, and `code` as its program.
inline core::Cartridge SquareCartWith(const std::string& code) {
    core::Cartridge cart;
    cart.code = code;
    cart.banks[0] = SquareBank();
    SetRow(cart.banks[0], 0, 0, {.note = 13, .octave = 4});
    return cart;
}

}  // namespace test_support
