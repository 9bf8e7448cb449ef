// What kestrane-test needs of the system, one file per platform beside this header.
#pragma once

#include <cstdint>
#include <string>

namespace kestrane::cli {

uint32_t MonotonicTick();
void SleepMs(uint32_t ms);
// Runs the library's pending owner-thread steps (events, job fetches) on the calling thread.
void ServeOwnerThread();
void SetVariable(const std::string& name, const std::string& value);
void UnsetVariable(const std::string& name);
// A new, empty folder below the system's folder for temporary files; empty on failure.
std::string MakeTempFolder(const std::string& prefix);
// Runs this program again with the same arguments in the current environment (which the
// library reads as it loads) and returns its exit status; -1 when it could not be started.
// On POSIX the process becomes the new one and this returns only on failure.
int RunSelfAgain(char** argv);
// The folder this program's file is in, without the separator at its end.
std::string ProgramFolder();
// The virtual printer program's file name here ("kestrane-vprinter", ".exe" on Windows).
extern const char* const VirtualPrinterFile;

// What a COM number opens when nothing names its device.
std::string DefaultDevice(uint16_t port);
// The system's error for a device that is not there / that this user may not open.
bool IsMissingError(int error);
bool IsRefusedError(int error);
// The error opening the device would meet, from the file system (the device is not opened:
// that is the library's); 0 when none is seen, with its words in note.
int ProbeDevice(const std::string& device, std::string& note);
// For a refused device: what the technician does about it.
std::string RefusedAdvice(const std::string& device);
// A device the technician would name in VASTREL_COM<n>, for the message of a missing one.
extern const char* const ExampleDevice;

}  // namespace kestrane::cli
