// ESC/POS for the TM-U300A: stateless encoders that append command bytes to a buffer, the
// decoder of the one-byte paper status answer, and the opening of a COM port with the fixed
// line settings. Encoders return true; running out of memory throws std::bad_alloc and leaves
// the bytes appended so far in the buffer.
#pragma once

#include <cstdint>

#include "common/Buffers.h"

namespace kestrane {

// Printer status codes.
constexpr uint16_t StatusReady = 0;
constexpr uint16_t StatusNearEnd = 1;
constexpr uint16_t StatusPaperOut = 4;
constexpr uint16_t StatusOffline = 99;
constexpr uint16_t StatusOther = 100;

bool EncodeInit(TFIFOBuffer& buffer);                                // ESC @
bool EncodeStatusRequest(TFIFOBuffer& buffer, uint16_t& answerLen);  // ESC v, answerLen = 1
bool EncodeFeed(TFIFOBuffer& buffer, uint16_t lines);                // Lines x LF
bool EncodeNewPage(TFIFOBuffer& buffer);                             // 10 x LF, ESC i

// One line without its line feed: colour, the fixed print modes, then the text with every run
// of GB2312 pairs wrapped in FS & ... FS .; Mode changes nothing. Exactly Len bytes are read.
bool EncodeText(TFIFOBuffer& buffer, const uint8_t* text, uint16_t len, uint16_t mode,
                uint16_t red);
bool EncodeTextLn(TFIFOBuffer& buffer, const uint8_t* text, uint16_t len, uint16_t mode,
                  uint16_t red);

// Status code of the printer's answer to ESC v: 0, 1, 4 or 100.
uint16_t DecodeStatus(const uint8_t* answer);
// A status code in words, for the trace ("paper out").
const char* StatusWords(uint16_t status);

}  // namespace kestrane
