// load_module.h: reads a MOD file into the module image and derives what the window shows of it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/module/module_image.h"

namespace core {

// CannotOpen and TooLarge are answered with the window's own messages; a read that stops is a
// failure, for the error report. NotMod: the file is a module of another format (an XM, S3M,
// IT...) or no module at all, and `failure` says which, for a plain message.
enum class LoadOutcome { Loaded, CannotOpen, TooLarge, ReadStopped, NotMod };

// What a load gives the window. Only `outcome` (and for ReadStopped, `failure`) is set unless the
// module was loaded.
struct LoadedModule {
    LoadOutcome outcome = LoadOutcome::CannotOpen;
    std::string titleText;                // title bytes, zero bytes left out, one character per byte
    std::string typeText;                 // "Protracker" or "Old Soundtracker"
    std::string songLengthText;           // decimal
    std::string firstPatternMessage;      // "First Pattern : " and the first order entry
    std::vector<std::string> orderCells;  // the song's order entries, song position 0 first
    std::string highestPatternText;       // decimal
    std::optional<Failure> failure;       // ReadStopped: "Read error: the file ended after 10 of 4096 bytes"
};

// Opens and reads a whole module file. Missing, unreadable and non-regular files (directories,
// devices, pipes) cannot be opened and leave the image untouched, and so does a file whose
// content is not a MOD (NotMod: IdentifyModule of module_reader.h says what it is; an XM, S3M or
// IT is named with its title and channels from its model); a MOD over kImageSize bytes
// sets only `image.length`. A file that cannot be read to its end gives ReadStopped, with the
// bytes read so far in the image, the rest of it zeroed, and the header values of the module
// before; the image is then read as a plain four-channel module.
LoadedModule LoadModule(const std::filesystem::path& path, ModuleImage& image);

// The same from an opened stream that should hold `size` bytes; over kImageSize it reads nothing
// and sets only `image.length`.
LoadedModule ReadModule(std::istream& in, std::uintmax_t size, ModuleImage& image);

// The layout a four-byte mark at offset 1080 stands for: 31-sample marks ("M.K.", "M!K!",
// "M&K!", "N.T.", "FLT4", "4CHN", "nCHN", "nnCH", "TDZn", and "CD81", "OKTA", "OCTA" of 8
// channels) put patterns at 1084 with that many channels; Startrekker's "FLT8" and "EXO8" too,
// as four-channel patterns (IsEightChannelSplitMark); anything else is an old 15-sample module
// with four channels from offset 600.
struct ModuleFormat {
    bool thirtyOneSamples = false;
    PatternLayout layout;
};
ModuleFormat DetectFormat(const ModuleImage& image);

// The channels a four-byte mark stands for (DetectFormat's rules); 0 for no 31-sample mark.
int ChannelsOfMark(std::string_view mark);

// Whether a mark is Startrekker's eight channels, stored as two four-channel patterns each (the
// even one the first four channels); DetectFormat gives its layout as four-channel patterns.
bool IsEightChannelSplitMark(std::string_view mark);

// The pattern number that order `order` (song position, from 0) of the image's module names; 0
// for orders outside the order table.
int PatternAtOrder(const ModuleImage& image, int order);

}  // namespace core
