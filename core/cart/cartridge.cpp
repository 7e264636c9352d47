#include "core/cart/cartridge.h"

#include <cstring>

namespace core {

// Each byte equals the next, and the first is 0: one memcmp over the run instead of a loop.
bool AllZero(std::span<const std::uint8_t> bytes) {
    // The empty test comes first: front() needs an element, and size() - 1 would wrap round.
    return bytes.empty() || (bytes.front() == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

}  // namespace core
