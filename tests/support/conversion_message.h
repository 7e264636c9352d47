// conversion_message.h: the message of the ConversionError an action throws.
#pragma once
#include <functional>
#include <string>

#include "core/integer_parse.h"

namespace test_support {

// The error's message, or "no ConversionError" when the action throws none.
inline std::string ConversionMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const core::ConversionError& error) {
        return error.what();
    }
    return "no ConversionError";
}

}  // namespace test_support
