/*
 * Compares fingerprints and receipt folder paths with exact expected strings, so a change in how
 * either is built shows up here. One fingerprint test hashes a file on disk as well as the same
 * bytes in memory; the folder tests work on strings alone and create no folders.
 */
#include <gtest/gtest.h>

#include "storage/fingerprint.h"
#include "storage/receipt_folders.h"
#include "test_support.h"

namespace zantor {
namespace {

using testing::bytes_of;

TEST(Fingerprint, IsLengthAndFnv1a64) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "0-cbf29ce484222325"},
      {"abc", "3-e71fa2190541574b"},
      {"a", "1-af63dc4c8601ec8c"},
      {"foobar", "6-85944171f73967e8"},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(fingerprint_of(bytes_of(content)), expected) << content;
}

// The 17 bytes beyond 3 MiB leave a short last read for a reader whose larger chunk size divides 3
// MiB. The odd factor 131 runs through all 256 byte values.
TEST(Fingerprint, OfAFileEqualsThatOfItsBytesAcrossReadChunks) {
  testing::TempDir dir;
  Bytes bytes(3 * (1 << 20) + 17);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  testing::write_text(dir.path() / "big.bin", std::string(bytes.begin(), bytes.end()));
  const auto file = fingerprint_file(dir.path() / "big.bin");
  EXPECT_EQ(file.size, bytes.size());
  EXPECT_EQ(file.text, fingerprint_of(bytes));
}

struct FolderCase {
  std::optional<ReceiptFolderContext> context;
  std::string state;
  std::string expected;
};

TEST(ReceiptStateRelFolder, NamesBusinessYearAndMonth) {
  // An "é" and the blank after it become one hyphen, while "ö" becomes "oe". A blank name falls
  // back to the id, and with no id either to "betrieb". Month numbers are held to 1 to 12, so 13
  // with "Monat 13" gives "12-monat-13"; a label with nothing usable, as "___", leaves the number
  // alone.
  const FolderCase cases[] = {
      {ReceiptFolderContext{"business-default", "Café Schöne Aussicht & Co. KG", 2026, 3, "März"}, "eingang",
       "betriebe/caf-schoene-aussicht-co-kg/belege/eingang/2026/03-maerz"},
      {ReceiptFolderContext{"business-blumenlaeden-sued", "   ", 2026, 11, "November"}, "fehler",
       "betriebe/business-blumenlaeden-sued/belege/fehler/2026/11-november"},
      {ReceiptFolderContext{"", "§§§", 2026, 0, ""}, "verarbeitet", "betriebe/betrieb/belege/verarbeitet/2026/01"},
      {ReceiptFolderContext{"b", "B", 2026, 13, "Monat 13"}, "eingang", "betriebe/b/belege/eingang/2026/12-monat-13"},
      {ReceiptFolderContext{"b", "B", 2026, 255, "___"}, "eingang", "betriebe/b/belege/eingang/2026/12"},
      {ReceiptFolderContext{"b", "B", -44, 7, "Juli"}, "eingang", "betriebe/b/belege/eingang/-44/07-juli"},
      {std::nullopt, "eingang", "belege/eingang"},
  };
  for (const auto& c : cases) EXPECT_EQ(receipt_state_rel_folder(c.context, c.state), c.expected);
}

TEST(ReceiptStateRelFolder, ProcessedAndErrorFoldersJoinTheRoot) {
  const ReceiptFolderContext context{"b", "Nord", 2026, 2, "Februar"};
  EXPECT_EQ(receipt_processed_folder("/s", context), "/s/betriebe/nord/belege/verarbeitet/2026/02-februar");
  EXPECT_EQ(receipt_error_folder("/s", std::nullopt), "/s/belege/fehler");
}

}  // namespace
}  // namespace zantor
