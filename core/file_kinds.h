// file_kinds.h: what the window makes of a file by its name.
#pragma once
#include <filesystem>
#include <string>

namespace core {

enum class FileKind {
    Module,   // .mod, .stk
    Picture,  // .png
    Palette,  // .hex, .gpl, .pal
    Other,
};

// By the file name's extension, in any letter case.
FileKind KindOfFile(const std::filesystem::path& path);

// The extension of a file name with its dot, in lower case: ".mod" for "SONG.MOD".
std::string LowerCaseExtension(const std::filesystem::path& path);

}  // namespace core
