// The text form of what the printer did, one line per printed line or event. Printed lines
// are their text with attribute marks; every event line starts with "[" or "---".
//
//   printed line   the text; "[red]" / "[2h]" where a run turns red / double height, and
//                  "[black]" / "[1h]" where a later run of the same line turns back.
//                  A line starts black and single height, so marks appear only for changes.
//   --- cut ---    ESC i
//   [init]         ESC @
//   [status? -> 0x00]     ESC v answered with that byte (written when the byte goes out)
//   [status? no answer]   ESC v while silent
//   [status? answer late] ESC v whose answer is late (late MS): where the request stood; its
//                         "[status? -> ...]" line follows when the byte goes out
//   [state paperout]      the paper state changed (by command or after N bytes)
//   [unknown 0x1B 0x78]   bytes the printer does not understand, as received
//   [power off]           powercycle: what follows until [power on ...] was lost
//   [power on: N bytes lost]
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "decoder/Receipt.h"

namespace vprinter {

std::string FormatLine(const TLine& line);
std::string FormatUnknown(std::span<const std::uint8_t> bytes);
std::string FormatHex(std::uint8_t byte);  // "0x0C"

inline constexpr const char* CutLine = "--- cut ---";
inline constexpr const char* InitMark = "[init]";
inline constexpr const char* NoAnswerLine = "[status? no answer]";
inline constexpr const char* PowerOffLine = "[power off]";
inline constexpr const char* LateLine = "[status? answer late]";

}  // namespace vprinter
