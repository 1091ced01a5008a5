#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Xlib stays out of this header: its macros clash with other libraries' names.
struct _XDisplay;
using XWindow = unsigned long;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A client of an X server that looks at the screen and types and clicks through XTest, the
// way a person's keyboard and mouse would. With no window manager, keys go to the window
// under the pointer, so move the pointer there first.
class XSession {
public:
    explicit XSession(const std::string& display);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    _XDisplay* Raw() const { return display_; }

    Rgb Pixel(int x, int y);
    // Reads the whole rectangle of the screen as RGB rows.
    std::vector<Rgb> Pixels(const ScreenRect& rect);
    // Polls a pixel until it has the colour; false on timeout.
    bool WaitForPixel(int x, int y, Rgb colour, std::chrono::milliseconds timeout);

    // The mapped top-level windows, bottom to top: with no window manager, each of the
    // program's windows, menus and dialog boxes is one.
    std::vector<XWindow> TopLevelWindows();
    // Those of them with this title.
    std::vector<XWindow> FindWindows(const std::string& title);
    // A mapped top-level window with this title, if one is there.
    std::optional<XWindow> FindWindow(const std::string& title);
    std::optional<XWindow> WaitForWindow(const std::string& title, std::chrono::milliseconds timeout);
    // The window's inside, in screen coordinates.
    ScreenRect Geometry(XWindow window);
    // Resizes a top-level window as a window manager would; with none, the request is
    // carried out as it is. Returns once the server has it, not once the program redrew.
    void Resize(XWindow window, int width, int height);

    // A window property of 32-bit items (CARDINAL), such as _NET_WM_ICON; empty if unset.
    std::vector<unsigned long> CardinalProperty(XWindow window, const std::string& name);
    // The least size the window asks its window manager for (WM_NORMAL_HINTS), if any.
    std::optional<ScreenRect> MinimumSize(XWindow window);

    void MovePointer(int x, int y);
    void Key(unsigned long keysym, bool press);
    // Presses the modifiers, taps the key, releases them.
    void TapKey(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});
    void Button(unsigned int button, bool press);
    void Click(unsigned int button);
    // Pings the window as a window manager does (_NET_WM_PING) and waits for the answer, twice:
    // the answers come from the program's event loop, the second after a whole turn of it,
    // past the paints that input sent before asked for. Throws if it does not answer.
    void RoundTrip(XWindow window, std::chrono::milliseconds patience = std::chrono::seconds(10));
    // What a window manager sends for the close box or Alt+F4.
    void RequestClose(XWindow window);

    // The CLIPBOARD selection's text, as a paste would see it.
    std::string Clipboard();
    // The PRIMARY selection's text, as a middle-click paste would see it.
    std::string Primary();

private:
    std::string Selection(const char* name);

    _XDisplay* display_ = nullptr;
};
