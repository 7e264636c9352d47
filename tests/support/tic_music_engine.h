// tic_music_engine.h: a model of how TIC-80's music engine picks the row to play on each 60 Hz
// tick (processMusic in its sound.c), for checking what a cartridge's player makes it play.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/tic80/ram_map.h"

namespace test_support {

class TicMusicEngine {
public:
    static constexpr int kWaves = core::tic_ram::kWaveforms;
    static constexpr int kSfx = core::tic_ram::kSfx;
    static constexpr int kPatterns = core::tic_ram::kPatterns;
    static constexpr int kTracks = core::tic_ram::kTracks;
    static constexpr int kState = core::tic_ram::kMusicState;
    static constexpr int kSyncSfx = core::kSyncSfx;
    static constexpr int kSyncMusic = core::kSyncMusic;

    struct Played {
        long tick = 0;  // the engine's tick number, from 0
        int track = 0;
        int frame = 0;
        int row = 0;
        int musicBank = 0;  // the bank whose patterns and tracks were in RAM
        int soundBank = 0;  // the bank whose SFX and waves were in RAM
        std::array<std::array<std::uint8_t, core::kTicRowBytes>, core::kTicChannels> rows{};  // zero where no pattern
    };

    // What a channel sounds with on a tick: a game's sfx() covers the music while it lasts.
    enum class Source { Silent, Music, Game };
    struct ChannelSound {
        Source source = Source::Silent;
        int sfx = -1;
    };

    // A channel's row as the engine reads it when it plays the row, and what the channel then
    // holds: M, the SFX's envelope level at the start of the last note, and C, V and S.
    struct HeardChannel {
        int note = 0;  // 0 none, 1 note-off, 4..15 C..B
        int octave = 0;
        int sfx = 0;
        int command = 0;
        int param1 = 0;
        int param2 = 0;
        bool noteStarts = false;
        int volume = 15;    // M's level (left)
        int envelope = 0;   // 15 - the SFX's stored volume at its first step, when the last note started
        int peak = 0;       // the loudest step of that SFX's envelope
        int chord = 0;      // param1 << 4 | param2 of the C, V and S held; 0: none
        int vibrato = 0;
        int slide = 0;
        double Level() const { return volume * envelope / 15.0; }  // the level heard at the note's start, 0..15
        double PeakLevel() const { return volume * peak / 15.0; }  // the level of its loudest step
    };
    struct HeardRow {
        std::array<HeardChannel, 4> channels;  // pattern id 0: the channel plays nothing on it
    };

    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x14000, 0);
    std::vector<Played> played;
    std::vector<HeardRow> heard;  // one for each of `played`
    int channelResets = 0;  // times every channel was stopped (music(), or a frame change without sustain)
    std::array<core::CartBank, core::kCartBanks> banks{};  // the cartridge's, for sync()
    int musicBank = 0;
    int soundBank = 0;
    std::vector<std::array<ChannelSound, core::kTicChannels>> sounds;  // per tick

    // The cartridge's banks, bank 0 in RAM, as TIC-80 starts a cartridge.
    void Load(const core::Cartridge& cart) {
        banks = cart.banks;
        Sync(0, 0);
        m_synced = 0;
    }

    // sync(mask, bank, false): copies a bank's sections into RAM, each at most once a tick.
    void Sync(int mask, int bank) {
        if (mask == 0) mask = kSyncSfx | kSyncMusic;
        mask &= ~m_synced;
        m_synced |= mask;
        const core::CartBank& from = banks[static_cast<std::size_t>(bank)];
        const auto copy = [this](const auto& table, int at) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(table.data());
            std::copy(bytes, bytes + sizeof(table), ram.begin() + at);
        };
        if (mask & kSyncSfx) {
            copy(from.waves, kWaves);
            copy(from.sfx, kSfx);
            soundBank = bank;
        }
        if (mask & kSyncMusic) {
            copy(from.patterns, kPatterns);
            copy(from.tracks, kTracks);
            musicBank = bank;
        }
    }

    // sfx(index, note, octave, duration, channel): index -1 stops the channel's effect; duration -1
    // plays it until stopped.
    void Sfx(int index, int duration, int channel) {
        m_game[static_cast<std::size_t>(channel)] = {index, duration};
    }

    // music(track, frame, row, loop, sustain, tempo, speed)
    void Music(int track, int frame, int row, bool loop, bool sustain, int tempo = -1, int speed = -1) {
        ram[kState] = static_cast<std::uint8_t>(track);
        ResetChannels();
        if (track < 0) {
            ram[kState + 3] &= ~0x06;
            return;
        }
        ram[kState + 2] = 0xFF;
        ram[kState + 1] = static_cast<std::uint8_t>(frame < 0 ? 0 : frame);
        ram[kState + 3] = static_cast<std::uint8_t>((loop ? 1 : 0) | 2 << 1 | (sustain ? 8 : 0));
        m_tempo = tempo;
        m_speed = speed;
        m_ticks = row >= 0 ? RowToTick(row) : 0;
    }

    void Tick() {
        m_synced = 0;
        MusicTick();
        std::array<ChannelSound, core::kTicChannels> now{};
        for (int c = 0; c < core::kTicChannels; ++c) {
            GameSfx& game = m_game[static_cast<std::size_t>(c)];
            if (game.duration > 0) --game.duration;
            if (game.index >= 0 && game.duration != 0)
                now[c] = {Source::Game, game.index};
            else if (m_music[c] >= 0)
                now[c] = {Source::Music, m_music[c]};
        }
        sounds.push_back(now);
    }

    void MusicTick() {
        const long tick = m_tick++;
        if (Status() == 0) return;
        int row = TickToRow(m_ticks);
        const int rows = core::kTicPatternRows - ram[TrackAt() + core::kTrackRowsByte];
        if (row >= rows) {
            row = 0;
            m_ticks = 0;
            if (!(ram[kState + 3] & 8)) ResetChannels();
            int frame = static_cast<std::int8_t>(ram[kState + 1]) + 1;
            const bool loop = ram[kState + 3] & 1;
            if (frame >= core::kTrackFrames || EmptyFrame(frame)) {
                if (!loop) {
                    Music(-1, 0, 0, false, false);
                    return;
                }
                frame = 0;
            }
            ram[kState + 1] = static_cast<std::uint8_t>(frame);
        }
        if (row != static_cast<std::int8_t>(ram[kState + 2])) {
            ram[kState + 2] = static_cast<std::uint8_t>(row);
            Played now{tick, static_cast<std::int8_t>(ram[kState]), static_cast<std::int8_t>(ram[kState + 1]), row, musicBank,
                       soundBank};
            for (int c = 0; c < core::kTicChannels; ++c) {
                const int id = FramePatternId(c);
                if (id == 0) continue;
                const int at = kPatterns + (id - 1) * core::kPatternBytes + row * core::kTicRowBytes;
                std::copy_n(ram.begin() + at, core::kTicRowBytes, now.rows[c].begin());
                const core::TicRow values = core::UnpackTicRow(now.rows[c].data());
                if (values.note == 1) m_music[c] = -1;
                if (values.note >= 4) m_music[c] = values.sfx;
            }
            played.push_back(now);
            Hear(row);
        }
        ++m_ticks;
    }

    long TickNumber() const { return m_tick; }

private:
    struct GameSfx {
        int index = -1;
        int duration = -1;
    };

    void ResetChannels() {
        ++channelResets;
        m_music.fill(-1);
        m_held = {};
    }
    int FramePatternId(int channel) const {
        std::array<std::uint8_t, core::kTrackBytes> track{};
        std::copy_n(ram.begin() + TrackAt(), core::kTrackBytes, track.begin());
        return core::FramePatternId(track, static_cast<std::int8_t>(ram[kState + 1]), channel);
    }
    int Status() const { return (ram[kState + 3] >> 1) & 3; }
    int TrackAt() const { return kTracks + static_cast<std::int8_t>(ram[kState]) * core::kTrackBytes; }
    int Tempo() const { return m_tempo < 0 ? static_cast<std::int8_t>(ram[TrackAt() + core::kTrackTempoByte]) + core::kTicDefaultTempo : m_tempo; }
    int Speed() const { return m_speed < 0 ? static_cast<std::int8_t>(ram[TrackAt() + core::kTrackSpeedByte]) + core::kTicDefaultSpeed : m_speed; }
    int TickToRow(int tick) const { return Speed() ? tick * Tempo() * core::kTicDefaultSpeed / Speed() / core::kTicksPerMinuteOverBeat : 0; }
    int RowToTick(int row) const { return Tempo() ? row * Speed() * core::kTicksPerMinuteOverBeat / Tempo() / core::kTicDefaultSpeed : 0; }
    bool EmptyFrame(int frame) const {
        const int at = TrackAt() + frame * 3;
        return frame < 16 && ram[at] == 0 && ram[at + 1] == 0 && ram[at + 2] == 0;
    }

    // Reads the four channels' rows of the row played, as processMusic in sound.c does.
    void Hear(int row) {
        const int at = TrackAt() + static_cast<std::int8_t>(ram[kState + 1]) * 3;
        const std::uint32_t frame = ram[at] | ram[at + 1] << 8 | static_cast<std::uint32_t>(ram[at + 2]) << 16;
        HeardRow heardRow;
        for (int c = 0; c < 4; ++c) {
            HeardChannel& channel = m_held[c];
            channel.noteStarts = false;
            channel.note = channel.octave = channel.sfx = channel.command = channel.param1 = channel.param2 = 0;
            const int id = static_cast<int>(frame >> (6 * c) & 63);
            if (id != 0) {
                const std::uint8_t* bytes = &ram[kPatterns + (id - 1) * 192 + row * 3];
                channel.note = bytes[0] & 0xF;
                channel.param1 = bytes[0] >> 4;
                channel.param2 = bytes[1] & 0xF;
                channel.command = bytes[1] >> 4 & 7;
                channel.sfx = (bytes[2] & 0x1F) | (bytes[1] >> 7) << 5;
                channel.octave = bytes[2] >> 5;
                const int value = channel.param1 << 4 | channel.param2;
                if (channel.note >= 4) {
                    channel.noteStarts = true;
                    channel.envelope = 15 - (ram[kSfx + channel.sfx * 66] & 0xF);
                    channel.peak = 0;
                    for (int step = 0; step < 30; ++step)
                        channel.peak = std::max(channel.peak, 15 - (ram[kSfx + channel.sfx * 66 + 2 * step] & 0xF));
                } else if (channel.note == 1) {
                    channel.envelope = channel.peak = 0;
                }
                switch (channel.command) {
                case 1: channel.volume = channel.param1; break;
                case 2: channel.chord = value; break;
                case 4: channel.slide = value; break;
                case 6: channel.vibrato = value; break;
                default: break;
                }
            }
            heardRow.channels[c] = channel;
        }
        heard.push_back(heardRow);
    }

    std::array<HeardChannel, 4> m_held{};
    long m_tick = 0;
    int m_synced = 0;
    std::array<int, core::kTicChannels> m_music{-1, -1, -1, -1};  // the SFX each channel's music note plays, -1 none
    std::array<GameSfx, core::kTicChannels> m_game{};
    int m_ticks = 0;
    int m_tempo = -1;
    int m_speed = -1;
};

}  // namespace test_support
