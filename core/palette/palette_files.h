// palette_files.h: palettes saved by other programs, read into a palette line.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/file_kinds.h"

namespace core {

// A palette file's colours as a palette line: its first 16 colours, black for any it lacks.
// When the text is not a palette of that format, only `failure` is set, saying why
// ("it holds no colour"); the window quotes it in its own message.
struct PaletteFileReading {
    std::string line;  // 96 lower-case hexadecimal digits
    std::optional<Failure> failure;
};

PaletteFileReading ReadPaletteText(std::string_view text, PaletteFileFormat format);

// Reads a palette file whole (at most 1 MiB) and then as ReadPaletteText.
PaletteFileReading ReadPaletteFile(const std::filesystem::path& path, PaletteFileFormat format);

}  // namespace core
