// palette_files.h: palettes saved by other programs, read into a palette line.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {

enum class PaletteFileFormat {
    Hex,   // Lospec and Paint.NET: one RRGGBB (or Paint.NET's AARRGGBB) per line, ";" comments
    Gimp,  // GIMP .gpl: "GIMP Palette", optional Name/Columns lines, "#" comments, "R G B name" lines
    Jasc,  // JASC .pal: "JASC-PAL", "0100", the colour count, then "R G B" lines
};

// The palette format a file name stands for (.hex, .gpl, .pal, any letter case), if any.
std::optional<PaletteFileFormat> PaletteFormatOfName(const std::filesystem::path& path);

// A palette file's colours as a palette line: its first 16 colours, black for any it lacks.
// Without a line, `problem` says why the text is not a palette of that format.
struct PaletteFileReading {
    std::optional<std::string> line;  // 96 lower-case hexadecimal digits
    std::string problem;
};

PaletteFileReading ReadPaletteText(std::string_view text, PaletteFileFormat format);

// Reads a palette file whole (at most 1 MiB) and then as ReadPaletteText.
PaletteFileReading ReadPaletteFile(const std::filesystem::path& path, PaletteFileFormat format);

}  // namespace core
