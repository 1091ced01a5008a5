#pragma once

#include <optional>
#include <string>

// A variable of the process's environment, or none where it is not set; set but empty is
// the empty text.
std::optional<std::string> Environment(const char* name);
