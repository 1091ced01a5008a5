/*
 * Rounds in decimal: takes the digits from scientific notation, uses the exponent to find where
 * the whole part ends, and carries a round-up through the text itself.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

std::string NumberText(Extended value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";

    // d.ddddddddddddddddde±x: 18 significant digits, rounded once. to_chars, unlike printf,
    // writes a point whatever the user's locale says.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific, 17);
    *written.ptr = '\0';
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::string digits;
    for (; *p != 'e'; ++p) {
        if (*p != '.')
            digits += *p;
    }
    // Digits before the point: 2.5e+02 gives 2 + 1 = 3.
    const int integerDigits = std::atoi(p + 1) + 1;

    std::string whole;
    bool roundUp = false;
    if (integerDigits <= 0) {
        whole = "0";
        // 0.5 is 5e-01, so integerDigits is 0 and the leading 5 rounds up to 1; 0.05 gives -1 and
        // stays 0.
        roundUp = integerDigits == 0 && digits[0] >= '5';
    } else if (integerDigits >= static_cast<int>(digits.size())) {
        whole = digits + std::string(integerDigits - digits.size(), '0');
    } else {
        whole = digits.substr(0, integerDigits);
        roundUp = digits[integerDigits] >= '5';
    }
    if (roundUp) {
        int i = static_cast<int>(whole.size()) - 1;
        for (; i >= 0 && whole[i] == '9'; --i)
            whole[i] = '0';
        // Every digit was a 9: 99.5 turns 99 into 00, then 100.
        if (i < 0)
            whole.insert(whole.begin(), '1');
        else
            ++whole[i];
    }
    if (whole == "0")
        return whole;  // no "-0"
    return negative ? "-" + whole : whole;
}
