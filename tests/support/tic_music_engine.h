// tic_music_engine.h: a model of how TIC-80's music engine picks the row to play on each 60 Hz
// tick (processMusic in its sound.c), for checking what a cartridge's player makes it play.
#pragma once
#include <cstdint>
#include <vector>

namespace test_support {

class TicMusicEngine {
public:
    static constexpr int kTracks = 0x13E64;
    static constexpr int kState = 0x13FFC;

    struct Played {
        long tick = 0;  // the engine's tick number, from 0
        int track = 0;
        int frame = 0;
        int row = 0;
    };

    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x14000, 0);
    std::vector<Played> played;
    int channelResets = 0;  // times every channel was stopped (music(), or a frame change without sustain)

    // music(track, frame, row, loop, sustain, tempo, speed)
    void Music(int track, int frame, int row, bool loop, bool sustain, int tempo = -1, int speed = -1) {
        ram[kState] = static_cast<std::uint8_t>(track);
        ++channelResets;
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
        const long tick = m_tick++;
        if (Status() == 0) return;
        int row = TickToRow(m_ticks);
        const int rows = 64 - ram[TrackAt() + 49];
        if (row >= rows) {
            row = 0;
            m_ticks = 0;
            if (!(ram[kState + 3] & 8)) ++channelResets;
            int frame = static_cast<std::int8_t>(ram[kState + 1]) + 1;
            const bool loop = ram[kState + 3] & 1;
            if (frame >= 16 || EmptyFrame(frame)) {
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
            played.push_back({tick, static_cast<std::int8_t>(ram[kState]), static_cast<std::int8_t>(ram[kState + 1]), row});
        }
        ++m_ticks;
    }

    long TickNumber() const { return m_tick; }

private:
    int Status() const { return (ram[kState + 3] >> 1) & 3; }
    int TrackAt() const { return kTracks + static_cast<std::int8_t>(ram[kState]) * 51; }
    int Tempo() const { return m_tempo < 0 ? static_cast<std::int8_t>(ram[TrackAt() + 48]) + 150 : m_tempo; }
    int Speed() const { return m_speed < 0 ? static_cast<std::int8_t>(ram[TrackAt() + 50]) + 6 : m_speed; }
    int TickToRow(int tick) const { return Speed() ? tick * Tempo() * 6 / Speed() / 900 : 0; }
    int RowToTick(int row) const { return Tempo() ? row * Speed() * 900 / Tempo() / 6 : 0; }
    bool EmptyFrame(int frame) const {
        const int at = TrackAt() + frame * 3;
        return frame < 16 && ram[at] == 0 && ram[at + 1] == 0 && ram[at + 2] == 0;
    }

    long m_tick = 0;
    int m_ticks = 0;
    int m_tempo = -1;
    int m_speed = -1;
};

}  // namespace test_support
