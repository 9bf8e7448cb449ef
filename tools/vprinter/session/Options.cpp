/*
 * Reads the arguments in one pass, then checks which of them go together, so their order on the
 * command line does not matter for those checks. A name that is not a setting is read as a printer
 * command: "--state paperout" becomes "state paperout" and joins Start in the order given. The
 * first problem found ends the parse with nullopt.
 */
#include "session/Options.h"

namespace vprinter {

std::optional<TOptions> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    TOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--daemon") {
            options.Daemon = true;
            continue;
        }
        // Past --daemon each option needs a value, so a name in last place is incomplete.
        if (!arg.starts_with("--") || i + 1 >= args.size()) {
            error = "bad or incomplete option " + arg;
            return std::nullopt;
        }
        const std::string name = arg.substr(2);
        // Steps i onto the value, so the loop goes on at the next name. The value is taken as it
        // stands, even with leading dashes: "--link --raw" sets Link to "--raw".
        const std::string& value = args[++i];
        if (name == "link") {
            options.Link = value;
        } else if (name == "control") {
            options.Control = value;
        } else if (name == "transcript") {
            options.Transcript = value;
        } else if (name == "raw") {
            options.Raw = value;
        } else if (name == "pictures") {
            options.Pictures = value;
        } else if (name == "host-log") {
            options.HostLog = value;
        } else if (name == "tcp") {
            options.Tcp = value;
        } else if (name == "usb") {
            // At most three digits, so stoi can neither throw nor overflow: "12" gives 12, "1000"
            // is refused.
            if (value.empty() || value.size() > 3 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                error = "--usb takes the number N of /dev/usb/lpN";
                return std::nullopt;
            }
            options.Usb = std::stoi(value);
        } else if (name == "dev-root") {
            options.DevRoot = value;
        } else if (name == "sys-root") {
            options.SysRoot = value;
        } else if (name == "usb-maker") {
            options.UsbIdentity.Maker = value;
        } else if (name == "usb-model") {
            options.UsbIdentity.Model = value;
        } else if (name == "usb-serial") {
            options.UsbIdentity.Serial = value;
        } else if (name == "usb-id") {
            options.UsbIdentity.DeviceId = value;
        } else if (const TVerb* verb = FindVerb(name); verb && !verb->AtStart) {
            // What these do happens to a line that is up; "--unplug-after 0" unplugs at start.
            error = "--" + name + " is a command only";
            return std::nullopt;
        } else {
            // A name that FindVerb does not know also ends up here, and ParseCommand decides
            // whether it is an error.
            auto command = ParseCommand(name + " " + value, error);
            if (!command) {
                return std::nullopt;
            }
            options.Start.push_back(*command);
        }
    }
    if (!options.Tcp.empty() && !options.Link.empty()) {
        error = "--link names a pseudo-terminal, which a printer on --tcp has not";
        return std::nullopt;
    }
    // Usb is -1 until given, so 0 counts as a real number: "--usb 0" means lp0.
    if (options.Usb >= 0 && (!options.Tcp.empty() || !options.Link.empty())) {
        error = "--usb is a line of its own, beside neither --tcp nor --link";
        return std::nullopt;
    }
    // A virtual printer never stands in the real /dev or /sys: the roots are always named.
    if (options.Usb >= 0 && (options.DevRoot.empty() || options.SysRoot.empty())) {
        error = "--usb needs --dev-root and --sys-root (folders that stand for /dev and /sys)";
        return std::nullopt;
    }
    // Refused rather than ignored, as the folders would have no effect without --usb.
    if (options.Usb < 0 && (!options.DevRoot.empty() || !options.SysRoot.empty())) {
        error = "--dev-root and --sys-root belong to --usb";
        return std::nullopt;
    }
    // Checked after the loop because --tcp may stand behind --refuse.
    for (const TCommand& command : options.Start) {
        if (command.Kind == TCommand::TKind::Refuse && options.Tcp.empty()) {
            error = "--refuse is for a printer on --tcp";
            return std::nullopt;
        }
    }
    if (!options.HostLog.empty() && options.Pictures.empty()) {
        error = "--host-log is shown on the page of --pictures, which is missing";
        return std::nullopt;
    }
    return options;
}

}  // namespace vprinter
