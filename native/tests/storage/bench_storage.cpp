// Benchmarks of the file index and the fingerprint. Figures are printed, not checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bridge/dispatcher.h"
#include "commands/handlers.h"
#include "storage/disk_io.h"
#include "storage/file_index.h"
#include "storage/fingerprint.h"

namespace fs = std::filesystem;
using namespace zantor;

namespace {

// Times the storage commands and prints each figure beside a plain write, or a cat, of comparable
// bytes, so the ratio shows what the storage layer adds to the disk's own cost. BenchFolders
// points all four platform folders at one temporary base, which keeps every command inside it. The
// sections of main depend on their order: the upload batch reuses the 10,000-entry store left by
// the index loop, and the journal timings edit the snapshot saved just before them. The
// fingerprint of a large file comes last, then the base folder is deleted.
class BenchFolders : public PlatformFolders {
 public:
  explicit BenchFolders(fs::path base) : base_(std::move(base)) {}
  fs::path userDataDir() const override { return base_; }
  fs::path appDataDir() const override { return base_; }
  fs::path downloadsDir() const override { return base_; }
  fs::path homeDir() const override { return base_; }

 private:
  fs::path base_;
};

// Uses the steady clock, so a change of the system time during a run can't distort a figure or
// make it negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Gives the mean over all calls, not the fastest one: 10 calls taking 0.05 s together give 5 ms.
// The result is already in milliseconds, unlike that of seconds_since, and calls must be above
// zero because it is the divisor.
template <typename Fn>
double per_call_ms(int calls, Fn fn) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) fn(i);
  return seconds_since(start) * 1000.0 / calls;
}

// A store with n indexed documents of a few bytes each.
void fill_store(const fs::path& root, int n) {
  // Also creates root itself. The folder must exist before the loop, since an ofstream creates
  // files but no folders.
  fs::create_directories(root / "office");
  FileIndex index;
  for (int i = 0; i < n; ++i) {
    LocalVaultFile entry;
    entry.id = "document-1772000000000-" + std::to_string(i) + "-beleg";
    entry.kind = "document";
    entry.file_name = "Beleg " + std::to_string(i) + ".pdf";
    entry.mime_type = "application/pdf";
    entry.created_at = "2026-03-01T10:00:00.000Z";
    // Built from the id set above; entry 7 gets
    // "office/document-1772000000000-7-beleg-beleg-7.pdf".
    entry.rel_path = "office/" + entry.id + "-beleg-" + std::to_string(i) + ".pdf";
    entry.absolute_path = (root / entry.rel_path).string();
    entry.size = 4;
    entry.fingerprint = "4-0123456789abcdef";
    // The temporary stream closes at the end of this statement, so no descriptors pile up over
    // thousands of documents.
    std::ofstream(root / entry.rel_path) << "beleg";
    index.entries.push_back(std::move(entry));
  }
  // Written once after all entries are collected, so filling the store doesn't pay for an index
  // change per document.
  write_file_index(root, index);
}

}  // namespace

int main() {
  // The process id keeps two runs at the same time apart. An older folder of the same name is
  // removed first, so no leftover entries count.
  const fs::path base = fs::temp_directory_path() / ("zantor-bench-storage-" + std::to_string(::getpid()));
  fs::remove_all(base);
  Platform p{std::make_shared<BenchFolders>(base), nullptr};

  // The file index: listing, and one stored file's index record (a journal line, flushed)
  // beside writing and flushing the same bytes to a new file; the whole save of a 20 kB file
  // beside writing and flushing its bytes. Saves run on the dispatcher's storage thread; the
  // window's thread only hands the command over.
  std::printf("file index (time per call, best of 10)\n");
  std::printf("%8s %10s %16s %14s %16s %14s\n", "entries", "list [ms]", "index save [ms]", "write+fsync",
              "file save [ms]", "write+fsync");
  const Bytes bytes(20000, 7);
  for (const int n : {1000, 2500, 5000, 10000}) {
    const fs::path root = base / ("store-" + std::to_string(n));
    fill_store(root, n);
    const OptText rootArg = root.string();
    // Listing goes through the command, so its cost includes whatever the command does to find and
    // read the index.
    const double list = per_call_ms(10, [&](int) { list_local_vault_files(p, rootArg); });
    FileIndex index = read_file_index(root);
    LocalVaultFile entry = index.entries.front();
    // The start values are far above any real timing, so the first round replaces them. The
    // minimum is kept because other work on the machine can only make a round slower.
    double record = 1e9, recordRaw = 1e9, save = 1e9, saveRaw = 1e9;
    for (int round = 0; round < 10; ++round) {
      // A new id each round makes every record stand for another file, not a repeat of the last
      // one.
      entry.id = "document-bench-" + std::to_string(round);
      // The line is built before the clock starts, so the plain write below is charged for disk
      // work only, not for making the JSON.
      const std::string line = "+" + to_json(entry).dump() + "\n";
      auto start = std::chrono::steady_clock::now();
      record_index_entry(root, index, entry, IndexChange::Stored);
      record = std::min(record, seconds_since(start));
      start = std::chrono::steady_clock::now();
      write_new_file(root / "plain-line.bin", line, 0600);
      sync_folder(root);
      recordRaw = std::min(recordRaw, seconds_since(start));
    }
    // The first save reads the index (the records above were written beside the save's own copy).
    save_local_vault_file(p, rootArg, std::nullopt, "document-warm", "document", "Neu.pdf", "application/pdf",
                          "2026-03-01T10:00:00.000Z", bytes);
    for (int round = 0; round < 10; ++round) {
      auto start = std::chrono::steady_clock::now();
      save_local_vault_file(p, rootArg, std::nullopt, "document-new-" + std::to_string(round), "document", "Neu.pdf",
                            "application/pdf", "2026-03-01T10:00:00.000Z", bytes);
      save = std::min(save, seconds_since(start));
      start = std::chrono::steady_clock::now();
      // The view only reinterprets the buffer and copies nothing, so no conversion cost enters the
      // plain figure.
      write_new_file(root / "plain-file.bin",
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
      sync_folder(root);
      saveRaw = std::min(saveRaw, seconds_since(start));
    }
    // list is already in milliseconds; the other four are in seconds and are scaled here, so
    // 0.0004 prints as 0.40.
    std::printf("%8d %10.2f %16.2f %14.2f %16.2f %14.2f\n", n, list, record * 1000, recordRaw * 1000, save * 1000,
                saveRaw * 1000);
  }

  // An upload of 100 files of 20 kB into a store of 10,000 entries, beside writing and flushing
  // the same 100 files; how often the whole index was written during it.
  {
    const fs::path root = base / "store-10000";
    fs::create_directories(base / "plain-batch");
    const OptText rootArg = root.string();
    int rewrites = 0;
    // Tells a replaced index file from an untouched one: a new file renamed over the old name has
    // another inode number. A rewrite in place would not show. 0 stands for a file that can't be
    // read by stat.
    auto inode = [&] {
      struct stat info {};
      return ::stat((root / ".zantor-files.json").c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
      const ino_t before = inode();
      save_local_vault_file(p, rootArg, std::nullopt, "receipt-batch-" + std::to_string(i), "document", "Beleg.pdf",
                            "application/pdf", "2026-03-01T10:00:00.000Z", bytes);
      if (inode() != before) ++rewrites;
    }
    // The total of the batch counts here, not the best round: a whole-index write that falls on a
    // few of the 100 saves would vanish in a minimum.
    const double batch = seconds_since(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
      write_new_file(base / "plain-batch" / std::to_string(i),
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
      sync_folder(base / "plain-batch");
    }
    const double raw = seconds_since(start);
    std::printf(
        "100 files into 10,000 entries: %.1f ms (whole index written %d times), write + fsync of the same files: %.1f "
        "ms, ratio %.2f\n",
        batch * 1000, rewrites, raw * 1000, batch / raw);
  }

  // One edit's save of the storage snapshot: a data document of 12 x 2,000 records per kind
  // (about 300 characters each) and the small keys beside it, beside writing and flushing the
  // same number of bytes to a new file.
  {
    std::string document = "{\"salesEntries\":[";
    // 12 x 2,000 x 3 gives 72,000 records; the comma goes before every record but the first, so
    // the text stays valid JSON.
    for (int i = 0; i < 12 * 2000 * 3; ++i) {
      if (i) document += ",";
      document +=
          "{\"id\":\"r-" + std::to_string(i) +
          "\",\"periodId\":\"2026-03\",\"purpose\":\"SEPA-Lastschrift Großhandel Müller & Söhne GmbH Rechnung RE-" +
          std::to_string(i) + " Kundennr. 99812\",\"amount\":-12.5,\"status\":\"new\",\"bankAllocations\":[]}";
    }
    document += "]}";
    TextMap values{{"melkar-local-account-data-v1:local-a", document},
                   {"melkar-local-session-v1", "{\"userId\":\"local-a\"}"},
                   {"zantor-setup-tour-v1:local-a", "{\"status\":\"dismissed\"}"}};
    // This save is not timed, so the timed rounds don't include the first one into an empty
    // folder.
    save_desktop_storage_snapshot(p, values);
    double save = 1e9, raw = 1e9;
    const fs::path plain = base / "plain-write.bin";
    for (int round = 0; round < 5; ++round) {
      // Only a small key changes, yet the whole map is passed again; this is the cost of an edit
      // without the journal.
      values["melkar-local-session-v1"] = "{\"userId\":\"local-a\",\"round\":" + std::to_string(round) + "}";
      auto start = std::chrono::steady_clock::now();
      save_desktop_storage_snapshot(p, values);
      save = std::min(save, seconds_since(start));
      start = std::chrono::steady_clock::now();
      write_new_file(plain, document, 0600);
      sync_folder(base);
      raw = std::min(raw, seconds_since(start));
    }
    std::printf("snapshot save of %.1f MB: %.1f ms, write + fsync of the same bytes: %.1f ms, ratio %.2f (goal <= 3)\n",
                document.size() / 1e6, save * 1000, raw * 1000, save / raw);

    // The same edit as the page sends it: the changed stretch of the document, appended to the
    // journal, beside appending and flushing the same number of bytes to an open file.
    const fs::path journal = base / "ZANTOR" / "desktop-storage-v1.json.journal";
    double change = 1e9, append = 1e9;
    // Hides the 20 kB buffer of the same name; in this block it is the journal's growth in the
    // latest round.
    std::uintmax_t bytes = 0;
    // Stays open over all rounds, so the plain figure holds only the append and its flush, not
    // opening or creating a file.
    const int fd = ::open((base / "plain-append.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    for (int round = 0; round < 20; ++round) {
      Json changes = Json::parse(R"({"set":{"melkar-local-session-v1":"{\"userId\":\"local-a\"}"},"splice":[]})");
      // Replaces one position near the middle of the document. The bench's own copy isn't edited,
      // so the position comes from the original length and moves on by one each round.
      changes["splice"].push_back({{"key", "melkar-local-account-data-v1:local-a"},
                                   {"at", document.size() / 2 + round},
                                   {"remove", 1},
                                   {"insert", "{\"id\":\"r-neu\",\"purpose\":\"Kartenzahlung Bäckerei\"},"}});
      // Taken before the clock starts; a journal not yet there counts as 0 bytes.
      const std::uintmax_t before = fs::exists(journal) ? fs::file_size(journal) : 0;
      auto start = std::chrono::steady_clock::now();
      save_desktop_storage_changes(p, changes);
      const double took = seconds_since(start);
      if (round == 0) continue;  // creates the journal
      change = std::min(change, took);
      // The growth of the file is the record's size. The subtraction is unsigned, so the journal
      // must not be folded during these 20 rounds, or the result would wrap.
      bytes = fs::file_size(journal) - before;
      const std::string record(bytes, 'x');
      start = std::chrono::steady_clock::now();
      write_descriptor(fd, record);
      // fdatasync flushes the data and the new file length but may skip metadata such as the
      // modification time.
      if (::fdatasync(fd) != 0) std::printf("fdatasync failed\n");
      append = std::min(append, seconds_since(start));
    }
    ::close(fd);
    {
      // Three separate timings: the load as a Json value, turning that value into text, and the
      // bridge's own load, which yields its bytes in one call.
      auto start = std::chrono::steady_clock::now();
      const Json loaded = load_desktop_storage_snapshot(p, {});
      const double load = seconds_since(start);
      start = std::chrono::steady_clock::now();
      const std::string text = toJsonText(loaded);
      const double dump = seconds_since(start);
      start = std::chrono::steady_clock::now();
      const Bytes answer = load_desktop_storage_snapshot_answer(p, {});
      const double bridge = seconds_since(start);
      std::printf(
          "snapshot load with journal replay: %.1f ms, its answer as JSON text (%.1f MB): %.1f ms; the bridge's "
          "load (the values' text bytes, %.1f MB): %.1f ms\n",
          load * 1000, text.size() / 1e6, dump * 1000, answer.size() / 1e6, bridge * 1000);
    }
    std::printf(
        "journal save of one edit (%ju bytes) in a %.1f MB document: %.2f ms, append + fdatasync of the same bytes: "
        "%.2f ms, ratio %.2f (goal < 100 ms, <= 3)\n",
        bytes, document.size() / 1e6, change * 1000, append * 1000, change / append);

    // Start with the longest journal a run leaves (it is folded into the snapshot at 500 records,
    // after each load and at close), beside the same document without a journal.
    compact_desktop_storage_snapshot(p);
    // The answer is released at the end of each round, after the time was taken, so freeing it
    // isn't counted.
    const auto best_load = [&] {
      double best = 1e9;
      for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const Bytes answer = load_desktop_storage_snapshot_answer(p, {});
        best = std::min(best, seconds_since(start));
      }
      return best;
    };
    // Measured right after the compaction above, so the 20 records of the previous section don't
    // slow the figure without a journal.
    const double plainLoad = best_load();
    int records = 0;
    // The counter lives outside the loop because it is printed below. It ends at 499, one short of
    // the 500 at which the journal is folded.
    for (; records < 499; ++records) {
      Json edit = Json::object();
      edit["splice"] = Json::array({{{"key", "melkar-local-account-data-v1:local-a"},
                                     {"at", document.size() / 3 + records},
                                     {"remove", 1},
                                     {"insert", "{\"id\":\"s-neu\",\"description\":\"Kartenzahlung\"},"}}});
      save_desktop_storage_changes(p, edit);
    }
    const double journalLoad = best_load();
    auto start = std::chrono::steady_clock::now();
    // False means there was nothing to fold, which the output then says beside the time.
    const bool folded = compact_desktop_storage_snapshot(p);
    const double fold = seconds_since(start);
    std::printf(
        "start (the bridge's load) of a %.1f MB document: %.1f ms without journal, %.1f ms with %d journal records, "
        "ratio %.2f (goal <= 1.2); folding them into the snapshot after the load: %.1f ms%s\n",
        document.size() / 1e6, plainLoad * 1000, journalLoad * 1000, records, journalLoad / plainLoad, fold * 1000,
        folded ? "" : " (nothing to fold)");
  }

  const fs::path big = base / "fingerprint-100mb.bin";
  {
    // The inner block closes the stream, so all bytes are handed to the system before cat and the
    // fingerprint read the file.
    std::ofstream out(big, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    // Fills the chunk with varied bytes instead of zeros: the product is shifted right by 13 and
    // its low byte kept, so i = 0 gives 0 and i = 1 gives 187. The same 1 MiB chunk is written 100
    // times, 104,857,600 bytes in all.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 2654435761u >> 13);
    for (int i = 0; i < 100; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  const std::string cat = "cat '" + big.string() + "' > /dev/null";
  if (std::system(cat.c_str()) != 0) std::printf("cat failed\n");  // warms the page cache
  double catSeconds = 1e9;
  double hashSeconds = 1e9;
  std::string text;
  for (int round = 0; round < 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    // The figure includes starting a shell and cat, not just reading the file.
    if (std::system(cat.c_str()) != 0) std::printf("cat failed\n");
    catSeconds = std::min(catSeconds, seconds_since(start));
    start = std::chrono::steady_clock::now();
    // The text is kept from the last round and printed with the times.
    text = fingerprint_file(big).text;
    hashSeconds = std::min(hashSeconds, seconds_since(start));
  }
  std::printf("fingerprint of 100 MB: %.1f ms, cat > /dev/null: %.1f ms, ratio %.2f (%s)\n", hashSeconds * 1000,
              catSeconds * 1000, hashSeconds / catSeconds, text.c_str());
  fs::remove_all(base);
  return 0;
}
