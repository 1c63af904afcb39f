// The store's file index and its journal replaced by text of another shape than this program
// writes: a byte order mark, UTF-16, a run of NULs, a cut inside a UTF-8 sequence, a number or
// after a key, numbers too large for any type, strings for numbers, a key twice, nesting a
// hundred thousand levels deep. Each store command runs in a child process, so a crash is a
// failure with its seed: the listing names only entries that were stored, the next store goes
// through and every text that did not read stays on disk.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "commands/handlers.h"
#include "storage/file_index.h"
#include "storage/snapshot.h"
#include "test_support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::read_text;
using testing::write_text;

// Runs body in a child process; false when the child did not end normally with code 0.
template <typename Body>
bool in_child(Body body, std::string& how) {
  const pid_t child = ::fork();
  if (child == 0) {
    int code = 0;
    try {
      code = body() ? 0 : 3;
    } catch (...) {
      code = 4;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) how = "signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) how = "exit " + std::to_string(WEXITSTATUS(status));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string nested(std::size_t levels) {
  std::string out;
  for (std::size_t i = 0; i < levels; ++i) out += R"({"weiter":)";
  return out + "1" + std::string(levels, '}');
}

// The index text changed in a way of the given kind; the position lands on what the kind names.
std::string reshaped(const std::string& text, const std::string& kind, std::mt19937& random) {
  const auto pick = [&](const std::vector<std::size_t>& at) { return at.empty() ? 0 : at[random() % at.size()]; };
  std::vector<std::size_t> multibyte, digits, afterKey;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xC2 && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) multibyte.push_back(i + 1);
    if (c >= '0' && c <= '9' && text[i + 1] >= '0' && text[i + 1] <= '9') digits.push_back(i + 1);
    if (c == '"' && text[i + 1] == ':') afterKey.push_back(i + 2);
  }
  if (kind == "bom") return "\xEF\xBB\xBF" + text;
  if (kind == "utf-16") {
    std::string out = "\xFF\xFE";
    for (const char c : text) out += std::string{c, '\0'};
    return out;
  }
  if (kind == "nul run") {
    std::string out = text;
    const std::size_t at = random() % out.size();
    out.replace(at, std::min<std::size_t>(512, out.size() - at), 512, '\0');
    return out;
  }
  if (kind == "cut in utf-8") return text.substr(0, pick(multibyte));
  if (kind == "cut in number") return text.substr(0, pick(digits));
  if (kind == "cut after key") return text.substr(0, pick(afterKey));
  std::string out = text;
  const auto replaceSize = [&](const std::string& by) {
    const std::size_t at = out.find("\"size\": ");
    const std::size_t end = out.find_first_not_of("0123456789", at + 8);
    out.replace(at + 8, end - at - 8, by);
  };
  if (kind == "1e400") replaceSize("1e400");
  if (kind == "huge number") replaceSize("184467440737095516150000");
  if (kind == "string for number") replaceSize("\"12\"");
  if (kind == "key twice") out.replace(out.find("\"kind\""), 6, "\"id\"");
  if (kind == "object for list") out = R"({"entries":)" + text + "}";
  if (kind == "list of lists") out = "[" + text + "]";
  if (kind == "deep list") out = "[" + std::string(100000, '[') + std::string(100000, ']') + "]";
  if (kind == "deep in an entry") out.replace(out.find("\"fingerprint\""), 0, R"("später": )" + nested(100000) + ", ");
  return out;
}

TEST(StoredShapes, AnIndexOfAnotherShapeListsWhatReadsAndKeepsTheText) {
  testing::TempDir dir;
  testing::TestPlatform test{dir.path()};
  const Platform& p = test.platform;
  const fs::path root = dir.path() / "store";
  const fs::path index = root / ".zantor-files.json";
  const fs::path journal = root / ".zantor-files.json.journal";
  const auto save = [&](const std::string& id, const std::string& name) {
    save_local_vault_file(p, root.string(), std::nullopt, id, "document", name, "application/pdf", "t",
                          bytes_of(std::string(1234, 'x')));
  };
  save("rechnung-1", "Rechnung Müller Gärten.pdf");
  save("beleg-2", "Tankbeleg Köln 12,50 €.pdf");
  write_file_index(root, read_file_index(root));
  save("beleg-3", "Bäckerei Größe.pdf");
  const std::string whole = read_text(index), journalText = read_text(journal);
  const std::set<std::string> stored = {"rechnung-1", "beleg-2", "beleg-3"};

  const std::vector<std::string> kinds = {
      "bom",       "utf-16",          "nul run",           "cut in utf-8", "cut in number",   "cut after key",
      "1e400",     "huge number",     "string for number", "key twice",    "object for list", "list of lists",
      "deep list", "deep in an entry"};
  const std::uint32_t seed = 20261217;
  std::mt19937 random(seed);
  for (int trial = 0; trial < 2 * static_cast<int>(kinds.size()); ++trial) {
    const std::string kind = kinds[static_cast<std::size_t>(trial) % kinds.size()];
    const bool inJournal = trial >= static_cast<int>(kinds.size());
    fs::remove_all(root);
    fs::create_directories(root);
    save("anlage", "Anlage.pdf");  // the store's folders and files
    fs::remove(journal);
    std::string damaged;
    if (inJournal) {
      // The journal's record: a line of "+" and the entry as compact JSON.
      const std::string record = journalText.substr(1, journalText.size() - 2);
      damaged = "+" + reshaped(record, kind, random) + "\n";
      write_text(index, whole);
      write_text(journal, journalText + damaged);
    } else {
      damaged = reshaped(whole, kind, random);
      write_text(index, damaged);
      write_text(journal, journalText);
    }
    const std::string what = "seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ": " + kind +
                             (inJournal ? " in the journal" : " in the index");
    std::string how;
    const bool ran = in_child(
        [&] {
          const Json listed = list_local_vault_files(p, root.string());
          for (const auto& entry : listed)
            if (!stored.count(entry["id"].get<std::string>())) return false;
          save("neu", "Neu.pdf");
          return true;
        },
        how);
    ASSERT_TRUE(ran) << what << ": " << how;
    std::set<std::string> ids;
    for (const auto& entry : read_file_index(root).entries) ids.insert(entry.id);
    EXPECT_TRUE(ids.count("neu")) << what;
    // The text that did not read is still on disk, as it was or set aside.
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = read_text(entry.path());
      kept = kept || bytes == damaged || bytes.find(damaged) != std::string::npos;
    }
    const bool readWhole = ids.count("beleg-3") && ids.count("rechnung-1") && ids.count("beleg-2");
    EXPECT_TRUE(kept || readWhole) << what;
  }
}

// A snapshot of the earlier format (no checksum) that holds a key twice, also among its values,
// leaves no telling which value was saved last: it is set aside as damaged and the backup read.
TEST(StoredShapes, ASnapshotWithAKeyTwiceIsDamagedAndTheBackupRead) {
  const std::string head = R"({"version":1,"installationId":"zantor-1","updatedAt":"5",)";
  for (const std::string& twice :
       {head + R"("values":{"doc":"alt","doc":"neu"}})", head + R"("updatedAt":"6","values":{"doc":"neu"}})"}) {
    testing::TempDir dir;
    testing::TestPlatform test{dir.path()};
    const fs::path file = desktop_storage_snapshot_path(test.platform);
    write_text(file, twice);
    write_text(file.string() + ".backup", head + R"("values":{"doc":"gesichert"}})");
    const Json answer = load_desktop_storage_snapshot(test.platform, {});
    EXPECT_EQ(answer["values"], Json::parse(R"({"doc":"gesichert"})")) << twice;
    EXPECT_NE(answer.value("notice", "").find("beschädigt"), std::string::npos) << twice;
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      kept = kept || (entry.path().filename().string().find(".damaged-") != std::string::npos &&
                      read_text(entry.path()) == twice);
    EXPECT_TRUE(kept) << twice;
  }
}

}  // namespace
}  // namespace zantor
