#include "TimeFormat.h"

#include <langinfo.h>

#include <cctype>
#include <cstdio>
#include <vector>

namespace {

struct Token {
    bool conversion = false;
    char flag = 0;     // glibc's padding flags: '-', '_', '0', ...
    char letter = 0;   // conversion letter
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

} // namespace

TimeFormat TimeFormat::FromPosix(std::string_view timeFormat, std::string_view timeFormatAmPm,
                                 std::string am, std::string pm)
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
    return FromPosix(nl_langinfo(T_FMT), nl_langinfo(T_FMT_AMPM), nl_langinfo(AM_STR), nl_langinfo(PM_STR));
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
