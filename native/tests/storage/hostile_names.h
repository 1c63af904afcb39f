/*
 * Draws names from one random engine, so a run is fixed by its seed and by the number of calls
 * before it. The seed passes from name_seed() through the constructor into the engine, and each
 * next() moves that engine on. A failing name can thus be had again by repeating the same calls
 * with the same seed on the same standard library.
 */
#pragma once
// Seeded generator of hostile names for files and folders: path parts, control characters,
// option-like and hidden names, reserved names, long and cut multi-byte text, ill-formed
// UTF-8, NFC and NFD forms and names that differ only in case.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace zantor::testing {

class HostileNames {
 public:
  explicit HostileNames(std::uint32_t seed) : rng_(seed) {}

  std::string next() {
    // Built once and shared by all instances. The NUL piece needs the length constructor, since
    // the literal "\0" would convert to an empty string. Adding, removing or reordering pieces
    // changes the names a given seed yields.
    static const std::vector<std::string> pieces = {"..",
                                                    ".",
                                                    "/",
                                                    "\\",
                                                    std::string(1, '\0'),
                                                    "\n",
                                                    "\r",
                                                    "\t",
                                                    "\x1b[31m",
                                                    "\x7f",
                                                    "-",
                                                    "--help",
                                                    "-R",
                                                    " ",
                                                    ".pdf",
                                                    "PDF",
                                                    "a",
                                                    "Beleg",
                                                    "CON",
                                                    "nul",
                                                    "aux.txt",
                                                    "COM1",
                                                    "\xC3\xA4",
                                                    "a\xCC\x88",
                                                    "\xC3\x9F",
                                                    "\xE2\x82\xAC",
                                                    "\xF0\x9F\x93\x84",
                                                    "\xC3",
                                                    "\xFF\xFE",
                                                    "\xED\xA0\x80",
                                                    "\xC0\xAF",
                                                    "~",
                                                    "$HOME",
                                                    "`id`",
                                                    ";rm",
                                                    "|",
                                                    "*",
                                                    "?",
                                                    "\"",
                                                    ":",
                                                    "<>",
                                                    "%2e%2e%2f",
                                                    "\xE2\x80\xAE",
                                                    "\xC2\xA0",
                                                    "2026",
                                                    "_",
                                                    "'",
                                                    "&"};
    std::string name;
    // Cases 0 and 1 come up once in eight calls each; the other six draws build a name from mixed
    // pieces.
    switch (pick(8)) {
      case 0:  // long: over 255 bytes, often cut inside a multi-byte character
        for (int i = pick(40) + 90; i > 0; --i) name += "\xC3\xA4";
        // Half the time this drops the last byte, leaving a lone lead byte 0xC3, which is
        // ill-formed UTF-8 even when ".pdf" follows it.
        name.resize(name.size() - pick(2));
        name += pick(2) ? ".pdf" : "";
        return name;
      case 1:  // trailing dots and blanks
        name = pieces[pick(pieces.size())] + (pick(2) ? "... " : " .");
        return name;
      default:
        // One to six pieces, repeats allowed, so "..", "/" and "a" can join to "../a". No piece is
        // empty, so neither is a name.
        for (int i = pick(6) + 1; i > 0; --i) name += pieces[pick(pieces.size())];
        if (pick(3) == 0) name += pick(2) ? ".pdf" : ".PDF";
        return name;
    }
  }

 private:
  // Both bounds are inclusive, so pick(8) gives 0 to 7. n must be at least 1: with 0 the upper
  // bound wraps round to the largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::mt19937 rng_;
};

// The seed of a generated run: fixed unless ZANTOR_NAME_SEED is set.
inline std::uint32_t name_seed() {
  // Read as decimal; a value that does not begin with a number gives seed 0, not the default.
  const char* given = std::getenv("ZANTOR_NAME_SEED");
  return given ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10)) : 20260317u;
}

}  // namespace zantor::testing
