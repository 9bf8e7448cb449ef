// OpenComPort against a recording fake of the serial library: which calls it makes, in which
// order and with which arguments, for an open that fails, settings that are refused, and the
// ordinary case.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "device/OpenComPort.h"

using kestrane::OpenComPort;
using kestrane::TSerialApi;

namespace {

// Arguments are kept as int64_t so that unsigned ports and signed handles both fit unchanged. The
// defaulted comparison covers the name and each argument in order.
struct TCall {
    std::string Name;
    std::vector<int64_t> Args;
    bool operator==(const TCall&) const = default;
};

// Lets a failed comparison print calls as readable text, such as ClosePort(255), instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const TCall& call) {
    os << call.Name << "(";
    for (size_t i = 0; i < call.Args.size(); ++i)
        os << (i ? ", " : "") << call.Args[i];
    return os << ")";
}

// The fakes are plain functions behind pointers and get no context argument, so the scripted
// results and the recorded calls have to be global. By default both the open and the settings
// fail.
struct TScript {
    int32_t OpenResult = -1;
    bool SettingsResult = false;
    std::vector<TCall> Calls;
} GScript;

int32_t VASTREL_CALL FakeSetWaitTimeout(int32_t ms) {
    GScript.Calls.push_back({"SetWaitTimeout", {ms}});
    return 0;
}
// Returns the scripted handle, which the test later expects to see passed to ApplyLineSettings;
// the other port calls are recorded with the port number instead.
int32_t VASTREL_CALL FakeOpenPort(uint32_t port, int32_t access, int32_t share, int32_t mode,
                                  int32_t r1, int32_t r2) {
    GScript.Calls.push_back({"OpenPort", {port, access, share, mode, r1, r2}});
    return GScript.OpenResult;
}
int32_t VASTREL_CALL FakeSetupPort(uint32_t port, int32_t in, int32_t out) {
    GScript.Calls.push_back({"SetupPort", {port, in, out}});
    return 1;
}
int32_t VASTREL_CALL FakePurgePort(uint32_t port, int32_t flags) {
    GScript.Calls.push_back({"PurgePort", {port, flags}});
    return 1;
}
// Records the count but not the data pointer. No expected list holds a send, purge or receive, so
// any such call during an open fails the test.
int32_t VASTREL_CALL FakeSendPort(uint32_t port, const void*, int32_t count) {
    GScript.Calls.push_back({"SendPort", {port, count}});
    return count;
}
int32_t VASTREL_CALL FakeReceivePort(uint32_t port, void*, uint32_t count) {
    GScript.Calls.push_back({"ReceivePort", {port, count}});
    return 1;
}
int32_t VASTREL_CALL FakeClosePort(uint32_t port) {
    GScript.Calls.push_back({"ClosePort", {port}});
    return 1;
}
bool FakeApplyLineSettings(int32_t handle) {
    GScript.Calls.push_back({"ApplyLineSettings", {handle}});
    return GScript.SettingsResult;
}

// Filled by position. No two fakes share a signature, so an entry in the wrong place should fail
// to compile, not record under a wrong name.
const TSerialApi Fake = {&FakeSetWaitTimeout, &FakeOpenPort,         &FakeSetupPort,
                         &FakePurgePort,      &FakeSendPort,         &FakeReceivePort,
                         &FakeClosePort,      &FakeApplyLineSettings};

// The cast makes the value negative, as it is in the int32_t the fake receives. Widened straight
// from unsigned it would stay positive and never match the recorded argument.
constexpr int64_t Access = static_cast<int32_t>(0xC0000000u);

// Calls is the complete sequence expected, so an extra call fails a case just as a lacking one
// does.
struct TCase {
    const char* Name;
    uint16_t Port;
    int32_t OpenResult;
    bool SettingsResult;
    bool Expected;
    std::vector<TCall> Calls;
};

}  // namespace

// Of the scripted handles only -1 ends the sequence early; 0 and -2 both go on to SetupPort. The
// -2 case also refuses the settings, so its false result comes from there, and the closing call
// shows that the port counted as open.
TEST(OpenComPort, CallsTheLibraryInOrder) {
    const TCase cases[] = {
        {"open fails: nothing else is called",
         3,
         -1,
         true,
         false,
         {{"SetWaitTimeout", {30000}}, {"OpenPort", {3, Access, 0, 0x81, 0, 1}}}},
        {"settings refused: the port is closed again, once",
         255,
         0x1234,
         false,
         false,
         {{"SetWaitTimeout", {30000}},
          {"OpenPort", {255, Access, 0, 0x81, 0, 1}},
          {"SetupPort", {255, 512, 512}},
          {"ApplyLineSettings", {0x1234}},
          {"ClosePort", {255}}}},
        {"success: settings on the handle OpenPort returned, port left open",
         1,
         0,
         true,
         true,
         {{"SetWaitTimeout", {30000}},
          {"OpenPort", {1, Access, 0, 0x81, 0, 1}},
          {"SetupPort", {1, 512, 512}},
          {"ApplyLineSettings", {0}}}},
        {"success with a handle above 16 bits and the highest port number",
         65535,
         0x7FFF0010,
         true,
         true,
         {{"SetWaitTimeout", {30000}},
          {"OpenPort", {65535, Access, 0, 0x81, 0, 1}},
          {"SetupPort", {65535, 512, 512}},
          {"ApplyLineSettings", {0x7FFF0010}}}},
        {"a handle of -2 is a handle, not a failure",
         9,
         -2,
         false,
         false,
         {{"SetWaitTimeout", {30000}},
          {"OpenPort", {9, Access, 0, 0x81, 0, 1}},
          {"SetupPort", {9, 512, 512}},
          {"ApplyLineSettings", {-2}},
          {"ClosePort", {9}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears the calls of the case before, which would otherwise stay at the front of the
        // list. It must come before the two results are set, as it resets them too.
        GScript = {};
        GScript.OpenResult = c.OpenResult;
        GScript.SettingsResult = c.SettingsResult;
        EXPECT_EQ(OpenComPort(Fake, c.Port), c.Expected);
        EXPECT_EQ(GScript.Calls, c.Calls);
    }
}

// Only compares addresses and opens no port. The test above runs on fakes, so this one ties the
// table to the real functions, including the three that opening a port does not use.
TEST(OpenComPort, ProductionTableIsTheImportedLibrary) {
    const TSerialApi& api = kestrane::VastrelSerialApi();
    EXPECT_EQ(api.SetWaitTimeout, &::SetWaitTimeout);
    EXPECT_EQ(api.OpenPort, &::OpenPort);
    EXPECT_EQ(api.SetupPort, &::SetupPort);
    EXPECT_EQ(api.PurgePort, &::PurgePort);
    EXPECT_EQ(api.SendPort, &::SendPort);
    EXPECT_EQ(api.ReceivePort, &::ReceivePort);
    EXPECT_EQ(api.ClosePort, &::ClosePort);
    // The one entry taken from the kestrane namespace; the others are global functions.
    EXPECT_EQ(api.ApplyLineSettings, &kestrane::ApplyLineSettings);
}
