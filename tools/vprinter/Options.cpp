/*
 * Turns the argument list into settings in one pass, then checks combinations once all of it is
 * read, so the order of options does not matter to those checks. Options that are also run-time
 * commands go through ParseCommand and are kept in order for the session to apply at start.
 */
#include "Options.h"

namespace vprinter {

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--daemon") {
            options.daemon = true;
            continue;
        }
        // Past this point an option needs a value, and the next argument is taken whatever it
        // looks like: "--link --daemon" sets the link to "--daemon".
        if (!arg.starts_with("--") || i + 1 >= args.size()) {
            error = "bad or incomplete option " + arg;
            return std::nullopt;
        }
        const std::string name = arg.substr(2);
        const std::string& value = args[++i];
        if (name == "link") {
            options.link = value;
        } else if (name == "control") {
            options.control = value;
        } else if (name == "transcript") {
            options.transcript = value;
        } else if (name == "raw") {
            options.raw = value;
        } else if (name == "pictures") {
            options.pictures = value;
        } else if (name == "host-log") {
            options.hostLog = value;
        } else if (name == "tcp") {
            options.tcp = value;
        } else if (name == "hangup" || name == "quit" || name == "drop") {
            error = "--" + name + " is a command only";
            return std::nullopt;
        } else {
            // "--state paperout" becomes the command text "state paperout", so options and typed
            // commands share one parser.
            auto command = ParseCommand(name + " " + value, error);
            if (!command) {
                return std::nullopt;
            }
            options.start.push_back(*command);
        }
    }
    if (!options.tcp.empty() && !options.link.empty()) {
        error = "--link names a pseudo-terminal, which a printer on --tcp has not";
        return std::nullopt;
    }
    if (!options.hostLog.empty() && options.pictures.empty()) {
        error = "--host-log is shown on the page of --pictures, which is missing";
        return std::nullopt;
    }
    return options;
}

}  // namespace vprinter
