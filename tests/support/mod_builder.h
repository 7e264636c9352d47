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

// A module's header and patterns. `fifteenSamples` lays out an old Soundtracker file
// (no mark, header at 470, patterns from 600); otherwise the 31-sample layout with `mark`.
struct ModRecipe {
    std::string title;
    std::string mark = "M.K.";
    bool fifteenSamples = false;
    int songLength = 1;
    std::vector<std::uint8_t> order = {0};  // order table entries from song position 0
    int channels = 4;
    int patterns = 1;  // patterns written after the header
    std::vector<CellBytes> cells;
};

inline std::vector<std::uint8_t> BuildMod(const ModRecipe& recipe) {
    const int headerEnd = recipe.fifteenSamples ? 600 : 1084;
    const int songLengthAt = recipe.fifteenSamples ? 470 : 950;
    const int patternBytes = 64 * recipe.channels * 4;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(headerEnd + patternBytes * recipe.patterns), 0);

    std::copy_n(recipe.title.begin(), std::min<std::size_t>(recipe.title.size(), 20), bytes.begin());
    bytes[songLengthAt] = static_cast<std::uint8_t>(recipe.songLength);
    std::copy(recipe.order.begin(), recipe.order.end(), bytes.begin() + songLengthAt + 2);
    if (!recipe.fifteenSamples) std::copy_n(recipe.mark.begin(), 4, bytes.begin() + 1080);
    for (const CellBytes& cell : recipe.cells) {
        const int at = headerEnd + cell.pattern * patternBytes + (cell.row * recipe.channels + cell.channel) * 4;
        std::copy(cell.bytes.begin(), cell.bytes.end(), bytes.begin() + at);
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
