/*
 * Translates between bytes and steps, both ways through the same tables. A step is an opcode byte,
 * then for most kinds a category byte that picks a table entry or the number of raw bytes to
 * follow, least significant first. Decoding moves one shared position through the input, so the
 * order of the reads is the format. EncodeValue mirrors DecodeValue case by case, and a change to
 * a table or a category has to suit both.
 */
#include "StepCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <optional>

namespace {

// Opcode byte % 16 to kind: toggles and expiries make up half the stream so that trials
// actually complete between the disturbances.
constexpr std::array<StepKind, 16> kKinds{
    StepKind::Toggle,     StepKind::Toggle,   StepKind::Toggle,     StepKind::Toggle,
    StepKind::Toggle,     StepKind::Expire,   StepKind::Expire,     StepKind::Expire,
    StepKind::Advance,    StepKind::Advance,  StepKind::Advance,    StepKind::SetCounter,
    StepKind::FormCreate, StepKind::WriteTag, StepKind::TimerFails, StepKind::SetClock,
};

// Advance: category byte % 8 to the number of little-endian value bytes. 0 is "no ticks".
// Eight bytes are a jump anywhere, across the wrap.
constexpr std::array<int, 8> kAdvanceWidths{0, 1, 1, 3, 3, 4, 5, 8};

// SetCounter: category byte % 8; the last category reads eight raw bytes.
constexpr std::array<std::int64_t, 7> kCounterValues{
    0, 1, -1, INT64_MAX, INT64_MIN, INT64_MAX - 999'999, -1'000'000,
};

// FormCreate: category byte % 8 from the table, else 4 bytes + 1 (any rate up to 2^32 Hz), else
// 8 raw bytes (zero and negative included: the controller must not fall over on them).
constexpr std::array<std::int64_t, 6> kFrequencies{
    1, 1000, 3'579'545, 10'000'000, 1'000'000'000, INT64_MAX,
};
constexpr std::uint8_t kFrequencyPlus1 = 6;
constexpr std::uint8_t kFrequencyRaw = 7;

// WriteTag: byte % 16; below 12 from the table (half of it restores 0 or 10), else 4 raw bytes.
constexpr std::array<std::int32_t, 12> kTags{0, 10, 0, 10, 0, 10, 1, 9, 11, -1, INT_MAX, INT_MIN};
constexpr std::uint8_t kTagRaw = 12;

// Reads past the end as 0.
std::uint8_t NextByte(std::span<const std::uint8_t> bytes, std::size_t& at)
{
    // The position stops at the end of the input, so a step cut short is filled up with zeros and
    // DecodeSteps then finishes.
    return at < bytes.size() ? bytes[at++] : 0;
}

// Little-endian: the bytes E8 03 00 at width 3 give 1000. A width of 0 reads nothing and gives 0.
std::uint64_t NextUnsigned(std::span<const std::uint8_t> bytes, std::size_t& at, int width)
{
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint64_t{NextByte(bytes, at)} << (8 * i);
    return v;
}

std::int64_t DecodeValue(StepKind kind, std::span<const std::uint8_t> bytes, std::size_t& at)
{
    const auto byte = [&] { return NextByte(bytes, at); };
    const auto raw = [&](int width) { return NextUnsigned(bytes, at, width); };
    switch (kind) {
    case StepKind::Toggle:
    case StepKind::Expire:
        return 0;
    case StepKind::Advance:
        // The category byte is read first, then the bytes it calls for. Widths below 8 leave the
        // top bits clear, so only the eight-byte category can move the counter back.
        return std::bit_cast<std::int64_t>(raw(kAdvanceWidths[byte() % 8]));
    case StepKind::SetCounter: {
        const std::uint8_t c = byte() % 8;
        return c < kCounterValues.size() ? kCounterValues[c] : std::bit_cast<std::int64_t>(raw(8));
    }
    case StepKind::FormCreate: {
        const std::uint8_t c = byte() % 8;
        if (c < kFrequencies.size())
            return kFrequencies[c];
        // Four bytes hold 0 to 2^32 - 1; adding one shifts that to 1 to 2^32, so this category
        // cannot give a frequency of zero.
        if (c == kFrequencyPlus1)
            return static_cast<std::int64_t>(raw(4)) + 1;
        return std::bit_cast<std::int64_t>(raw(8));
    }
    case StepKind::WriteTag: {
        const std::uint8_t c = byte() % 16;
        if (c < kTags.size())
            return kTags[c];
        // Categories 12 to 15 all come here. The 32 bits are taken as signed before widening, so
        // FE FF FF FF gives -2 and not 4294967294.
        return std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(raw(4)));
    }
    case StepKind::TimerFails:
        // One byte value in four makes the timer fail: 0, 4, 8 and so on.
        return byte() % 4 == 0 ? 1 : 0;
    case StepKind::SetClock: {
        // Separate statements fix the order in which the bytes are read; inside one expression it
        // would be left to the compiler.
        const std::int64_t h = byte() % 24;
        const std::int64_t m = byte() % 60;
        const std::int64_t s = byte() % 60;
        const std::int64_t ms = static_cast<std::int64_t>(raw(2) % 1000);
        return ((h * 60 + m) * 60 + s) * 1000 + ms;
    }
    }
    return 0;
}

// The index found is the very category byte the decoder looks up. Where a value stands in the
// table more than once, as 0 does in kTags, the first place is taken, so re-encoded bytes can
// differ from the original ones while the steps stay equal.
template <std::size_t N, typename T>
std::optional<std::uint8_t> IndexOf(const std::array<T, N>& table, std::int64_t value)
{
    const auto it = std::find(table.begin(), table.end(), value);
    if (it == table.end())
        return std::nullopt;
    return static_cast<std::uint8_t>(it - table.begin());
}

void PutUnsigned(std::vector<std::uint8_t>& out, std::uint64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void EncodeValue(const Step& step, std::vector<std::uint8_t>& out)
{
    const auto raw = std::bit_cast<std::uint64_t>(step.value);
    switch (step.kind) {
    case StepKind::Toggle:
    case StepKind::Expire:
        return;
    case StepKind::Advance: {
        // The first category wide enough for the value.
        std::size_t c = 0;
        // 300 does not fit one byte, so it passes categories 0 to 2 and stops at 3, with three
        // bytes. A negative value has its top bit set and goes on to the eight-byte category. The
        // size test comes first because a shift by 64 bits would be undefined.
        while (c + 1 < kAdvanceWidths.size() && (raw >> (8 * kAdvanceWidths[c])) != 0)
            ++c;
        out.push_back(static_cast<std::uint8_t>(c));
        PutUnsigned(out, raw, kAdvanceWidths[c]);
        return;
    }
    case StepKind::SetCounter:
        if (const auto c = IndexOf(kCounterValues, step.value)) {
            out.push_back(*c);
        } else {
            // The table's size is the first category past it, 7, which the decoder reads as eight
            // raw bytes.
            out.push_back(static_cast<std::uint8_t>(kCounterValues.size()));
            PutUnsigned(out, raw, 8);
        }
        return;
    case StepKind::FormCreate:
        if (const auto c = IndexOf(kFrequencies, step.value)) {
            out.push_back(*c);
        } else if (step.value >= 1 && step.value <= std::int64_t{1} << 32) {
            out.push_back(kFrequencyPlus1);
            // Takes off the one the decoder adds, which lets 2^32 itself fit in four bytes.
            PutUnsigned(out, raw - 1, 4);
        } else {
            out.push_back(kFrequencyRaw);
            PutUnsigned(out, raw, 8);
        }
        return;
    case StepKind::WriteTag:
        if (const auto c = IndexOf(kTags, step.value)) {
            out.push_back(*c);
        } else {
            out.push_back(kTagRaw);
            PutUnsigned(out, raw, 4);
        }
        return;
    case StepKind::TimerFails:
        // The bytes look swapped but match the decoder, where a multiple of 4 means failing.
        out.push_back(step.value != 0 ? 0 : 1);
        return;
    case StepKind::SetClock: {
        const std::int64_t ms = step.value;
        out.push_back(static_cast<std::uint8_t>(ms / 3'600'000));
        out.push_back(static_cast<std::uint8_t>(ms / 60'000 % 60));
        out.push_back(static_cast<std::uint8_t>(ms / 1000 % 60));
        PutUnsigned(out, static_cast<std::uint64_t>(ms % 1000), 2);
        return;
    }
    }
}

}  // namespace

// Each pass uses up at least the opcode byte, so the loop ends even when maxSteps is huge.
std::vector<Step> DecodeSteps(std::span<const std::uint8_t> bytes, std::size_t maxSteps)
{
    std::vector<Step> steps;
    std::size_t at = 0;
    while (at < bytes.size() && steps.size() < maxSteps) {
        const StepKind kind = kKinds[NextByte(bytes, at) % kKinds.size()];
        steps.push_back({kind, DecodeValue(kind, bytes, at)});
    }
    return steps;
}

std::vector<std::uint8_t> EncodeSteps(std::span<const Step> steps)
{
    std::vector<std::uint8_t> out;
    for (const Step& step : steps) {
        // The first slot of the kind serves as opcode: 0 for Toggle, 5 for Expire, 8 for Advance.
        // It is below 16, so the decoder's remainder leaves it unchanged.
        out.push_back(static_cast<std::uint8_t>(std::find(kKinds.begin(), kKinds.end(), step.kind) - kKinds.begin()));
        EncodeValue(step, out);
    }
    return out;
}
