#pragma once

#include <string>

#include <sys/types.h>

// Where no session bus is given, libdbus would start one of its own (dbus-launch), which
// outlives the program. The standard per-user bus is used where it exists, else none: the
// toolkit's accessibility then stays off.
// The address set where there is none to use.
constexpr const char* kNoSessionBus = "disabled:";

// The address to use: the one given, else the per-user bus, else empty.
std::string SessionBusAddress(const char* given, const char* runtimeDir, uid_t user);
// Sets DBUS_SESSION_BUS_ADDRESS for the process accordingly; before any thread starts.
void ChooseSessionBus();
