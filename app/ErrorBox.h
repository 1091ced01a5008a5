#pragma once

#include <QString>

// The error box's title and text.

// The title a program without one of its own gets from its executable: no directory, nothing
// from the first period on, and every letter after the first in lower case.
QString ApplicationTitle(const QString& executablePath);

// An error's message as the error box shows it: ending in a period.
QString ErrorBoxText(const QString& message);
