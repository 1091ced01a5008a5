#pragma once

#include <cstdint>

// Windows-style virtual-key codes, the form the window's key handler compares against.
inline constexpr std::uint16_t VK_RETURN = 13;
inline constexpr std::uint16_t VK_F5 = 116;

// The virtual-key code of a Qt key: Enter on the main keyboard and on the keypad are the
// same key. The window tells only these two keys apart; every other key gives 0.
std::uint16_t VirtualKeyFromQt(int qtKey);
