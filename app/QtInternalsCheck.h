#pragma once

// Checks, once the application object and the window are made, what the program assumes of
// the running Qt's internals (see QtInternals.h), and reports each that fails in one line.
void CheckQtInternals();
