/*
 * Builds and prints the one-line notice for a Qt assumption that failed, and looks for the X event
 * reader among thread names the caller has gathered.
 */
#include "QtInternals.h"

#include <QtGlobal>

#include <algorithm>

std::string QtInternals::FailureLine(std::string_view what, std::string_view fallback, std::string_view running)
{
    std::string line = "Quirlex: ";
    line.append(what).append(" (as Qt ").append(kCheckedFor).append(" does; running ").append(running);
    line.append("); ").append(fallback);
    return line;
}

void QtInternals::ReportFailure(std::string_view what, std::string_view fallback, std::FILE* out)
{
    // qVersion() gives the version of the library loaded at run time, which can differ from the
    // one compiled against.
    const std::string line = FailureLine(what, fallback, qVersion());
    std::fprintf(out, "%s\n", line.c_str());
}

bool QtInternals::EventReaderAmong(const std::vector<std::string>& threadNames)
{
    return std::find(threadNames.begin(), threadNames.end(), kEventReaderThread) != threadNames.end();
}
