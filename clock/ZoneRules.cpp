/*
 * Turns an instant in UTC seconds into a local time of day, by the rules of a TZ text or of a
 * compiled zone file. PosixReader parses a TZ text into a rule; FromFile reads transitions, offset
 * types and leap seconds through Bytes, and hands the file's footer to the same PosixReader.
 * LocalAt then chooses between the table and the rule, and TimeOfDayAt applies the offset and the
 * leap correction. The lookups check little themselves: they rely on a zone without a file having
 * a rule, and on FromFile having refused bad indices and unordered transitions.
 */
#include "ZoneRules.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    // Division in C++ rounds towards zero, so one is taken off when the signs differ and something
    // remains. Second -1 thus falls on day -1, 31 December 1969, and not on day 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool IsLeapYear(std::int64_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day)
{
    // January and February count with the year before, which puts the leap day at the very end of
    // a year that starts in March.
    year -= month <= 2;
    const std::int64_t era = FloorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before a month: 0 for March, 31 for
    // April, 61 for May.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146,097 days, and 719,468 days lie between 1 March of year 0 and 1970-01-01.
    // That date itself gives era 4 and day 135,080 of it: 584,388 + 135,080 - 719,468 = 0.
    return era * 146'097 + dayOfEra - 719'468;
}

std::int64_t YearOfDays(std::int64_t days)
{
    days += 719'468;
    const std::int64_t era = FloorDiv(days, 146'097);
    const std::int64_t dayOfEra = days - era * 146'097;
    // The leap days passed so far are taken out before dividing by 365. The last term matters for
    // day 146,096 alone, the leap day that closes the era: without it the year would come out as
    // 400, not 399.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // from March
    // Months 10 and 11 from March are January and February, which belong to the next civil year.
    return yearOfEra + era * 400 + (monthIndex >= 10);
}

int DaysInMonth(std::int64_t year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kDays[month - 1] + (month == 2 && IsLeapYear(year));
}

// The instant a change takes effect in a year, the local clock then at `offset`.
std::int64_t ChangeAt(const ZoneRules::Change& change, std::int64_t year, std::int32_t offset)
{
    std::int64_t day = DaysFromCivil(year, 1, 1);
    switch (change.kind) {
    case ZoneRules::Change::kJulianNoLeap:
        // This form does not count 29 February, so day 60 is 1 March in every year; in a leap year
        // one day is added from there on.
        day += change.day - 1 + (change.day >= 60 && IsLeapYear(year));
        break;
    case ZoneRules::Change::kDayOfYear:
        // Counted from 0 with the leap day included: 59 is 29 February in a leap year and 1 March
        // in any other.
        day += change.day;
        break;
    case ZoneRules::Change::kMonthWeekDay: {
        const std::int64_t first = DaysFromCivil(year, change.month, 1);
        const int weekday = static_cast<int>(((first + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
        // Days from the first of the month to the first wanted weekday, Sunday being 0. For the
        // second Sunday of March 2024, the 1st is a Friday (5), so this gives 2, the 3rd, and one
        // step of the loop leads to the 10th.
        int dayOfMonth = (change.day - weekday + 7) % 7;
        // Week 5 is the last such weekday, whether the month has four or five of them.
        for (int week = 1; week < change.week && dayOfMonth + 7 < DaysInMonth(year, change.month); ++week)
            dayOfMonth += 7;
        day = first + dayOfMonth;
        break;
    }
    }
    // The time is on the local clock, so the offset comes off to reach UTC: 02:00 at -18,000 is
    // 07:00 UTC. A negative time, or one past 24 hours, simply lands on a neighbouring day.
    return day * kSecondsPerDay + change.time - offset;
}

// A TZ text's parts, read the way the C library reads them.
class PosixReader {
public:
    explicit PosixReader(std::string_view text)
        : text_(text)
    {
    }

    // A name and an offset are the least a text must have; without them there is no rule at all.
    // Trouble further on costs only the daylight saving, and the standard offset stays.
    std::optional<ZoneRules::Rule> Read()
    {
        ZoneRules::Rule rule;
        std::int32_t west = 0;
        if (!Name() || !Offset(west, true))
            return std::nullopt;
        // The text counts west as positive, the rule counts east: "EST5" gives -18,000.
        rule.standard = -west;
        rule.daylight = rule.standard;
        if (AtEnd())
            return rule;
        if (!Name())
            return rule;  // no daylight saving the C library could use
        // Daylight time is an hour ahead unless the text gives its own offset: "EST5EDT" gives
        // -14,400.
        rule.daylight = rule.standard + 3600;
        if (Offset(west, false))
            rule.daylight = -west;
        if (AtEnd() || (Peek() == ',' && pos_ + 1 == text_.size())) {
            // No rule: the United States' since 2007, as the C library assumes.
            rule.start = {ZoneRules::Change::kMonthWeekDay, 0, 2, 3, 2 * 3600};
            rule.end = {ZoneRules::Change::kMonthWeekDay, 0, 1, 11, 2 * 3600};
            rule.hasDaylight = true;
            return rule;
        }
        // One bad date drops both, since a start without an end could not be applied.
        if (!Date(rule.start) || !Date(rule.end))
            return ZoneRules::Rule{rule.standard, rule.standard, false, {}, {}};
        rule.hasDaylight = true;
        return rule;
    }

private:
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    bool Name()
    {
        std::size_t end = pos_;
        while (end < text_.size() && IsAlpha(text_[end]))
            ++end;
        // A bare name needs three letters or more. Where neither form fits, the position stays
        // put, so the caller can still see what is there.
        if (end - pos_ >= 3) {
            pos_ = end;
            return true;
        }
        if (Peek() != '<')
            return false;
        end = pos_ + 1;
        while (end < text_.size() &&
               (IsAlpha(text_[end]) || IsDigit(text_[end]) || text_[end] == '+' || text_[end] == '-'))
            ++end;
        // The brackets must close around at least three characters. "<+03>-3" passes with the name
        // "+03", and the offset after it then gives 10,800 seconds east.
        if (end >= text_.size() || text_[end] != '>' || end - pos_ - 1 < 3)
            return false;
        pos_ = end + 1;
        return true;
    }

    // A run of decimal digits, as far as 1,000,000; none if no digit.
    std::optional<long> Number()
    {
        if (!IsDigit(Peek()))
            return std::nullopt;
        long value = 0;
        while (IsDigit(Peek())) {
            // The cap keeps a long run of digits from overflowing, yet is still far above the
            // limits that callers check against. Even a million minutes and a million seconds
            // together fit the 32-bit result of Clock.
            value = std::min(value * 10 + (text_[pos_] - '0'), 1'000'000L);
            ++pos_;
        }
        return value;
    }

    // hh[:mm[:ss]], in seconds; the hours as far as `maxHours`. The C library takes minutes and
    // seconds beyond 59 as 59 in an offset (`clampMinutes`), as they stand in a time of change.
    std::optional<std::int32_t> Clock(long maxHours, bool clampMinutes)
    {
        const auto hours = Number();
        if (!hours)
            return std::nullopt;
        long minutes = 0, seconds = 0;
        // A colon is taken only with a digit behind it, so Number cannot come back empty here. A
        // stray colon is left for the caller to trip over.
        if (Peek() == ':' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1])) {
            ++pos_;
            minutes = *Number();
            if (Peek() == ':' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1])) {
                ++pos_;
                seconds = *Number();
            }
        }
        if (clampMinutes) {
            minutes = std::min(minutes, 59L);
            seconds = std::min(seconds, 59L);
        }
        return static_cast<std::int32_t>(std::min(*hours, maxHours) * 3600 + minutes * 60 + seconds);
    }

    // An offset west of UTC, POSIX's sign.
    bool Offset(std::int32_t& west, bool required)
    {
        const std::size_t start = pos_;
        if (required && !(Peek() == '+' || Peek() == '-' || IsDigit(Peek())))
            return false;
        int sign = 1;
        if (Peek() == '+' || Peek() == '-')
            sign = text_[pos_++] == '-' ? -1 : 1;
        const auto clock = Clock(24, true);
        if (!clock) {
            // A sign with no digits after it is put back, and west keeps its old value.
            pos_ = start;
            return false;
        }
        west = sign * *clock;
        return true;
    }

    bool Date(ZoneRules::Change& change)
    {
        if (Peek() == ',')
            ++pos_;
        if (Peek() == 'J' || IsDigit(Peek())) {
            const bool julian = Peek() == 'J';
            pos_ += julian;
            const auto day = Number();
            // The J form runs from 1 to 365, the plain form from 0 to 365.
            if (!day || *day > 365 || (julian && *day == 0))
                return false;
            change.kind = julian ? ZoneRules::Change::kJulianNoLeap : ZoneRules::Change::kDayOfYear;
            change.day = static_cast<int>(*day);
        } else if (Peek() == 'M') {
            ++pos_;
            const auto month = Number();
            if (!month || Peek() != '.')
                return false;
            ++pos_;
            const auto week = Number();
            if (!week || Peek() != '.')
                return false;
            ++pos_;
            const auto weekday = Number();
            if (!weekday || *month < 1 || *month > 12 || *week < 1 || *week > 5 || *weekday > 6)
                return false;
            change = {ZoneRules::Change::kMonthWeekDay, static_cast<int>(*weekday), static_cast<int>(*week),
                      static_cast<int>(*month), 2 * 3600};
        } else {
            return false;
        }
        change.time = 2 * 3600;
        if (Peek() == '/') {
            ++pos_;
            const bool negative = Peek() == '-';
            pos_ += negative || Peek() == '+';
            // With a sign and up to 167 hours, a change can fall days away from the date named:
            // "/-1" means 23:00 on the day before.
            const auto clock = Clock(167, false);
            if (!clock)
                return false;
            change.time = negative ? -*clock : *clock;
        }
        // A comma is left in place for the next call, which skips it before reading its own date.
        return AtEnd() || Peek() == ',';
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Big-endian fields of a zone file, never read past its end.
class Bytes {
public:
    explicit Bytes(std::string_view bytes)
        : bytes_(bytes)
    {
    }
    // The position stays within the text as long as callers ask here first; Unsigned and Skip move
    // on without checking, and a position past the end would make this subtraction wrap.
    bool Has(std::uint64_t count) const { return count <= bytes_.size() - pos_; }
    std::uint64_t Unsigned(int width)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes_[pos_++]);
        return value;
    }
    std::int64_t Signed(int width)
    {
        const std::uint64_t value = Unsigned(width);
        if (width == 8)
            return static_cast<std::int64_t>(value);
        const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
        // Flipping the sign bit and subtracting it again extends the sign: for four bytes,
        // 0xFFFFFFFF becomes 0x7FFFFFFF, less 0x80000000 is -1.
        return static_cast<std::int64_t>(value ^ sign) - static_cast<std::int64_t>(sign);
    }
    void Skip(std::uint64_t count) { pos_ += count; }
    std::string_view Rest() const { return bytes_.substr(pos_); }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// The counts are 32 bits wide in the file but held in 64, so the products in BlockSize cannot
// overflow.
struct Header {
    char version = 0;
    std::uint64_t isUt = 0, isStd = 0, leaps = 0, times = 0, types = 0, chars = 0;
};

std::optional<Header> ReadHeader(Bytes& in)
{
    // 4 bytes of magic, 1 of version, 15 skipped and six counts of 4 make 44.
    if (!in.Has(44))
        return std::nullopt;
    const std::string_view magic = in.Rest().substr(0, 4);
    if (magic != "TZif")
        return std::nullopt;
    in.Skip(4);
    Header h;
    h.version = static_cast<char>(in.Unsigned(1));
    in.Skip(15);
    h.isUt = in.Unsigned(4);
    h.isStd = in.Unsigned(4);
    h.leaps = in.Unsigned(4);
    h.times = in.Unsigned(4);
    h.types = in.Unsigned(4);
    h.chars = in.Unsigned(4);
    // LocalAt falls back on type 0, so there must be at least one, and a one-byte index reaches no
    // more than 256. The two indicator lists are either absent or have one entry for each type.
    if (h.types == 0 || h.types > 256 || (h.isUt != 0 && h.isUt != h.types) || (h.isStd != 0 && h.isStd != h.types))
        return std::nullopt;
    return h;
}

std::uint64_t BlockSize(const Header& h, int timeWidth)
{
    // Each transition takes a time and a one-byte type index, each type six bytes, each leap
    // second a time and a four-byte correction. Two transitions, two types and 8 characters at
    // width 8 make 16 + 2 + 12 + 8 = 38 bytes.
    return h.times * timeWidth + h.times + h.types * 6 + h.chars + h.leaps * (timeWidth + 4) + h.isStd + h.isUt;
}

std::int32_t OffsetByRule(const ZoneRules::Rule& rule, std::int64_t t)
{
    if (!rule.hasDaylight)
        return rule.standard;
    // The year of the instant in universal time, as the C library takes it.
    const std::int64_t year = YearOfDays(FloorDiv(t, kSecondsPerDay));
    // Each change is given on the clock it ends: the start on standard time, the end on daylight
    // time.
    const std::int64_t start = ChangeAt(rule.start, year, rule.standard);
    const std::int64_t end = ChangeAt(rule.end, year, rule.daylight);
    // South of the equator daylight saving spans the turn of the year.
    const bool daylight = start > end ? (t < end || t >= start) : (t >= start && t < end);
    return daylight ? rule.daylight : rule.standard;
}

}  // namespace

ZoneRules ZoneRules::Utc()
{
    ZoneRules zone;
    zone.rule_ = Rule{};
    return zone;
}

std::optional<ZoneRules> ZoneRules::FromPosix(std::string_view text)
{
    const std::optional<Rule> rule = PosixReader(text).Read();
    if (!rule)
        return std::nullopt;
    ZoneRules zone;
    zone.rule_ = rule;
    return zone;
}

ZoneRules ZoneRules::FromTzWithoutFile(const std::optional<std::string_view>& tz)
{
    if (!tz)
        return Utc();
    // A text that is no rule ends up as UTC as well: ":Europe/Paris" loses its colon, "Europe"
    // passes for a name, and the slash is no offset.
    std::string_view text = *tz;
    if (!text.empty() && text.front() == ':')
        text.remove_prefix(1);
    if (text.empty() || text == "/etc/localtime")
        return Utc();
    return FromPosix(text).value_or(Utc());
}

std::optional<ZoneRules> ZoneRules::FromFile(std::string_view bytes)
{
    if (static_cast<std::int64_t>(bytes.size()) > kMaxFileBytes)
        return std::nullopt;
    Bytes in(bytes);
    std::optional<Header> h = ReadHeader(in);
    if (!h)
        return std::nullopt;
    int width = 4;
    if (h->version >= '2') {
        // The 64-bit data that follows the first block.
        if (!in.Has(BlockSize(*h, 4)))
            return std::nullopt;
        // The first block holds 32-bit times; it is stepped over unread, and the second header's
        // own counts replace the first's.
        in.Skip(BlockSize(*h, 4));
        h = ReadHeader(in);
        if (!h)
            return std::nullopt;
        width = 8;
    }
    // This one check covers the reads and skips of the whole block below, which together use up
    // exactly BlockSize bytes.
    if (!in.Has(BlockSize(*h, width)))
        return std::nullopt;

    ZoneRules zone;
    zone.fromFile_ = true;
    zone.transitions_.reserve(h->times);
    for (std::uint64_t i = 0; i < h->times; ++i) {
        zone.transitions_.push_back(in.Signed(width));
        // LocalAt searches the transitions by halves, which needs them in ascending order; equal
        // times are let through.
        if (i > 0 && zone.transitions_[i] < zone.transitions_[i - 1])
            return std::nullopt;
    }
    zone.typeAfter_.reserve(h->times);
    for (std::uint64_t i = 0; i < h->times; ++i) {
        zone.typeAfter_.push_back(static_cast<std::uint8_t>(in.Unsigned(1)));
        // Checked once here, so that LocalAt can use the index as it stands.
        if (zone.typeAfter_.back() >= h->types)
            return std::nullopt;
    }
    for (std::uint64_t i = 0; i < h->types; ++i) {
        const std::int64_t offset = in.Signed(4);
        const std::uint64_t daylight = in.Unsigned(1);
        const std::uint64_t designation = in.Unsigned(1);
        // Offsets must lie strictly between -25 and +26 hours, and a designation must start inside
        // the characters, though the names themselves are then skipped.
        if (offset < -89'999 || offset > 93'599 || daylight > 1 || (h->chars > 0 && designation >= h->chars))
            return std::nullopt;
        zone.types_.push_back({static_cast<std::int32_t>(offset), daylight == 1});
    }
    in.Skip(h->chars);
    for (std::uint64_t i = 0; i < h->leaps; ++i) {
        const std::int64_t at = in.Signed(width);
        const std::int64_t correction = in.Signed(4);
        zone.leaps_.push_back({at, correction});
    }
    in.Skip(h->isStd + h->isUt);

    if (width == 8) {
        // The footer: a TZ text for the instants after the last transition, between newlines.
        const std::string_view rest = in.Rest();
        if (rest.size() >= 2 && rest.front() == '\n') {
            const std::size_t end = rest.find('\n', 1);
            // For "\nEST5EDT\n" the second newline is at 8, so 7 characters are taken; with no
            // closing newline, everything left is. A footer that cannot be parsed leaves no rule,
            // and the last transition's offset then holds for good.
            const std::string_view footer = rest.substr(1, end == std::string_view::npos ? end : end - 1);
            if (!footer.empty())
                zone.rule_ = PosixReader(footer).Read();
        }
    }
    return zone;
}

ZoneRules::Local ZoneRules::LocalAt(std::int64_t t) const
{
    Local local;
    if (!fromFile_) {
        local.offset = OffsetByRule(*rule_, t);
        return local;
    }

    if (transitions_.empty() || t < transitions_.front()) {
        // Before any transition: the first standard time.
        std::size_t i = 0;
        while (i < types_.size() && types_[i].daylight)
            ++i;
        // Where every type is daylight time, the first one serves.
        local.offset = types_[i == types_.size() ? 0 : i].offset;
    } else if (t >= transitions_.back() && rule_) {
        local.offset = OffsetByRule(*rule_, t);
    } else {
        // The search finds the first transition after t, so the one before it is in force: with
        // transitions at 100 and 200, t = 100 gives index 1, less 1 is 0. The branches above have
        // ruled out a t before the first.
        const auto next = std::upper_bound(transitions_.begin(), transitions_.end(), t);
        local.offset = types_[typeAfter_[static_cast<std::size_t>(next - transitions_.begin()) - 1]].offset;
    }

    // Leap seconds, in the zones that count them.
    const auto leap =
        std::upper_bound(leaps_.begin(), leaps_.end(), t, [](std::int64_t at, const Leap& l) { return at < l.at; });
    if (leap != leaps_.begin()) {
        std::size_t i = static_cast<std::size_t>(leap - leaps_.begin()) - 1;
        local.leapCorrection = leaps_[i].correction;
        // Only the very second at which the correction grows is a leap second; before the first
        // entry the correction counts as 0.
        if (t == leaps_[i].at && leaps_[i].correction > (i == 0 ? 0 : leaps_[i - 1].correction)) {
            local.leapHit = 1;
            // Leap seconds directly following one another are numbered on, so the second of two
            // shows as 61 rather than 60 again.
            while (i > 0 && leaps_[i].at == leaps_[i - 1].at + 1 &&
                   leaps_[i].correction == leaps_[i - 1].correction + 1) {
                ++local.leapHit;
                --i;
            }
        }
    }
    return local;
}

std::int32_t ZoneRules::OffsetAt(std::int64_t utcSeconds) const
{
    return LocalAt(utcSeconds).offset;
}

TimeOfDay ZoneRules::TimeOfDayAt(std::int64_t utcSeconds) const
{
    const Local local = LocalAt(utcSeconds);
    const std::int64_t seconds = utcSeconds + local.offset - local.leapCorrection;
    // Rounding down keeps this within 0 to 86,399 before 1970 too: -1 gives 86,399, which is
    // 23:59:59.
    const std::int64_t ofDay = seconds - FloorDiv(seconds, kSecondsPerDay) * kSecondsPerDay;
    // When the correction goes from 26 to 27, the new one already applies at the leap second,
    // which therefore comes out as 59 like the second before it. Adding leapHit afterwards makes
    // it 60 without carrying into the minute.
    return {static_cast<int>(ofDay / 3600), static_cast<int>(ofDay / 60 % 60),
            static_cast<int>(ofDay % 60) + local.leapHit};
}
