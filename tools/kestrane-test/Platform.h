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
// What the serial library says COM<port> stands for (its DescribePort): 1 configured by the
// site, 2 the platform's default name, 0 on failure, -1 when the loaded serial library has no
// DescribePort (a site's own).
int DescribeSerialPort(uint16_t port, std::string& text);
// The site's file of ports (Windows Vastrel.ini), and what the fleet view says of it when no
// port is configured ("" where there is none).
extern const char* const SiteFileName;
extern const char* const SiteFileAdvice;
// A device the technician would name in VASTREL_COM<n>, for the message of a missing one.
extern const char* const ExampleDevice;

}  // namespace kestrane::cli
