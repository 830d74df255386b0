// The one exception type of the program: it carries the message the user is shown (Messages.h).
#pragma once

#include <stdexcept>
#include <string>

namespace painting {

class PaintError : public std::runtime_error {
public:
    explicit PaintError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace painting
