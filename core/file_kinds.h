// file_kinds.h: what the window makes of a file by its name.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace core {

enum class FileKind {
    Module,   // .mod, .stk, and .xm, .s3m, .it, whose content the loader names
    Picture,  // .png
    Palette,  // .hex, .gpl, .pal
    Other,
};

// By the file name's extension, in any letter case.
FileKind KindOfFile(const std::filesystem::path& path);

enum class PaletteFileFormat {
    Hex,   // Lospec and Paint.NET: one RRGGBB (or Paint.NET's AARRGGBB) per line, ";" comments
    Gimp,  // GIMP .gpl: "GIMP Palette", optional Name/Columns lines, "#" comments, "R G B name" lines
    Jasc,  // JASC .pal: "JASC-PAL", "0100", the colour count, then "R G B" lines
};

// The palette format a file name stands for (.hex, .gpl, .pal, any letter case), if any.
std::optional<PaletteFileFormat> PaletteFormatOfName(const std::filesystem::path& path);

// The extension of a file name with its dot, in lower case: ".mod" for "SONG.MOD".
std::string LowerCaseExtension(const std::filesystem::path& path);

}  // namespace core
