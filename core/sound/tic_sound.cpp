/*
 * Runs TIC-80's music and SFX one tick at a time, turning the tracks, patterns and effects in RAM
 * into sound registers that ReadRegisters can copy out. Music and Sfx only set up state; TickStart
 * does the work, through ProcessMusic, which finds the current row and has PlayRow decode it, and
 * StepSfx, which writes a channel's registers. Track, frame, row and flags of the music live in
 * RAM, where a cart can change them between ticks, while m_ticks holds the time from which the row
 * is worked out. Music and Sfx keep separate channel sets that share the same four registers.
 */
#include "core/sound/tic_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/tic/cart_model.h"

namespace core {

namespace {

constexpr int kSfxSpeedUnset = 8;  // out of the 3-bit range: take the SFX's own speed

// Two bits of the music state's flags byte. At a frame's end kPlaying goes on to the next frame,
// while kPlayingFrame repeats the same one or stops; Music sets kPlaying, and the other takes
// effect when it is found in RAM.
enum MusicStatus { kStopped = 0, kPlayingFrame = 1, kPlaying = 2 };

// One period of a sine in 32 steps, in 1/65536.
const std::array<int, 32>& VibratoTable() {
    static const std::array<int, 32> table = [] {
        std::array<int, 32> made{};
        for (int k = 0; k < 32; ++k) made[k] = static_cast<int>(std::lround(65536.0 * std::sin(2.0 * M_PI * k / 32.0)));
        return made;
    }();
    return table;
}

// 32-bit signed arithmetic wrapping as TIC-80's counters do on the machines it runs on.
int Wrap(long long value) { return static_cast<int>(static_cast<std::uint32_t>(value)); }
// Dividing the lowest int by -1 overflows, so that divisor is handled as a wrapped negation. `b`
// must not be 0; both callers return before that.
int Divide(int a, int b) { return b == -1 ? Wrap(-static_cast<long long>(a)) : a / b; }

// Two's complement in four bits: 7 stays 7, 8 becomes -8 and 15 becomes -1.
int SignedNibble(int value) { return (value & 0x8) ? (value & 0xF) - 16 : value & 0xF; }
int SignedThreeBits(int value) { return (value & 0x4) ? (value & 0x7) - 8 : value & 0x7; }

long TrackAddress(int track) { return tic_ram::kTracks + static_cast<long>(track) * kTrackBytes; }

int PatternId(const TicRam& ram, long track, int frame, int channel) {
    const long at = track + static_cast<long>(frame) * 3;
    // Three bytes hold four 6-bit pattern numbers, channel 0 in the lowest bits. Bytes 0x41, 0, 0
    // give pattern 1 for channels 0 and 1 and none (0) for the other two.
    const int packed = ram.At(at) | (ram.At(at + 1) << 8) | (ram.At(at + 2) << 16);
    return (packed >> (channel * 6)) & 0x3F;
}

// The step of an envelope at SFX position `pos`: on to its end and held there, or round its loop.
int LoopPosition(int loopByte, int pos) {
    // The low nibble is the loop's start, the high one its length. 0x42 loops steps 2 to 5:
    // position 5 gives step 5, 6 goes back to 2, and 10 is at 2 again.
    const int start = loopByte & 0xF;
    const int size = loopByte >> 4;
    if (size == 0) return std::min(pos, kSfxSteps - 1);
    const int last = start + size - 1;
    if (pos <= last) return pos;
    return start + (pos - last - 1) % size;
}

// A positive speed skips steps and a negative one holds them: speed 3 moves four steps a tick, 0
// one step, and -4 stays five ticks on each step.
int SfxPosition(int speed, int tick) { return speed > 0 ? Wrap(static_cast<long long>(tick) * (1 + speed)) : tick / (1 - speed); }

}  // namespace

int TickRegisters::Frequency(int channel) const {
    const std::uint8_t* reg = &registers[channel * tic_ram::kRegisterBytes];
    // Twelve bits: the low byte, then the low nibble of the second byte, whose high nibble is the
    // volume. StepSfx packs them the same way.
    return reg[0] | ((reg[1] & 0xF) << 8);
}

int TickRegisters::Volume(int channel) const { return registers[channel * tic_ram::kRegisterBytes + 1] >> 4; }

TickRegisters ReadRegisters(const TicRam& ram) {
    TickRegisters read;
    std::memcpy(read.registers.data(), &ram.bytes[tic_ram::kRegisters], read.registers.size());
    std::memcpy(read.pcm.data(), &ram.bytes[tic_ram::kPcm], read.pcm.size());
    // Taken from the highest byte down, so that byte 0 ends in the lowest bits whatever the
    // machine's byte order.
    for (int i = 3; i >= 0; --i) read.stereo = (read.stereo << 8) | ram.bytes[tic_ram::kStereo + i];
    return read;
}

TicSound::TicSound(TicRam& ram) : m_ram(ram) { Reset(); }

void TicSound::Reset() {
    m_ticks = 0;
    // Unlike a negative value, 0 does not fall back to the track's own tempo and speed: TickToRow
    // and RowToTick then give 0. The Music(-1) call below returns before it would change them.
    m_tempo = 0;  // a reset clears these; music() sets them
    m_speed = 0;
    m_sfx = {};
    m_music = {};
    for (int c = 0; c < 4; ++c) WritePositions(m_sfx[c], c, true);
    std::fill_n(&m_ram.bytes[tic_ram::kRegisters], 4 * tic_ram::kRegisterBytes, 0);
    std::fill_n(&m_ram.bytes[tic_ram::kPcm], tic_ram::kPcmBytes, 0);
    Music(-1, 0, 0, false, false, -1, -1);
}

// A negative m_tempo means the track's own, kept in RAM as a signed offset from the default; Speed
// works alike.
int TicSound::Tempo(long track) const { return m_tempo < 0 ? m_ram.SignedAt(track + kTrackTempoByte) + kTicDefaultTempo : m_tempo; }

int TicSound::Speed(long track) const { return m_speed < 0 ? m_ram.SignedAt(track + kTrackSpeedByte) + kTicDefaultSpeed : m_speed; }

int TicSound::TickToRow(long track, int tick) const {
    const int speed = Speed(track);
    if (speed == 0) return 0;
    // Multiplied out before dividing, so that fractions are not lost early; each product wraps at
    // 32 bits.
    const int scaled = Wrap(static_cast<long long>(Wrap(static_cast<long long>(tick) * Tempo(track))) * kTicDefaultSpeed);
    return Divide(scaled, speed) / kTicksPerMinuteOverBeat;
}

int TicSound::RowToTick(long track, int row) const {
    const int tempo = Tempo(track);
    if (tempo == 0) return 0;
    const int scaled = Wrap(static_cast<long long>(Wrap(static_cast<long long>(row) * Speed(track))) * kTicksPerMinuteOverBeat);
    // The reverse of TickToRow, but both divisions here cut off the remainder, so a row turned
    // into a tick and back need not come out the same.
    return Divide(scaled, tempo) / kTicDefaultSpeed;
}

void TicSound::WritePositions(const Channel& channel, int c, bool positionsInRam) {
    // Only channels started by Sfx show their envelope positions in RAM; music channels pass
    // false. A position of -1 is stored as 0xFF.
    if (!positionsInRam) return;
    for (int i = 0; i < 4; ++i) m_ram.bytes[tic_ram::kSfxPositions + c * 4 + i] = static_cast<std::uint8_t>(channel.pos[i]);
}

void TicSound::SetChannel(Channel& channel, int index, int note, int octave, int duration, int left, int right, int speed) {
    channel.left = left & 0xF;
    channel.right = right & 0xF;
    // With a negative index there is no effect to read a speed from, so the old one stays. A speed
    // outside -4..3, such as kSfxSpeedUnset, is replaced by the three bits in the effect's flags
    // byte.
    if (index >= 0)
        channel.speed = (speed >= -4 && speed <= 3)
                            ? speed
                            : SignedThreeBits(m_ram.At(tic_ram::kSfx + static_cast<long>(index) * kSfxBytes + kSfxFlagsByte) >> 4);
    channel.note = Wrap(static_cast<long long>(note) + static_cast<long long>(octave) * 12);
    channel.duration = duration;
    channel.index = index;
    channel.pos = {-1, -1, -1, -1};
    // StepSfx adds one before it uses the tick, so the first step played is at tick 0.
    channel.tick = -1;
}

void TicSound::SetMusicChannel(int c, int index, int note, int octave, int left, int right) {
    // A duration of -1 is never counted down: the note lasts until another row, a reset or a stop
    // replaces it.
    SetChannel(m_music[c], index, note, octave, -1, left, right, kSfxSpeedUnset);
}

void TicSound::ResetMusicChannels() {
    for (int c = 0; c < 4; ++c) SetMusicChannel(c, -1, 0, 0, 0, 0);
    m_commands = {};
    m_jump = {};
}

void TicSound::Stop() { Music(-1, 0, 0, false, false, -1, -1); }

void TicSound::Music(int track, int frame, int row, bool loop, bool sustain, int tempo, int speed) {
    const long state = tic_ram::kMusicState;
    m_ram.Set(state, track);
    int flags = m_ram.At(state + 3);
    if (track < 0) {
        // Stopping clears only the status bits; the loop and sustain bits and the frame and row
        // stay in RAM.
        m_ram.Set(state + 3, flags & ~(0x3 << kMusicStatusShift));
        ResetMusicChannels();
        return;
    }
    for (int c = 0; c < 4; ++c) SetMusicChannel(c, -1, 0, 0, kTicFullVolume, kTicFullVolume);
    // A row of -1 matches no real row, so ProcessMusic sees a change on its first tick and plays
    // the starting row.
    m_ram.Set(state + 2, -1);
    m_ram.Set(state + 1, frame < 0 ? 0 : frame);
    flags &= ~(kMusicLoopBit | kMusicSustainBit | (0x3 << kMusicStatusShift));
    flags |= (loop ? kMusicLoopBit : 0) | (sustain ? kMusicSustainBit : 0) | (kPlaying << kMusicStatusShift);
    m_ram.Set(state + 3, flags);
    m_tempo = tempo;
    m_speed = speed;
    // Must come after m_tempo and m_speed are set, as RowToTick works from them. The track is
    // narrowed to a signed byte because ProcessMusic reads it back from RAM that way.
    m_ticks = row >= 0 ? RowToTick(TrackAddress(static_cast<std::int8_t>(track)), row) : 0;
}

void TicSound::Sfx(int index, int note, int octave, int duration, int channel, int left, int right, int speed) {
    if (channel < 0 || channel > 3) return;
    SetChannel(m_sfx[channel], index, note, octave, duration, left, right, speed);
    // Shows the -1 positions in RAM at once, before the next tick steps the effect.
    WritePositions(m_sfx[channel], channel, true);
}

void TicSound::PlayRow(int c, long rowAddress) {
    Channel& channel = m_music[c];
    Commands& commands = m_commands[c];
    // Three bytes make a row. 0x04, 0x80, 0x61 is note 4 with SFX 33 in octave 3: the top bit of
    // the second byte is worth 32, the low five bits of the third add 1, and its top three bits
    // are the octave.
    const int b0 = m_ram.At(rowAddress), b1 = m_ram.At(rowAddress + 1), b2 = m_ram.At(rowAddress + 2);
    const int note = b0 & 0xF, param1 = b0 >> 4, param2 = b1 & 0xF, command = (b1 >> 4) & 0x7;
    const int sfx = ((b1 >> 7) << 5) | (b2 & 0x1F), octave = b2 >> 5;
    const int param = (param1 << 4) | param2;

    if (note) {
        commands.slideTick = 0;
        // A slide starts from the note that was sounding, so it is saved before SetMusicChannel
        // below overwrites it.
        commands.slideNote = channel.note & 0xFF;
    }
    if (note == kNoteOff)
        SetMusicChannel(c, -1, 0, 0, channel.left, channel.right);
    else if (note >= kFirstNote)
        SetMusicChannel(c, sfx, note - kFirstNote, octave, channel.left, channel.right);

    // Runs after the note is set, so that a Volume command on the same row is not undone by it.
    // Later notes take over the channel's left and right, and so a volume holds until it is
    // changed. Delay needs nothing here, as ProcessMusic deals with it.
    switch (static_cast<TicCommand>(command)) {
        case TicCommand::Volume:
            channel.left = param1;
            channel.right = param2;
            break;
        case TicCommand::Chord:
            commands.chordTick = 0;
            commands.chordNote1 = param1;
            commands.chordNote2 = param2;
            break;
        case TicCommand::Jump:
            // Only noted here; ProcessMusic makes the jump once this row's time is over.
            m_jump = {true, param1, param2};
            break;
        case TicCommand::Vibrato:
            commands.vibratoTick = 0;
            commands.vibratoPeriod = param1;
            commands.vibratoDepth = param2;
            break;
        case TicCommand::Slide: commands.slideDuration = param; break;
        case TicCommand::Pitch: commands.finePitch = param - kPitchZero; break;
        default: break;
    }
}

void TicSound::ProcessMusic() {
    const long state = tic_ram::kMusicState;
    const int status = (m_ram.At(state + 3) >> kMusicStatusShift) & 0x3;
    if (status == kStopped) return;

    const long track = TrackAddress(m_ram.SignedAt(state));
    int row = TickToRow(track, m_ticks);

    if (row != m_ram.SignedAt(state + 2) && m_jump.active) {
        m_ram.Set(state + 1, m_jump.frame);
        row = m_jump.beat * kRowsPerBeat;
        // The clock is moved along with the row; otherwise the next tick would work out a row from
        // the old time.
        m_ticks = RowToTick(track, row);
        m_jump = {};
    }

    const int rows = kTicPatternRows - m_ram.At(track + kTrackRowsByte);
    if (row >= rows) {
        row = 0;
        m_ticks = 0;
        const bool sustain = m_ram.At(state + 3) & kMusicSustainBit;
        if (!sustain) {
            ResetMusicChannels();
            // ResetMusicChannels leaves the volumes at 0, so they are set to full for the new
            // frame. With sustain both calls are skipped, and notes and commands run on into it.
            for (int c = 0; c < 4; ++c) SetMusicChannel(c, -1, 0, 0, kTicFullVolume, kTicFullVolume);
        }
        const bool loop = m_ram.At(state + 3) & kMusicLoopBit;
        if (status == kPlaying) {
            const int frame = static_cast<std::int8_t>(m_ram.SignedAt(state + 1) + 1);
            m_ram.Set(state + 1, frame);
            bool wrap = frame >= kTrackFrames;
            if (!wrap) {
                int ids = 0;
                for (int c = 0; c < 4; ++c) ids += PatternId(m_ram, track, frame, c);
                // A frame in which all four channels have pattern 0 ends the song, just as running
                // past the last frame does; looping then goes back to frame 0.
                wrap = ids == 0;
            }
            if (wrap) {
                if (!loop) return Stop();
                m_ram.Set(state + 1, 0);
            }
        } else if (status == kPlayingFrame && !loop) {
            return Stop();
        }
    }

    if (row != m_ram.SignedAt(state + 2)) {
        m_ram.Set(state + 2, row);
        const int playedRow = m_ram.SignedAt(state + 2);
        const int frame = m_ram.SignedAt(state + 1);
        for (int c = 0; c < 4; ++c) {
            const int id = PatternId(m_ram, track, frame, c);
            // Pattern 0 means none: the channel keeps playing what it had. Real patterns count
            // from 1, hence the id - 1 below.
            if (!id) continue;
            Commands& commands = m_commands[c];
            long rowAddress = tic_ram::kPatterns + static_cast<long>(id - 1) * kPatternBytes + playedRow * kTicRowBytes;
            if (((m_ram.At(rowAddress + 1) >> 4) & 0x7) == static_cast<int>(TicCommand::Delay)) {
                commands.delayRow = rowAddress;
                // The delay in ticks is split over the same two nibbles as other parameters: 0x14
                // and a low nibble of 2 give 0x12, or 18. A delay of 0 is picked up again just
                // below and played at once.
                commands.delayTicks = (m_ram.At(rowAddress) & 0xF0) | (m_ram.At(rowAddress + 1) & 0x0F);
                rowAddress = -1;
            }
            if (commands.delayRow >= 0 && commands.delayTicks == 0) {
                rowAddress = commands.delayRow;
                commands.delayRow = -1;
            }
            if (rowAddress >= 0) PlayRow(c, rowAddress);
        }
    }

    const auto& vibrato = VibratoTable();
    for (int c = 0; c < 4; ++c) {
        Channel& channel = m_music[c];
        Commands& commands = m_commands[c];
        if (channel.index >= 0) {
            int note = channel.note;
            int pitch = 0;
            const int chord[] = {0, commands.chordNote1, commands.chordNote2};
            // One chord note a tick: parameters 4 and 7 add 0, 4, 7, 0 and so on. When the second
            // is 0 the cycle has two steps, and with both at 0 the note does not change.
            note += chord[commands.chordTick % (commands.chordNote2 == 0 ? 2 : 3)];
            if (commands.vibratoPeriod && commands.vibratoDepth) {
                const int p = commands.vibratoPeriod << 1;
                // A full wave takes twice the period in ticks, and the depth is its peak in
                // frequency units. Period 4 and depth 3 give an 8-tick wave; its tick 2 reads
                // table entry 8, the peak, and adds 3.
                pitch += (vibrato[(commands.vibratoTick % p) * 32 / p] * commands.vibratoDepth) >> 16;
            }
            if (commands.slideTick < commands.slideDuration) {
                // While sliding, the old note is the base, without chord offsets, and the pitch
                // covers the distance: at tick 5 of 10 half the difference is added. When the
                // ticks reach the duration, the new note plays as itself.
                note = commands.slideNote;
                pitch += (NoteFrequency(channel.note) - NoteFrequency(note)) * commands.slideTick / commands.slideDuration;
            }
            pitch += commands.finePitch;
            StepSfx(channel, note, pitch, c, false);
        }
        // The counters move on after use, so a command's first tick sees 0, and they run on silent
        // channels too.
        ++commands.chordTick;
        ++commands.vibratoTick;
        ++commands.slideTick;
        if (commands.delayTicks) --commands.delayTicks;
    }
    ++m_ticks;
}

void TicSound::StepSfx(Channel& channel, int note, int pitch, int c, bool positionsInRam) {
    if (channel.duration > 0) --channel.duration;
    // The duration is lowered before this test, so a duration of 3 sounds for two ticks and stops
    // on the third. A negative one never reaches 0.
    if (channel.index < 0 || channel.duration == 0) {
        channel.pos = {-1, -1, -1, -1};
        channel.tick = -1;
        WritePositions(channel, c, positionsInRam);
        return;
    }
    const long effect = tic_ram::kSfx + static_cast<long>(channel.index) * kSfxBytes;
    const int pos = SfxPosition(channel.speed, ++channel.tick);
    for (int i = 0; i < 4; ++i) channel.pos[i] = static_cast<std::int8_t>(LoopPosition(m_ram.At(effect + kSfxLoopsByte + i), pos));
    WritePositions(channel, c, positionsInRam);

    // Each envelope stands at its own position, so wave (0), volume (1), chord (2) and pitch (3)
    // may come from different two-byte steps of the effect.
    const auto step = [&](int envelope) { return effect + channel.pos[envelope] * 2; };
    const int volume = kTicFullVolume - (m_ram.At(step(1)) & 0xF);
    // Volume is stored upside down, 0 being the loudest. A silent step leaves the registers alone,
    // so an Sfx channel at this point lets the music's note on the same channel through.
    if (volume <= 0) return;

    const int flags = m_ram.At(effect + kSfxFlagsByte);
    const int chord = m_ram.At(step(2) + 1) & 0xF;
    note += (flags & 0x80) ? -chord : chord;
    // Chords and cart values can push the note out of range, so it is brought back to one
    // NoteFrequency is given a count for.
    note = std::clamp(note, 0, kNoteCount - 1);
    // A signed nibble, made 16 times larger by flag 0x08: a stored 15 is -1, or -16 with the flag.
    const int stepPitch = SignedNibble(m_ram.At(step(3) + 1) >> 4) * ((flags & 0x08) ? 16 : 1);
    const int frequency = NoteFrequency(note) + stepPitch + pitch;

    const long reg = tic_ram::kRegisters + c * tic_ram::kRegisterBytes;
    m_ram.Set(reg, frequency & 0xFF);
    m_ram.Set(reg + 1, ((frequency >> 8) & 0xF) | (volume << 4));
    const int wave = m_ram.At(step(0)) >> 4;
    std::memcpy(&m_ram.bytes[reg + 2], &m_ram.bytes[tic_ram::kWaveforms + wave * kWaveBytes], kWaveBytes);

    const int mutes = m_ram.At(effect + kSfxNoteByte);
    // Poke with 4 bits counts addresses in nibbles, hence the doubled base: each channel has one
    // nibble for left and the next for right.
    m_ram.Poke(tic_ram::kStereo * 2 + c * 2, (mutes & 0x10) ? 0 : channel.left, 4);
    m_ram.Poke(tic_ram::kStereo * 2 + c * 2 + 1, (mutes & 0x20) ? 0 : channel.right, 4);
}

void TicSound::TickStart() {
    std::fill_n(&m_ram.bytes[tic_ram::kRegisters], 4 * tic_ram::kRegisterBytes, 0);
    std::fill_n(&m_ram.bytes[tic_ram::kPcm], tic_ram::kPcmBytes, 0);
    std::fill_n(&m_ram.bytes[tic_ram::kStereo], 4, 0xFF);
    // Music goes first and the Sfx channels after it, so where both sound on a channel the Sfx
    // overwrites the music's registers. The clearing above must come before both, as a channel
    // that writes nothing this tick has to be silent.
    ProcessMusic();
    for (int c = 0; c < 4; ++c)
        if (m_sfx[c].index >= 0) StepSfx(m_sfx[c], m_sfx[c].note, 0, c, true);
}

}  // namespace core
