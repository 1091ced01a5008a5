#pragma once

#include "XSession.h"

#include <string>
#include <vector>

// Writes RGB pixels as a PNG file (uncompressed deflate: no library needed). False on failure.
bool WritePng(const std::string& path, int width, int height, const std::vector<Rgb>& pixels);
