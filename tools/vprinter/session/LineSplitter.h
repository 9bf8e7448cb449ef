// Cuts a byte stream into lines for the command readers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vprinter {

class TLineSplitter {
  public:
    // Adds data; returns the lines it completed, without their line ends.
    std::vector<std::string> Add(std::string_view data) {
        std::vector<std::string> lines;
        for (char c : data) {
            if (c == '\n') {
                lines.push_back(std::move(FPartial));
                FPartial.clear();
            } else {
                FPartial += c;
            }
        }
        return lines;
    }
    // What is left when the stream ends without a final line end.
    std::string TakeRest() { return std::exchange(FPartial, std::string()); }

  private:
    std::string FPartial;
};

}  // namespace vprinter
