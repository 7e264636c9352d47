// module_survey: what the module reader reads of each module file named (or of every file in
// ../shared/mods): format, channels, orders, patterns, instruments, samples and the effects of
// its cells by kind, in the format's own letters. A plain program, run by hand.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/module/module_reader.h"

namespace {

// Prints a short report to stdout for each file, one file at a time. main collects the paths and
// sorts them, and Survey loads each one whole through ReadBytes, has the reader turn the bytes
// into a model, and tallies that model's samples, instruments and cells. Nothing is shared between
// files, so one that cannot be read costs only its own line. A path that does not open yields an
// empty vector here rather than an error.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Survey(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    const core::ModuleReading reading = core::ReadModuleModel(bytes);
    std::printf("%s: ", path.filename().string().c_str());
    if (!reading.model) {
        std::printf("not read: %s\n", reading.failure ? reading.failure->message.c_str() : "");
        return;
    }
    const core::ModuleModel& model = *reading.model;
    int sixteenBit = 0, pingPong = 0, sustained = 0, envelopes = 0, notes = 0, offs = 0, cuts = 0, fades = 0;
    for (const core::Sample& sample : model.samples) {
        // The comparisons add as 0 or 1, so each sum is a count.
        sixteenBit += sample.bits == 16;
        // The loop is tested first because a sample may have none to dereference.
        pingPong += sample.loop && sample.loop->pingPong;
        sustained += sample.sustainLoop.has_value();
    }
    for (const core::ModuleInstrument& instrument : model.instruments) envelopes += instrument.volumeEnvelope.enabled;
    std::map<std::string, int> effects;
    for (const core::Pattern& pattern : model.patterns)
        for (const core::Cell& cell : pattern.cells) {
            notes += cell.action == core::NoteAction::Play;
            offs += cell.action == core::NoteAction::Off;
            cuts += cell.action == core::NoteAction::Cut;
            fades += cell.action == core::NoteAction::Fade;
            // Tallies one command under a key of column, letters and name. A cell with commands in
            // both columns adds to two entries, and the "vol " prefix keeps the volume column's
            // apart from the effect column's.
            const auto count = [&](core::Column column, const core::Command& command) {
                if (command.effect == core::Effect::None) return;
                std::string letters(core::CommandLetters(model.format, column, command.effect));
                // An effect without letters in this format still shows up, under "?".
                if (letters.empty()) letters = "?";
                ++effects[(column == core::Column::Volume ? "vol " : "") + letters + " " + std::string(core::EffectName(command.effect))];
            };
            count(core::Column::Volume, cell.volume);
            count(core::Column::Effect, cell.effect);
        }
    std::printf("%s \"%s\" (%s), %d channels, %zu orders, %zu patterns, %zu instruments%s, %zu samples (%d 16-bit, %d ping-pong, "
                "%d sustain loops), %d volume envelopes, speed %d, tempo %d, global volume %d, %s frequencies\n",
                std::string(core::FormatShortName(model.format)).c_str(), model.title.c_str(), model.formatName.c_str(),
                model.channels, model.orders.size(), model.patterns.size(), model.instruments.size(),
                model.hasInstruments ? "" : " (the samples)", model.samples.size(), sixteenBit, pingPong, sustained, envelopes,
                model.initialSpeed, model.initialTempo, model.initialGlobalVolume, model.linearFrequencies ? "linear" : "Amiga");
    std::printf("  notes %d, note-offs %d, cuts %d, fades %d\n  effects:", notes, offs, cuts, fades);
    // The map is ordered by key, so the effects come out in the same order on every run.
    for (const auto& [kind, count] : effects) std::printf(" %s %d;", kind.c_str(), count);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files(argv + 1, argv + argc);
    // The folder is used only when no path is given, and its entries are not filtered by
    // extension.
    if (files.empty() && std::filesystem::is_directory(VANTREL_SHARED_MODS))
        for (const auto& entry : std::filesystem::directory_iterator(VANTREL_SHARED_MODS)) files.push_back(entry.path());
    // Directory iteration has no fixed order, so sorting keeps the reports of two runs comparable.
    // Named files are sorted too.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) Survey(file);
}
