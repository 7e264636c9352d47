// fuzz_picture.cpp: any bytes as a PNG file, read the way the window reads a picture, then turned
// into the table of lit pixels at both divisors.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "core/tools/picture_data.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

constexpr std::string_view kOpening = "data = {";

// Qt's own limit on the memory of one decoded picture, in megabytes: a small file may claim a huge
// picture, and the window reads with the same limit.
constexpr int kAllocationLimitMb = 128;

bool IsLit(std::uint32_t argb) {
    const std::uint32_t red = (argb >> 16) & 0xff;
    const std::uint32_t green = (argb >> 8) & 0xff;
    const std::uint32_t blue = argb & 0xff;
    return red + 256 * green + 65536 * blue > 1;
}

// The table holds "data = {", then x,y of each lit pixel in row order, divided by the divisor,
// separated by commas, then "}".
void CheckTable(const std::string& table, const QImage& picture, int divisor) {
    Require(table.starts_with(kOpening) && table.ends_with('}'), "table is not data = {...}",
            table.substr(0, 64));
    const std::string_view list = std::string_view(table).substr(kOpening.size(), table.size() - kOpening.size() - 1);
    for (const char c : list)
        Require(fuzz::IsDecimalDigit(c) || c == ',', "table holds a character other than digits and commas");

    std::size_t at = 0;
    std::size_t numbers = 0;
    const auto nextNumber = [&](int expected) {
        Require(at < list.size(), "table holds fewer numbers than twice the lit pixels");
        const std::size_t end = std::min(list.find(',', at), list.size());
        Require(list.substr(at, end - at) == std::to_string(expected), "a coordinate differs from its pixel");
        at = end + 1;
        ++numbers;
    };
    std::size_t lit = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (!IsLit(row[x])) continue;
            ++lit;
            nextNumber(x / divisor);
            nextNumber(y / divisor);
        }
    }
    Require(numbers == 2 * lit && at >= list.size(), "table holds more numbers than twice the lit pixels");
    Require(lit > 0 || list.empty(), "table of a picture without lit pixels is not data = {}");
}

// Qt's decoder is built without libFuzzer's instrumentation, so libFuzzer cannot tell one decoded
// picture from another. Each kind of outcome calls a function of its own instead, whose entry
// libFuzzer counts as coverage: a picture of a new format, size class or depth is kept.
template <std::size_t N>
[[gnu::noinline]] void Outcome() {
    asm volatile("");
}

template <std::size_t... N>
constexpr auto OutcomeTable(std::index_sequence<N...>) {
    return std::array<void (*)(), sizeof...(N)>{&Outcome<N>...};
}

constexpr std::size_t kOutcomeGroup = 64;
constexpr auto kOutcomes = OutcomeTable(std::make_index_sequence<5 * kOutcomeGroup>());

enum class Trait { ReadError, Format, WidthBits, HeightBits, DepthAndColours };

void Note(Trait trait, unsigned value) {
    kOutcomes[static_cast<std::size_t>(trait) * kOutcomeGroup + std::min<std::size_t>(value, kOutcomeGroup - 1)]();
}

void NotePicture(const QImage& read) {
    Note(Trait::Format, static_cast<unsigned>(read.format()));
    Note(Trait::WidthBits, std::bit_width(static_cast<unsigned>(read.width())));
    Note(Trait::HeightBits, std::bit_width(static_cast<unsigned>(read.height())));
    Note(Trait::DepthAndColours, static_cast<unsigned>(std::bit_width(static_cast<unsigned>(read.depth()))) * 8 +
                                     std::min(std::bit_width(static_cast<unsigned>(read.colorCount())), 7u));
}

void Run(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    const QImage read = reader.read();
    if (read.isNull()) {
        Note(Trait::ReadError, static_cast<unsigned>(reader.error()));
        return;
    }
    NotePicture(read);
    const QImage picture = read.convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull()) return;
    Require(picture.format() == QImage::Format_ARGB32 && picture.bytesPerLine() % 4 == 0,
            "converted picture is not 32 bits a pixel");

    const core::PictureView view{.width = picture.width(),
                                 .height = picture.height(),
                                 .stride = picture.bytesPerLine() / 4,
                                 .pixels = reinterpret_cast<const std::uint32_t*>(picture.constBits())};
    for (const int divisor : {1, 2}) CheckTable(core::ExtractPictureData(view, divisor), picture, divisor);
}

// The CRC-32 that closes each PNG chunk, over its type and data.
std::uint32_t ChunkCrc(const std::uint8_t* bytes, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Rewrites the CRC of every whole chunk after the eight-byte signature, so that a mutation inside
// a chunk reaches the decoder instead of stopping at the chunk's check.
void FixChunkCrcs(std::uint8_t* bytes, std::size_t size) {
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::uint32_t length = (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
                                     (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
        if (length > size - at - 12) break;
        const std::uint32_t crc = ChunkCrc(bytes + at + 4, 4 + std::size_t(length));
        for (int i = 0; i < 4; ++i) bytes[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += 12 + std::size_t(length);
    }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// libFuzzer's own mutations, then the chunk CRCs made right again in three mutations of four (the
// fourth keeps what the mutation left, so broken CRCs are tried too).
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 4 != 0) FixChunkCrcs(data, size);
    return size;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    // The decoder's warnings about broken files would be most of the run's output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Run(data, size);
    } catch (const std::exception& error) {
        fuzz::Broken("an exception escaped", error.what());
    }
    return 0;
}
