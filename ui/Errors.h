#pragma once

#include <exception>

// Where an error that escapes an event handler goes, so that it never unwinds through the
// toolkit's event loop. The application shows it in its error box.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void ReportError(const std::exception& error) = 0;
};
