#pragma once
// Name rules of the local document store, also used for Downloads. Both work
// on Unicode characters of UTF-8 text; an ill-formed byte counts as one character.
#include <filesystem>
#include <string>

namespace zantor {

// File name for the store and for Downloads, never empty: each character becomes
// one character (ASCII letters lower-cased; ASCII digits, "-", "." and "_" kept;
// anything else "-", so two blanks give "--"); "-" trimmed at both ends; cut to
// 80 characters after trimming. "datei" when nothing is left or the result is
// "." or "..".
std::string safe_file_name(const std::string& name);

// One folder-name segment of "a"-"z", "0"-"9" and single "-", at most 60
// characters, possibly empty: white space trimmed at both ends; ASCII letters
// lower-cased; "Ä"/"ä" "ae", "Ö"/"ö" "oe", "Ü"/"ü" "ue", "ß" "ss"; every run of
// other characters one "-", none at the start or the end (the cut to 60 may
// leave one at the end).
std::string safe_path_segment(const std::string& text);

// A path as text for answers to the page: its bytes as UTF-8, every ill-formed
// sequence replaced by U+FFFD.
std::string path_to_string(const std::filesystem::path& path);

}  // namespace zantor
