/*
 * Checks the pure text rules that turn user-given names into file names and folder segments, and
 * the conversion of a path to valid UTF-8. Tables of input and expected output drive the two main
 * rules, while separate tests pin the length limits.
 */
#include "storage/safe_names.h"

#include <gtest/gtest.h>

#include <string>

namespace zantor {
namespace {

struct NameCase {
  std::string given;
  std::string expected;
};

TEST(SafeFileName, MapsEachCharacterToOne) {
  // The split literals stop a hex escape from swallowing a following "b" or "c" as another digit;
  // the explicit length 3 keeps the NUL inside the string.
  const NameCase cases[] = {
      {"Rechnung März 2026.PDF", "rechnung-m-rz-2026.pdf"},
      {"  Beleg (1).jpg", "beleg--1-.jpg"},
      {"äöü", "datei"},
      {"", "datei"},
      {"---", "datei"},
      {"ä.", "datei"},  // a lone "." is no usable file name
      {"ä..ö", "datei"},
      {"..", "datei"},
      {"...", "..."},
      {"a/b\\c", "a-b-c"},
      {std::string("a\0b", 3), "a-b"},
      {"Scan_2026-03.Final.PNG", "scan_2026-03.final.png"},
      {"日本語.pdf", ".pdf"},
      {"\xFF\xFEx", "x"},  // ill-formed bytes count as characters
      {"a\xC3\xA4"
       "b",
       "a-b"},  // "ä" is one character, not two
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.given), c.expected) << c.given;
}

// Cutting comes last: 79 b's plus "-x" are 81 characters, so the cut to 80 leaves a trailing dash
// that is not trimmed again. A long stem also loses its extension.
TEST(SafeFileName, CutsTo80AfterTrimming) {
  const std::string letters(100, 'a');
  EXPECT_EQ(safe_file_name(letters + ".pdf"), std::string(80, 'a'));
  EXPECT_EQ(safe_file_name("---" + std::string(79, 'b') + " x"), std::string(79, 'b') + "-");
}

TEST(SafePathSegment, FollowsTheSegmentRule) {
  // Unlike file names, a run of separators gives one dash, and nothing usable gives an empty
  // segment with no fallback. Different spellings may share a segment.
  const NameCase cases[] = {
      {"Café Schöne Aussicht & Co. KG", "caf-schoene-aussicht-co-kg"},
      {"  Bäckerei Groß  ", "baeckerei-gross"},
      {"Bäckerei Gross", "baeckerei-gross"},
      {"Baeckerei Groß", "baeckerei-gross"},
      {"Ärger--Büro", "aerger-buero"},
      {"Büro_2026.Nord", "buero-2026-nord"},
      {"Straße 1/2", "strasse-1-2"},
      {"-a-", "a"},
      {"März", "maerz"},
      {"ÄÖÜäöüß", "aeoeueaeoeuess"},
      {"GROẞ", "gro"},  // capital sharp s is a separator
      {"§§§", ""},
      {"___", ""},
      {"   ", ""},
      {"\xE3\x80\x80"
       "Nord\xC2\xA0",
       "nord"},  // ideographic and no-break space
      {"Monat 13", "monat-13"},
      {"\xFF"
       "ab\xFF"
       "cd",
       "ab-cd"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_path_segment(c.given), c.expected) << c.given;
}

TEST(SafePathSegment, CutsTo60AfterTrimming) {
  const std::string segment = safe_path_segment(std::string(59, 'x') + " yyyy");
  EXPECT_EQ(segment, std::string(59, 'x') + "-");
  EXPECT_EQ(safe_path_segment(std::string(70, 'q')).size(), 60u);
}

TEST(PathToString, ReplacesIllFormedBytes) {
  EXPECT_EQ(path_to_string("/tmp/M\xC3\xA4rz/a\xFF.pdf"), "/tmp/M\xC3\xA4rz/a\xEF\xBF\xBD.pdf");
}

}  // namespace
}  // namespace zantor
