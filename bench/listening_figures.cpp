// listening_figures: how close a cartridge sounds to its module, one table row per module.
//
//   listening_figures [--ticref DIR] [--seconds S] [--whole] [--fold] [MODULE.mod ...]
//
// The module side is libopenmpt's rendering of the four channels the cart takes (0..3), centred;
// with --whole, of every channel of the module (the noise-where-tone columns, which pair a cart
// channel with one module channel, are then not measured). --fold exports a module of more than
// four channels folded (every channel's notes competing for TIC-80's four) instead of channels 0-3.
// The cart side is TIC-80's own output for the exported cart, DIR/NAME.wav and DIR/NAME.regs.tsv
// (a 44,100 Hz 16-bit stereo WAV of 735 frames a tick, and a per-tick dump of the sound registers
// with columns volC and waveC). Without --ticref the program's own model renders the cart, once
// it is in the tree. With no modules named, every .mod in the shared module folder is measured.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/listening/listening_figures.h"
#include "core/sound/module_audio.h"
#if __has_include("core/sound/cart_playback.h")
#include <memory>

#include "core/cart/song_export.h"
#include "core/module/load_module.h"
#include "core/listening/cart_listening.h"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kTickFrames = core::kSampleRate / 60;  // 735
// The reference dump shows a row's registers at tick f, TIC-80 synthesises them one tick later,
// and the cart's player starts the song's first row at tick 1: so the module's time 0 is the
// cart's tick 1 in the dump and sample 2 x 735 in the WAV.
constexpr int kRegisterTicksBefore = 1;
constexpr int kWavTicksBefore = 2;

// The cart's sound from the module's first row on, and per channel and tick whether it plays noise.
struct CartSide {
    core::StereoAudio audio;
    std::array<std::vector<bool>, 4> noise;
};

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Little(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// A PCM WAV of 16-bit stereo at 44,100 Hz; anything else is refused with a message.
std::optional<core::StereoAudio> ReadWav(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE") {
        std::fprintf(stderr, "%s: not a WAV file\n", path.string().c_str());
        return std::nullopt;
    }
    bool formatFits = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        const std::size_t size = Little(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size())
            formatFits = Little(bytes, body, 2) == 1 && Little(bytes, body + 2, 2) == 2 &&
                         Little(bytes, body + 4, 4) == static_cast<std::uint32_t>(core::kSampleRate) &&
                         Little(bytes, body + 14, 2) == 16;
        if (id == "data") {
            if (!formatFits) break;
            core::StereoAudio audio;
            const std::size_t end = std::min(bytes.size(), body + size) & ~std::size_t{3};
            for (std::size_t i = body; i + 1 < end; i += 2)
                audio.samples.push_back(static_cast<std::int16_t>(Little(bytes, i, 2)));
            return audio;
        }
        at = body + size + (size & 1);
    }
    std::fprintf(stderr, "%s: not 16-bit stereo PCM at 44,100 Hz\n", path.string().c_str());
    return std::nullopt;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    return fields;
}

// TIC-80 plays a channel as noise when all 32 points of its wave are 0, or all are 15: here the
// wave written as 32 hex digits.
bool NoiseWave(const std::string& hex) {
    return !hex.empty() && (std::all_of(hex.begin(), hex.end(), [](char c) { return c == '0'; }) ||
                            std::all_of(hex.begin(), hex.end(), [](char c) { return c == 'f' || c == 'F'; }));
}

std::optional<std::array<std::vector<bool>, 4>> ReadNoiseTicks(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) {
        std::fprintf(stderr, "%s: cannot read\n", path.string().c_str());
        return std::nullopt;
    }
    const std::vector<std::string> header = SplitTabs(line);
    std::array<std::size_t, 4> volumeColumn{};
    std::array<std::size_t, 4> waveColumn{};
    for (int c = 0; c < 4; ++c) {
        const auto column = [&](const std::string& name) {
            return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        volumeColumn[c] = column("vol" + std::to_string(c));
        waveColumn[c] = column("wave" + std::to_string(c));
        if (volumeColumn[c] >= header.size() || waveColumn[c] >= header.size()) {
            std::fprintf(stderr, "%s: no vol%d or wave%d column\n", path.string().c_str(), c, c);
            return std::nullopt;
        }
    }
    std::array<std::vector<bool>, 4> noise;
    for (int tick = 0; std::getline(in, line); ++tick) {
        if (tick < kRegisterTicksBefore) continue;
        const std::vector<std::string> fields = SplitTabs(line);
        for (int c = 0; c < 4; ++c) {
            const bool sounding = volumeColumn[c] < fields.size() && std::atoi(fields[volumeColumn[c]].c_str()) > 0;
            noise[c].push_back(sounding && waveColumn[c] < fields.size() && NoiseWave(fields[waveColumn[c]]));
        }
    }
    return noise;
}

std::optional<CartSide> TicrefCartSide(const fs::path& folder, const std::string& name) {
    std::optional<core::StereoAudio> audio = ReadWav(folder / (name + ".wav"));
    std::optional<std::array<std::vector<bool>, 4>> noise = ReadNoiseTicks(folder / (name + ".regs.tsv"));
    if (!audio || !noise) return std::nullopt;
    const std::size_t skip = std::min(audio->samples.size(), std::size_t{2} * kWavTicksBefore * kTickFrames);
    audio->samples.erase(audio->samples.begin(), audio->samples.begin() + static_cast<std::ptrdiff_t>(skip));
    return CartSide{std::move(*audio), std::move(*noise)};
}

#if __has_include("core/sound/cart_playback.h")
// The program's own TIC-80 model plays the exported cart, lined up as the reference's files are.
std::optional<CartSide> ModelCartSide(const fs::path& module, double seconds, bool fold) {
    const auto image = std::make_unique<core::ModuleImage>();
    core::ModuleFileReading other;  // an XM, S3M or IT
    if (core::LoadModule(module, *image).outcome != core::LoadOutcome::Loaded && !(other = core::ReadModuleFile(module)).module) {
        std::fprintf(stderr, "%s: cannot be loaded\n", module.string().c_str());
        return std::nullopt;
    }
    core::ExportOptions options;
    options.fold = fold;
    const core::ExportResult exported = other.module ? core::ExportSong(*other.module, options) : core::ExportSong(*image, options);
    if (exported.failure) {
        std::fprintf(stderr, "%s: %s\n", module.string().c_str(), exported.failure->message.c_str());
        return std::nullopt;
    }
    core::AlignedCartSound aligned = core::RenderCartFromFirstRow(exported.cart, seconds);
    if (aligned.failure) {
        std::fprintf(stderr, "%s: the cart's code stopped: %s\n", module.string().c_str(), aligned.failure->message.c_str());
        return std::nullopt;
    }
    CartSide side{std::move(aligned.audio), std::move(aligned.noise)};
    return side;
}
#else
// The program's TIC-80 model (core/sound/cart_playback.h) is not in this tree; once it is, the
// function above renders the cart with it.
std::optional<CartSide> ModelCartSide(const fs::path& module, [[maybe_unused]] double seconds, [[maybe_unused]] bool fold) {
    std::fprintf(stderr, "%s: the program's TIC-80 model is not built in; use --ticref DIR\n", module.string().c_str());
    return std::nullopt;
}
#endif

std::string Figure(double value) {
    if (std::isnan(value)) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

bool MeasureModule(const fs::path& module, const std::optional<fs::path>& ticref, double seconds, bool whole, bool fold) {
    const std::string name = module.stem().string();
    const std::vector<std::uint8_t> file = ReadBytes(module);
    if (file.empty()) {
        std::fprintf(stderr, "%s: cannot read\n", module.string().c_str());
        return false;
    }
    const core::ModuleAudio rendered =
        core::RenderModule(file, {.channels = whole ? core::kEveryChannel : core::kFirstFourChannels, .seconds = seconds});
    if (rendered.failure) {
        std::fprintf(stderr, "%s: %s\n", module.string().c_str(), rendered.failure->message.c_str());
        return false;
    }
    const std::optional<CartSide> cart = ticref ? TicrefCartSide(*ticref, name) : ModelCartSide(module, seconds, fold);
    if (!cart) return false;

    const core::ListeningFigures figures = core::CompareRenderings(rendered.audio, cart->audio);
    const double compared = double(std::min(rendered.audio.Frames(), cart->audio.Frames())) / core::kSampleRate;
    std::string noiseWhereTone;
    for (int c = 0; c < 4; ++c) {
        if (whole) {
            noiseWhereTone += " - |";
            continue;
        }
        const core::ModuleAudio solo = core::RenderModule(file, {.solo = core::kFirstFourChannels[c], .seconds = seconds});
        const auto ticks = static_cast<std::size_t>(compared * 60);
        std::vector<bool> noise = cart->noise[c];
        if (noise.size() > ticks) noise.resize(ticks);
        const core::NoiseWhereTone share = core::CompareNoiseWithTone(noise, solo.audio);
        noiseWhereTone += " " + Figure(share.Share()) + " |";
    }
    std::printf("| %s | %.1f | %s | %s (%+d) | %s | %s |%s\n", name.c_str(), compared,
                Figure(figures.chromaSimilarity).c_str(), Figure(figures.onsetCorrelation).c_str(), figures.onsetLag,
                Figure(figures.loudnessCorrelation).c_str(), Figure(figures.noisyShare).c_str(), noiseWhereTone.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> ticref;
    double seconds = 60.0;
    std::vector<fs::path> modules;
    bool whole = false;
    bool fold = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--whole" || argument == "--fold") {
            (argument == "--whole" ? whole : fold) = true;
        } else if (argument == "--ticref" && i + 1 < argc) {
            ticref = argv[++i];
        } else if (argument == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (!argument.empty() && argument[0] == '-') {
            std::fprintf(stderr, "usage: %s [--ticref DIR] [--seconds S] [--whole] [--fold] [MODULE.mod ...]\n", argv[0]);
            return 2;
        } else {
            modules.emplace_back(argument);
        }
    }
    if (modules.empty()) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(VANTREL_SHARED_MODS, error))
            if (const std::string extension = entry.path().extension().string();
                extension.size() == 4 && std::tolower(static_cast<unsigned char>(extension[1])) == 'm' &&
                std::tolower(static_cast<unsigned char>(extension[2])) == 'o' &&
                std::tolower(static_cast<unsigned char>(extension[3])) == 'd')
                modules.push_back(entry.path());
        std::sort(modules.begin(), modules.end());
    }

    std::printf("| module | seconds | chroma similarity | onset correlation (lag) | loudness correlation | noisy share "
                "| noise where tone, ch 1 | ch 2 | ch 3 | ch 4 |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    bool allMeasured = true;
    for (const fs::path& module : modules) allMeasured = MeasureModule(module, ticref, seconds, whole, fold) && allMeasured;
    return allMeasured ? 0 : 1;
}
