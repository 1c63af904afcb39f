#pragma once
// The file index ".zantor-files.json": one LocalVaultFile per stored file.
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
  // An index file exists but could not be read; its entries read as none.
  bool unreadable = false;
};

// Never fails: a missing or unreadable index reads as no entries.
FileIndex read_file_index(const std::filesystem::path& root);

// Writes the entries through a temporary file and a rename. An index that was
// read as unreadable is first moved aside to ".zantor-files.json.broken-<ms>",
// so its content is kept.
void write_file_index(const std::filesystem::path& root, const FileIndex& index);

// Removes every entry with the entry's id and appends it.
void upsert_entry(FileIndex& index, LocalVaultFile entry);

// Index text: two-space indent, fixed key order, UTF-8 written as it is.
std::string serialise_file_index(const std::vector<LocalVaultFile>& entries);

}  // namespace zantor
