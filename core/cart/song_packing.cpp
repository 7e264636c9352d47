#include "core/cart/song_packing.h"

#include "core/cart/attack_waves.h"
#include "core/cart/instrument_choices.h"
#include "core/cart/sample_balance.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace core {

namespace {

// TIC-80's own default palette (SWEETIE-16), so the cartridge looks like a new one.
constexpr std::string_view kDefaultPalette =
    "1a1c2c5d275db13e53ef7d57ffcd75a7f07038b76425717929366f3b5dc941a6f673eff7f4f4f494b0c2566c86333c57";

std::string Range(int first, int last) {
    return first == last ? "order " + std::to_string(first)
                         : "orders " + std::to_string(first) + " to " + std::to_string(last);
}

// The channels of an order that get a pattern: those with rows, and channel 0 of an order with
// none, so that TIC-80 never ends a track there.
std::array<bool, kTicChannels> StoredChannels(const std::array<PatternBytes, kTicChannels>& channels) {
    const bool allEmpty = std::all_of(channels.begin(), channels.end(), [](const PatternBytes& pattern) { return AllZero(pattern); });
    std::array<bool, kTicChannels> stored{};
    for (int channel = 0; channel < kTicChannels; ++channel) stored[channel] = !AllZero(channels[channel]) || (allEmpty && channel == 0);
    return stored;
}

// The pattern with its notes' SFX numbers moved so that sample n plays SFX firstSfx + n - 1.
PatternBytes WithSfxFrom(const PatternBytes& pattern, int firstSfx) {
    if (firstSfx == 1) return pattern;
    PatternBytes moved = pattern;
    for (int row = 0; row < kTicPatternRows; ++row) {
        TicRow values = UnpackTicRow(&pattern[row * kTicRowBytes]);
        if (values.note < kFirstNote) continue;
        values.sfx += firstSfx - 1;
        const auto bytes = PackTicRow(values);
        std::copy(bytes.begin(), bytes.end(), moved.begin() + row * kTicRowBytes);
    }
    return moved;
}

// The samples the first `slotCount` orders play, the most played first, and their waves.
struct Sounds {
    std::vector<int> used;
    WaveSharing sharing;
    std::vector<int> notes;     // for each of `used`, its notes
    std::vector<int> attackOf;  // for each of `used`, the wave of its attack steps, or -1
    int highestSample = 0;
};

Sounds SoundsOf(const SongParts& song, std::size_t slotCount) {
    std::map<int, int> notes;
    for (std::size_t i = 0; i < slotCount; ++i)
        for (const auto& [sample, count] : song.orders[i].notesPerSample) notes[sample] += count;
    Sounds sounds;
    for (const auto& [sample, count] : notes) sounds.used.push_back(sample);
    std::stable_sort(sounds.used.begin(), sounds.used.end(), [&](int a, int b) { return notes[a] > notes[b]; });
    std::vector<Wave> waves;
    for (const int sample : sounds.used) waves.push_back(song.instruments[sample - 1].wave);
    if (song.foundWaves.empty()) {
        sounds.sharing = ShareWaves(waves);
    } else {
        std::vector<Wave> found;
        for (const int sample : sounds.used) found.push_back(song.foundWaves[sample - 1]);
        std::vector<Wave> chosen;
        for (const Instrument& instrument : song.instruments) chosen.push_back(instrument.wave);
        sounds.sharing = WithChosenWaves(ShareWaves(found), sounds.used, song.foundWaves, chosen);
    }
    for (const int sample : sounds.used) sounds.notes.push_back(notes[sample]);
    sounds.attackOf.assign(sounds.used.size(), -1);
    sounds.highestSample = notes.empty() ? 0 : notes.rbegin()->first;
    return sounds;
}

// The sounds' attack waves, within `room` waves in all (see ShareAttackWaves).
void GiveAttackWaves(const SongParts& song, Sounds& sounds, int room) {
    std::vector<const Instrument*> instruments;
    std::vector<bool> own;
    for (const int sample : sounds.used) {
        const Instrument& instrument = song.instruments[sample - 1];
        instruments.push_back(&instrument);
        own.push_back(song.foundWaves.empty() || song.foundWaves[sample - 1] == instrument.wave);
    }
    sounds.attackOf = ShareAttackWaves(sounds.sharing, instruments, sounds.notes, own, room);
}

struct Place {
    int bank = 0;
    int slot = 0;
};

// The rows as runs; row `breakAt` starts a run of its own, so playback can loop to it.
std::vector<FlowRun> RunsOf(const std::vector<PlayedRow>& rows, const std::vector<Place>& places, int firstOrder,
                            int breakAt, int& breakRun) {
    std::vector<FlowRun> runs;
    breakRun = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PlayedRow& played = rows[i];
        const Place place = places[static_cast<std::size_t>(played.order - firstOrder)];
        if (static_cast<int>(i) == breakAt) breakRun = static_cast<int>(runs.size());
        if (!runs.empty() && static_cast<int>(i) != breakAt) {
            FlowRun& last = runs.back();
            if (last.order == played.order && last.firstRow + last.rowCount == played.row && last.ticks == played.ticks &&
                last.tempo == played.tempo) {
                ++last.rowCount;
                continue;
            }
        }
        runs.push_back({played.order, place.bank, place.slot, played.row, 1, played.ticks, played.tempo});
    }
    return runs;
}

// Gives the songs their places one after another; see PackSongs.
class Packer {
public:
    Packer(const CartCapacity& capacity, ExportResult& result, bool alone)
        : m_capacity(capacity), m_result(result), m_alone(alone) {}

    std::optional<Failure> Add(SongParts song);

private:
    bool OpenSoundBank(const Sounds& sounds);
    std::vector<Place> PlaceOrders(SongParts& song, int firstSfx);
    void PlaceSounds(const SongParts& song, const Sounds& sounds, int firstSfx, ExportSummary& summary);
    void SetTrackTimings(const SongParts& song, const std::vector<Place>& places);
    std::string Name(const SongParts& song) const {
        return "Song " + std::to_string(m_result.songs.size() + 1) + " (" + song.summary.name + ")";
    }

    const CartCapacity& m_capacity;
    ExportResult& m_result;
    const bool m_alone;
    int m_musicBank = 0;
    int m_slotInBank = 0;
    std::map<PatternBytes, int> m_ids;  // of the patterns in m_musicBank
    int m_soundBank = 0;
    int m_sfxUsed = 0;                  // SFX 1..m_sfxUsed of m_soundBank are taken
    int m_wavesUsed = 0;
    std::set<std::pair<int, int>> m_timedTracks;  // bank, track
};

// Moves on to the next sound bank when the song's SFX or waves do not fit beside the ones before.
bool Packer::OpenSoundBank(const Sounds& sounds) {
    const bool fits = m_sfxUsed + sounds.highestSample < std::min(m_capacity.sfx, kCartSfx) &&
                      m_wavesUsed + static_cast<int>(sounds.sharing.waves.size()) <= m_capacity.waves;
    if (!fits && (m_sfxUsed > 0 || m_wavesUsed > 0)) {
        ++m_soundBank;
        m_sfxUsed = 0;
        m_wavesUsed = 0;
    }
    return m_soundBank < m_capacity.banks;
}

// Each order's patterns, stored once per bank when equal, in the bank where the song has got to;
// the places of the orders that fit.
std::vector<Place> Packer::PlaceOrders(SongParts& song, int firstSfx) {
    std::vector<Place> places;
    const int slotsPerBank = m_capacity.tracks * kTrackFrames;
    for (const SongSlot& slot : song.orders) {
        std::array<PatternBytes, kTicChannels> patterns;
        for (int channel = 0; channel < kTicChannels; ++channel) patterns[channel] = WithSfxFrom(slot.channels[channel], firstSfx);
        const auto stored = StoredChannels(patterns);
        const auto freshCount = [&] {
            std::set<PatternBytes> fresh;
            for (int channel = 0; channel < kTicChannels; ++channel)
                if (stored[channel] && !m_ids.count(patterns[channel])) fresh.insert(patterns[channel]);
            return fresh.size();
        };
        if (m_slotInBank == slotsPerBank || m_ids.size() + freshCount() > static_cast<std::size_t>(m_capacity.patterns)) {
            ++m_musicBank;
            m_slotInBank = 0;
            m_ids.clear();
        }
        if (m_musicBank >= m_capacity.banks || freshCount() > static_cast<std::size_t>(m_capacity.patterns)) break;
        CartBank& bank = m_result.cart.banks[m_musicBank];
        for (int channel = 0; channel < kTicChannels; ++channel) {
            if (stored[channel] && !m_ids.count(patterns[channel])) {
                const int id = static_cast<int>(m_ids.size()) + 1;
                m_ids[patterns[channel]] = id;
                bank.patterns[id - 1] = patterns[channel];
                ++song.summary.patternsUsed;
            }
            SetFramePatternId(bank.tracks[m_slotInBank / kTrackFrames], m_slotInBank % kTrackFrames, channel,
                              stored[channel] ? m_ids.at(patterns[channel]) : 0);
        }
        places.push_back({m_musicBank, m_slotInBank++});
    }
    return places;
}

// SFX firstSfx + n - 1 for every sample n the song plays, after the waves already in the bank.
void Packer::PlaceSounds(const SongParts& song, const Sounds& sounds, int firstSfx, ExportSummary& summary) {
    CartBank& bank = m_result.cart.banks[m_soundBank];
    for (std::size_t i = 0; i < sounds.sharing.waves.size(); ++i)
        bank.waves[static_cast<std::size_t>(m_wavesUsed) + i] = WaveBytes(sounds.sharing.waves[i]);
    // The song's noise wave, if it has one, also plays the tones' noisy hits.
    int noiseWave = -1;
    for (std::size_t i = 0; i < sounds.sharing.waves.size(); ++i)
        if (std::all_of(sounds.sharing.waves[i].begin(), sounds.sharing.waves[i].end(), [](std::uint8_t point) { return point == 0; }))
            noiseWave = m_wavesUsed + static_cast<int>(i);
    for (std::size_t i = 0; i < sounds.used.size(); ++i) {
        Instrument instrument = song.instruments[sounds.used[i] - 1];
        const Wave& played = sounds.sharing.waves[sounds.sharing.waveOf[i]];
        ScaleLevelsForWave(instrument, played);
        const int attack = sounds.attackOf[i];
        if (attack >= 0) ScaleAttackLevels(instrument, played);
        bank.sfx[static_cast<std::size_t>(firstSfx + sounds.used[i] - 1)] =
            SfxBytes(instrument, m_wavesUsed + sounds.sharing.waveOf[i], noiseWave, attack >= 0 ? m_wavesUsed + attack : -1);
    }
    summary.soundBank = m_soundBank;
    summary.firstSfx = firstSfx;
    const bool copies = song.firstLevelCopy > 0;
    summary.sfxOfEffects = static_cast<int>(
        std::count_if(sounds.used.begin(), sounds.used.end(), [&](int n) { return song.effectSounds.count(n) > 0; }));
    summary.rangeCopies = static_cast<int>(
        std::count_if(sounds.used.begin(), sounds.used.end(), [&](int n) { return song.rangeSounds.count(n) > 0; }));
    summary.levelCopies = static_cast<int>(std::count_if(sounds.used.begin(), sounds.used.end(), [&](int n) {
                              return copies && n >= song.firstLevelCopy; })) -
                          summary.sfxOfEffects;
    summary.sfxMade = static_cast<int>(sounds.used.size()) - summary.levelCopies - summary.sfxOfEffects;
    summary.sfxOfEffects -= summary.rangeCopies;
    summary.wavesMade = static_cast<int>(sounds.sharing.waves.size());
    summary.samplesSharingWaves = sounds.sharing.shared;
    m_sfxUsed = firstSfx - 1 + sounds.highestSample;
    m_wavesUsed += static_cast<int>(sounds.sharing.waves.size());
}

// Each track's tempo and speed: the song's where it first plays in the track, so that TIC-80's
// editor plays a track about right on its own; a track of orders never played takes the song's first.
void Packer::SetTrackTimings(const SongParts& song, const std::vector<Place>& places) {
    const auto set = [&](const Place& place, int tempo, int speed) {
        const int track = place.slot / kTrackFrames;
        if (m_timedTracks.insert({place.bank, track}).second)
            SetTrackTiming(m_result.cart.banks[place.bank].tracks[track], tempo, speed);
    };
    for (const PlayedRow& played : song.rows) set(places[played.order - song.summary.firstOrder], played.tempo, played.speed);
    const Timing first = song.rows.empty() ? Timing{} : Timing{song.rows.front().speed, song.rows.front().tempo};
    for (const Place& place : places) set(place, first.tempo, first.speed);
}

std::optional<Failure> Packer::Add(SongParts song) {
    ExportSummary& summary = song.summary;
    // A row names SFX 0 to 63, and a bank holds no more than its SFX: a song that plays one past
    // them, or one it has no instrument for, is never written.
    const int lastSfx = std::min({m_capacity.sfx - 1, kCartSfx - 1, static_cast<int>(song.instruments.size())});
    for (const SongSlot& slot : song.orders)
        for (const auto& [sample, count] : slot.notesPerSample)
            if (sample < 1 || sample > lastSfx)
                return Failure{Name(song) + " does not fit: it plays SFX " + std::to_string(sample) + ", past the " +
                               std::to_string(lastSfx) + " it may have."};
    Sounds sounds = SoundsOf(song, song.orders.size());
    if (!OpenSoundBank(sounds))
        return Failure{Name(song) + " does not fit: its SFX and waves need a bank after the cartridge's " +
                       std::to_string(m_capacity.banks) + "."};
    const int firstSfx = m_sfxUsed + 1;
    const std::vector<Place> places = PlaceOrders(song, firstSfx);
    const int first = summary.firstOrder;
    const int kept = static_cast<int>(places.size());
    if (kept < static_cast<int>(song.orders.size())) {
        const int cutAt = first + kept;
        const std::string why = "the cartridge's " + std::to_string(m_capacity.banks) + " banks hold " +
                                std::to_string(m_capacity.banks * m_capacity.patterns) + " patterns";
        if (!m_alone || kept == 0)
            return Failure{Name(song) + " does not fit: " + why + " and the songs before it and its " +
                           Range(first, cutAt - 1) + " fill them."};
        summary.leftOut.push_back(Range(cutAt, first + static_cast<int>(song.orders.size()) - 1) + ", as " + why +
                                  " and " + Range(first, cutAt - 1) + " use " + std::to_string(summary.patternsUsed) + ".");
        // The song stops where it would enter an order left out, and plays again from its start.
        const auto cut = std::find_if(song.rows.begin(), song.rows.end(), [&](const PlayedRow& p) { return p.order >= cutAt; });
        if (cut != song.rows.end()) {
            song.rows.erase(cut, song.rows.end());
            song.loopRow = 0;
        }
        sounds = SoundsOf(song, places.size());
    }
    summary.lastOrder = first + kept - 1;
    summary.firstMusicBank = places.front().bank;
    summary.lastMusicBank = places.back().bank;
    Tally tally;
    for (int i = 0; i < kept; ++i) {
        for (const auto& [kind, count] : song.orders[i].tally.dropped) tally.dropped[kind] += count;
        for (const auto& [kind, count] : song.orders[i].tally.approximated) tally.approximated[kind] += count;
        tally.movedIntoRange += song.orders[i].tally.movedIntoRange;
        tally.notesOnLevelCopies += song.orders[i].tally.notesOnLevelCopies;
        tally.notesWithoutLevelCopy += song.orders[i].tally.notesWithoutLevelCopy;
        tally.notesOnDelayCopies += song.orders[i].tally.notesOnDelayCopies;
        tally.notesOnFadeCopies += song.orders[i].tally.notesOnFadeCopies;
        tally.notesOnRangeCopies += song.orders[i].tally.notesOnRangeCopies;
        tally.notesWithoutRangeCopy += song.orders[i].tally.notesWithoutRangeCopy;
        tally.notesReleased += song.orders[i].tally.notesReleased;
        tally.releasesWithoutSfx += song.orders[i].tally.releasesWithoutSfx;
    }
    summary.effectsDropped = tally.dropped;
    summary.effectsApproximated = tally.approximated;
    summary.notesMovedIntoRange = tally.movedIntoRange;
    summary.notesOnLevelCopies = tally.notesOnLevelCopies;
    summary.notesWithoutLevelCopy = tally.notesWithoutLevelCopy;
    summary.notesOnDelayCopies = tally.notesOnDelayCopies;
    summary.notesOnFadeCopies = tally.notesOnFadeCopies;
    summary.notesOnRangeCopies = tally.notesOnRangeCopies;
    summary.notesWithoutRangeCopy = tally.notesWithoutRangeCopy;
    summary.notesReleased = tally.notesReleased;
    summary.releasesWithoutSfx = tally.releasesWithoutSfx;
    // A song alone in the cartridge gives the waves its bank leaves spare to its attacks; songs
    // that share banks keep them for the songs after.
    if (m_alone) GiveAttackWaves(song, sounds, std::min(kCartWaves, m_capacity.waves) - m_wavesUsed);
    PlaceSounds(song, sounds, firstSfx, summary);
    SetTrackTimings(song, places);

    ExportedSong exported;
    exported.summary = summary;
    exported.player.title = song.title;
    exported.player.soundBank = m_soundBank;
    if (song.rows.empty()) song.rows.push_back({first, 0, 6, 125, 6});
    exported.player.runs = RunsOf(song.rows, places, first, song.loopRow, exported.player.loopRun);
    m_result.songs.push_back(std::move(exported));
    return std::nullopt;
}

// The player and its songs within the code's room: the song with the most runs loses its last
// tenth until the code fits.
void WriteCode(ExportResult& result, std::size_t codeBytes) {
    std::vector<PlayerSong> players;
    for (const ExportedSong& song : result.songs) players.push_back(song.player);
    std::vector<std::size_t> allRuns;
    for (const PlayerSong& player : players) allRuns.push_back(player.runs.size());
    result.cart.code = PlayerProgram(players);
    while (result.cart.code.size() > codeBytes) {
        const auto longest = std::max_element(players.begin(), players.end(),
                                              [](const auto& a, const auto& b) { return a.runs.size() < b.runs.size(); });
        if (longest->runs.size() <= 1) break;
        longest->runs.resize(longest->runs.size() * 9 / 10);
        longest->loopRun = 0;
        result.cart.code = PlayerProgram(players);
    }
    for (std::size_t i = 0; i < players.size(); ++i) {
        result.songs[i].player = players[i];
        if (players[i].runs.size() < allRuns[i])
            result.songs[i].summary.leftOut.push_back("the song's flow after its first " + std::to_string(players[i].runs.size()) +
                                                      " of " + std::to_string(allRuns[i]) +
                                                      " stretches, for the player's code to fit " +
                                                      std::to_string(codeBytes / 1024) + " KiB.");
    }
}

}  // namespace

ExportResult PackSongs(std::vector<SongParts> songs, const CartCapacity& capacity) {
    ExportResult result;
    Packer packer(capacity, result, songs.size() == 1);
    for (SongParts& song : songs)
        if (auto failure = packer.Add(std::move(song))) {
            ExportResult failed;
            failed.failure = std::move(failure);
            return failed;
        }
    WriteCode(result, capacity.codeBytes);
    for (int i = 0; i < kPaletteBytes; ++i)
        result.cart.palette[i] = static_cast<std::uint8_t>(std::stoi(std::string(kDefaultPalette.substr(2 * i, 2)), nullptr, 16));
    return result;
}

}  // namespace core
