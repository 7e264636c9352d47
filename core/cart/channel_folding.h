// channel_folding.h: the notes of a song of any number of channels folded into TIC-80's four
// channels, chosen over the whole song.
//
// The song is a list of notes, each with its source channel, its start and length in played
// rows (the rows as the song plays them, each row once), its heard pitch, its loudness and its
// instrument. Nothing here knows a module format.
//
// How the notes are chosen:
// - Roles. At a tonal note's start, among the tonal notes sounding (each source channel holds at
//   most one), the highest is the melody when its channel's line moves (at least three pitches
//   among its seven nearest notes), the lowest of two or more the bass. A note that repeats
//   another channel's note (same instrument and pitch) started 1 to 12 rows before it, at most
//   as loud, is an echo; an echo is repeated by none (in a canon the follower is the echo, never
//   the leader where the tune comes back to a pitch the follower has just played). Drums (a noise instrument, or a short one-shot played at one or two
//   pitches) are the rhythm; the other notes are harmony.
// - Weight. A note is worth its share of the mix's power while it sounds (its level squared over
//   the sum of the squared levels of every note sounding, row by row, every note given counted),
//   over 0.25 s at its start and over its seconds (at most 4), times its role's factor: melody
//   3, bass 2, harmony 1.5, rhythm 1, echo 0.25. The 0.25 s is what any onset is worth to the ear,
//   so a short drum hit counts beside a held pad; the share is what the mix's loudness loses
//   without the note, so the note that carries a quiet passage outweighs a louder one under a
//   loud tutti. The factors weigh what the ear keeps beyond loudness: the lines' pitches, so a
//   drum, whose loudness its share already counts, weighs less than a harmony note as loud.
// - The best set. Choosing the heaviest notes such that at no row more than k sound is
//   weighted interval scheduling on k machines, solved exactly as a minimum-cost flow of k units
//   along the time line (each note an edge from its start to its end of cost -weight, beside the
//   line's own edges of capacity k), by k shortest paths.
// - Doublings. Of the notes chosen, one at the pitch of a louder note of another instrument and
//   channel, at most 3 dB quieter, lying around it (from its start or before to its end or after)
//   over half its rows or more, is left out: TIC-80 sums two channels at one pitch at whatever
//   phase they meet at, from twice the level to near silence, and the doubling adds no pitch.
//   The room they leave goes to the next notes: of those not chosen, the heaviest first, each
//   where it fits (at no row more than the voices sounding); any of these that doubles a kept
//   note is left out in turn.
// - Chords. A kept note, on a row without effects, plays as TIC-80's chord command C one or two
//   notes of its instrument that the choice left out, that start with it without effects and lie
//   1 to 15 semitones above it (an octave adds no pitch class, so none joins). Only left-out notes
//   join: TIC-80 plays a chord's notes a tick each in turn, so notes that can have voices of their
//   own are heard better apart.
// - Rhythm. The drums of every channel can instead share one voice as a single line: at each row
//   where drums start, the heaviest one, sounding until the next (the others starting with it are
//   dropped). Both ways are solved, the rhythm line with the other notes on k - 1 voices beside it
//   and all notes on k voices, and the heavier kept.
// - Notes marked not playable take part in the roles (an unplayable melody still makes the
//   notes under it harmony) and are worth their weight only over the rows where no playable note
//   sounds: there, without them, the passage is silent, which costs the ear all of its loudness
//   (a loudness envelope's 60 dB from its floor) where losing a note of share s beside others
//   costs about 4.3 s dB; so their share of those rows counts 60 / 4.3 times. One that sounds
//   2.5 s or less, heard by its attack and level as a drum is more than by its false steady
//   pitch, is worth besides a hundredth of a playable note's weight: enough to take a voice no
//   playable note wants.
// - Lines. The chosen notes go to voices in start order, each to the voice its source channel's
//   previous note played on while that is free, else to the voice of the same role, else to the
//   voice free the longest: a line stays on one voice as long as it plays. A note sounding on in
//   the background goes first to the voice its head played on, while that is free, so that it
//   goes on there without a new attack.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/tic/cart_model.h"

namespace core {

struct FoldNote {
    int channel = 0;      // source channel
    int start = 0;        // played row it starts on
    int length = 1;       // played rows it sounds, at least 1
    double seconds = 0;   // how long it sounds
    double pitch = 0;     // heard pitch in semitones (69 = A 440 Hz); any value for noise
    double level = 0;     // loudness 0..1
    int instrument = 0;   // its instrument (sample) number
    bool noise = false;   // its instrument plays TIC-80's noise
    bool drum = false;    // its instrument is a drum (noise, or a short one-shot at one or two pitches)
    bool chordable = false;  // its start row carries no effect, so a chord command may go there
    bool playable = true;    // false: TIC-80 cannot play it well; kept only where nothing playable sounds
    int head = -1;           // a note sounding on in the background: the note it goes on from (an index in
                             // the notes given, starting before it), whose TIC-80 channel it keeps when free; -1: none
};

enum class FoldRole { Melody, Bass, Rhythm, Harmony, Echo };
std::string RoleName(FoldRole role);  // "melody", ...

// One note on a TIC-80 channel, from its start to `end` (exclusive, played rows): `end` comes
// before the note's own end where the rhythm line's next drum cuts it.
struct VoiceNote {
    int note = 0;  // index in the notes given
    int start = 0;
    int end = 0;
};

struct FoldChord {
    int base = 0;              // the note that plays the chord (its lowest)
    std::vector<int> others;   // the notes it plays besides, one or two
    int command = 0;           // C's value: the others' semitones above the base, x << 4 | y
    int end = 0;               // the played row the chord stops on (the first of its notes to end)
};

struct Folding {
    std::array<std::vector<VoiceNote>, kTicChannels> voices;  // each in start order, never overlapping
    std::vector<FoldChord> chords;   // the chords played
    std::vector<FoldRole> roles;     // of each note given
    std::vector<int> voiceOf;        // of each note given: its TIC-80 channel, -1 when dropped
    std::map<FoldRole, int> dropped; // notes dropped, by role
    int rhythmVoice = -1;            // the voice the drums share, -1 when they share none
};

// Chooses the notes that TIC-80's channels play. Notes of a source channel must not overlap.
Folding FoldNotes(const std::vector<FoldNote>& notes);

struct WeightedInterval {
    int start = 0;
    int end = 0;  // exclusive, above start
    std::int64_t weight = 0;
};
// The heaviest set of intervals of which at most `k` overlap at any point, exactly (the flow
// FoldNotes solves); true for each interval kept.
std::vector<bool> HeaviestIntervals(const std::vector<WeightedInterval>& intervals, int k);

}  // namespace core
