// failure.h: why a core operation stopped, as the user reads it.
#pragma once
#include <string>

namespace core {

// An operation that can stop returns its result with an optional Failure; the work done before
// the stop is part of that result. Only the window and the command line show the message.
struct Failure {
    std::string message;
};

}  // namespace core
