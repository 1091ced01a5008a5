// A reader scrolled up in the log keeps what they read while new lines come in; at the bottom
// the log follows the newest line. Checked by the log's pixels, as a reader sees it.
#include "QuirlexProgramTest.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct LogView {
    const char* name;
    int wheelSteps;  // up, with the pointer on the log
    bool follows;
    friend void PrintTo(const LogView& v, std::ostream* out) { *out << v.name; }
};

// A text cursor may blink in the log: a change of a few dozen pixels is no scroll.
constexpr long kCaret = 60;

class LogViewTest : public QuirlexProgramTest, public ::testing::WithParamInterface<LogView> {
protected:
    void FalseStarts(int count)
    {
        const std::vector<Rgb> text = Text();
        const std::vector<Rgb> bar = Bar();
        for (int i = 0; i < 2 * count; ++i)
            x->TapKey(XK_Return);
        ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kSilver, 10s));
        ASSERT_TRUE(Repainted(text, bar)) << "the log did not show the false starts";
    }

    // Its line, unlike the false starts' lines, shows where it is.
    void MeasuredTrial()
    {
        const std::vector<Rgb> text = Text();
        const std::vector<Rgb> bar = Bar();
        x->TapKey(XK_Return);
        ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kGreen, 10s));
        x->TapKey(XK_Return);
        ASSERT_TRUE(Window().SignalBecomes(QuirlexWindow::kSilver, 10s));
        // A new line shows in the text when the view follows, in the scroll bar when not.
        ASSERT_TRUE(Repainted(text, bar)) << "the log did not show the new line";
    }

    // The text inside the log's border, its scroll bar left out.
    std::vector<Rgb> Text()
    {
        const ScreenRect log = Window().Log();
        return x->Pixels({log.x + 2, log.y + 2, log.width - 4 - 20, log.height - 4});
    }

    // The scroll bar beside it: where a line the view does not show still changes the thumb.
    std::vector<Rgb> Bar()
    {
        const ScreenRect log = Window().Log();
        return x->Pixels({log.x + log.width - 2 - 20, log.y + 2, 20, log.height - 4});
    }

    // Whether the log shows other than it did, text or scroll bar (the caret's blinking aside),
    // once two pings through the program's loop are answered: it has drawn what it was given.
    bool Repainted(const std::vector<Rgb>& text, const std::vector<Rgb>& bar)
    {
        x->RoundTrip(Window().Id());
        return Changed(text, Text()) > kCaret || Bar() != bar;
    }

    static long Changed(const std::vector<Rgb>& a, const std::vector<Rgb>& b)
    {
        long changed = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            changed += a[i] == b[i] ? 0 : 1;
        return changed;
    }
};

TEST_P(LogViewTest, ANewLineMovesTheViewOnlyAtTheBottom)
{
    FalseStarts(30);
    const std::vector<Rgb> bottom = Text();
    const ScreenPoint log = QuirlexWindow::Centre(Window().Log());
    x->MovePointer(log.x, log.y);
    for (int i = 0; i < GetParam().wheelSteps; ++i)
        x->Click(4);
    if (GetParam().wheelSteps > 0) {
        ASSERT_TRUE(Repainted(bottom, Bar())) << "the wheel did not scroll the log";
        ASSERT_GT(Changed(bottom, Text()), 10 * kCaret) << "the wheel did not scroll the log";
    }
    const std::vector<Rgb> before = Text();

    MeasuredTrial();
    const long changed = Changed(before, Text());
    std::printf("    %s: %ld of %zu pixels of the log's text changed with the new line\n", GetParam().name, changed,
                before.size());
    if (GetParam().follows)
        EXPECT_GT(changed, 4 * kCaret) << "the log did not follow the new line";
    else
        EXPECT_LT(changed, kCaret) << "the view moved under the reader";
}

INSTANTIATE_TEST_SUITE_P(Views, LogViewTest,
                         ::testing::Values(LogView{"at_the_bottom", 0, true}, LogView{"scrolled_up", 3, false}),
                         [](const ::testing::TestParamInfo<LogView>& info) { return std::string(info.param.name); });

}  // namespace
