#pragma once

class QFont;
class QWidget;

// Does at start-up what the first trial would otherwise do for the first time, so it costs
// the same as every later one: loads the time zone the first time text needs, and renders
// the glyphs of the captions and result lines into the font's cache. Nothing shows.
void WarmUp(const QFont& font);

// Repaints the widget, unchanged, twice in the first second it shows: a compositor's first
// updates of part of a window cost it tens of milliseconds more than later ones, and the
// first trial's red waited for them (headless mutter: 40-100 ms after arming, later reds
// under 20).
void WarmUpRepaints(QWidget& widget);
