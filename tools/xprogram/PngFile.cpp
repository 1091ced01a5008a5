/*
 * Builds a whole PNG in memory and writes it out at once. WritePng lays the pixels out as filtered
 * rows, wraps them in a zlib stream of stored blocks, and has Chunk frame the header, data and end
 * with their lengths and checksums.
 */
#include "PngFile.h"

#include <cstdint>
#include <fstream>

namespace {

std::uint32_t Crc32(const std::string& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the xor
        // applies without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutU32(std::string& out, std::uint32_t v)
{
    // Highest byte first, as PNG wants: 826 becomes 00 00 03 3A.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void Chunk(std::string& out, const char* type, const std::string& data)
{
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers type and data, the length the data alone.
    const std::string body = type + data;
    out += body;
    PutU32(out, Crc32(body));
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<Rgb>& pixels)
{
    std::string raw;  // filter byte 0 before each row
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const Rgb& p = pixels[static_cast<std::size_t>(y) * width + x];
            raw += static_cast<char>(p.r);
            raw += static_cast<char>(p.g);
            raw += static_cast<char>(p.b);
        }
    }

    std::string z = "\x78\x01";  // zlib header, no compression
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block's length has 16 bits. An 826x350 picture has 350 * 2479 = 867650 raw bytes:
    // 13 full blocks and a last one of 15695.
    for (std::size_t pos = 0; pos < raw.size() || pos == 0; pos += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        z += static_cast<char>(pos + n >= raw.size() ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        if (raw.empty())
            break;
    }
    PutU32(z, (b << 16) | a);

    std::string header;
    PutU32(header, static_cast<std::uint32_t>(width));
    PutU32(header, static_cast<std::uint32_t>(height));
    // The explicit length keeps the zero bytes, at which the literal would otherwise end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB

    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    std::ofstream file(path, std::ios::binary);
    file.write(png.data(), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(file);
}
