// mod_builder.h: small module files built in code for tests.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/module/module_image.h"

namespace test_support {

// One cell to write: pattern, row and channel, and its four bytes.
struct CellBytes {
    int pattern = 0;
    int row = 0;
    int channel = 0;
    std::array<std::uint8_t, 4> bytes{};
};

// One sample slot: its 30-byte header and the data written after the patterns. A length of -1
// claims the data's own length; a claimed length past the data pads it with zeros, a shorter one
// writes only that much of it. Lengths and loop values are in words, as the file holds them.
struct SampleRecipe {
    std::string name;
    int lengthWords = -1;
    int finetuneByte = 0;  // the raw byte: 8..15 read as -8..-1
    int volume = 64;
    int loopStartWords = 0;
    int loopLengthWords = 1;  // 1 word: no loop, as trackers write it
    std::vector<std::int8_t> data;

    int ClaimedWords() const { return lengthWords >= 0 ? lengthWords : static_cast<int>(data.size() / 2); }
};

// A module's header and patterns. `fifteenSamples` lays out an old Soundtracker file
// (no mark, header at 470, patterns from 600); otherwise the 31-sample layout with `mark`.
struct ModRecipe {
    std::string title;
    std::string mark = "M.K.";
    bool fifteenSamples = false;
    int songLength = 1;
    int restartByte = 0;  // the header byte after the song length; ProTracker writes 127 there
    std::vector<std::uint8_t> order = {0};  // order table entries from song position 0
    int channels = 4;
    int patterns = 1;  // patterns written after the header
    std::vector<CellBytes> cells;
    std::vector<SampleRecipe> samples;  // slot 1 first; slots past these stay empty
};

inline std::vector<std::uint8_t> BuildMod(const ModRecipe& recipe) {
    const core::ModHeaderLayout& layout = core::HeaderLayout(!recipe.fifteenSamples);
    const int headerEnd = layout.firstPattern;
    const int songLengthAt = layout.songLength;
    const int patternBytes = 64 * recipe.channels * 4;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(headerEnd + patternBytes * recipe.patterns), 0);

    std::copy_n(recipe.title.begin(), std::min<std::size_t>(recipe.title.size(), core::kTitleBytes), bytes.begin());
    bytes[songLengthAt] = static_cast<std::uint8_t>(recipe.songLength);
    bytes[songLengthAt + 1] = static_cast<std::uint8_t>(recipe.restartByte);
    std::copy(recipe.order.begin(), recipe.order.end(), bytes.begin() + layout.orderTable);
    if (!recipe.fifteenSamples) std::copy_n(recipe.mark.begin(), 4, bytes.begin() + core::kMarkOffset);
    for (const CellBytes& cell : recipe.cells) {
        const int at = headerEnd + cell.pattern * patternBytes + (cell.row * recipe.channels + cell.channel) * 4;
        std::copy(cell.bytes.begin(), cell.bytes.end(), bytes.begin() + at);
    }
    for (std::size_t slot = 0; slot < recipe.samples.size(); ++slot) {
        const SampleRecipe& sample = recipe.samples[slot];
        const auto header = bytes.begin() + core::kSampleRecordsOffset + core::kSampleRecordBytes * static_cast<int>(slot);
        std::copy_n(sample.name.begin(), std::min<std::size_t>(sample.name.size(), 22), header);
        const auto putWord = [](auto at, int value) {
            at[0] = static_cast<std::uint8_t>(value >> 8);
            at[1] = static_cast<std::uint8_t>(value);
        };
        putWord(header + 22, sample.ClaimedWords());
        header[24] = static_cast<std::uint8_t>(sample.finetuneByte);
        header[25] = static_cast<std::uint8_t>(sample.volume);
        putWord(header + 26, sample.loopStartWords);
        putWord(header + 28, sample.loopLengthWords);
    }
    for (const SampleRecipe& sample : recipe.samples) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(sample.ClaimedWords()) * 2, 0);
        std::copy_n(sample.data.begin(), std::min(sample.data.size(), data.size()), data.begin());
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

// The image before any load, all zero; kept off the stack, as it is 512 KiB.
inline const core::ModuleImage& EmptyImage() {
    static const auto image = std::make_unique<core::ModuleImage>();
    return *image;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("vantrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace test_support
