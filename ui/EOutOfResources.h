#pragma once

#include <stdexcept>

// The system could not provide a resource, such as a timer.
class EOutOfResources final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
