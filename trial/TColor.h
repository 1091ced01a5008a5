#pragma once

#include <cstdint>

// A colour as the window's components take it: 8-bit red, green and blue.
struct TColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(TColor, TColor) = default;
};

inline constexpr TColor clSilver{192, 192, 192};
inline constexpr TColor clRed{255, 0, 0};
// Half-intensity green, not full 0,255,0.
inline constexpr TColor clGreen{0, 128, 0};
