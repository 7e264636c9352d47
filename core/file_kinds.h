// file_kinds.h: what the window makes of a file by its name.
#pragma once
#include <filesystem>

namespace core {

enum class FileKind {
    Module,   // .mod, .stk
    Picture,  // .png
    Palette,  // .hex, .gpl, .pal
    Other,
};

// By the file name's extension, in any letter case.
FileKind KindOfFile(const std::filesystem::path& path);

}  // namespace core
