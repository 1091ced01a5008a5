#pragma once

// Checks, once the application object and the window are made, what the program assumes of
// the running Qt's internals (see QtInternals.h), and reports each that fails in one line;
// what shows only once the window is painted, once it is.
class QWindow;
void CheckQtInternals(QWindow* window);
