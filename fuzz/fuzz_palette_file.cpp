// fuzz_palette_file.cpp: any bytes as a palette file dropped on the window, in each of the three
// forms it reads.
#include <cstdint>
#include <exception>
#include <string_view>

#include "core/palette/palette_files.h"
#include "core/palette/palette_line.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

void CheckReading(std::string_view text, core::PaletteFileFormat format) {
    const core::PaletteFileReading reading = core::ReadPaletteText(text, format);
    if (reading.failure) {
        Require(!reading.failure->message.empty(), "a failure that gives no reason");
        Require(reading.line.empty(), "a palette line and a failure at once", reading.failure->message);
        return;
    }
    Require(reading.line.size() == core::kPaletteLineLength, "palette line is not 96 digits", reading.line);
    for (const char c : reading.line) Require(fuzz::IsLowerHexDigit(c), "palette line is not lower-case hex", reading.line);

    // What the window does next with the line must never fail.
    const core::PaletteColours read = core::ApplyPaletteLine(reading.line);
    Require(!read.failure && read.colours.size() == core::kPaletteColours, "a read palette does not give 16 colours");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto format : {core::PaletteFileFormat::Hex, core::PaletteFileFormat::Gimp, core::PaletteFileFormat::Jasc})
            CheckReading(text, format);
    } catch (const std::exception& error) {
        fuzz::Broken("an exception escaped the palette file reader", error.what());
    }
    return 0;
}
