#include "core/cart/mod_folding.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/cart/channel_folding.h"

namespace core {

namespace {

constexpr double kDrumSeconds = 2.5;  // a one-shot shorter than this at its pitch, played at one or two pitches, is a drum
// A looped tone less than half of whose sound repeats with the cycle its instrument found: one
// TIC-80 wave would hold a steady pitch the module never has, which the ear minds more than a
// missing note. Its notes are left out. The other tones count as loud as they repeat (a one-shot,
// which decays and whose onset is heard, at least kLeastRepeats).
constexpr double kLeastPeriodic = 0.5;
constexpr double kLeastRepeats = 0.2;  // the least a one-shot tone counts for, however little of it repeats

bool Free(const PatternCell& cell) { return cell.effect == 0 && cell.parameter == 0; }
bool Slides(const PatternCell& cell) { return cell.effect == 3 || cell.effect == 5; }

// A sample's loudness: the root mean square of what it repeats (its loop) or of its data.
double Loudness(const ModuleSample& sample) {
    const int from = sample.Looped() ? sample.loopStart : 0;
    const int to = sample.Looped() ? sample.LoopEnd() : static_cast<int>(sample.data.size());
    double sum = 0;
    for (int i = from; i < to; ++i) sum += static_cast<double>(sample.data[i]) * sample.data[i];
    return to > from ? std::sqrt(sum / (to - from)) / 128.0 : 0.0;
}

// How closely the sample repeats itself after `lag` bytes (its loop, or a one-shot's data from a
// quarter in): the normalised correlation, -1..1, over at most 8192 bytes.
double RepeatsAfter(const ModuleSample& sample, double lag) {
    const bool looped = sample.Looped();
    const int from = looped ? sample.loopStart : 0;
    const int size = (looped ? sample.LoopEnd() : static_cast<int>(sample.data.size())) - from;
    if (size < 4 || !(lag > 0)) return 0;
    const int count = std::min(size, 8192);
    const int first = looped ? 0 : std::max(0, (size - count) / 4);
    double xy = 0, xx = 0, yy = 0;
    for (int i = 0; i < count; ++i) {
        const double at = first + i + lag;
        const int k = static_cast<int>(at);
        if (!looped && k + 1 >= size) break;
        const double fraction = at - k;
        const double x = sample.data[from + (first + i) % size];
        const double y0 = sample.data[from + k % size];
        const double y1 = sample.data[from + (k + 1) % size];
        const double y = y0 + (y1 - y0) * fraction;
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// How well one TIC-80 wave, repeated, can play a tonal sample: how closely the sample repeats
// after one to four of the cycles its instrument found (0..1; noise 1).
double Fidelity(const ModuleSample& sample, const Instrument& instrument) {
    if (instrument.noise || !(instrument.cycleBytes > 0)) return 1.0;
    double best = 0;
    for (int k = 1; k <= 4; ++k) best = std::max(best, RepeatsAfter(sample, k * instrument.cycleBytes));
    return std::clamp(best, 0.0, 1.0);
}

// The heard pitch of a period on a voice, in semitones (69 = A 440 Hz).
double Semitones(int period, const Voice& voice) {
    const double frequency = PitchOf(period, voice).frequency;
    if (frequency > 0) return 69 + 12 * std::log2(frequency / 440.0);
    return 60 + 12 * std::log2(428.0 / std::max(period, 1));
}

// What a module channel remembers from row to row, as far as moving its notes needs.
struct ChannelMemory {
    int sample = 0;
    int volume = kModFullVolume;
    int portamento = 0;
    int vibratoSpeed = 0;
    int vibratoDepth = 0;
};

// The cell with the parameters that the channel's memory fills in (3xx and 4xy of 0), and the
// memory after it.
PatternCell Remembered(PatternCell cell, ChannelMemory& memory) {
    if (cell.effect == 3) {
        if (cell.parameter == 0) cell.parameter = memory.portamento;
        memory.portamento = cell.parameter;
    } else if (cell.effect == 4) {
        if ((cell.parameter >> 4) == 0) cell.parameter |= memory.vibratoSpeed << 4;
        if ((cell.parameter & 15) == 0) cell.parameter |= memory.vibratoDepth;
        memory.vibratoSpeed = cell.parameter >> 4;
        memory.vibratoDepth = cell.parameter & 15;
    }
    return cell;
}

// The volume after a row's own volume effects, over `ticks` ticks.
int VolumeAfter(const PatternCell& cell, int volume, int ticks) {
    const int x = cell.parameter >> 4;
    const int y = cell.parameter & 15;
    switch (cell.effect) {
        case 0xC: return std::min(cell.parameter, kModFullVolume);
        case 0x5:
        case 0x6:
        case 0xA: return std::clamp(volume + (x > 0 ? x : -y) * std::max(ticks - 1, 0), 0, kModFullVolume);
        case 0xE:
            if (x == 0xA) return std::min(volume + y, kModFullVolume);
            if (x == 0xB) return std::max(volume - y, 0);
            return volume;
        default: return volume;
    }
}

bool Silences(const PatternCell& cell) {
    return (cell.effect == 0xC && cell.parameter == 0) || (cell.effect == 0xE && (cell.parameter >> 4) == 0xC);
}

// How long a note of a voice sounds at most by its volume envelope: to the envelope's last point
// where that is silent and neither a sustain nor a loop holds it; forever otherwise.
double EnvelopeSeconds(const VoiceEnvelope& envelope) {
    if (envelope.points.empty() || envelope.sustain >= 0 || envelope.loopFirst >= 0 || envelope.points.back().value > 0)
        return std::numeric_limits<double>::infinity();
    return envelope.points.back().ticks / 60.0;
}

struct NoteSource {
    int startVolume = 0;  // the channel's volume before the note's first row
    int sample = 0;
    double volumeSeconds = 0;  // its volume (0..64) over the seconds it sounds
    int channel = 0;           // the module channel whose cells it plays
    // A note's sound on in the background after a new note came on its channel is a note of its
    // own, on a layer of its channel: its head is that note (-1 when that is left out, unheard),
    // and it plays its head's period at `backgroundVolume` (its channel's volume when the new note
    // came, times its envelope's mean after it), its channel's cells being the new note's.
    bool background = false;
    int head = -1;
    int period = 0;
    int backgroundVolume = 0;
};

// A note sounding on in the background after a new note started on its channel (an IT
// instrument's new-note action), on one of its channel's background layers.
struct Background {
    int note = 0;
    double leftSeconds = 0;
    double volume = 0;  // its channel's volume when the new note came, times its envelope's mean after it
    int layer = 0;
};
constexpr int kBackgroundLayers = 3;            // background notes a channel holds at once; a fourth ends the oldest
// A note that sounds on for less, or at less than half its level, is cut by the new note as a
// MOD's is: a release that short or that quiet is not what the ear follows, and TIC-80 would hold
// it at one level.
constexpr double kLeastBackgroundSeconds = 0.25;
constexpr double kLeastBackgroundLevel = 0.5;

}  // namespace

ModuleFolding FoldModule(const SongCells& song, std::span<const PlayedRow> part, int firstOrder, int lastOrder,
                         const std::vector<Voice>& voices) {
    ModuleFolding result;
    const int orders = lastOrder - firstOrder + 1;
    const int channels = song.moduleChannels;
    const std::vector<ModuleSample>& samples = song.samples;
    result.orders.assign(static_cast<std::size_t>(std::max(orders, 0)), {});
    std::array<std::array<int, kTicPatternRows>, kTicChannels> nowhere;
    for (auto& column : nowhere) column.fill(-1);
    result.sourceChannels.assign(result.orders.size(), nowhere);
    if (orders <= 0 || song.everyChannel.size() < static_cast<std::size_t>(lastOrder + 1)) return result;

    // Each row once, as the song first plays it.
    std::vector<PlayedRow> rows;
    std::vector<int> rowIndex(static_cast<std::size_t>(orders) * kTicPatternRows, -1);
    for (const PlayedRow& played : part) {
        if (played.order < firstOrder || played.order > lastOrder || played.row < 0 || played.row >= kTicPatternRows) continue;
        int& index = rowIndex[static_cast<std::size_t>(played.order - firstOrder) * kTicPatternRows + played.row];
        if (index >= 0) continue;
        index = static_cast<int>(rows.size());
        rows.push_back(played);
    }

    std::vector<double> loudness;
    std::vector<double> fidelity;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        loudness.push_back(Loudness(samples[i]) * (i < song.levelScales.size() ? song.levelScales[i] : 1.0));
        fidelity.push_back(i < voices.size() ? Fidelity(samples[i], voices[i].instrument) : 1.0);
    }
    const double loudest = std::max(1e-9, loudness.empty() ? 0.0 : *std::max_element(loudness.begin(), loudness.end()));
    const int sampleSlots = static_cast<int>(std::min({samples.size(), voices.size(), song.noteVolumes.size()}));
    const auto validSample = [&](int sample) { return sample >= 1 && sample <= sampleSlots; };

    // The cells of every channel in that row order, with their memory filled in.
    std::vector<std::vector<PatternCell>> cells(static_cast<std::size_t>(channels), std::vector<PatternCell>(rows.size()));
    std::vector<std::vector<int>> periodsOfSample(static_cast<std::size_t>(sampleSlots) + 1);  // up to three of each
    for (int channel = 0; channel < channels; ++channel)
        for (std::size_t d = 0; d < rows.size(); ++d) {
            const auto& columns = song.everyChannel[static_cast<std::size_t>(rows[d].order)];
            if (channel < static_cast<int>(columns.size())) cells[channel][d] = columns[channel][rows[d].row];
        }
    // The notes: a period that does not slide starts one; it ends at the channel's next note, where
    // the channel is silenced, or where a one-shot sample has played to its end.
    std::vector<FoldNote> notes;
    std::vector<NoteSource> sources;
    std::size_t noteCells = 0;
    for (const auto& column : cells)
        noteCells += std::count_if(column.begin(), column.end(), [](const PatternCell& cell) { return cell.period > 0; });
    notes.reserve(noteCells);
    sources.reserve(noteCells);
    for (int channel = 0; channel < channels; ++channel) {
        ChannelMemory memory;
        int open = -1;  // the channel's sounding note
        double leftSeconds = 0;
        std::vector<Background> background;  // oldest first
        for (std::size_t d = 0; d < rows.size(); ++d) {
            PatternCell& cell = cells[channel][d];
            const int volumeBefore = memory.volume;
            cell = Remembered(cell, memory);
            if (validSample(cell.sample)) {
                memory.sample = cell.sample;
                memory.volume = std::clamp(song.noteVolumes[cell.sample - 1], 0, kModFullVolume);
            }
            if (cell.volume >= 0) memory.volume = std::min(cell.volume, kModFullVolume);
            const double rowSeconds = rows[d].ticks * 2.5 / std::max(rows[d].tempo, 1);
            const bool starts = cell.period > 0 && !Slides(cell) && validSample(memory.sample);
            if (starts) {
                // The note before sounds on in the background where its instrument says so, long
                // enough to be heard; as a note of a channel of its own (a layer), so that it
                // competes for TIC-80's channels as any note does.
                const auto voiceIndex = static_cast<std::size_t>(open >= 0 ? sources[open].sample - 1 : 0);
                // A drum's ring-out stays cut: started again on another channel, it would be a hit the module lacks.
                const bool soundsOn = open >= 0 && !notes[open].drum && voiceIndex < song.backgroundSeconds.size() &&
                                      song.backgroundLevels[voiceIndex] >= kLeastBackgroundLevel;
                const double after = soundsOn ? std::min(leftSeconds, song.backgroundSeconds[voiceIndex]) : 0.0;
                if (after >= kLeastBackgroundSeconds) {
                    int layer = 0;
                    while (layer < kBackgroundLayers && std::any_of(background.begin(), background.end(), [&](const Background& b) { return b.layer == layer; }))
                        ++layer;
                    if (layer == kBackgroundLayers) {
                        notes[background.front().note].length = static_cast<int>(d) - notes[background.front().note].start;
                        layer = background.front().layer;
                        background.erase(background.begin());
                    }
                    FoldNote tail = notes[open];
                    tail.channel = channels + channel * kBackgroundLayers + layer;
                    tail.start = static_cast<int>(d);
                    tail.length = static_cast<int>(rows.size() - d);
                    tail.seconds = 0;
                    tail.chordable = false;
                    const double level = song.backgroundLevels[voiceIndex];
                    NoteSource from = sources[open];
                    from.background = true;
                    from.head = open;
                    from.volumeSeconds = 0;
                    from.backgroundVolume = static_cast<int>(std::lround(volumeBefore * level));
                    background.push_back({static_cast<int>(notes.size()), after, volumeBefore * level, layer});
                    notes.push_back(tail);
                    sources.push_back(from);
                }
                if (open >= 0) notes[open].length = static_cast<int>(d) - notes[open].start;
                open = -1;
                const ModuleSample& sample = samples[memory.sample - 1];
                const Voice& voice = voices[memory.sample - 1];
                std::vector<int>& periods = periodsOfSample[static_cast<std::size_t>(memory.sample)];
                if (periods.size() < 3 && std::find(periods.begin(), periods.end(), cell.period) == periods.end())
                    periods.push_back(cell.period);
                FoldNote note;
                note.channel = channel;
                note.start = static_cast<int>(d);
                note.length = static_cast<int>(rows.size() - d);
                note.pitch = Semitones(cell.period, voice);
                note.level = loudness[memory.sample - 1] / loudest;  // times its mean volume, once it ends
                note.instrument = memory.sample;
                note.noise = voice.instrument.noise;
                note.chordable = Free(cell);
                leftSeconds = sample.Looped() ? std::numeric_limits<double>::infinity()
                                              : static_cast<double>(sample.data.size()) * cell.period / kAmigaClock;
                note.drum = voice.instrument.noise || (!sample.Looped() && leftSeconds < kDrumSeconds);
                if (memory.sample - 1 < static_cast<int>(song.envelopes.size()))
                    leftSeconds = std::min(leftSeconds, EnvelopeSeconds(song.envelopes[memory.sample - 1]));
                if (note.level > 0 && !sample.data.empty()) {
                    open = static_cast<int>(notes.size());
                    notes.push_back(note);
                    sources.push_back({volumeBefore, memory.sample, 0, channel, false, -1, cell.period, 0});
                }
            }
            for (auto b = background.begin(); b != background.end();) {
                const double heard = std::min(rowSeconds, b->leftSeconds);
                notes[b->note].seconds += heard;
                sources[b->note].volumeSeconds += heard * b->volume;
                b->leftSeconds -= rowSeconds;
                if (b->leftSeconds > 0) {
                    ++b;
                    continue;
                }
                notes[b->note].length = static_cast<int>(d) + 1 - notes[b->note].start;
                b = background.erase(b);
            }
            const int volumeBeforeSlide = memory.volume;
            const int volumeAtStart = VolumeAfter(cell, memory.volume, 0);
            memory.volume = VolumeAfter(cell, memory.volume, rows[d].ticks);
            if (open < 0) continue;
            // C00 on a later row silences the note as the row begins: the row is not the note's.
            if (static_cast<int>(d) > notes[open].start && cell.effect == 0xC && cell.parameter == 0) {
                notes[open].length = static_cast<int>(d) - notes[open].start;
                open = -1;
                continue;
            }
            const double heard = std::min(rowSeconds, leftSeconds);
            notes[open].seconds += heard;
            sources[open].volumeSeconds += heard * (volumeAtStart + memory.volume) / 2.0;
            leftSeconds -= rowSeconds;
            // A note may start silent and swell; it ends where the channel falls silent after it.
            const bool silenced = (cell.effect == 0xE && (cell.parameter >> 4) == 0xC) ||
                                  (static_cast<int>(d) > notes[open].start && (Silences(cell) || (volumeBeforeSlide > 0 && memory.volume == 0)));
            if (silenced || leftSeconds <= 0) {
                notes[open].length = static_cast<int>(d) + 1 - notes[open].start;
                open = -1;
            }
        }
    }
    // A one-shot played at more than two pitches is an instrument, not a drum. A note is as loud
    // as its sample and its mean volume; one never heard is left out.
    std::size_t heardNotes = 0;
    std::vector<int> heardIndex(notes.size(), -1);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        FoldNote& note = notes[i];
        if (note.drum && !note.noise && periodsOfSample[static_cast<std::size_t>(note.instrument)].size() > 2) note.drum = false;
        if (!note.drum) {
            const double repeats = fidelity[note.instrument - 1];
            note.playable = repeats >= kLeastPeriodic || !samples[note.instrument - 1].Looped();
            note.level *= note.playable ? std::max(repeats, kLeastRepeats) : 1.0;
        }
        note.level *= note.seconds > 0 ? sources[i].volumeSeconds / note.seconds / kModFullVolume : 0.0;
        if (note.level <= 0) continue;
        heardIndex[i] = static_cast<int>(heardNotes);
        notes[heardNotes] = note;
        sources[heardNotes] = sources[i];
        if (sources[heardNotes].head >= 0) sources[heardNotes].head = heardIndex[static_cast<std::size_t>(sources[heardNotes].head)];
        notes[heardNotes].head = sources[heardNotes].head;
        ++heardNotes;
    }
    notes.resize(heardNotes);
    sources.resize(heardNotes);

    const Folding folding = FoldNotes(notes);

    // The columns, note by note.
    std::map<int, const FoldChord*> chordOfBase;
    for (const FoldChord& chord : folding.chords) chordOfBase[chord.base] = &chord;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!notes[i].playable && folding.voiceOf[i] < 0) ++result.tonesLeftOut[notes[i].instrument];
    // A background note is the rest of a module note, counted as that note.
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (folding.voiceOf[i] < 0 && notes[i].playable && !sources[i].background) ++result.droppedByRole[RoleName(folding.roles[i])];
    for (const FoldChord& chord : folding.chords) {
        std::string shape = "+" + std::to_string(chord.command >> 4);
        if ((chord.command & 15) > 0) shape += "+" + std::to_string(chord.command & 15);
        ++result.chords[notes[chord.base].instrument][shape];
    }
    for (int voice = 0; voice < kTicChannels; ++voice) {
        std::vector<int> noteAt(rows.size(), -1);
        std::vector<bool> cutAt(rows.size(), false);
        for (const VoiceNote& placed : folding.voices[voice]) {
            for (int d = placed.start; d < placed.end && d < static_cast<int>(rows.size()); ++d) noteAt[d] = placed.note;
            if (placed.end < static_cast<int>(rows.size())) cutAt[placed.end] = true;
        }
        for (int order = 0; order < orders; ++order)
            for (int row = 0; row < kTicPatternRows; ++row) {
                const int d = rowIndex[static_cast<std::size_t>(order) * kTicPatternRows + row];
                if (d < 0) continue;
                PatternCell& out = result.orders[order][voice][row];
                const int n = noteAt[d];
                if (n < 0) {
                    if (cutAt[d]) out = PatternCell{0, 0, 0xC, 0};
                    continue;
                }
                const FoldNote& note = notes[n];
                const NoteSource& source = sources[static_cast<std::size_t>(n)];
                // A note in the background holds on: its channel's cells are another note's. It
                // starts at its volume there, going on from its head where that played just before.
                if (source.background) {
                    const bool goesOn = d > 0 && source.head >= 0 && noteAt[d - 1] == source.head;
                    out = d != note.start ? PatternCell{}
                          : goesOn        ? PatternCell{0, 0, 0xC, source.backgroundVolume}
                                          : PatternCell{source.period, source.sample, 0xC, source.backgroundVolume};
                    continue;
                }
                out = cells[source.channel][d];
                result.sourceChannels[order][voice][row] = source.channel;
                if (d == note.start) {
                    if (out.sample == 0) {
                        out.sample = sources[n].sample;
                        const int own = std::clamp(song.noteVolumes[out.sample - 1], 0, kModFullVolume);
                        if (sources[n].startVolume != own && Free(out) && out.volume < 0)
                            out = {out.period, out.sample, 0xC, sources[n].startVolume};
                    }
                }
                if (const auto chord = chordOfBase.find(n); chord != chordOfBase.end() && d < chord->second->end && Free(out)) {
                    out.effect = 0;
                    out.parameter = chord->second->command;
                }
            }
    }

    // Which module channels went where.
    std::vector<int> kept(static_cast<std::size_t>(channels), 0);
    std::vector<int> held(static_cast<std::size_t>(channels), 0);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (sources[i].background) continue;
        ++held[sources[i].channel];
        if (folding.voiceOf[i] >= 0) ++kept[sources[i].channel];
    }
    for (int voice = 0; voice < kTicChannels; ++voice) {
        std::map<int, int> perChannel;
        int inBackground = 0;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (folding.voiceOf[i] != voice) continue;
            if (sources[i].background)
                ++inBackground;
            else
                ++perChannel[sources[i].channel];
        }
        std::vector<std::pair<int, int>> most(perChannel.begin(), perChannel.end());
        std::stable_sort(most.begin(), most.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        std::string text = std::to_string(voice) + ": ";
        if (most.empty()) text += "nothing";
        for (std::size_t k = 0; k < most.size(); ++k)
            text += (k == 0 ? (most.size() == 1 ? "module channel " : "module channels ") : ", ") + std::to_string(most[k].first) +
                    " (" + std::to_string(most[k].second) + (most[k].second == 1 ? " note)" : " notes)");
        if (inBackground > 0)
            text += ", " + std::to_string(inBackground) + (inBackground == 1 ? " note" : " notes") +
                    " sounding on after a new note on their channel";
        if (voice == folding.rhythmVoice) text += ", the drums";
        result.channels.push_back(text);
    }
    for (int channel = 0; channel < channels; ++channel)
        if (kept[channel] == 0 && held[channel] > 0)
            result.channelsLeftOut.push_back("channel " + std::to_string(channel) + " (" + std::to_string(held[channel]) +
                                             (held[channel] == 1 ? " note)" : " notes)"));
    return result;
}

}  // namespace core
