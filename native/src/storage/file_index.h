#pragma once
// The file index ".zantor-files.json": one LocalVaultFile per stored file, and its journal
// ".zantor-files.json.journal" beside it. A store appends one line to the journal (flushed to
// disk before it is reported done) instead of writing the whole index; the index reads as the
// index file followed by the journal's records. Now and then the whole index is written again
// (atomically) and the journal removed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_types.h"

namespace zantor {

struct LocalVaultFile {
  std::string id;
  std::string kind;
  std::string file_name;
  std::string mime_type;
  std::uint64_t size = 0;
  std::string created_at;
  std::string rel_path;
  std::string absolute_path;
  std::optional<std::string> fingerprint;
};

Json to_json(const LocalVaultFile& file);

struct FileIndex {
  std::vector<LocalVaultFile> entries;
  // An index file exists but could not be read as a whole (or held fields of a later version);
  // entries holds those that still read.
  bool unreadable = false;
  // Records read from the journal, and whether a part of it could not be read (a record torn
  // by a crash while it was written, a damaged one, or one with fields of a later version);
  // what could be read is in entries.
  std::size_t journal_records = 0;
  bool journal_unreadable = false;
};

// Never fails: a missing index reads as no entries, an unreadable one as the entries that still
// read (with the journal's).
FileIndex read_file_index(const std::filesystem::path& root);

// Writes the whole index through a temporary file and a rename, then removes the journal. An
// index that was read as unreadable is first moved aside to ".zantor-files.json.broken-<ms>",
// a journal with an unreadable part to ".zantor-files.json.journal.broken-<ms>", so their
// content is kept.
void write_file_index(const std::filesystem::path& root, const FileIndex& index);

enum class IndexChange {
  Stored,  // the entry replaces the one of its id and goes to the end
  Moved,   // the entry replaces the one of its id where it stands
};

// Puts the entry into the index and records it on disk: one line appended to the journal and
// flushed, or the whole index written (write_file_index) when the journal has grown past a
// bound that grows with the index, or a part of the index or journal could not be read.
// On failure the index on disk is as before (a line torn by the failure is cut off again), and
// `index` is no longer what the disk holds: read it again.
void record_index_entry(const std::filesystem::path& root, FileIndex& index, const LocalVaultFile& entry,
                        IndexChange change);

// A name in folderRel ("a/b") that no entry of another id holds, compared without regard to
// ASCII case: name itself, else "stem (2).ext", "stem (3).ext", ... (the extension starts at
// the last "." that is not the first character).
std::string name_free_of_other_entries(const FileIndex& index, const std::string& id, const std::string& folderRel,
                                       const std::string& name);

// Index text: two-space indent, fixed key order, UTF-8 written as it is.
std::string serialise_file_index(const std::vector<LocalVaultFile>& entries);

}  // namespace zantor
