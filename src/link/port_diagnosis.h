// Why a port could not be used, in lines for the diagnostics channel: the
// device tried, the system's reason and what usually fixes it.
#pragma once

#include <string>
#include <vector>

#include "link/serial_port_list.h"

namespace rompush {

// Opening device (the node of portName; empty when no node answers to the
// name) failed with the system error number error.
std::vector<std::string> ExplainOpenFailure(const std::string& portName, const std::string& device,
                                            int error, const SystemRoots& roots = {});

// The port named with -C is not a serial port of this machine (or none was
// named): what was looked for, and the ports there are.
std::vector<std::string> ExplainMissingPort(const std::string& portName,
                                            const SystemRoots& roots = {});

// POSIX: why device cannot be opened for reading and writing, from its
// permission bits (mode & 0777), owner and group, and who can change that:
// the group to join only when that group may read and write it; otherwise
// whether only the owner or nobody may, and the fix an administrator makes
// (a udev rule, chgrp and chmod).
std::string ExplainPermission(const std::string& device, unsigned mode, const std::string& owner,
                              const std::string& group);

// What keeps the user from opening device, without opening it (opening
// raises DTR): "permission: ..." or "busy: held by process 12 (minicom)";
// empty when nothing is known against it.
std::string WhyPortCannotBeOpened(const std::string& device, const SystemRoots& roots = {});

// The holder of a flock on the file at path as /proc/locks shows it:
// "process 1234 (name)", or empty when no lock on it is listed.
std::string FlockHolder(const std::string& path, const SystemRoots& roots = {});

// The other processes that have device open, as their open files in /proc
// show them ("process 1234 (name)" each; this process left out, and those
// whose files this user may not look at). A program that opens a port
// without locking it reads the emulator's answers away. Empty where the
// system does not tell (Windows opens a port for one program only).
std::vector<std::string> OtherProcessesWithDeviceOpen(const std::string& device,
                                                      const SystemRoots& roots = {});

}  // namespace rompush
