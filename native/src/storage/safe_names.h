#pragma once
// Name rules of the local document store, also used for Downloads.
#include <string>

namespace zantor {

// ASCII letters lower-cased; ".", "_", "-" and digits kept; every other character
// (a Unicode character, not a byte) becomes "-"; "-" trimmed at both ends; at most
// 80 characters; "datei" when empty or when the result is "." or "..".
std::string safe_file_name(const std::string& name);

// One folder-name segment of "a"-"z", "0"-"9" and single "-"; may be empty.
std::string safe_path_segment(const std::string& text);

}  // namespace zantor
