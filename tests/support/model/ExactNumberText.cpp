#include "ExactNumberText.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kSignificant = 18;

// A whole number in decimal, least significant digit first.
using Digits = std::vector<std::uint8_t>;

void MultiplyBy(Digits& n, unsigned factor)
{
    unsigned carry = 0;
    for (auto& d : n) {
        const unsigned p = d * factor + carry;
        d = static_cast<std::uint8_t>(p % 10);
        carry = p / 10;
    }
    for (; carry; carry /= 10)
        n.push_back(static_cast<std::uint8_t>(carry % 10));
}

// Most significant first, as text.
std::string Text(const Digits& n)
{
    std::string s;
    for (auto it = n.rbegin(); it != n.rend(); ++it)
        s += static_cast<char>('0' + *it);
    const auto first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

}  // namespace

std::string ExactNumberText(long double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    const bool negative = std::signbit(value);
    const long double magnitude = std::fabs(value);
    // Below 0.01 not even 18 digits rounded up reach one half.
    if (magnitude < 0.01L)
        return "0";

    // magnitude = mantissa * 2^exponent with a 64-bit whole mantissa, exactly.
    int exponent = 0;
    const long double fraction = std::frexp(magnitude, &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    exponent -= 64;
    Digits n;
    for (; mantissa; mantissa /= 10)
        n.push_back(static_cast<std::uint8_t>(mantissa % 10));
    // m * 2^-k = m * 5^k / 10^k: the last k digits are the fraction.
    for (int i = 0; i < std::abs(exponent); ++i)
        MultiplyBy(n, exponent > 0 ? 2 : 5);
    const std::string exact = Text(n);
    int pointAt = static_cast<int>(exact.size()) - (exponent < 0 ? -exponent : 0);  // digits before the point

    // 18 significant digits, ties to even.
    std::string digits = exact.substr(0, kSignificant);
    if (exact.size() > kSignificant) {
        const std::string rest = exact.substr(kSignificant);
        const bool half = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
        const bool up = rest[0] > '5' || (rest[0] == '5' && !half) || (half && (digits.back() - '0') % 2 == 1);
        if (up) {
            int i = static_cast<int>(digits.size()) - 1;
            for (; i >= 0 && digits[i] == '9'; --i)
                digits[i] = '0';
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++pointAt;
            } else {
                ++digits[i];
            }
        }
    }

    // A whole number, halves away from zero: the first digit after the point decides.
    std::string whole;
    char firstDropped = '0';
    if (pointAt <= 0) {
        whole = "0";
        if (pointAt == 0)
            firstDropped = digits[0];
    } else if (pointAt >= static_cast<int>(digits.size())) {
        whole = digits + std::string(pointAt - digits.size(), '0');
    } else {
        whole = digits.substr(0, pointAt);
        firstDropped = digits[pointAt];
    }
    if (firstDropped >= '5') {
        Digits w;
        for (auto it = whole.rbegin(); it != whole.rend(); ++it)
            w.push_back(static_cast<std::uint8_t>(*it - '0'));
        w.push_back(0);
        std::size_t i = 0;
        for (; w[i] == 9; ++i)
            w[i] = 0;
        ++w[i];
        whole = Text(w);
    }
    if (whole == "0")
        return whole;
    return negative ? "-" + whole : whole;
}
