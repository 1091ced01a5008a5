#include "TimeFormat.h"

#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Token {
    bool conversion = false;
    char flag = 0;  // glibc's padding flags: '-', '_', '0', ...
    char letter = 0;  // conversion letter
    std::string text;  // literal text
};

std::string ExpandComposites(std::string_view format, std::string_view formatAmPm)
{
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        const char c = format[++i];
        if (c == 'T')
            out += "%H:%M:%S";
        else if (c == 'R')
            out += "%H:%M";
        else if (c == 'r')
            out += formatAmPm.empty() ? std::string_view("%I:%M:%S %p") : formatAmPm;
        else {
            out += '%';
            out += c;
        }
    }
    return out;
}

std::vector<Token> Tokenize(std::string_view format)
{
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            Token t{true, 0, 0, {}};
            ++i;
            if (std::string_view("-_0^#").find(format[i]) != std::string_view::npos && i + 1 < format.size())
                t.flag = format[i++];
            if ((format[i] == 'E' || format[i] == 'O') && i + 1 < format.size())
                ++i;  // alternative digits/era: the plain form serves
            t.letter = format[i];
            tokens.push_back(t);
        } else {
            if (tokens.empty() || tokens.back().conversion)
                tokens.push_back(Token{});
            tokens.back().text += format[i];
        }
    }
    return tokens;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string TwoDigits(int n)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

// The locale's text in UTF-8, or nothing if the C library cannot convert its character set.
std::optional<std::string> ToUtf8(std::string_view text, const char* codeset)
{
    if (std::string_view(codeset) == "UTF-8" || std::string_view(codeset) == "ANSI_X3.4-1968")
        return std::string(text);  // ASCII is UTF-8 already
    const iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* next = out.data();
    std::size_t outLeft = out.size();
    const bool converted = iconv(cd, &in, &inLeft, &next, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    if (!converted)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

TimeFormat TimeFormat::FromPosix(std::string_view timeFormat, std::string_view timeFormatAmPm, std::string am,
                                 std::string pm)
{
    const std::vector<Token> tokens = Tokenize(ExpandComposites(timeFormat, timeFormatAmPm));
    const auto isHour = [](const Token& t) {
        return t.conversion && std::string_view("HkIl").find(t.letter) != std::string_view::npos;
    };

    TimeFormat format;
    std::size_t hour = 0;
    while (hour < tokens.size() && !isHour(tokens[hour]))
        ++hour;
    // Only "hour, literal, minutes" or "hour, minutes" is our shape; anything else keeps the default.
    std::size_t minute = hour + 1;
    if (minute < tokens.size() && !tokens[minute].conversion)
        ++minute;
    if (hour >= tokens.size() || minute >= tokens.size() || tokens[minute].letter != 'M')
        return format;

    const Token& h = tokens[hour];
    format.twelveHour = h.letter == 'I' || h.letter == 'l';
    const bool padsWithZero = h.letter == 'H' || h.letter == 'I';
    format.leadingZero = h.flag == '0' || (padsWithZero && h.flag != '-' && h.flag != '_');
    format.separator = minute == hour + 1 ? std::string() : tokens[hour + 1].text;
    // One separator stands between all three fields. Where the locale writes a unit sign
    // after each field instead (08時35分11秒, 08시 35분 21초), none of them can be repeated
    // without putting a sign in the wrong place, so the fields get ':' as digital clocks show
    // them. A format without seconds repeats its one separator.
    std::size_t second = minute + 1;
    std::string_view secondSeparator;
    if (second < tokens.size() && !tokens[second].conversion)
        secondSeparator = tokens[second++].text;
    if (second < tokens.size() && tokens[second].letter == 'S' && secondSeparator != format.separator)
        format.separator.assign(1, ':');

    if (format.twelveHour) {
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].conversion && (tokens[i].letter == 'p' || tokens[i].letter == 'P')) {
                format.designatorFirst = i < hour;
                const bool lower = tokens[i].letter == 'P';
                format.am = lower ? Lower(am) : am;
                format.pm = lower ? Lower(pm) : pm;
                break;
            }
        }
    }
    return format;
}

TimeFormat TimeFormat::FromCurrentLocale()
{
    // The C library gives the time locale's texts in that locale's own character set, which
    // need not be LC_CTYPE's; the log shows UTF-8. Text that cannot be converted is not
    // shown: the format falls back to the plain 24-hour one.
    const char* codeset = nl_langinfo(_NL_TIME_CODESET);
    const auto tFmt = ToUtf8(nl_langinfo(T_FMT), codeset);
    const auto tFmtAmPm = ToUtf8(nl_langinfo(T_FMT_AMPM), codeset);
    const auto am = ToUtf8(nl_langinfo(AM_STR), codeset);
    const auto pm = ToUtf8(nl_langinfo(PM_STR), codeset);
    if (!tFmt || !tFmtAmPm || !am || !pm)
        return TimeFormat{};
    return FromPosix(*tFmt, *tFmtAmPm, *am, *pm);
}

std::string TimeFormat::Text(const TimeOfDay& time) const
{
    int hour = time.hour;
    if (twelveHour) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    std::string text = leadingZero ? TwoDigits(hour) : std::to_string(hour);
    text += separator;
    text += TwoDigits(time.minute);
    text += separator;
    text += TwoDigits(time.second);

    const std::string& designator = time.hour < 12 ? am : pm;
    if (designator.empty())
        return text;
    return designatorFirst ? designator + " " + text : text + " " + designator;
}
