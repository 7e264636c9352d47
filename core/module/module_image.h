// module_image.h: the loaded MOD file, held whole in a fixed 512 KiB image.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace core {

constexpr int kImageSize = 0x80000;  // the largest module the program takes, in bytes
constexpr int kRowsPerPattern = 64;
constexpr int kCellBytes = 4;
constexpr int kOrderEntries = 128;

// Where a MOD file keeps its header fields. A 31-sample module has its mark at 1080 and its
// patterns from 1084; an old 15-sample Soundtracker module has no mark and its patterns from 600.
struct ModHeaderLayout {
    int songLength;    // the song-length byte; the next byte is the restart byte
    int orderTable;    // kOrderEntries pattern numbers
    int firstPattern;  // where the patterns start
    int sampleSlots;   // sample records from kSampleRecordsOffset, kSampleRecordBytes each
};
constexpr ModHeaderLayout kThirtyOneSampleLayout{950, 952, 1084, 31};
constexpr ModHeaderLayout kFifteenSampleLayout{470, 472, 600, 15};
constexpr int kTitleBytes = 20;
constexpr int kSampleRecordsOffset = 20;  // after the title
constexpr int kSampleRecordBytes = 30;    // name (22), length in words (2), finetune, volume, loop start and length in words (2 each)
constexpr int kMarkOffset = 1080;
constexpr const ModHeaderLayout& HeaderLayout(bool thirtyOneSamples) {
    return thirtyOneSamples ? kThirtyOneSampleLayout : kFifteenSampleLayout;
}

// Where the patterns of the loaded module lie. Set by every load; before the first one, the
// image is read as a four-channel module whose patterns start at offset 1084.
struct PatternLayout {
    int firstPatternOffset = 1084;  // kThirtyOneSampleLayout.firstPattern
    int channels = 4;

    int PatternBytes() const { return kRowsPerPattern * channels * kCellBytes; }
};

// The one loaded module of the process. All bytes are zero until the first load; each load
// writes the file's bytes and zeroes the rest of the image.
struct ModuleImage {
    std::array<std::uint8_t, kImageSize> bytes{};
    std::int32_t length = 0;  // size of the last file opened, taken before the size check
    int songLength = 0;       // the song-length byte of the header
    int highestPattern = 0;   // the largest of all 128 order-table entries
    PatternLayout layout;

    // The byte at file offset `offset` (counted from 0); 0 for offsets outside the image.
    std::uint8_t At(std::size_t offset) const { return offset < bytes.size() ? bytes[offset] : 0; }
};

}  // namespace core
