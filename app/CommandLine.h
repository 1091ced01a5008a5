#pragma once

#include <cstdio>
#include <string>

// The two options every desktop program answers without a window: --help and --version. Any
// other argument is left to Qt, which ignores those it does not know.
enum class CommandLineRequest { Run, Help, Version };

// The first of --help and --version on the command line, up to a "--"; Run without either.
CommandLineRequest RequestFrom(int argc, char** argv);

std::string HelpText();
std::string VersionText();

// Prints the help or the version on out: the exit status, 0, or 1 with a line on errors if
// the text could not be written (a full disk, a closed pipe).
int Answer(CommandLineRequest request, std::FILE* out, std::FILE* errors);
