#include "storage/file_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <system_error>

#include "storage/clock.h"
#include "storage/disk_io.h"
#include "storage/store_paths.h"

namespace zantor {
namespace {

// Reads the index text straight into entries, without building a document.
// Any rule broken (shape, type, a key given twice in one entry) stops it.
class IndexReader : public nlohmann::json_sax<Json> {
 public:
  std::vector<LocalVaultFile> entries;
  bool unknownFields = false;  // an entry held a field of a later version, which a write drops

  bool complete() const { return finished_; }

  bool null() override { return value(Kind::Null, nullptr); }
  bool boolean(bool) override { return value(Kind::Other, nullptr); }
  bool number_integer(number_integer_t n) override {
    return n < 0 ? value(Kind::Other, nullptr) : unsigned_value(static_cast<std::uint64_t>(n));
  }
  bool number_unsigned(number_unsigned_t n) override { return unsigned_value(n); }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::Other, nullptr); }
  bool string(string_t& text) override { return value(Kind::Text, &text); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (skipping_ > 0 || depth_ == 2) return enter_skipped();
    if (depth_ != 1) return false;
    depth_ = 2;
    current_ = LocalVaultFile{};
    seen_ = 0;
    keys_.clear();
    return true;
  }
  bool key(string_t& name) override {
    if (skipping_ > 0) return true;
    if (depth_ != 2 || !keys_.insert(name).second) return false;
    field_ = field_of(name);
    unknownFields = unknownFields || field_ == Unknown;
    return true;
  }
  bool end_object() override {
    if (skipping_ > 0) return leave_skipped();
    if (depth_ != 2 || (seen_ & kRequired) != kRequired) return false;
    entries.push_back(std::move(current_));
    depth_ = 1;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skipping_ > 0 || depth_ == 2) return enter_skipped();
    if (depth_ != 0) return false;
    depth_ = 1;
    return true;
  }
  bool end_array() override {
    if (skipping_ > 0) return leave_skipped();
    if (depth_ != 1) return false;
    depth_ = 0;
    finished_ = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Kind { Null, Text, Other };
  enum Field { Id, KindField, FileName, MimeType, Size, CreatedAt, RelPath, AbsolutePath, Fingerprint, Unknown };
  static constexpr unsigned kRequired = (1u << Fingerprint) - 1;  // every field but the fingerprint

  static Field field_of(const std::string& name) {
    static const char* const names[] = {"id",         "kind",     "file_name",     "mime_type",  "size",
                                        "created_at", "rel_path", "absolute_path", "fingerprint"};
    for (int i = 0; i <= Fingerprint; ++i) {
      if (name == names[i]) return static_cast<Field>(i);
    }
    return Unknown;
  }

  bool enter_skipped() {
    if (depth_ != 2 && skipping_ == 0) return false;
    if (skipping_ == 0 && field_ != Unknown) return false;  // a known key with a container value
    ++skipping_;
    return true;
  }
  bool leave_skipped() {
    --skipping_;
    return true;
  }

  bool unsigned_value(std::uint64_t n) {
    if (skipping_ > 0) return true;
    if (depth_ != 2) return false;
    if (field_ == Unknown) return true;
    if (field_ != Size) return false;
    current_.size = n;
    seen_ |= 1u << Size;
    return true;
  }

  bool value(Kind kind, std::string* text) {
    if (skipping_ > 0) return true;
    if (depth_ != 2) return false;
    if (field_ == Unknown) return true;
    if (field_ == Fingerprint) {
      if (kind == Kind::Null) return true;
      if (kind != Kind::Text) return false;
      current_.fingerprint = std::move(*text);
      return true;
    }
    if (kind != Kind::Text || field_ == Size) return false;
    std::string* target[] = {&current_.id, &current_.kind,       &current_.file_name, &current_.mime_type,
                             nullptr,      &current_.created_at, &current_.rel_path,  &current_.absolute_path};
    *target[field_] = std::move(*text);
    seen_ |= 1u << field_;
    return true;
  }

  int depth_ = 0;  // 0 outside, 1 in the list, 2 in an entry
  int skipping_ = 0;
  bool finished_ = false;
  LocalVaultFile current_;
  unsigned seen_ = 0;
  Field field_ = Unknown;
  std::set<std::string> keys_;
};

void upsert_entry_in(std::vector<LocalVaultFile>& entries, LocalVaultFile entry) {
  std::erase_if(entries, [&](const LocalVaultFile& e) { return e.id == entry.id; });
  entries.push_back(std::move(entry));
}

}  // namespace

Json to_json(const LocalVaultFile& file) {
  Json out = Json::object();
  out["id"] = file.id;
  out["kind"] = file.kind;
  out["file_name"] = file.file_name;
  out["mime_type"] = file.mime_type;
  out["size"] = file.size;
  out["created_at"] = file.created_at;
  out["rel_path"] = file.rel_path;
  out["absolute_path"] = file.absolute_path;
  out["fingerprint"] = file.fingerprint ? Json(*file.fingerprint) : Json(nullptr);
  return out;
}

namespace {

// The entries of an index text; nothing when the text breaks a rule. unknownFields (when given)
// tells whether an entry held fields this version does not know.
std::optional<std::vector<LocalVaultFile>> parse_entries(std::string_view text, bool* unknownFields = nullptr) {
  IndexReader reader;
  bool parsed = false;
  try {
    parsed =
        Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, /*strict=*/true) && reader.complete();
  } catch (const Json::exception&) {
    parsed = false;
  }
  if (!parsed) return std::nullopt;
  if (unknownFields) *unknownFields = reader.unknownFields;
  return std::move(reader.entries);
}

constexpr int kMaxSalvageDepth = 64;

// The entries that still read in an index that does not read as a whole: each element of a
// list that is JSON, else each entry block as this program writes them ("  {" up to "  }").
std::vector<LocalVaultFile> salvage_entries(std::string_view text) {
  std::vector<LocalVaultFile> out;
  const auto take = [&](const std::string& one) {
    if (auto entry = parse_entries("[" + one + "]"); entry && entry->size() == 1)
      out.push_back(std::move(entry->front()));
  };
  // Elements with a key given twice are left out, as the strict reader has it. Values nested
  // deeper than any entry of a later version would hold are not built: copying such an element
  // would recurse as deep as the text goes. The parser gives the depth, also inside a value
  // left out (whose end it does not report).
  std::set<std::string> keys;
  bool twice = false;
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (depth == 1) {
          keys.clear();
          twice = false;
        }
        return depth <= kMaxSalvageDepth;
      case Json::parse_event_t::key:
        if (depth == 2 && !keys.insert(parsed.get<std::string>()).second) twice = true;
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (depth == 1 && twice) return false;
        break;
      case Json::parse_event_t::value: break;
    }
    return true;
  };
  const Json whole = Json::parse(text, watch, /*allow_exceptions=*/false);
  if (whole.is_array()) {
    for (const auto& element : whole) {
      try {
        take(element.dump(-1, ' ', /*ensure_ascii=*/false));
      } catch (const Json::exception&) {
        // Text that is no UTF-8 does not read.
      }
    }
    return out;
  }
  std::size_t begin = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line == "  {") begin = at;
    if ((line == "  }" || line == "  },") && begin != std::string_view::npos) {
      take(std::string(text.substr(begin, at + 3 - begin)));
      begin = std::string_view::npos;
    }
    at = end + 1;
  }
  return out;
}

void apply_change(std::vector<LocalVaultFile>& entries, const LocalVaultFile& entry, IndexChange change) {
  if (change == IndexChange::Moved) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const LocalVaultFile& e) { return e.id == entry.id; });
    if (it != entries.end()) {
      *it = entry;
      return;
    }
  }
  upsert_entry_in(entries, entry);
}

// A journal line: '+' (stored) or '=' (moved), the entry as compact JSON, a line feed.
void read_journal(const std::filesystem::path& root, FileIndex& index) {
  const auto path = root / kIndexJournalFileName;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) return;
  std::string text;
  try {
    text = read_file_text(path);
  } catch (const std::system_error& e) {
    index.journal_unreadable = e.code() != std::errc::no_such_file_or_directory;
    return;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      // Torn by a crash while it was written: never reported as stored.
      index.journal_unreadable = true;
      break;
    }
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    std::optional<std::vector<LocalVaultFile>> entry;
    bool unknownFields = false;
    if (line.size() > 1 && (line[0] == '+' || line[0] == '=')) {
      entry = parse_entries("[" + std::string(line.substr(1)) + "]", &unknownFields);
    }
    // Kept aside at the next write, as one that does not read: the fields would be dropped.
    if (unknownFields) index.journal_unreadable = true;
    if (!entry || entry->size() != 1) {
      index.journal_unreadable = true;
      continue;
    }
    apply_change(index.entries, entry->front(), line[0] == '+' ? IndexChange::Stored : IndexChange::Moved);
    ++index.journal_records;
  }
}

// The journal's bound: writing the whole index costs about as much as reading it, so it is
// written again once the journal holds a quarter as many records as the index entries.
std::size_t journal_limit(std::size_t entries) { return std::max<std::size_t>(256, entries / 4); }

void throw_index_error(const std::string& what) {
  throw CommandError("Dateiindex konnte nicht gespeichert werden: " + what);
}

// Appends the line and flushes it; a line torn by a failure is cut off again.
void append_journal(const std::filesystem::path& root, const std::string& line, bool first) {
  const auto path = root / kIndexJournalFileName;
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) throw_index_error(system_text(std::error_code(errno, std::generic_category())));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw_index_error(system_text(std::error_code(errno, std::generic_category())));
  try {
    append_record(fd.get(), line, info.st_size);
  } catch (const std::system_error& e) {
    throw_index_error(system_text(e.code()));
  }
  if (first) sync_folder(root);
}

}  // namespace

FileIndex read_file_index(const std::filesystem::path& root) {
  FileIndex index;
  const auto path = root / kIndexFileName;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && std::filesystem::exists(status)) {
    try {
      const std::string text = read_file_text(path);
      bool unknownFields = false;
      auto entries = parse_entries(text, &unknownFields);
      if (entries) {
        index.entries = std::move(*entries);
        // Kept aside at the next write, as one that does not read: the fields would be dropped.
        index.unreadable = unknownFields;
      } else {
        // Kept aside at the next write; the entries that read stay listed.
        index.unreadable = true;
        index.entries = salvage_entries(text);
      }
    } catch (const std::system_error& e) {
      // A link to nothing counts as no index; anything else that exists but
      // cannot be read is kept aside at the next write.
      index.unreadable = e.code() != std::errc::no_such_file_or_directory;
    }
  }
  read_journal(root, index);
  return index;
}

std::string serialise_file_index(const std::vector<LocalVaultFile>& entries) {
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(to_json(entry));
  return list.dump(2, ' ', /*ensure_ascii=*/false);
}

// Moves a file that could not be read aside as "<name>.broken-<ms>" ("-2", "-3", ... after it when
// that name is taken: a clock set back never makes one kept file replace another).
void set_aside(const std::filesystem::path& path) {
  std::filesystem::path stamped = path;
  stamped += ".broken-" + std::to_string(unix_millis_now());
  std::filesystem::path aside = stamped;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
    aside = stamped;
    aside += "-" + std::to_string(n);
  }
  std::filesystem::rename(path, aside, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw_index_error(system_text(ec));
}

void write_file_index(const std::filesystem::path& root, const FileIndex& index) {
  std::string text;
  try {
    text = serialise_file_index(index.entries);
  } catch (const Json::exception& e) {
    throw CommandError(std::string("Dateiindex konnte nicht erstellt werden: ") + e.what());
  }
  const auto path = root / kIndexFileName;
  if (index.unreadable) set_aside(path);
  try {
    replace_file_atomically(path, text);
  } catch (const std::system_error& e) {
    throw_index_error(system_text(e.code()));
  }
  // The index now holds what the journal held; a crash before the journal goes reads its
  // records again onto the same entries.
  const auto journal = root / kIndexJournalFileName;
  if (index.journal_unreadable) {
    set_aside(journal);
  } else {
    std::error_code ec;
    std::filesystem::remove(journal, ec);
    if (ec) throw_index_error(system_text(ec));
  }
  sync_folder(root);
}

void record_index_entry(const std::filesystem::path& root, FileIndex& index, const LocalVaultFile& entry,
                        IndexChange change) {
  std::string line;
  try {
    line = (change == IndexChange::Stored ? "+" : "=") + to_json(entry).dump(-1, ' ', /*ensure_ascii=*/false) + "\n";
  } catch (const Json::exception& e) {
    throw CommandError(std::string("Dateiindex konnte nicht erstellt werden: ") + e.what());
  }
  apply_change(index.entries, entry, change);
  if (index.unreadable || index.journal_unreadable || index.journal_records + 1 > journal_limit(index.entries.size())) {
    write_file_index(root, index);
    index.unreadable = false;
    index.journal_unreadable = false;
    index.journal_records = 0;
  } else {
    append_journal(root, line, index.journal_records == 0);
    ++index.journal_records;
  }
}

std::string name_free_of_other_entries(const FileIndex& index, const std::string& id, const std::string& folderRel,
                                       const std::string& name) {
  const auto folded = [](std::string text) {
    for (auto& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  };
  std::set<std::string> held;
  for (const auto& entry : index.entries) {
    if (entry.id != id) held.insert(folded(entry.rel_path));
  }
  const auto dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  std::string candidate = name;
  for (std::size_t number = 2; held.contains(folded(folderRel + "/" + candidate)); ++number) {
    candidate = stem + " (" + std::to_string(number) + ")" + extension;
  }
  return candidate;
}

}  // namespace zantor
