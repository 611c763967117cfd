#pragma once
// Our copies outlive the host: each copy is handed to tovra-gnome-clipboard-owner (in the
// library's private folder), started with posix_spawn in a session of its own, which takes the
// clipboard in a RemoteDesktop session of its own and serves it until another application's copy
// replaces it. Library to program: one command on standard input (the X11 owner's encoding);
// program to library: "ok" or the reason it failed, one line on a socket pair.
#include <string>

namespace tovra::gnome {

// The owner program's file name in the library's private folder.
inline constexpr char kOwnerProgramName[] = "tovra-gnome-clipboard-owner";

// Starts a program for the command and waits, within kCallDeadline, until it has the clipboard;
// false with the reason when it could not be started or did not take it.
bool handToOwnerProgram(const std::string& command, std::string& failure);

}  // namespace tovra::gnome
