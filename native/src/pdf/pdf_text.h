#pragma once
// The PDF text reader with its bound: each file is read in a process of its own, which is
// ended when it takes longer than the time limit or yields more text than the text limit.
#include <chrono>
#include <cstddef>

#include "commands/handlers.h"

namespace zantor {

struct PdfTextLimits {
  std::chrono::milliseconds time{20000};
  std::size_t textBytes = 64u << 20;
};

// extract_pdf_text with other limits (tests).
Json extract_pdf_text_within(const Bytes& bytes, const PdfTextLimits& limits);

}  // namespace zantor
