#include "storage/file_index.h"

#include <cstdio>
#include <system_error>

#include "storage/clock.h"
#include "storage/disk_io.h"
#include "storage/store_paths.h"
#include "storage/strict_json.h"

namespace zantor {
namespace {

const char* const kEntryTextKeys[] = {"id", "kind", "file_name", "mime_type", "created_at", "rel_path", "absolute_path"};

std::optional<LocalVaultFile> entry_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  for (const char* key : kEntryTextKeys) {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
  }
  const auto size = value.find("size");
  if (size == value.end() || !(size->is_number_unsigned() || (size->is_number_integer() && size->get<std::int64_t>() >= 0))) {
    return std::nullopt;
  }
  LocalVaultFile file;
  file.id = value["id"].get<std::string>();
  file.kind = value["kind"].get<std::string>();
  file.file_name = value["file_name"].get<std::string>();
  file.mime_type = value["mime_type"].get<std::string>();
  file.size = size->get<std::uint64_t>();
  file.created_at = value["created_at"].get<std::string>();
  file.rel_path = value["rel_path"].get<std::string>();
  file.absolute_path = value["absolute_path"].get<std::string>();
  const auto fingerprint = value.find("fingerprint");
  if (fingerprint != value.end() && !fingerprint->is_null()) {
    if (!fingerprint->is_string()) return std::nullopt;
    file.fingerprint = fingerprint->get<std::string>();
  }
  return file;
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

FileIndex read_file_index(const std::filesystem::path& root) {
  FileIndex index;
  const auto path = root / kIndexFileName;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) return index;
  std::string text;
  try {
    text = read_file_text(path);
  } catch (const std::system_error& e) {
    // A link to nothing counts as no index; anything else that exists but
    // cannot be read is kept aside at the next write.
    index.unreadable = e.code() != std::errc::no_such_file_or_directory;
    return index;
  }
  const auto parsed = parse_strict_json(text, 2);
  if (!parsed || !parsed->is_array()) {
    index.unreadable = true;
    return index;
  }
  for (const auto& value : *parsed) {
    auto entry = entry_from_json(value);
    if (!entry) {
      index.entries.clear();
      index.unreadable = true;
      return index;
    }
    index.entries.push_back(std::move(*entry));
  }
  return index;
}

std::string serialise_file_index(const std::vector<LocalVaultFile>& entries) {
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(to_json(entry));
  return list.dump(2, ' ', /*ensure_ascii=*/false);
}

void write_file_index(const std::filesystem::path& root, const FileIndex& index) {
  std::string text;
  try {
    text = serialise_file_index(index.entries);
  } catch (const Json::exception& e) {
    throw CommandError(std::string("Dateiindex konnte nicht erstellt werden: ") + e.what());
  }
  const auto path = root / kIndexFileName;
  if (index.unreadable) {
    std::filesystem::path aside = path;
    aside += ".broken-" + std::to_string(unix_millis_now());
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      throw CommandError("Dateiindex konnte nicht gespeichert werden: " + system_text(ec));
    }
  }
  try {
    replace_file_atomically(path, text);
  } catch (const std::system_error& e) {
    throw CommandError("Dateiindex konnte nicht gespeichert werden: " + system_text(e.code()));
  }
}

void upsert_entry(FileIndex& index, LocalVaultFile entry) {
  std::erase_if(index.entries, [&](const LocalVaultFile& e) { return e.id == entry.id; });
  index.entries.push_back(std::move(entry));
}

}  // namespace zantor
