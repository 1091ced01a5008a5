#pragma once

#include <cstddef>
#include <string>

// Where a sequence first parted from the model, and how.
struct Finding {
    std::size_t step = 0;  // 0-based index of the step after which it showed
    std::string what;
};
