#pragma once

class QFont;
class QWidget;

// Does at start-up what the first trial would otherwise do for the first time, so it costs
// the same as every later one: renders the glyphs of the captions and result lines into the
// font's cache. Nothing shows. The zone needs no warming: the clock's own thread reads it
// before the window opens, and looks again as each line's time is taken.
void WarmUp(const QFont& font);

// On Wayland, repaints the widget, unchanged, twice in the first second it shows: a
// compositor's first updates of part of a window cost it tens of milliseconds more than later
// ones, and the first trial's red waited for them (headless mutter: 40-100 ms after arming,
// later reds under 20). Nothing elsewhere: an X server has no such first cost, and without
// shared memory each repaint would cross to it as an image.
void WarmUpRepaints(QWidget& widget);
