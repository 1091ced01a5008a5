#pragma once

class QFont;

// Does at start-up what the first trial would otherwise do for the first time, so it costs
// the same as every later one: renders the glyphs of the captions and result lines into the
// font's cache. Nothing shows. The zone needs no warming: the clock's own thread reads it
// before the window opens, and looks again as each line's time is taken.
void WarmUp(const QFont& font);
