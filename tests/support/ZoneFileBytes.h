#pragma once

// Zone files (TZif, versions 1 and 2) made in memory, for tests that need a zone of their own or one
// broken in a known way.

#include <cstdint>
#include <string>
#include <vector>

namespace zonefiles {

struct Transition {
    std::int64_t at;
    std::uint8_t type;
};
struct Type {
    std::int32_t offset;
    bool daylight;
};
struct LeapSecond {
    std::int64_t at;
    std::int32_t correction;
};

inline void PutBigEndian(std::string& out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out += static_cast<char>(value >> (8 * i) & 0xff);
}

// The data after a header: times, their types, the types with one designation byte, the leap
// seconds; times and leap moments `timeWidth` bytes wide (4 in version 1's block, 8 after).
inline std::string DataBlock(const std::vector<Transition>& transitions, const std::vector<Type>& types,
                             const std::vector<LeapSecond>& leaps, int timeWidth)
{
    std::string out;
    for (const Transition& t : transitions)
        PutBigEndian(out, static_cast<std::uint64_t>(t.at), timeWidth);
    for (const Transition& t : transitions)
        out += static_cast<char>(t.type);
    for (const Type& t : types) {
        PutBigEndian(out, static_cast<std::uint32_t>(t.offset), 4);
        out += static_cast<char>(t.daylight);
        out += '\0';
    }
    out += '\0';
    for (const LeapSecond& l : leaps) {
        PutBigEndian(out, static_cast<std::uint64_t>(l.at), timeWidth);
        PutBigEndian(out, static_cast<std::uint32_t>(l.correction), 4);
    }
    return out;
}

// A version 2 file: an empty 32-bit block, then the 64-bit data and the footer.
inline std::string ZoneFile(const std::vector<Transition>& transitions, const std::vector<Type>& types,
                            const std::string& footer, const std::vector<LeapSecond>& leaps = {})
{
    const auto header = [&](std::uint32_t times, std::uint32_t typeCount, std::uint32_t chars,
                            std::uint32_t leapCount) {
        std::string h = "TZif2";
        h.append(15, '\0');
        for (std::uint32_t count : {0u, 0u, leapCount, times, typeCount, chars})
            PutBigEndian(h, count, 4);
        return h;
    };
    // The 32-bit block as small as it may be: one type, one designation byte.
    std::string out = header(0, 1, 1, 0);
    PutBigEndian(out, 0, 4);
    out += '\0';
    out += '\0';
    out += '\0';
    out += header(static_cast<std::uint32_t>(transitions.size()), static_cast<std::uint32_t>(types.size()), 1,
                  static_cast<std::uint32_t>(leaps.size()));
    out += DataBlock(transitions, types, leaps, 8);
    out += "\n" + footer + "\n";
    return out;
}

// A version 1 file: 32-bit data alone, no footer.
inline std::string ZoneFileVersion1(const std::vector<Transition>& transitions, const std::vector<Type>& types,
                                    const std::vector<LeapSecond>& leaps = {})
{
    std::string out = "TZif";
    out.append(16, '\0');
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{0}, leaps.size(), transitions.size(), types.size(), std::size_t{1}})
        PutBigEndian(out, count, 4);
    out += DataBlock(transitions, types, leaps, 4);
    return out;
}

// A zone a fixed number of seconds east of UTC.
inline std::string ZoneFileWithOffset(std::int32_t offset)
{
    return ZoneFile({}, {{offset, false}}, "");
}

}  // namespace zonefiles
