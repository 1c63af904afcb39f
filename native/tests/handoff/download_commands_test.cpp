/*
 * Checks the two commands that save text or bytes to the downloads folder and return the resulting
 * path as JSON. A requested name is first reduced to a plain lowercase one, then numbered until no
 * entry of the folder has it, and only then does the content appear under it. The tests look at
 * the folder afterwards as well as at the returned path, since existing files, folders and links
 * must survive both a successful and a failed download. Failures arrive as exceptions whose German
 * text names the step that failed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <stdexcept>

#include "../storage/hostile_names.h"
#include "handoff_support.h"
#include "storage/disk_io.h"
#include "storage/utf8.h"

namespace zantor {
namespace {

using testing::failureText;
using testing::read_text;
using testing::TempDir;
namespace fs = std::filesystem;

class DownloadCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.folders = makeFixedFolders(dir.path() / "data", dir.path() / "data" / "app", downloads, dir.path());
  }
  // Declared before downloads, whose initializer already calls dir.path(); members are initialized
  // in the order of declaration.
  TempDir dir;
  // Missing with a missing parent: created on the first download.
  fs::path downloads = dir.path() / "home" / "Downloads";
  Platform platform;
};

TEST_F(DownloadCommands, TextIsSavedUnderTheSafeNameWithItsBytesUnchanged) {
  // Mixed CRLF and LF line ends and multi-byte characters would show up any newline translation or
  // re-encoding. The literal is split before the "e" because a hex escape takes every hex digit
  // that follows, so \x9fe would be read as one escape.
  const std::string contents =
      "Datum;Betrag\r\n01.01.2026;119,00 \xe2\x82\xac\r\nGr\xc3\xbc\xc3\x9f"
      "e\n";
  Json path = write_download_text_file(platform, "Angebot 2026.pdf", contents);
  EXPECT_EQ(path, (downloads / "angebot-2026.pdf").string());
  EXPECT_EQ(read_text(downloads / "angebot-2026.pdf"), contents);
}

TEST_F(DownloadCommands, BinaryBytesAreWrittenExactly) {
  // Every byte value occurs once, so stopping at a NUL or altering a line end would change the
  // result.
  Bytes bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  Json path = write_download_binary_file(platform, "Druckmappe Januar 2026.pdf", bytes);
  EXPECT_EQ(path, (downloads / "druckmappe-januar-2026.pdf").string());
  std::string onDisk = read_text(downloads / "druckmappe-januar-2026.pdf");
  // Compared as Bytes because char may be signed; the conversion brings values from 128 upwards
  // back to their unsigned form.
  EXPECT_EQ(Bytes(onDisk.begin(), onDisk.end()), bytes);
}

TEST_F(DownloadCommands, SameNameKeepsTheEarlierFileAndEmptyContentsGiveEmptyFiles) {
  // The two bytes of the umlaut together become one dash. Both commands share one numbering, which
  // starts at 2 and goes before the extension.
  Json first = write_download_text_file(platform, "Export M\xc3\xa4rz.csv", "erste Fassung");
  Json second = write_download_binary_file(platform, "Export M\xc3\xa4rz.csv", Bytes{'z', 'w', 'e', 'i'});
  Json third = write_download_text_file(platform, "Export M\xc3\xa4rz.csv", "drei");
  EXPECT_EQ(first, (downloads / "export-m-rz.csv").string());
  EXPECT_EQ(second, (downloads / "export-m-rz (2).csv").string());
  EXPECT_EQ(third, (downloads / "export-m-rz (3).csv").string());
  EXPECT_EQ(read_text(downloads / "export-m-rz.csv"), "erste Fassung");
  EXPECT_EQ(read_text(downloads / "export-m-rz (2).csv"), "zwei");

  // Without an extension the number goes at the very end. Empty contents still have to create a
  // file, which file_size proves by throwing if there is none.
  EXPECT_EQ(write_download_text_file(platform, "leer", ""), (downloads / "leer").string());
  EXPECT_EQ(write_download_binary_file(platform, "leer", {}), (downloads / "leer (2)").string());
  EXPECT_EQ(fs::file_size(downloads / "leer"), 0u);
  EXPECT_EQ(fs::file_size(downloads / "leer (2)"), 0u);
}

TEST_F(DownloadCommands, FoldersAndLinksOfTheSameNameStayUntouched) {
  fs::create_directories(downloads / "ordner.pdf");
  std::ofstream(dir.path() / "fremd.txt") << "nicht anfassen";
  fs::create_symlink(dir.path() / "fremd.txt", downloads / "link.txt");
  // A dead link counts as a taken name, although fs::exists, which follows links, reports false
  // for it. Creating a file through it would make fehlt.txt outside the folder.
  fs::create_symlink(dir.path() / "fehlt.txt", downloads / "tot.txt");

  EXPECT_EQ(write_download_binary_file(platform, "Ordner.pdf", {1}), (downloads / "ordner (2).pdf").string());
  EXPECT_EQ(write_download_text_file(platform, "link.txt", "neu"), (downloads / "link (2).txt").string());
  EXPECT_EQ(write_download_text_file(platform, "tot.txt", "neu"), (downloads / "tot (2).txt").string());
  EXPECT_TRUE(fs::is_directory(downloads / "ordner.pdf"));
  EXPECT_EQ(read_text(dir.path() / "fremd.txt"), "nicht anfassen");
  EXPECT_FALSE(fs::exists(dir.path() / "fehlt.txt"));
}

TEST_F(DownloadCommands, NamesNeverLeaveTheDownloadsFolder) {
  // Names with no usable character left fall back to "datei", and the second of them is numbered
  // like any other duplicate.
  EXPECT_EQ(write_download_text_file(platform, "###", "a"), (downloads / "datei").string());
  EXPECT_EQ(write_download_text_file(platform, "..", "b"), (downloads / "datei (2)").string());
  Json escaped = write_download_text_file(platform, "../../etc/passwd", "c");
  EXPECT_EQ(fs::path(escaped.get<std::string>()).parent_path(), downloads);
  // Counts hidden entries too, so three downloads must leave exactly three entries and no
  // temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 3);
}

// True for a name Windows keeps for a device (CON, NUL, COM1, ...), with any extension.
bool isDeviceName(const std::string& name) {
  // After the device word only the end or a dot may follow: "nul.tar.gz" matches, "console.csv"
  // does not. Static, so the pattern is compiled once for all calls.
  static const std::regex device("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$", std::regex::icase);
  return std::regex_match(name, device);
}

// Generated names: each download a fresh file in Downloads under a plain name that a person
// sees in the folder and that any file system takes.
TEST_F(DownloadCommands, GeneratedNamesLandInDownloadsAndReplaceNothing) {
  const auto seed = testing::name_seed();
  testing::HostileNames names(seed);
  std::map<std::string, std::string> contentByPath;
  for (int i = 0; i < 300; ++i) {
    const std::string requested = names.next();
    // The seed and the index allow a failing name to be generated again; JSON escaping keeps
    // control characters in it readable.
    SCOPED_TRACE("seed " + std::to_string(seed) + ", name " + std::to_string(i) + " " +
                 Json(valid_utf8(requested)).dump());
    const std::string content = "download " + std::to_string(i);
    const std::string path = write_download_text_file(platform, requested, content).get<std::string>();
    // canonical throws for a missing file, so this also proves that the download exists. Both
    // sides are resolved because the temporary folder may itself be reached through a link.
    EXPECT_EQ(fs::canonical(path).parent_path(), fs::canonical(downloads));
    const std::string name = fs::path(path).filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-._ ()"), std::string::npos) << name;
    // A leading dot hides the file, a leading dash looks like an option to command line tools, and
    // Windows drops a trailing dot.
    EXPECT_TRUE(name.front() != '.' && name.front() != '-' && name.back() != '.') << name;
    EXPECT_FALSE(isDeviceName(name)) << name;
    EXPECT_FALSE(contentByPath.contains(path));
    contentByPath[path] = content;
  }
  // Read back only after the last download, so that a later one overwriting an earlier file is
  // noticed.
  for (const auto& [path, content] : contentByPath) EXPECT_EQ(read_text(path), content);
}

TEST_F(DownloadCommands, HiddenAndDeviceNamesBecomePlainNames) {
  // The saved names must differ from each other, since all cases share one folder and a repeated
  // one would come back with " (2)". A device word gets "-datei" before the first dot, so
  // "Com1.tar.gz" becomes "com1-datei.tar.gz", while "lpt" without a digit is left alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"..\\..\\etc", "etc"},         {".pdf", "pdf"},
      {".bashrc", "bashrc"},          {"...", "datei"},
      {"Bericht.", "bericht"},        {"CON", "con-datei"},
      {"nul.txt", "nul-datei.txt"},   {"Com1.tar.gz", "com1-datei.tar.gz"},
      {"console.csv", "console.csv"}, {"lpt.pdf", "lpt.pdf"},
      {"Beleg.PDF", "beleg.pdf"},
  };
  for (const auto& [requested, saved] : cases) {
    EXPECT_EQ(write_download_text_file(platform, requested, "x"), (downloads / saved).string()) << requested;
  }
}

// A name already taken by a link or a hard link to a file elsewhere: the link stays, the file
// it reaches keeps its bytes, and the download gets a fresh file of its own.
TEST_F(DownloadCommands, LinksAtTheNameAreNeverWrittenThrough) {
  fs::create_directories(downloads);
  std::ofstream(dir.path() / "fremd.txt") << "fremd";
  std::ofstream(dir.path() / "hart.txt") << "hart";
  fs::create_symlink(dir.path() / "fremd.txt", downloads / "export.csv");
  // A hard link looks like an ordinary file, so only leaving the taken name alone protects
  // hart.txt; truncating it in place would empty both names.
  fs::create_hard_link(dir.path() / "hart.txt", downloads / "bericht.csv");
  fs::create_symlink(dir.path() / "nirgends.txt", downloads / "neu.csv");
  write_download_text_file(platform, "export.csv", "neu");
  write_download_binary_file(platform, "bericht.csv", Bytes{'n', 'e', 'u'});
  write_download_text_file(platform, "neu.csv", "neu");
  EXPECT_EQ(read_text(dir.path() / "fremd.txt"), "fremd");
  EXPECT_EQ(read_text(dir.path() / "hart.txt"), "hart");
  EXPECT_FALSE(fs::exists(dir.path() / "nirgends.txt"));
  for (const char* name : {"export (2).csv", "bericht (2).csv", "neu (2).csv"}) {
    EXPECT_FALSE(fs::is_symlink(downloads / name)) << name;
    EXPECT_EQ(read_text(downloads / name), "neu") << name;
    // A count of one shows that the new file shares its bytes with no other name, neither an older
    // file nor a leftover temporary one.
    EXPECT_EQ(fs::hard_link_count(downloads / name), 1u) << name;
  }
}

// A write that fails half-way (the file size limit standing in for a full disk) leaves the
// earlier file whole and no temporary file behind.
TEST_F(DownloadCommands, AFailedWriteKeepsTheEarlierFile) {
  write_download_text_file(platform, "export.csv", "gute Fassung");
  std::string text;
  testing::with_file_size_limit(4096, [&] {
    text = failureText([&] { return write_download_text_file(platform, "export.csv", std::string(100000, 'x')); });
  });
  EXPECT_EQ(text, "Datei konnte nicht im Download-Ordner gespeichert werden: File too large.");
  EXPECT_EQ(read_text(downloads / "export.csv"), "gute Fassung");
  // The single entry is the earlier export.csv: neither a partial "export (2).csv" nor a temporary
  // file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 1);
}

// Downloads is the user's folder: a download touches no file there but its own, whatever its
// name or age (also one named as this program names its temporary files).
TEST_F(DownloadCommands, FilesInDownloadsStay) {
  fs::create_directories(downloads);
  // An hour of age makes the files look abandoned, so a cleanup that goes by name and age would be
  // caught removing them.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const std::vector<std::string> names = {".zt-abcdefgh", "export.csv", "export.csv.tmp-4242",
                                          "notiz.tmp-77", ".zt-kurz",   temporary_file_name()};
  for (const auto& name : names) {
    std::ofstream(downloads / name) << "x";
    fs::last_write_time(downloads / name, old);
  }
  write_download_text_file(platform, "neu.csv", "neu");
  for (const auto& name : names) EXPECT_EQ(read_text(downloads / name), "x") << name;
}

class FailingFolders : public PlatformFolders {
 public:
  fs::path userDataDir() const override { throw std::runtime_error("HOME ist nicht gesetzt"); }
  fs::path appDataDir() const override { throw std::runtime_error("HOME ist nicht gesetzt"); }
  fs::path downloadsDir() const override { throw std::runtime_error("HOME ist nicht gesetzt"); }
  fs::path homeDir() const override { throw std::runtime_error("HOME ist nicht gesetzt"); }
};

TEST_F(DownloadCommands, FailuresCarryTheirGermanPrefix) {
  Platform lost{std::make_shared<FailingFolders>(), nullptr};
  EXPECT_EQ(failureText([&] { return write_download_text_file(lost, "a.txt", "x"); }),
            "Download-Ordner konnte nicht ermittelt werden: HOME ist nicht gesetzt");

  std::ofstream(dir.path() / "blockiert") << "eine Datei, kein Ordner";
  Platform blocked{makeFixedFolders(dir.path(), dir.path(), dir.path() / "blockiert", dir.path()), nullptr};
  std::string text = failureText([&] { return write_download_text_file(blocked, "a.txt", "x"); });
  // Only the start is compared, as the rest of the message comes from the failed attempt to use a
  // regular file as a folder.
  EXPECT_EQ(text.rfind("Download-Ordner konnte nicht vorbereitet werden: ", 0), 0u) << text;

  // A write that fails half-way leaves no half file behind, and the earlier file keeps its bytes.
  write_download_text_file(platform, "voll.csv", "alt");
  // The limit of 8 bytes lies below the 64 to be written, so the write breaks off part way; "alt"
  // was stored before the limit applied.
  testing::with_file_size_limit(8, [&] {
    EXPECT_EQ(failureText([&] { return write_download_text_file(platform, "voll.csv", std::string(64, 'x')); }),
              "Datei konnte nicht im Download-Ordner gespeichert werden: File too large.");
  });
  EXPECT_FALSE(fs::exists(downloads / "voll (2).csv"));
  EXPECT_EQ(read_text(downloads / "voll.csv"), "alt");
}

}  // namespace
}  // namespace zantor
