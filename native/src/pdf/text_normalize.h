#pragma once
// The plain-text form of an extracted PDF text layer.
#include <string>
#include <string_view>

namespace zantor {

// Carriage returns and form feeds become line feeds; within each line, runs of
// white space (Unicode White_Space) become one blank and the line's ends lose
// theirs; empty lines stay; the whole text loses white space at both ends.
// Ill-formed UTF-8 bytes pass through as characters of their own.
std::string normalize_pdf_text(std::string_view text);

}  // namespace zantor
