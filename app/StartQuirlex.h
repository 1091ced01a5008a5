#pragma once

#include <QObject>

#include <functional>
#include <memory>

class TForm1;

// What the program gets going before its event loop, something plugged in (the benchmark's
// trace) kept until the loop has ended.
using PlugIn = std::function<std::unique_ptr<QObject>(TForm1&)>;

// The program from its command line to its exit status: first the checks that end in one clear
// line where Qt would abort or wait for ever, then the application and its window, with
// plugIn given the window before the loop runs.
int StartQuirlex(int argc, char** argv, const PlugIn& plugIn = {});
