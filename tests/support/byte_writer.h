// byte_writer.h: little-endian bytes of a module file, written field by field, for the builders.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class ByteWriter {
public:
    void Byte(int value) { m_bytes.push_back(static_cast<std::uint8_t>(value)); }
    void Word(int value) { Byte(value); Byte(value >> 8); }
    void Long(std::uint32_t value) { Word(static_cast<int>(value & 0xFFFF)); Word(static_cast<int>(value >> 16)); }
    // `text` in exactly `size` bytes, cut or padded with `pad`.
    void Text(const std::string& text, std::size_t size, char pad = 0) {
        for (std::size_t i = 0; i < size; ++i) Byte(i < text.size() ? text[i] : pad);
    }
    void Zeros(std::size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    void Append(const std::vector<std::uint8_t>& bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    // Pads to the next multiple of `size` bytes.
    void Align(std::size_t size) { while (m_bytes.size() % size != 0) Byte(0); }

    void PutWord(std::size_t at, int value) {
        m_bytes[at] = static_cast<std::uint8_t>(value);
        m_bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    void PutLong(std::size_t at, std::uint32_t value) {
        PutWord(at, static_cast<int>(value & 0xFFFF));
        PutWord(at + 2, static_cast<int>(value >> 16));
    }

    std::size_t Size() const { return m_bytes.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace test_support
