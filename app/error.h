// A failure the program reports in one line on stderr, exiting with code 2:
// a bad value, an output that cannot be written, a host service missing.
#pragma once

#include <stdexcept>
#include <string>

namespace app {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace app
