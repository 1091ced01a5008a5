#pragma once

class QFont;

// Does at start-up what the first trial would otherwise do for the first time, so it costs
// the same as every later one: loads the time zone the first time text needs, and renders
// the glyphs of the captions and result lines into the font's cache. Nothing shows.
void WarmUp(const QFont& font);
