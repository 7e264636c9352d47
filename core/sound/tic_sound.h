// tic_sound.h: TIC-80's music engine and SFX channels, tick by tick at 60 Hz, on TIC-80's RAM.
#pragma once
#include <array>
#include <cstdint>

#include "core/sound/tic_ram.h"
#include "core/tic/note_freqs.h"
#include "core/tic/sound_facts.h"

namespace core {

// What the sound registers hold at the end of a tick: what TIC-80 synthesises the next tick from.
struct TickRegisters {
    std::array<std::uint8_t, 4 * tic_ram::kRegisterBytes> registers{};  // as in RAM
    std::uint32_t stereo = 0;                                          // nibble 2c: left of channel c, 2c+1: right
    std::array<std::uint8_t, tic_ram::kPcmBytes> pcm{};

    int Frequency(int channel) const;  // 0..4095 Hz
    int Volume(int channel) const;     // 0..15
    const std::uint8_t* Wave(int channel) const { return &registers[channel * tic_ram::kRegisterBytes + 2]; }  // 16 bytes
    int StereoVolume(int channel, bool right) const { return (stereo >> ((channel * 2 + (right ? 1 : 0)) * 4)) & 0xF; }

    bool operator==(const TickRegisters&) const = default;
};

TickRegisters ReadRegisters(const TicRam& ram);

// The state TIC-80 keeps outside RAM for the music and the four SFX channels.
class TicSound {
public:
    explicit TicSound(TicRam& ram);

    // TIC-80's reset: channels empty, registers and PCM cleared, music stopped.
    void Reset();

    // The start of a 60 Hz tick: registers and PCM cleared, stereo volumes full, the music step,
    // then the SFX channels (which sound over the music on their channel).
    void TickStart();

    // music() and sfx() as the API calls them (after its own defaults and checks).
    void Music(int track, int frame, int row, bool loop, bool sustain, int tempo, int speed);
    void Sfx(int index, int note, int octave, int duration, int channel, int left, int right, int speed);

    // The SFX a channel's music note plays, and the one a game's sfx() plays over it while it
    // lasts; -1 for none.
    int MusicSfx(int channel) const { return m_music[channel].index; }
    int GameSfx(int channel) const { return m_sfx[channel].duration != 0 ? m_sfx[channel].index : -1; }

private:
    struct Channel {
        int tick = -1;
        int index = -1;  // SFX, or -1: silent
        int note = 0;
        int left = 0, right = 0;  // 0..15
        int speed = 0;            // -4..3
        int duration = -1;        // ticks left, -1 for ever
        std::array<std::int8_t, 4> pos{-1, -1, -1, -1};
    };
    struct Commands {
        int chordTick = 0, chordNote1 = 0, chordNote2 = 0;
        int vibratoTick = 0, vibratoPeriod = 0, vibratoDepth = 0;
        int slideTick = 0, slideNote = 0, slideDuration = 0;
        int finePitch = 0;
        long delayRow = -1;  // RAM address of a delayed row, or -1
        int delayTicks = 0;
    };
    struct Jump {
        bool active = false;
        int frame = 0;
        int beat = 0;
    };

    int Tempo(long track) const;
    int Speed(long track) const;
    int TickToRow(long track, int tick) const;
    int RowToTick(long track, int row) const;
    void SetChannel(Channel& channel, int index, int note, int octave, int duration, int left, int right, int speed);
    void SetMusicChannel(int c, int index, int note, int octave, int left, int right);
    void ResetMusicChannels();
    void Stop();
    void PlayRow(int c, long rowAddress);
    void ProcessMusic();
    void StepSfx(Channel& channel, int note, int pitch, int c, bool positionsInRam);
    void WritePositions(const Channel& channel, int c, bool positionsInRam);

    TicRam& m_ram;
    std::array<Channel, 4> m_sfx{};
    std::array<Channel, 4> m_music{};
    std::array<Commands, 4> m_commands{};
    Jump m_jump;
    int m_ticks = 0;
    int m_tempo = -1;  // overrides of the track's, or -1
    int m_speed = -1;
};

}  // namespace core
