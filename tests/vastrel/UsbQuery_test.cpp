// How the serial library finds a USB printer: usb:// names parsed, resolved against the
// kernel's printer-class entries on a fake sysfs tree the test lays out itself, and which
// paths name the printer-class device folder. No FUSE and no device is needed here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "UsbQuery.h"

namespace fs = std::filesystem;
using vastrel::TUsbRoots;

namespace {

// A sysfs and a /dev of the test's own, laid out as the printer-class driver lays them out.
class TFakeTree {
  public:
    // Lays out only the two folders that lookups start from; printers come with Add. mkdtemp
    // replaces the X's inside the string it is given, so pattern itself holds the finished path
    // afterwards.
    TFakeTree() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vastrel-usb-XXXXXX";
        FRoot = ::mkdtemp(pattern.data()) ? pattern : std::string();
        fs::create_directories(FRoot + "/sys/class/usbmisc");
        fs::create_directories(FRoot + "/dev/usb");
    }
    ~TFakeTree() {
        std::error_code ignored;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the process.
        fs::remove_all(FRoot, ignored);
    }
    TUsbRoots Roots() const { return {FRoot + "/sys", FRoot + "/dev"}; }

    // lpN on USB port "port", with the device ID and (unless empty) the serial number.
    void Add(int number, const std::string& deviceId, const std::string& serial,
             bool withUevent = true) {
        // Puts each printer on a port of its own: lp0 sits on 1-1 and lp5 on 1-6. Adding one
        // number twice to a tree throws, because its links are already there.
        const std::string port = "1-" + std::to_string(number + 1);
        const fs::path device = FRoot + "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + port;
        const fs::path interface = device / (port + ":1.0");
        const std::string name = "lp" + std::to_string(number);
        // The levels matter: the device ID belongs to the interface (1-1:1.0), the serial number
        // to the device folder above it (1-1), and the lpN entry lies two levels below the
        // interface.
        const fs::path entry = interface / "usbmisc" / name;
        fs::create_directories(entry);
        Write(interface / "ieee1284_id", deviceId);  // the kernel prints it without a line end
        // A printer without a serial number has no such file at all, rather than an empty one.
        if (!serial.empty()) {
            Write(device / "serial", serial + "\n");
        }
        if (withUevent) {
            Write(entry / "uevent",
                  "MAJOR=180\nMINOR=" + std::to_string(number) + "\nDEVNAME=usb/" + name + "\n");
        }
        // The target is relative to the entry's folder, so "../.." leads from usbmisc/lpN back to
        // the interface. From there the device ID is at hand and the serial number one level up.
        fs::create_directory_symlink("../..", entry / "device");
        // The class folder holds a link, as in a real sysfs, not the entry itself. Removing that
        // link is enough to make a printer disappear from the class.
        fs::create_directory_symlink(fs::relative(entry, FRoot + "/sys/class/usbmisc"),
                                     FRoot + "/sys/class/usbmisc/" + name);
    }
    // Adds a class entry that has neither a device link nor files, to stand beside the printers.
    void AddOther(const std::string& name) {
        fs::create_directories(FRoot + "/sys/class/usbmisc/" + name);
    }
    // Only builds the path. No file is created under dev/usb, so the resolutions tested here must
    // work without the node being there.
    std::string Node(int number) const { return FRoot + "/dev/usb/lp" + std::to_string(number); }

  private:
    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string FRoot;
};

const std::string TmU300 = "MFG:EPSON;CMD:ESC/POS;MDL:TM-U300A;CLS:PRINTER;DES:EPSON TM-U300A;";

TEST(VastrelUsbQuery, NamesParseWithAnyPartLeftOut) {
    struct TCase {
        std::string Path;
        std::optional<vastrel::TUsbQuery> Expected;  // nullopt: refused
    };
    // An empty part in the expected query means that the name leaves it open. Escapes are decoded
    // after the path is split: TM%2fU is one model, TM/U, while a plain second slash is refused.
    // Leaving the serial out is allowed, but an empty "serial=", a bare "?" and a repeated
    // parameter are not.
    const std::vector<TCase> cases = {
        {"usb://EPSON/TM-U300A?serial=J7HF012345", {{"EPSON", "TM-U300A", "J7HF012345"}}},
        {"usb://EPSON", {{"EPSON", "", ""}}},
        {"usb://EPSON/", {{"EPSON", "", ""}}},
        {"usb:///TM-U300A", {{"", "TM-U300A", ""}}},
        {"usb://?serial=X1", {{"", "", "X1"}}},
        {"usb://", {{"", "", ""}}},
        {"usb://Seiko%20Epson/TM%2fU", {{"Seiko Epson", "TM/U", ""}}},
        {"usb://EPSON/TM-U300A/extra", std::nullopt},
        {"usb://EPSON?colour=red", std::nullopt},
        {"usb://EPSON?serial=", std::nullopt},
        {"usb://EPSON?", std::nullopt},
        {"usb://EPSON?serial=1&serial=2", std::nullopt},
        {"usb://EP%zzSON", std::nullopt},
        {"usb://EPSON%4", std::nullopt},
        {"tcp://10.0.0.5:9100", std::nullopt},
        {"usb:/EPSON", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        std::string error;
        const auto query = vastrel::ParseUsbQuery(c.Path, error);
        // An assertion and not an expectation, because the lines below dereference both optionals.
        // The branch for a refused name also requires a reason in error.
        ASSERT_EQ(query.has_value(), c.Expected.has_value()) << error;
        if (query) {
            EXPECT_EQ(query->Maker, c.Expected->Maker);
            EXPECT_EQ(query->Model, c.Expected->Model);
            EXPECT_EQ(query->Serial, c.Expected->Serial);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(VastrelUsbQuery, PathsInThePrinterClassFolderNameAUsbDevice) {
    // Default-constructed roots have to stand for the real /dev, as the first cases show.
    const TUsbRoots system;
    const TUsbRoots moved{"/tmp/t/sys", "/tmp/t/dev"};
    struct TCase {
        std::string Path;
        const TUsbRoots* Roots;
        bool Usb;
    };
    // The path is judged by its normal form: a doubled slash or "." changes nothing, while ".."
    // that leaves the folder makes it no USB device. The folder itself and a relative path do not
    // count either. With moved roots the usual /dev/usb/lp0 is no longer a match.
    const std::vector<TCase> cases = {
        {"/dev/usb/lp0", &system, true},      {"/dev/usb/lp12", &system, true},
        {"/dev//usb/./lp1", &system, true},   {"/dev/usb", &system, false},
        {"/dev/usb/", &system, false},        {"/dev/ttyS0", &system, false},
        {"/dev/usbx/lp0", &system, false},    {"/dev/usb/../ttyUSB0", &system, false},
        {"dev/usb/lp0", &system, false},      {"usb://EPSON", &system, false},
        {"/tmp/t/dev/usb/lp2", &moved, true}, {"/dev/usb/lp0", &moved, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(vastrel::IsUsbDevicePath(c.Path, *c.Roots), c.Usb);
    }
    EXPECT_TRUE(vastrel::IsUsbQuery("usb://"));
    EXPECT_FALSE(vastrel::IsUsbQuery("/dev/usb/lp0"));
}

TEST(VastrelUsbQuery, DeviceIdKeysInEitherSpelling) {
    struct TCase {
        std::string DeviceId;
        std::string Maker;
        std::string Model;
    };
    // Keys count in short or long form and in either case, and blanks around a value are dropped:
    // " Star " gives "Star". Missing keys leave the strings empty. Where both spellings of the
    // maker appear, as in the last case, the result is A and not B.
    const std::vector<TCase> cases = {
        {TmU300, "EPSON", "TM-U300A"},
        {"MANUFACTURER:Citizen;COMMAND SET:ESC/POS;MODEL:CT-S310;", "Citizen", "CT-S310"},
        {"mfg: Star ; mdl: SP700 ;", "Star", "SP700"},
        {"CMD:ESC/POS;", "", ""},
        {"", "", ""},
        {"MFG:A;MANUFACTURER:B;MDL:C;", "A", "C"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.DeviceId);
        std::string maker;
        std::string model;
        vastrel::ParseDeviceId(c.DeviceId, maker, model);
        EXPECT_EQ(maker, c.Maker);
        EXPECT_EQ(model, c.Model);
    }
}

// The tree holds two printers of one model (lp0, lp1), one without a serial number (lp3), one
// without a uevent file (lp4) and an entry that is no printer. The gap at lp2 makes sure that
// numbers come from the entries and not from counting them.
TEST(VastrelUsbQuery, ResolutionFindsExactlyOnePrinterOrSaysWhyNot) {
    TFakeTree tree;
    tree.Add(0, TmU300, "A1");
    tree.Add(1, TmU300, "B2");
    tree.Add(3, "MFG:Star;MDL:SP700;", "");
    tree.Add(4, "MANUFACTURER:Citizen;MODEL:CT-S310;", "C3", /*withUevent=*/false);
    tree.AddOther("hiddev0");
    struct TCase {
        std::string Path;
        int Node;                            // the lp number found, -1 for none
        std::vector<std::string> Mentioned;  // what the description names
    };
    const std::vector<TCase> cases = {
        {"usb://EPSON/TM-U300A?serial=B2", 1, {"-> ", "lp1", "serial B2"}},
        {"usb://epson/tm-u300a?serial=A1", 0, {"serial A1"}},
        {"usb://Star", 3, {"Star SP700, no serial number"}},
        {"usb:///SP700", 3, {"lp3"}},
        {"usb://?serial=C3", 4, {"Citizen CT-S310"}},
        {"usb://Citizen/CT-S310", 4, {"lp4"}},
        // Two of one model: refused, both named.
        {"usb://EPSON/TM-U300A",
         -1,
         {"2 printers match", "lp0 (", "serial A1", "lp1 (", "serial B2"}},
        {"usb://EPSON", -1, {"2 printers match"}},
        {"usb://", -1, {"4 printers match"}},
        // None: every printer that was there is named.
        {"usb://EPSON/TM-U220", -1, {"no printer matches", "lp0 (", "lp1 (", "lp3 (", "lp4 ("}},
        {"usb://?serial=a1", -1, {"no printer matches"}},
        {"usb://EPSON?colour=red", -1, {"usb://EPSON?colour=red: "}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        const auto resolution = vastrel::ResolveUsbQuery(c.Path, tree.Roots());
        // With no match or several, the node must be empty: the resolver may not pick one of the
        // candidates. The text carries the reason instead.
        EXPECT_EQ(resolution.Node, c.Node >= 0 ? tree.Node(c.Node) : std::string());
        EXPECT_TRUE(resolution.Text.starts_with(c.Path)) << resolution.Text;
        for (const std::string& part : c.Mentioned) {
            EXPECT_NE(resolution.Text.find(part), std::string::npos)
                << "'" << part << "' missing from: " << resolution.Text;
        }
        // The entry that is no printer must not be listed as seen either, even in the cases where
        // nothing matched.
        EXPECT_EQ(resolution.Text.find("hiddev0"), std::string::npos);
    }
}

TEST(VastrelUsbQuery, AReplugUnderAnotherNumberIsFoundAtTheNextResolution) {
    TFakeTree tree;
    tree.Add(0, TmU300, "A1");
    tree.Add(1, TmU300, "B2");
    EXPECT_EQ(vastrel::ResolveUsbQuery("usb://EPSON?serial=B2", tree.Roots()).Node, tree.Node(1));
    // B2 goes away and comes back as lp5.
    fs::remove(tree.Roots().Sys + "/class/usbmisc/lp1");
    // Only the class link was removed; the files of B2 still lie under sys/devices. The printer
    // must count as gone all the same, because a lookup starts from the class folder.
    const auto gone = vastrel::ResolveUsbQuery("usb://EPSON?serial=B2", tree.Roots());
    EXPECT_TRUE(gone.Node.empty());
    EXPECT_NE(gone.Text.find("seen: lp0 (EPSON TM-U300A, serial A1)"), std::string::npos)
        << gone.Text;
    // Now lp5, on port 1-6, is the only class entry with serial B2, so the query is unambiguous
    // again. Nothing may be remembered from the first resolution, which gave lp1.
    tree.Add(5, TmU300, "B2");
    EXPECT_EQ(vastrel::ResolveUsbQuery("usb://EPSON?serial=B2", tree.Roots()).Node, tree.Node(5));
}

TEST(VastrelUsbQuery, ADevicePathIsDescribedByItsEntry) {
    TFakeTree tree;
    tree.Add(0, TmU300, "A1");
    // A path is not searched for as a query is: the node comes back as given, and the entry of the
    // same name only supplies the description.
    const auto named = vastrel::ResolveUsbPath(tree.Node(0), tree.Roots());
    EXPECT_EQ(named.Node, tree.Node(0));
    EXPECT_EQ(named.Text, tree.Node(0) + " (EPSON TM-U300A, serial A1)");
    const auto unknown = vastrel::ResolveUsbPath(tree.Node(7), tree.Roots());
    EXPECT_EQ(unknown.Node, tree.Node(7));  // opened as given; the open says whether it is there
    EXPECT_EQ(unknown.Text, tree.Node(7) + " (no printer-class entry)");
    const auto query = vastrel::ResolveUsbPath("usb://?serial=A1", tree.Roots());
    EXPECT_EQ(query.Node, tree.Node(0));
}

// A missing class folder is treated as an empty one: the list is empty, and a query fails with the
// ordinary "no match" text.
TEST(VastrelUsbQuery, NoPrinterClassFolderMeansNonePrintersSeen) {
    const TUsbRoots nowhere{"/nonexistent/sys", "/nonexistent/dev"};
    EXPECT_TRUE(vastrel::ListUsbPrinters(nowhere).empty());
    const auto resolution = vastrel::ResolveUsbQuery("usb://EPSON", nowhere);
    EXPECT_TRUE(resolution.Node.empty());
    EXPECT_NE(resolution.Text.find("seen: none"), std::string::npos) << resolution.Text;
}

TEST(VastrelUsbQuery, AnEntryCannotSendTheNodeOutsideTheDevRoot) {
    TFakeTree tree;
    // Added without a uevent file so that the next line can write one with a DEVNAME of its own.
    // That write goes through the class link and lands in the entry's real folder.
    tree.Add(2, TmU300, "A1", /*withUevent=*/false);
    std::ofstream(tree.Roots().Sys + "/class/usbmisc/lp2/uevent") << "DEVNAME=../../etc/passwd\n";
    // The DEVNAME climbs out of the dev root, so it must be ignored; the node expected is the one
    // that the entry's own name gives, dev/usb/lp2.
    EXPECT_EQ(vastrel::ResolveUsbQuery("usb://EPSON", tree.Roots()).Node, tree.Node(2));
}

TEST(VastrelUsbQuery, RootsComeFromTheEnvironmentWhereSet) {
    ::unsetenv("VASTREL_SYS_ROOT");
    ::unsetenv("VASTREL_DEV_ROOT");
    // Both variables were cleared first, so that values from the shell that runs the tests cannot
    // decide the result.
    EXPECT_EQ(vastrel::ConfiguredUsbRoots().Sys, "/sys");
    EXPECT_EQ(vastrel::ConfiguredUsbRoots().Dev, "/dev");
    ::setenv("VASTREL_SYS_ROOT", "/srv/sys", 1);
    ::setenv("VASTREL_DEV_ROOT", "/srv/dev", 1);
    // The same process saw the defaults a moment ago, so this also shows that the environment is
    // read at each call and not kept from the first.
    EXPECT_EQ(vastrel::ConfiguredUsbRoots().Sys, "/srv/sys");
    EXPECT_EQ(vastrel::ConfiguredUsbRoots().Dev, "/srv/dev");
    ::unsetenv("VASTREL_SYS_ROOT");
    ::unsetenv("VASTREL_DEV_ROOT");
}

}  // namespace
