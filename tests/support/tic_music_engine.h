// tic_music_engine.h: the core's model of TIC-80's sound (TicSound on TicRam) with what a test
// reads of it: each row the music engine plays, what each channel then holds, and what each
// channel sounds with on every 60 Hz tick; and the cartridge's banks for sync().
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/cart/cartridge.h"
#include "core/sound/tic_ram.h"
#include "core/sound/tic_sound.h"
#include "core/tic/ram_map.h"

namespace test_support {

class TicMusicEngine {
public:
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

    std::unique_ptr<core::TicRam> ram = std::make_unique<core::TicRam>();
    core::TicSound sound{*ram};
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
        if (mask == 0) mask = core::kSyncSfx | core::kSyncMusic;
        mask &= ~m_synced;
        m_synced |= mask;
        const core::CartBank& from = banks[static_cast<std::size_t>(bank)];
        const auto copy = [this](const auto& table, int at) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(table.data());
            std::copy(bytes, bytes + sizeof(table), ram->bytes.begin() + at);
        };
        if (mask & core::kSyncSfx) {
            copy(from.waves, core::tic_ram::kWaveforms);
            copy(from.sfx, core::tic_ram::kSfx);
            soundBank = bank;
        }
        if (mask & core::kSyncMusic) {
            copy(from.patterns, core::tic_ram::kPatterns);
            copy(from.tracks, core::tic_ram::kTracks);
            musicBank = bank;
        }
    }

    // sfx(index, note, octave, duration, channel): index -1 stops the channel's effect; duration -1
    // plays it until stopped. The note is not modelled.
    void Sfx(int index, int duration, int channel) {
        sound.Sfx(index, 0, 0, duration, channel, core::kTicFullVolume, core::kTicFullVolume, 8);
    }

    // music(track, frame, row, loop, sustain, tempo, speed)
    void Music(int track, int frame, int row, bool loop, bool sustain, int tempo = -1, int speed = -1) {
        ++channelResets;
        sound.Music(-1, 0, 0, false, false, -1, -1);
        if (track >= 0) sound.Music(track, frame, row, loop, sustain, tempo, speed);
    }

    void Tick() {
        m_synced = 0;
        const long tick = m_tick++;
        const int rowBefore = State(2);
        const int frameBefore = State(1);
        const bool playing = (ram->At(kState + 3) >> core::kMusicStatusShift) & 0x3;
        sound.TickStart();
        if (playing && !(ram->At(kState + 3) & core::kMusicSustainBit) && State(1) != frameBefore) ++channelResets;
        if (State(2) != rowBefore) Play(tick);
        std::array<ChannelSound, core::kTicChannels> now{};
        for (int c = 0; c < core::kTicChannels; ++c) {
            if (sound.GameSfx(c) >= 0)
                now[c] = {Source::Game, sound.GameSfx(c)};
            else if (sound.MusicSfx(c) >= 0)
                now[c] = {Source::Music, sound.MusicSfx(c)};
        }
        sounds.push_back(now);
    }

private:
    static constexpr int kState = core::tic_ram::kMusicState;

    int State(int byte) const { return ram->SignedAt(kState + byte); }

    // The row the engine has just played, and what each channel holds after it.
    void Play(long tick) {
        Played now{tick, State(0), State(1), State(2), musicBank, soundBank};
        const long trackAt = core::tic_ram::kTracks + static_cast<long>(now.track) * core::kTrackBytes;
        core::TrackBytes track{};
        for (int i = 0; i < core::kTrackBytes; ++i) track[i] = ram->At(trackAt + i);
        HeardRow heardRow;
        for (int c = 0; c < core::kTicChannels; ++c) {
            HeardChannel& channel = m_held[c];
            channel.noteStarts = false;
            channel.note = channel.octave = channel.sfx = channel.command = channel.param1 = channel.param2 = 0;
            const int id = core::FramePatternId(track, now.frame, c);
            if (id != 0) {
                const long at = core::tic_ram::kPatterns + static_cast<long>(id - 1) * core::kPatternBytes + now.row * core::kTicRowBytes;
                for (int i = 0; i < core::kTicRowBytes; ++i) now.rows[c][i] = ram->At(at + i);
                Hear(core::UnpackTicRow(now.rows[c].data()), channel);
            }
            heardRow.channels[c] = channel;
        }
        played.push_back(now);
        heard.push_back(heardRow);
    }

    void Hear(const core::TicRow& row, HeardChannel& channel) const {
        channel.note = row.note;
        channel.param1 = row.param1;
        channel.param2 = row.param2;
        channel.command = row.command;
        channel.sfx = row.sfx;
        channel.octave = row.octave;
        if (row.note >= core::kFirstNote) {
            channel.noteStarts = true;
            const core::TicSfx sfx = core::UnpackSfx(&ram->bytes[core::tic_ram::kSfx + row.sfx * core::kSfxBytes]);
            channel.envelope = sfx.Level(0);
            channel.peak = 0;
            for (int step = 0; step < core::kSfxSteps; ++step) channel.peak = std::max(channel.peak, sfx.Level(step));
        } else if (row.note == core::kNoteOff) {
            channel.envelope = channel.peak = 0;
        }
        const int value = row.param1 << 4 | row.param2;
        switch (static_cast<core::TicCommand>(row.command)) {
        case core::TicCommand::Volume: channel.volume = row.param1; break;
        case core::TicCommand::Chord: channel.chord = value; break;
        case core::TicCommand::Slide: channel.slide = value; break;
        case core::TicCommand::Vibrato: channel.vibrato = value; break;
        default: break;
        }
    }

    std::array<HeardChannel, 4> m_held{};
    long m_tick = 0;
    int m_synced = 0;
};

}  // namespace test_support
