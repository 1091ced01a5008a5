// The result line in real locales, set the way the program sets them: a decimal comma, 12-hour
// clocks, unit signs instead of one separator, and character sets other than UTF-8.
#include "FakeTrialWindow.h"
#include "NumberText.h"
#include "TrialController.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <regex>
#include <string>

namespace {

// The whole process locale, as the application object sets it, put back afterwards.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name)
        : saved_(std::setlocale(LC_ALL, nullptr))
        , ok_(std::setlocale(LC_ALL, name.c_str()) != nullptr)
    {
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool Ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_;
};

// Whether text is well-formed UTF-8 without U+FFFD, the mark of text decoded wrongly.
bool IsCleanUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (int k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        if (text.compare(i, length, "\xEF\xBF\xBD") == 0)
            return false;
        i += length;
    }
    return true;
}

// One measured trial at the given time of day, `microseconds` after green; returns its line.
std::string LineOf(const TimeOfDay& time, std::int64_t microseconds)
{
    Journal journal;
    FakeTrialWindow window{journal};
    FakeCounter counter{journal};
    FakeClock clock;
    clock.now = time;
    TrialController controller{window, counter, clock, TimeFormat::FromCurrentLocale()};
    controller.FormCreate();
    controller.ToggleTrial();
    counter.now += 2'000'000'000;
    controller.tmr1Timer();
    counter.now += microseconds * 1000;
    controller.ToggleTrial();
    return window.lines.at(0);
}

struct LocaleCase {
    const char* locale;
    const char* afternoon;  // 14:03:27
    const char* morning;  // 08:05:09
};

// Every one of these must be installed: a missing one fails rather than skips.
const LocaleCase kLocales[] = {
    {"C", "14:03:27", "08:05:09"},
    {"C.UTF-8", "14:03:27", "08:05:09"},
    {"en_US.UTF-8", "02:03:27 PM", "08:05:09 AM"},
    {"en_US.ISO-8859-1", "02:03:27 PM", "08:05:09 AM"},
    {"de_DE.UTF-8", "14:03:27", "08:05:09"},
    {"de_DE.ISO-8859-1", "14:03:27", "08:05:09"},
    {"fr_FR.UTF-8", "14:03:27", "08:05:09"},
    {"ru_RU.UTF-8", "14:03:27", "08:05:09"},
    {"ru_RU.KOI8-R", "14:03:27", "08:05:09"},
    {"fi_FI.UTF-8", "14.03.27", "08.05.09"},
    {"nb_NO.UTF-8", "14.03.27", "08.05.09"},  // no seconds in the locale's format
    {"ja_JP.UTF-8", "14:03:27", "08:05:09"},
    {"ja_JP.EUC-JP", "14:03:27", "08:05:09"},
    {"ko_KR.UTF-8", "14:03:27", "08:05:09"},
    {"ko_KR.EUC-KR", "14:03:27", "08:05:09"},
    {"zh_CN.UTF-8", "14:03:27", "08:05:09"},
    {"zh_CN.GB18030", "14:03:27", "08:05:09"},
    {"zh_HK.UTF-8", "下午 02:03:27", "上午 08:05:09"},
    {"el_GR.UTF-8", "02:03:27 μμ", "08:05:09 πμ"},
    {"el_GR.ISO-8859-7", "02:03:27 μμ", "08:05:09 πμ"},
};

// Reaction times of two and three digits, with the rounding they need.
const struct {
    std::int64_t microseconds;
    const char* number;
} kReactions[] = {{243'400, "243"}, {57'600, "58"}, {99'500, "100"}, {1'250'000, "1250"}};

TEST(LocaleLine, EveryLocaleWritesItsClockAndAWholeNumber)
{
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.locale);
        const ScopedLocale locale(c.locale);
        ASSERT_TRUE(locale.Ok()) << c.locale << " is not installed (scripts/install-deps installs locales-all)";
        for (const auto& r : kReactions) {
            EXPECT_EQ(NumberText(r.microseconds / 1000.0L), r.number);
            EXPECT_EQ(LineOf({14, 3, 27}, r.microseconds), std::string(c.afternoon) + " -> " + r.number + " ms");
            EXPECT_EQ(LineOf({8, 5, 9}, r.microseconds), std::string(c.morning) + " -> " + r.number + " ms");
        }
    }
}

TEST(LocaleLine, FalseStartLineKeepsTheLocalesClock)
{
    const ScopedLocale locale("zh_HK.UTF-8");
    ASSERT_TRUE(locale.Ok());
    Journal journal;
    FakeTrialWindow window{journal};
    FakeCounter counter{journal};
    FakeClock clock;
    TrialController controller{window, counter, clock, TimeFormat::FromCurrentLocale()};
    controller.FormCreate();
    controller.ToggleTrial();
    controller.ToggleTrial();
    EXPECT_EQ(window.lines, (std::vector<std::string>{"下午 02:03:27 -> nervnichaem?"}));
}

// Every installed locale: clean UTF-8, the number without separators, and a time text of
// hours, minutes and seconds with one separator between them and the designator beside.
TEST(LocaleLine, EveryInstalledLocaleGivesACleanLine)
{
    const std::regex shape(R"(^(\d{1,2})(\D*)(\d\d)\2(\d\d) -> 243 ms$)");
    int checked = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/locale", error)) {
        const std::string name = entry.path().filename().string();
        const ScopedLocale locale(name);
        if (!locale.Ok())
            continue;
        SCOPED_TRACE(name);
        std::string line = LineOf({14, 3, 27}, 243'400);
        EXPECT_TRUE(IsCleanUtf8(line)) << line;

        const TimeFormat format = TimeFormat::FromCurrentLocale();
        if (!format.pm.empty()) {
            const std::string before = format.pm + " ";
            const std::string after = " " + format.pm + " -> ";
            if (format.designatorFirst && line.starts_with(before))
                line.erase(0, before.size());
            else if (const auto at = line.find(after); !format.designatorFirst && at != std::string::npos)
                line.erase(at, format.pm.size() + 1);
            else
                ADD_FAILURE() << "designator '" << format.pm << "' not in its place: " << line;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        EXPECT_EQ(m[1], format.twelveHour ? (format.leadingZero ? "02" : "2") : "14");
        EXPECT_EQ(m[3], "03");
        EXPECT_EQ(m[4], "27");
        ++checked;
    }
    // Counts what was there; the named table above is what must be present.
    std::printf("%d installed locales checked\n", checked);
}

}  // namespace
