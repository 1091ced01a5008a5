#pragma once

#include <exception>
#include <stdexcept>

// The system could not provide a resource, such as a timer.
class EOutOfResources final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where an error that escapes an event handler goes, so that it never unwinds through the
// toolkit's event loop. The application shows it in its error box.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void ReportError(const std::exception& error) = 0;
};
