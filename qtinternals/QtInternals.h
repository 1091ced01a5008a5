#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// What the program assumes of Qt's internals, beyond its documented interface. Each was read
// in Qt's sources and seen in the running library for the version below; each is checked at
// start-up (QtInternals::Check... and the checks beside the code that leans on it), and where
// one fails the program falls back to a way that stays correct, less precise at worst, and
// says so in one line on stderr.
namespace QtInternals {

// The Qt these assumptions were checked for.
constexpr const char* kCheckedFor = "6.4.2";

// The X plugin (qxcbconnection_basic.cpp) asks the server's MIT-SHM version through
// xcb_shm_query_version_reply, resolved at run time, and from this version on has the server
// pass its segments as descriptors; below it, it makes System V segments itself.
constexpr const char* kShmVersionSymbol = "xcb_shm_query_version_reply";
constexpr int kShmDescriptorsMajor = 1;
constexpr int kShmDescriptorsMinor = 2;

// The X plugin reads the server's events on a thread of its own, named after its class
// (qxcbeventqueue.cpp); it is raised to real time with the GUI thread.
constexpr const char* kEventReaderThread = "QXcbEventQueue";
// The Wayland plugin reads the compositor's events on threads whose object name
// (qwaylanddisplay.cpp: "WaylandEventThread") the kernel keeps cut to 15 characters; raised
// with the GUI thread too.
constexpr const char* kWaylandEventThread = "WaylandEventThr";

// The accessibility bridge (qspiapplicationadaptor.cpp) holds each key until the screen
// reader answers, gives up after its D-Bus timeout, and then warns with this text, through
// the default logging category, before it hands on every key it still holds.
constexpr const char* kBridgeGiveUpWarning = "QSpiApplication::keyEventError";
constexpr const char* kBridgeWarningCategory = "default";

// The plain-text view pages its caret with the scroll bar's page steps through this slot,
// connected to its own bar by name (qplaintextedit.cpp); a bar of our own is connected to it.
constexpr const char* kPlainTextScrollBarActionSlot = "_q_verticalScrollbarActionTriggered(int)";

// The one line a failed check prints: what did not hold and what the program does instead.
std::string FailureLine(std::string_view what, std::string_view fallback, std::string_view running);
void ReportFailure(std::string_view what, std::string_view fallback, std::FILE* out = stderr);

// The checks, on what the running library showed; true where the assumption holds.
bool EventReaderAmong(const std::vector<std::string>& threadNames);

}  // namespace QtInternals
