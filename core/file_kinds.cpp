/*
 * Sorts a path by its extension alone, without opening the file. The other two functions compare
 * the lower-cased text from LowerCaseExtension, and KindOfFile asks PaletteFormatOfName about
 * palettes, so a new palette extension is added in one place.
 */
#include "core/file_kinds.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace core {

std::string LowerCaseExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // signed char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::optional<PaletteFileFormat> PaletteFormatOfName(const std::filesystem::path& path) {
    const std::string extension = LowerCaseExtension(path);
    if (extension == ".hex") return PaletteFileFormat::Hex;
    if (extension == ".gpl") return PaletteFileFormat::Gimp;
    if (extension == ".pal") return PaletteFileFormat::Jasc;
    return std::nullopt;
}

FileKind KindOfFile(const std::filesystem::path& path) {
    const std::string extension = LowerCaseExtension(path);
    if (extension == ".mod" || extension == ".stk" || extension == ".xm" || extension == ".s3m" || extension == ".it")
        return FileKind::Module;
    if (extension == ".png") return FileKind::Picture;
    if (PaletteFormatOfName(path)) return FileKind::Palette;
    return FileKind::Other;
}

}  // namespace core
