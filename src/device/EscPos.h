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

bool EncodeInit(TFIFOBuffer& Buffer);                                // ESC @
bool EncodeStatusRequest(TFIFOBuffer& Buffer, uint16_t& AnswerLen);  // ESC v, AnswerLen = 1
bool EncodeFeed(TFIFOBuffer& Buffer, uint16_t Lines);                // Lines x LF
bool EncodeNewPage(TFIFOBuffer& Buffer);                             // 10 x LF, ESC i

// One line without its line feed: colour, the fixed print modes, then the text with every run
// of GB2312 pairs wrapped in FS & ... FS .; Mode changes nothing. Exactly Len bytes are read.
bool EncodeText(TFIFOBuffer& Buffer, const uint8_t* Text, uint16_t Len, uint16_t Mode,
                uint16_t Red);
bool EncodeTextLn(TFIFOBuffer& Buffer, const uint8_t* Text, uint16_t Len, uint16_t Mode,
                  uint16_t Red);

// Status code of the printer's answer to ESC v: 0, 1, 4 or 100.
uint16_t DecodeStatus(const uint8_t* Answer);
// A status code in words, for the trace ("paper out").
const char* StatusWords(uint16_t Status);

}  // namespace kestrane
