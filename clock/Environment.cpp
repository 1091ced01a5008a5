/*
 * Copies the text, so a later setenv cannot change the result.
 */
#include "Environment.h"

#include <cstdlib>

std::optional<std::string> Environment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}
