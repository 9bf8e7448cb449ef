#include "UsbQuery.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vastrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* UsbScheme = "usb://";

// Changes A to Z only, whatever the locale; bytes above 127, as in UTF-8 names, stay as they are.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Without this return, substr would be called with npos and throw for a text that is empty or
    // all blanks.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes percent-escapes: "%20" gives 2 * 16 + 0 = 32, a space. A '%' without two hex digits after
// it refuses the whole text, and '+' stays a plus.
std::optional<std::string> Decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The bounds tests turn an escape cut off by the end of the text, such as "%4", into -1.
        const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// A sysfs attribute's text without its line end; empty when the file is missing.
std::string ReadAttribute(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Trim(text);
}

// The node the entry names: DEVNAME of its uevent, below the dev root; usb/lpN without one.
std::string NodeOf(const fs::path& entry, const std::string& name, const TUsbRoots& roots) {
    // This default also stands when a DEVNAME is present but refused below.
    std::string devName = "usb/" + name;
    std::ifstream in(entry / "uevent");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("DEVNAME=")) {
            const std::string value = Trim(line.substr(8));
            // Only a name below the root: an entry does not send us elsewhere.
            const fs::path relative = fs::path(value).lexically_normal();
            // Normalising first brings a hidden climb to the front: "usb/../../x" becomes "../x"
            // and is refused. The empty test must come before begin() is dereferenced.
            if (!value.empty() && relative.is_relative() && *relative.begin() != "..")
                devName = relative.string();
        }
    }
    // Normalised because DescribeUsbNode compares nodes as plain strings.
    return (fs::path(roots.Dev) / devName).lexically_normal().string();
}

bool Matches(const TUsbQuery& query, const TUsbPrinter& printer) {
    return (query.Maker.empty() || Lower(query.Maker) == Lower(printer.Maker)) &&
           (query.Model.empty() || Lower(query.Model) == Lower(printer.Model)) &&
           (query.Serial.empty() || query.Serial == printer.Serial);
}

std::string Join(const std::vector<TUsbPrinter>& printers) {
    std::string text;
    for (const TUsbPrinter& printer : printers) {
        if (!text.empty())
            text += ", ";
        text += printer.Describe();
    }
    return text.empty() ? "none" : text;
}

}  // namespace

// A variable that is set but empty counts as unset and leaves the default root.
TUsbRoots ConfiguredUsbRoots() {
    TUsbRoots roots;
    if (const char* sys = std::getenv("VASTREL_SYS_ROOT"); sys != nullptr && *sys != '\0')
        roots.Sys = sys;
    if (const char* dev = std::getenv("VASTREL_DEV_ROOT"); dev != nullptr && *dev != '\0')
        roots.Dev = dev;
    return roots;
}

bool IsUsbQuery(const std::string& path) {
    return path.rfind(UsbScheme, 0) == 0;
}

// Compares names only and follows no links. With Dev as "/dev", "/dev/usb/lp0" passes, while
// "/dev/usb", "/dev/usb/" and "/dev/usbx/lp0" do not.
bool IsUsbDevicePath(const std::string& path, const TUsbRoots& roots) {
    if (path.empty() || IsUsbQuery(path))
        return false;
    const fs::path folder = (fs::path(roots.Dev) / "usb").lexically_normal();
    const fs::path file = fs::path(path).lexically_normal();
    // Below the folder, not the folder itself: compare part by part.
    auto f = folder.begin();
    auto p = file.begin();
    for (; f != folder.end() && p != file.end(); ++f, ++p) {
        if (f->empty())
            break;  // a trailing separator of the folder
        if (*f != *p)
            return false;
    }
    return (f == folder.end() || f->empty()) && p != file.end() && !p->empty();
}

std::optional<TUsbQuery> ParseUsbQuery(const std::string& path, std::string& error) {
    if (!IsUsbQuery(path)) {
        error = "not a usb:// name";
        return std::nullopt;
    }
    std::string rest = path.substr(std::char_traits<char>::length(UsbScheme));
    std::string parameters;
    if (const size_t question = rest.find('?'); question != std::string::npos) {
        parameters = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    TUsbQuery query;
    const size_t slash = rest.find('/');
    const std::string maker = rest.substr(0, slash);
    const std::string model = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (model.find('/') != std::string::npos) {
        error = "usb://MAKER/MODEL has two parts at most";
        return std::nullopt;
    }
    const auto decodedMaker = Decode(maker);
    const auto decodedModel = Decode(model);
    if (!decodedMaker || !decodedModel) {
        error = "a bad %-escape";
        return std::nullopt;
    }
    query.Maker = *decodedMaker;
    query.Model = *decodedModel;
    if (path.find('?') == std::string::npos)
        return query;
    bool haveSerial = false;
    // An '&' at the end leaves start at the size of the text, so one more, empty item is read and
    // refused.
    for (size_t start = 0;;) {
        const size_t end = std::min(parameters.find('&', start), parameters.size());
        const std::string item = parameters.substr(start, end - start);
        if (!item.starts_with("serial=")) {
            error = "the only parameter is serial=S";
            return std::nullopt;
        }
        const auto serial = Decode(item.substr(7));
        if (!serial || serial->empty() || haveSerial) {
            error = haveSerial ? "serial= given twice" : "serial= needs a value";
            return std::nullopt;
        }
        query.Serial = *serial;
        haveSerial = true;
        if (end == parameters.size())
            break;
        start = end + 1;
    }
    return query;
}

// Reads "KEY:value;" items: "MFG:Acme;MDL:T20;" gives "Acme" and "T20". Keys ignore case, the
// first non-empty value of a kind wins, and a kind that is absent leaves its output empty.
void ParseDeviceId(const std::string& deviceId, std::string& maker, std::string& model) {
    maker.clear();
    model.clear();
    size_t start = 0;
    while (start < deviceId.size()) {
        const size_t end = std::min(deviceId.find(';', start), deviceId.size());
        const std::string item = deviceId.substr(start, end - start);
        // Advanced before the continue below, or an item without a colon would be read forever.
        start = end + 1;
        const size_t colon = item.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = Lower(Trim(item.substr(0, colon)));
        const std::string value = Trim(item.substr(colon + 1));
        if ((key == "mfg" || key == "manufacturer") && maker.empty())
            maker = value;
        else if ((key == "mdl" || key == "model") && model.empty())
            model = value;
    }
}

std::string TUsbPrinter::Identity() const {
    return (Maker.empty() ? "?" : Maker) + " " + (Model.empty() ? "?" : Model) + ", " +
           (Serial.empty() ? "no serial number" : "serial " + Serial);
}

std::string TUsbPrinter::Describe() const {
    return Name + " (" + Identity() + ")";
}

// A folder that cannot be opened puts its error in ec and gives an empty list.
std::vector<TUsbPrinter> ListUsbPrinters(const TUsbRoots& roots) {
    std::vector<std::pair<long, TUsbPrinter>> found;
    std::error_code ec;
    const fs::path folder = fs::path(roots.Sys) / "class" / "usbmisc";
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The folder holds other USB class devices too; printers are lpN.
        if (name.size() < 3 || !name.starts_with("lp") ||
            name.find_first_not_of("0123456789", 2) != std::string::npos)
            continue;
        TUsbPrinter printer;
        printer.Name = name;
        printer.Node = NodeOf(entry.path(), name, roots);
        // The device ID is the interface's, the serial number the USB device's above it.
        ParseDeviceId(ReadAttribute(entry.path() / "device" / "ieee1284_id"), printer.Maker,
                      printer.Model);
        // The ".." must reach the system unresolved: device is a link in sysfs, and normalising
        // the path as text would cancel the two parts and look beside the entry instead.
        printer.Serial = ReadAttribute(entry.path() / "device" / ".." / "serial");
        found.emplace_back(std::strtol(name.c_str() + 2, nullptr, 10), std::move(printer));
    }
    // Directory order is unspecified; sorting by number rather than by name puts lp2 before lp10.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TUsbPrinter> printers;
    for (auto& [number, printer] : found)
        printers.push_back(std::move(printer));
    return printers;
}

// Only Found carries a node; the other outcomes leave it empty and explain themselves in the text.
TUsbResolution ResolveUsbQuery(const std::string& path, const TUsbRoots& roots) {
    std::string error;
    const auto query = ParseUsbQuery(path, error);
    if (!query)
        return {TUsbOutcome::BadName, {}, path + ": " + error};
    const std::vector<TUsbPrinter> seen = ListUsbPrinters(roots);
    std::vector<TUsbPrinter> matches;
    std::copy_if(seen.begin(), seen.end(), std::back_inserter(matches),
                 [&](const TUsbPrinter& printer) { return Matches(*query, printer); });
    if (matches.size() == 1)
        return {TUsbOutcome::Found, matches[0].Node,
                path + " -> " + matches[0].Node + " (" + matches[0].Identity() + ")"};
    if (matches.empty())
        return {TUsbOutcome::NoneMatches, {}, path + ": no printer matches; seen: " + Join(seen)};
    // Printing on whichever came first could send a kitchen's tickets to the bar.
    return {TUsbOutcome::SeveralMatch,
            {},
            path + ": " + std::to_string(matches.size()) +
                " printers match, refused (add ?serial=S): " + Join(matches)};
}

std::string DescribeUsbNode(const std::string& path, const TUsbRoots& roots) {
    const std::string node = fs::path(path).lexically_normal().string();
    for (const TUsbPrinter& printer : ListUsbPrinters(roots)) {
        if (printer.Node == node)
            return path + " (" + printer.Identity() + ")";
    }
    return path + " (no printer-class entry)";
}

// A plain path is Found without a check that it exists, even when its description says there is no
// entry; a wrong one shows when the node is opened.
TUsbResolution ResolveUsbPath(const std::string& configured, const TUsbRoots& roots) {
    if (IsUsbQuery(configured))
        return ResolveUsbQuery(configured, roots);
    return {TUsbOutcome::Found, configured, DescribeUsbNode(configured, roots)};
}

}  // namespace vastrel
