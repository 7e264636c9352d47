/*
 * Turns the counts and lists gathered during an export into English sentences for the user. Lines
 * goes through one song's summary in a fixed order: the orders, patterns, banks and SFX are
 * reported every time, and the later sentences appear when their count or list has something to
 * tell. ExportReport puts the songs' lines together under the file's name, and NothingExported
 * words the case of failure. The code changes nothing in the summary, so the figures must be
 * complete before it is called.
 */
#include "core/cart/export_summary.h"

#include "core/cart/cartridge.h"

#include <algorithm>

namespace core {

namespace {

// `many` must be a plural made by adding one "s", since the singular is got by cutting its last
// letter: "orders" with 5 and 5 gives "order 5", with 0 and 12 "orders 0 to 12". An empty `many`
// would make the length wrap round.
std::string Range(const char* many, int first, int last) {
    const std::string one(many, std::string_view(many).size() - 1);
    return first == last ? one + " " + std::to_string(first)
                         : std::string(many) + " " + std::to_string(first) + " to " + std::to_string(last);
}

// The kinds come in the map's order, by name and not by count, as in "arpeggio x2, vibrato x5". An
// empty map gives an empty text, so callers test for that first.
std::string Counts(const std::map<std::string, int>& counts) {
    std::string text;
    for (const auto& [kind, count] : counts) text += (text.empty() ? "" : ", ") + kind + " x" + std::to_string(count);
    return text;
}

}  // namespace

std::vector<std::string> ExportSummary::Lines() const {
    std::vector<std::string> lines;
    // With no orders exported, the first and last order name nothing, so the range is left out.
    lines.push_back("Orders exported: " + std::to_string(OrdersExported()) + " of the song's " +
                    std::to_string(songLength) +
                    (OrdersExported() > 0 ? " (" + Range("orders", firstOrder, lastOrder) + ")." : "."));
    // The total grows with the banks the music takes: two banks double it, and the sentence then
    // says how it is made up.
    lines.push_back("TIC-80 patterns used: " + std::to_string(patternsUsed) + " of " +
                    std::to_string(kCartPatterns * MusicBanks()) +
                    (MusicBanks() > 1 ? " (" + std::to_string(MusicBanks()) + " banks of " + std::to_string(kCartPatterns) + ")." : "."));
    lines.push_back("Banks: the music uses " + std::to_string(MusicBanks()) + " (" +
                    Range("banks", firstMusicBank, lastMusicBank) + "), its SFX and waves are in bank " +
                    std::to_string(soundBank) + ".");
    // Releases are named among the reasons for extra SFX when at least one note was released. The
    // text is used just below, and only if such SFX were made.
    const std::string effects = notesReleased > 0
                                    ? "sample offsets (" + offsetCommand + "), retriggers (" + retriggerCommand + ") or releases"
                                    : "sample offsets (" + offsetCommand + ") or retriggers (" + retriggerCommand + ")";
    const std::string ofEffects = sfxOfEffects > 0 ? " and " + std::to_string(sfxOfEffects) + " for notes with " + effects : "";
    // The numbering is explained when sample and SFX numbers differ: with firstSfx 5, sample 1 is
    // SFX 5, told as "sample n is SFX 4 + n". With firstSfx 1 they are equal and nothing is said.
    lines.push_back("SFX made: " + std::to_string(sfxMade) + ", one per " +
                    (sfxPerInstrumentSample ? "instrument and sample" : "sample") + " the song plays" + ofEffects +
                    (firstSfx != 1 && sfxMade > 0 ? " (sample n is SFX " + std::to_string(firstSfx - 1) + " + n)" : "") +
                    (levelCopies > 0 ? ", and " + std::to_string(levelCopies) + (levelCopies == 1 ? " copy" : " copies") +
                                           " at other levels, starting late or following a volume slide" : "") +
                    "; waves made: " + std::to_string(wavesMade) + " of 16" +
                    (samplesSharingWaves > 0 ? " (" + std::to_string(samplesSharingWaves) + " samples share a wave)."
                                             : "."));
    if (folded) {
        std::string text;
        for (const std::string& channel : foldedChannels) text += (text.empty() ? "" : "; ") + channel;
        lines.push_back("Folded every module channel into TIC-80's four: channel " + text + ".");
        // A fold that drops nothing says so, because the reader would otherwise not know whether
        // notes were lost.
        lines.push_back(notesDroppedByRole.empty() ? std::string("Notes dropped: none.")
                                                   : "Notes dropped, by role: " + Counts(notesDroppedByRole) + ".");
        if (!chordsMade.empty()) {
            // Per sample, its three commonest shapes (semitones above the lowest note).
            std::string chords;
            for (const auto& [sample, shapes] : chordsMade) {
                // The shapes are copied into a vector so that they can be sorted by count. The
                // stable sort leaves shapes of equal count in the order they had, so the same song
                // gives the same text.
                std::vector<std::pair<std::string, int>> commonest(shapes.begin(), shapes.end());
                std::stable_sort(commonest.begin(), commonest.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
                // The total covers every shape, also those not listed: counts of 10, 6, 2 and 1
                // give "x19", the first three shapes, and "1 other shape".
                int all = 0;
                for (const auto& shape : commonest) all += shape.second;
                chords += (chords.empty() ? "" : "; ") + chordOwner + " " + std::to_string(sample) + " x" + std::to_string(all) + " (";
                for (std::size_t k = 0; k < std::min<std::size_t>(3, commonest.size()); ++k)
                    chords += (k > 0 ? ", " : "") + commonest[k].first + " x" + std::to_string(commonest[k].second);
                if (commonest.size() > 3)
                    chords += ", " + std::to_string(commonest.size() - 3) + (commonest.size() == 4 ? " other shape" : " other shapes");
                chords += ")";
            }
            lines.push_back("Chords made (TIC-80's C): " + chords + ".");
        }
    }
    // This stands outside the folding branch, so left-out channels are reported whether or not the
    // song was folded.
    if (!channelsLeftOut.empty()) {
        std::string text;
        for (const std::string& channel : channelsLeftOut) text += (text.empty() ? "" : ", ") + channel;
        lines.push_back("Module channels left out: " + text + ".");
    }
    // Either count brings the sentence, so it can open with "0 notes play copies" when no copy
    // could be made. In the second half noun and verb change in opposite ways: "1 note found ...
    // and plays", "2 notes found ... and play".
    if (notesOnLevelCopies > 0 || notesWithoutLevelCopy > 0)
        lines.push_back("Levels: " + std::to_string(notesOnLevelCopies) +
                        (notesOnLevelCopies == 1 ? " note plays a copy of its SFX at its level, as its row's"
                                                 : " notes play copies of their SFX at their levels, as their rows'") +
                        " one command (or the next note's) went to a slide or to ending an arpeggio" +
                        (notesWithoutLevelCopy > 0 ? "; " + std::to_string(notesWithoutLevelCopy) +
                                                         (notesWithoutLevelCopy == 1 ? " note" : " notes") +
                                                         " found the bank's 64 SFX taken and play" +
                                                         (notesWithoutLevelCopy == 1 ? "s" : "") +
                                                         " the nearest copy made, or the level before them" : "") +
                        ".");
    if (notesOnDelayCopies > 0)
        lines.push_back("Delays: " + std::to_string(notesOnDelayCopies) +
                        " " + delayCommand + (notesOnDelayCopies == 1 ? " note plays a copy of its SFX" : " notes play copies of their SFX") +
                        " whose first steps are silent, to start as late into the row as the module's.");
    if (notesOnFadeCopies > 0)
        lines.push_back("Volume slides: " + std::to_string(notesOnFadeCopies) +
                        (notesOnFadeCopies == 1 ? " note plays a copy of its SFX that falls or rises"
                                                : " notes play copies of their SFX that fall or rise") +
                        " tick by tick as the module slides its volume.");
    // The sentence also appears when no release got its SFX: 0 and 2 give "0 note-offs let their
    // notes play on ...; 2 found the bank's SFX taken and cut."
    if (notesReleased > 0 || releasesWithoutSfx > 0)
        lines.push_back("Releases: " + std::to_string(notesReleased) + (notesReleased == 1 ? " note-off lets its note" : " note-offs let their notes") +
                        " play on with a copy of the SFX that holds the instrument's release (its volume envelope past the sustain, its fadeout)" +
                        (releasesWithoutSfx > 0 ? "; " + std::to_string(releasesWithoutSfx) + " found the bank's SFX taken and cut" : "") + ".");
    if (notesMovedIntoRange > 0)
        lines.push_back("Notes moved into TIC-80's octaves: " + std::to_string(notesMovedIntoRange) + ".");
    // No full stop is added here, nor to the `notes` below, so those texts must bring their own.
    for (const std::string& sentence : leftOut) lines.push_back("Left out: " + sentence);
    if (!effectsDropped.empty()) lines.push_back("Effects dropped (no TIC-80 equivalent): " + Counts(effectsDropped) + ".");
    if (!effectsApproximated.empty()) lines.push_back("Effects approximated: " + Counts(effectsApproximated) + ".");
    lines.insert(lines.end(), notes.begin(), notes.end());
    return lines;
}

// A single song's lines follow the first line directly. With two or more, each song has a heading
// numbered from 1 and its lines are set in by two spaces. An empty list leaves the first line
// alone.
std::vector<std::string> ExportReport(std::string_view fileName, const std::vector<ExportSummary>& songs) {
    std::vector<std::string> lines{"Exported \"" + std::string(fileName) + "\"."};
    for (std::size_t i = 0; i < songs.size(); ++i) {
        if (songs.size() > 1) lines.push_back("Song " + std::to_string(i + 1) + ", " + songs[i].name + ":");
        for (const std::string& line : songs[i].Lines()) lines.push_back((songs.size() > 1 ? "  " : "") + line);
    }
    return lines;
}

// The message is joined on as it is, so it needs its own full stop.
std::string NothingExported(const Failure& failure) { return "Nothing was exported: " + failure.message; }

}  // namespace core
