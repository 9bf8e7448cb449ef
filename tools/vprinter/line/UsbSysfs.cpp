/*
 * Builds and takes down a small tree of folders, text files and symlinks that reads like sysfs's
 * entry for one USB printer. Plug writes the device tree under a folder named after the process
 * id, then links the node, then the class entry; Unplug removes the links in the opposite order
 * and the tree last. FNumber tells the two states apart, -1 being unplugged. The stored link
 * targets decide which links Unplug may delete.
 */
#include "line/UsbSysfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vprinter {
namespace {

namespace fs = std::filesystem;

// The printer-class driver's character major; the minor is the lp number.
constexpr int UsbLpMajor = 180;
// What the printer's USB descriptors say: Seiko Epson's vendor number, a receipt printer.
constexpr const char* VendorId = "04b8";
constexpr const char* ProductId = "0202";

[[noreturn]] void Fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The flush pushes the buffered text out, so a full disk shows here; the stream gives no error
    // code of its own, hence EIO.
    if (!out.flush()) {
        Fail(EIO, "write " + path.string());
    }
}

void MakeSymlink(const std::string& target, const fs::path& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        Fail(errno, "symlink " + link.string());
    }
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symlink whose target is gone still counts as taken.
    return ::lstat(path.c_str(), &st) == 0;
}

void UnlinkIfOurs(const std::string& link, const std::string& target) {
    char current[4096];
    const ssize_t n = ::readlink(link.c_str(), current, sizeof current);
    // readlink puts no end mark on what it reads, so n sets the length. An empty target means the
    // link was never made by this object, and nothing is deleted.
    if (!target.empty() && n >= 0 && std::string(current, static_cast<size_t>(n)) == target) {
        ::unlink(link.c_str());
    }
}

}  // namespace

std::string TUsbIdentity::Ieee1284Id() const {
    if (!DeviceId.empty()) {
        return DeviceId;
    }
    // With the default identity this gives
    // MFG:EPSON;CMD:ESC/POS;MDL:TM-U300A;CLS:PRINTER;DES:EPSON TM-U300A;
    return "MFG:" + Maker + ";CMD:ESC/POS;MDL:" + Model + ";CLS:PRINTER;DES:" + Maker + " " +
           Model + ";";
}

TUsbSysfs::TUsbSysfs(std::string devRoot, std::string sysRoot, TUsbIdentity identity)
    : FDevRoot(std::move(devRoot)), FSysRoot(std::move(sysRoot)), FIdentity(std::move(identity)) {
    for (std::string* root : {&FDevRoot, &FSysRoot}) {
        std::error_code ec;
        if (!fs::is_directory(*root, ec)) {
            Fail(ENOTDIR, *root);
        }
        *root = fs::absolute(*root).lexically_normal().string();
        // Normalising keeps a trailing slash, so /tmp/sys/ becomes /tmp/sys here and paths can be
        // joined with one slash; the size test leaves a bare / alone.
        while (root->size() > 1 && root->back() == '/') {
            root->pop_back();
        }
    }
    // The process id keeps printers of different processes apart under one root.
    FDeviceDir = FSysRoot + "/devices/kestrane-vprinter-" + std::to_string(::getpid());
}

TUsbSysfs::~TUsbSysfs() {
    Unplug();
}

std::string TUsbSysfs::NodePath(int number) const {
    return FDevRoot + "/usb/lp" + std::to_string(number);
}

std::string TUsbSysfs::ClassPath(int number) const {
    return FSysRoot + "/class/usbmisc/lp" + std::to_string(number);
}

void TUsbSysfs::Plug(int number, const std::string& target) {
    if (Plugged()) {
        Unplug();
    }
    const std::string name = "lp" + std::to_string(number);
    const std::string node = NodePath(number);
    const std::string classLink = ClassPath(number);
    // Both names are looked at before anything is created, so a taken number leaves no new files.
    // A device plugged in before is already gone by then.
    if (Exists(node) || Exists(classLink)) {
        Fail(EEXIST, name + " is taken");
    }
    const fs::path device = fs::path(FDeviceDir) / "usb1" / "1-1";
    const fs::path interface = device / "1-1:1.0";
    const fs::path classDevice = interface / "usbmisc" / name;
    try {
        fs::create_directories(classDevice);
        fs::create_directories(FSysRoot + "/class/usbmisc");
        fs::create_directories(FDevRoot + "/usb");
    } catch (const fs::filesystem_error& e) {
        Fail(e.code().value(), e.what());
    }
    if (!FIdentity.Serial.empty()) {
        WriteFile(device / "serial", FIdentity.Serial + "\n");
    }
    WriteFile(device / "manufacturer", FIdentity.Maker + "\n");
    WriteFile(device / "product", FIdentity.Model + "\n");
    WriteFile(device / "idVendor", std::string(VendorId) + "\n");
    WriteFile(device / "idProduct", std::string(ProductId) + "\n");
    WriteFile(interface / "bInterfaceClass", "07\n");
    WriteFile(interface / "bInterfaceSubClass", "01\n");
    WriteFile(interface / "bInterfaceProtocol", "02\n");  // bidirectional
    WriteFile(interface / "ieee1284_id", FIdentity.Ieee1284Id());
    const std::string majorMinor = std::to_string(UsbLpMajor) + ":" + std::to_string(number);
    WriteFile(classDevice / "dev", majorMinor + "\n");
    WriteFile(classDevice / "uevent", "MAJOR=" + std::to_string(UsbLpMajor) + "\nMINOR=" +
                                          std::to_string(number) + "\nDEVNAME=usb/" + name + "\n");
    // Resolved from the lpN folder: one step up is usbmisc, two steps up is the interface 1-1:1.0.
    MakeSymlink("../..", classDevice / "device");
    FNumber = number;  // from here on Unplug cleans up
    MakeSymlink(target, node);
    // Stored only after the link was made. If the name was taken since the check above, FTarget
    // stays empty and Unplug leaves the other link alone.
    FTarget = target;
    const std::string classTarget = fs::relative(classDevice, FSysRoot + "/class/usbmisc").string();
    MakeSymlink(classTarget, classLink);
    FClassTarget = classTarget;
}

void TUsbSysfs::Unplug() {
    if (!Plugged()) {
        return;
    }
    // Links only while they are still ours: a name found taken belongs to someone else.
    UnlinkIfOurs(ClassPath(FNumber), FClassTarget);
    UnlinkIfOurs(NodePath(FNumber), FTarget);
    // Emptied so that a later Plug that stops halfway cannot match a link against an old target.
    FClassTarget.clear();
    FTarget.clear();
    std::error_code ignored;
    // The error code form keeps a folder that cannot be removed from throwing out of the
    // destructor.
    fs::remove_all(FDeviceDir, ignored);
    FNumber = -1;
}

}  // namespace vprinter
