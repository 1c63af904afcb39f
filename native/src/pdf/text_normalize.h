#pragma once
// The plain-text form of an extracted PDF text layer.
#include <string>
#include <string_view>

namespace zantor {

// Carriage returns and form feeds become line feeds; within each line, every
// white space character (Unicode White_Space) becomes one blank, so a laid-out
// line keeps its columns, and the line's end loses its white space; empty lines
// stay; empty lines at both ends of the whole text go. Ill-formed UTF-8 bytes
// pass through as characters of their own.
std::string normalize_pdf_text(std::string_view text);

}  // namespace zantor
