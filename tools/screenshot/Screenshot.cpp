// Takes the README's picture: the real program on a private X server after two trials,
// armed for a third.
#include "ChildProcess.h"
#include "PngFile.h"
#include "XSession.h"
#include "XvfbServer.h"

#include <X11/keysym.h>

#include <cstdio>
#include <thread>

using namespace std::chrono_literals;

// Returns 2 for wrong arguments and 1 when no window appears or the picture can't be written. The
// locals go in reverse order, so the program ends before the session and the server it draws on,
// on the early returns too.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s QUIRLEX OUTPUT.png\n", argv[0]);
        return 2;
    }
    XvfbServer server(1280, 1024);
    XSession x(server.Display());
    ChildProcess program({argv[1]});
    const auto window = x.WaitForWindow("Quirlex", 20s);
    if (!window) {
        std::fprintf(stderr, "no window appeared\n");
        return 1;
    }
    const ScreenRect area = x.Geometry(*window);
    // A point on the signal, right of the left column; its colour tells when the program is ready
    // for the next key.
    const int sx = area.x + 500, sy = area.y + 175;
    x.WaitForPixel(sx, sy, {192, 192, 192}, 10s);
    x.MovePointer(sx, sy);

    x.TapKey(XK_Return);
    x.WaitForPixel(sx, sy, {0, 128, 0}, 5s);
    std::this_thread::sleep_for(230ms);  // a plausible human reaction
    x.TapKey(XK_Return);
    x.TapKey(XK_Return);
    std::this_thread::sleep_for(150ms);
    x.TapKey(XK_Return);  // false start
    x.TapKey(XK_Return);  // armed: red
    std::this_thread::sleep_for(300ms);

    // The pixels come from the screen, so the window must still be open here.
    if (!WritePng(argv[2], area.width, area.height, x.Pixels(area))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    x.RequestClose(*window);
    program.WaitForExit(5s);
    std::printf("wrote %s (%dx%d)\n", argv[2], area.width, area.height);
    return 0;
}
