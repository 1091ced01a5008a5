/*
 * Turns the command line into a request and, for help or version, prints the matching text.
 * RequestFrom only picks; Answer gets the text from HelpText or VersionText, writes it to the
 * given stream and returns the exit status.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cstring>
#include <string_view>

CommandLineRequest RequestFrom(int argc, char** argv)
{
    // Index 0 is the program's name. The first match wins: "--version --help" gives Version, while
    // "-- --help" ends the loop at once and gives Run.
    for (int i = 1; i < argc && argv[i]; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "--help")
            return CommandLineRequest::Help;
        if (argument == "--version")
            return CommandLineRequest::Version;
    }
    return CommandLineRequest::Run;
}

std::string HelpText()
{
    return "Usage: quirlex [--help | --version]\n" QUIRLEX_APP_COMMENT ".\n"
           "\n"
           "The window has a signal, a start button and a results log. Press Enter, F5\n"
           "or a mouse button on the start button: the signal turns red, and after a\n"
           "random wait of 2 to 6 seconds green. Respond as fast as you can with the same\n"
           "input. Responding while it is still red is a false start.\n"
           "\n"
           "Each result goes to the window's log as one line, the time of day and the\n"
           "reaction time in whole milliseconds. Nothing is saved: select the lines there\n"
           "(Ctrl+A, Ctrl+C) to keep them.\n"
           "\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n"
           "\n"
           "Qt's own options, such as -platform, apply too; see quirlex(1).\n";
}

std::string VersionText()
{
    return "quirlex " QUIRLEX_VERSION "\n";
}

int Answer(CommandLineRequest request, std::FILE* out, std::FILE* errors)
{
    // Every request but Help prints the version, Run included, so callers must sort out Run first.
    const std::string text = request == CommandLineRequest::Help ? HelpText() : VersionText();
    // Written and flushed here, so that a failure shows in the status, not lost at exit.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        // The reason comes from errno, so nothing that may change it can go between the failed
        // write and this call.
        std::fprintf(errors, "quirlex: cannot write to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
