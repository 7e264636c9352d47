// note_figures: every note start of each module against its exported cart, one table row per module.
//
//   note_figures [--seconds S] [--jobs N] [--channels A,B,C,D] [--pan PERCENT] [--worst K] [--samples]
//                [--no-listening] [--ticref DIR] [MODULE | FOLDER ...]
//
// Each module is exported as `vantrel-cli export` does (with --channels, the module channels TIC-80's
// channels 0 to 3 play; 0,1,2,3 when not given), and its note starts are checked against the cart
// played by the program's TIC-80 model (core/listening/note_check.h): the shares of pitches within
// half a semitone (over note starts of looped samples, and over all pitched notes; and window by
// window while notes sound, over all notes and over notes that slide) and of levels
// within 2 of 15 (over all notes, and over notes whose row sets the volume), the notes off by whole
// octaves, the notes whose pitch is a partial above their period's own (chords of a fifth, say),
// and the note furthest off in pitch and in level. Unless --no-listening, the row also holds the listening figures of the cart against
// the module's channels (core/listening/cart_listening.h): chroma, onset and loudness correlation,
// and the share of noisier frames. The K worst notes of each module follow the table (3 unless
// --worst). A folder stands for every module in it (MOD, XM, S3M, IT); with no modules named, every one in the shared module folder; modules run N at a time
// (4 unless --jobs).
//
// With --ticref DIR, the cart is run by TIC-80 itself instead of the model: DIR/NAME.regs.tsv (as
// listening_figures reads it: a header line, then one line a tick from the cart's start with
// columns freqC, volC and waveC, the wave as 32 hex digits in RAM order, and stereo), NAME the
// module's file name without its extension, holds its sound registers, which the model's
// synthesis sounds channel by channel; the listening figures are then left out.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cart/module_file.h"
#include "core/cart/samples.h"
#include "core/cart/song_export.h"
#include "core/listening/cart_listening.h"
#include "core/listening/note_check.h"
#include "core/module/load_module.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
    std::optional<fs::path> ticref;
    double seconds = 60;
    int jobs = 4;
    std::size_t worst = 3;
    bool samples = false;
    bool listening = true;
    core::CartChannels channels = core::kFirstFourChannels;
    int panPercent = 0;  // as export's --pan
};

struct Measured {
    std::string row;    // of the table
    std::string notes;  // the worst notes, after the table
    bool ok = false;
};

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The registers of TIC-80's own run of the cart, as --ticref names them.
std::optional<std::vector<core::TickRegisters>> TicrefRegisters(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const auto split = [](const std::string& text) {
        std::vector<std::string> fields;
        std::stringstream stream(text);
        for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
        return fields;
    };
    const std::vector<std::string> header = split(line);
    const auto column = [&](const std::string& key) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), key) - header.begin());
    };
    std::vector<core::TickRegisters> ticks;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = split(line);
        core::TickRegisters registers;
        for (int c = 0; c < core::kTicChannels; ++c) {
            const std::size_t f = column("freq" + std::to_string(c)), v = column("vol" + std::to_string(c)),
                              w = column("wave" + std::to_string(c));
            if (std::max({f, v, w}) >= fields.size() || fields[w].size() < 2 * core::kWaveBytes) return std::nullopt;
            std::array<std::uint8_t, core::kWaveBytes> wave{};
            for (int i = 0; i < core::kWaveBytes; ++i) wave[i] = static_cast<std::uint8_t>(std::stoi(fields[w].substr(2 * i, 2), nullptr, 16));
            core::SetSoundRegister(registers, c, std::atoi(fields[f].c_str()), std::atoi(fields[v].c_str()), wave);
        }
        const std::size_t stereo = column("stereo");
        registers.stereo = stereo < fields.size() ? static_cast<std::uint32_t>(std::stoul(fields[stereo], nullptr, 16)) : 0xFFFFFFFF;
        ticks.push_back(registers);
    }
    return ticks;
}

std::string Figure(double value) {
    if (std::isnan(value)) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string Share(const core::NoteShare& share) {
    if (share.counted == 0) return "-";
    char text[48];
    std::snprintf(text, sizeof text, "%.0f%% (%d/%d)", 100 * share.Share(), share.right, share.counted);
    return text;
}

// One line per sample played: its notes, how many were counted for pitch and right, and for level
// (with the middle of its notes' levels and of the levels heard).
std::string SampleLines(const core::NoteCheck& check) {
    struct Tally {
        int notes = 0, pitched = 0, pitchRight = 0, leveled = 0, levelRight = 0;
        std::vector<double> expected, heard;
    };
    std::map<int, Tally> samples;
    for (const core::CheckedNote& note : check.notes) {
        Tally& t = samples[note.sample];
        ++t.notes;
        t.pitched += note.pitchCounted;
        t.pitchRight += note.pitchCounted && note.PitchRight();
        t.leveled += note.levelCounted;
        t.levelRight += note.levelCounted && note.LevelRight();
        if (note.levelCounted) t.expected.push_back(note.expectedLevel), t.heard.push_back(note.heardLevel);
    }
    const auto middle = [](std::vector<double> levels) {
        if (levels.empty()) return 0.0;
        std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
        return levels[levels.size() / 2];
    };
    std::string lines;
    for (const auto& [sample, t] : samples) {
        char line[200];
        std::snprintf(line, sizeof line, "  sample %d: %d notes, pitch %d of %d right, level %d of %d right (middle %.1f, heard %.1f)\n",
                      sample, t.notes, t.pitchRight, t.pitched, t.levelRight, t.leveled, middle(t.expected), middle(t.heard));
        lines += line;
    }
    return lines;
}

Measured MeasureModule(const fs::path& module, const Settings& settings) {
    Measured measured;
    const std::string name = module.filename().string();
    const auto fail = [&](const std::string& why) {
        measured.row = "| " + name + " | " + why + " |";
        return measured;
    };
    const std::vector<std::uint8_t> file = ReadBytes(module);
    if (file.empty()) return fail("cannot be read");
    const auto image = std::make_unique<core::ModuleImage>();
    core::ExportOptions options;
    options.channels = settings.channels;
    options.panPercent = settings.panPercent;
    core::NoteCheckOptions check;
    check.channels = settings.channels;
    check.seconds = settings.seconds;
    core::ExportResult exported;
    if (core::LoadModule(module, *image).outcome == core::LoadOutcome::Loaded) {
        exported = core::ExportSong(*image, options);
        for (const core::ModuleSample& sample : core::ReadSamples(*image)) check.loopedSamples.push_back(sample.Looped());
    } else {
        const core::ModuleFileReading other = core::ReadModuleFile(file);
        if (!other.module) return fail("cannot be loaded: " + other.failure->message);
        exported = core::ExportSong(*other.module, options);
        check.loopedSamples = other.module->instrumentLoops;
    }
    if (exported.failure) return fail("not exported: " + exported.failure->message);

    core::NoteCheck notes;
    if (settings.ticref) {
        const auto ticks = TicrefRegisters(*settings.ticref / (module.stem().string() + ".regs.tsv"));
        if (!ticks) return fail("TIC-80's registers for it are missing or unreadable in " + settings.ticref->string());
        notes = core::CheckNotes(file, core::SynthesiseCartSound(*ticks), check);
    } else {
        notes = core::CheckNotes(file, exported.cart, check);
    }
    if (notes.failure) return fail(notes.failure->message);

    const std::vector<core::CheckedNote> pitch = core::WorstPitch(notes, settings.worst);
    const std::vector<core::CheckedNote> level = core::WorstLevel(notes, settings.worst);
    measured.row = "| " + name + " | " + std::to_string(notes.notes.size()) + " | " + Share(notes.pitchLooped) + " | " +
                   Share(notes.pitchAll) + " | " + Share(notes.pitchTrack) + " | " + Share(notes.pitchTrackSlides) + " | " +
                   std::to_string(notes.pitchOctavesOff) + " | " +
                   std::to_string(notes.partialAboveNotes) + " | " + Share(notes.levelAll) + " | " +
                   Share(notes.levelVolumeCommand) + " | " +
                   (pitch.empty() ? "-" : core::DescribePitch(pitch.front())) + " | " +
                   (level.empty() ? "-" : core::DescribeLevel(level.front())) + " |";
    if (settings.listening) {
        const core::CartListening listening = core::ListenToCart(file, exported.cart, settings.seconds, settings.channels);
        if (listening.failure) return fail(listening.failure->message);
        const core::ListeningFigures& f = listening.figures;
        measured.row += " " + Figure(f.chromaSimilarity) + " | " + Figure(f.onsetCorrelation) + " | " +
                        Figure(f.loudnessCorrelation) + " | " + Figure(f.noisyShare) + " |";
    }
    measured.notes = name + "\n";
    for (const core::CheckedNote& note : pitch) measured.notes += "  " + core::DescribePitch(note) + "\n";
    for (const core::CheckedNote& note : level) measured.notes += "  " + core::DescribeLevel(note) + "\n";
    if (settings.samples) measured.notes += SampleLines(notes);
    measured.ok = true;
    return measured;
}

bool ReadChannels(const std::string& text, core::CartChannels& channels) {
    int read = 0;
    std::size_t at = 0;
    while (read < 4 && at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, comma - at);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return false;
        channels[read++] = std::atoi(part.c_str());
        at = comma + 1;
    }
    return read == 4 && at > text.size();
}

bool IsModule(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".mod" || extension == ".xm" || extension == ".s3m" || extension == ".it";
}

// Every MOD in the folder, by name.
void AddFolder(const fs::path& folder, std::vector<fs::path>& modules) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (IsModule(entry.path())) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    modules.insert(modules.end(), found.begin(), found.end());
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::vector<fs::path> modules;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--seconds" && hasValue) {
            settings.seconds = std::atof(argv[++i]);
        } else if (argument == "--jobs" && hasValue) {
            settings.jobs = std::clamp(std::atoi(argv[++i]), 1, 4);
        } else if (argument == "--worst" && hasValue) {
            settings.worst = static_cast<std::size_t>(std::max(0, std::atoi(argv[++i])));
        } else if (argument == "--channels" && hasValue && ReadChannels(argv[i + 1], settings.channels)) {
            ++i;
        } else if (argument == "--pan" && hasValue) {
            settings.panPercent = std::clamp(std::atoi(argv[++i]), 0, 100);
        } else if (argument == "--ticref" && hasValue) {
            settings.ticref = argv[++i];
            settings.listening = false;
        } else if (argument == "--samples") {
            settings.samples = true;
        } else if (argument == "--no-listening") {
            settings.listening = false;
        } else if (!argument.empty() && argument[0] == '-') {
            std::fprintf(stderr, "usage: %s [--seconds S] [--jobs N] [--channels A,B,C,D] [--pan PERCENT] [--worst K] [--samples] [--no-listening] [--ticref DIR] [MODULE | FOLDER ...]\n", argv[0]);
            return 2;
        } else if (fs::is_directory(argument)) {
            AddFolder(argument, modules);
        } else {
            modules.emplace_back(argument);
        }
    }
    if (modules.empty()) AddFolder(VANTREL_SHARED_MODS, modules);

    std::vector<Measured> results(modules.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int j = 0; j < settings.jobs; ++j)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < modules.size();) results[i] = MeasureModule(modules[i], settings);
        });
    for (std::thread& worker : workers) worker.join();

    std::printf("| module | notes | pitch, looped | pitch, all | pitch track | track, slides | octaves off | by a partial "
                "| level, all | level, Cxx | worst pitch | worst level |%s\n",
                settings.listening ? " chroma | onset | loudness | noisy |" : "");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|%s\n", settings.listening ? "---|---|---|---|" : "");
    bool allMeasured = true;
    for (const Measured& measured : results) {
        std::printf("%s\n", measured.row.c_str());
        allMeasured = allMeasured && measured.ok;
    }
    if (settings.worst > 0 || settings.samples) {
        std::printf("\nworst notes:\n");
        for (const Measured& measured : results) std::printf("%s", measured.notes.c_str());
    }
    return allMeasured ? 0 : 1;
}
