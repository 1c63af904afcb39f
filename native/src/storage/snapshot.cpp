#include "storage/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "commands/handlers.h"
#include "storage/clock.h"
#include "storage/disk_io.h"
#include "storage/store_paths.h"
#include "storage/strict_json.h"
#include "storage/utf8.h"

namespace zantor {
namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path out = path;
  out += suffix;
  return out;
}

bool entry_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::status(path, ec));
}

std::optional<DesktopStorageSnapshot> read_one(const std::filesystem::path& path) {
  try {
    return parse_desktop_storage_snapshot(read_file_text(path));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::string hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

DesktopStorageSnapshot fresh_snapshot() {
  DesktopStorageSnapshot snapshot;
  snapshot.version = 1;
  snapshot.installationId = new_installation_id();
  snapshot.updatedAt = std::to_string(unix_millis_now());
  return snapshot;
}

}  // namespace

Json to_json(const DesktopStorageSnapshot& snapshot) {
  Json out = Json::object();
  out["version"] = snapshot.version;
  out["installationId"] = snapshot.installationId;
  out["updatedAt"] = snapshot.updatedAt;
  Json values = Json::object();
  for (const auto& [key, value] : snapshot.values) values[key] = value;
  out["values"] = std::move(values);
  return out;
}

std::optional<DesktopStorageSnapshot> parse_desktop_storage_snapshot(const std::string& text) {
  const auto parsed = parse_strict_json(text, 1);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& json = *parsed;
  const auto version = json.find("version");
  const auto installationId = json.find("installationId");
  const auto updatedAt = json.find("updatedAt");
  const auto values = json.find("values");
  if (version == json.end() || installationId == json.end() || updatedAt == json.end() || values == json.end()) {
    return std::nullopt;
  }
  if (!version->is_number_integer() || version->get<std::int64_t>() < 0 || version->get<std::int64_t>() > 255) {
    return std::nullopt;
  }
  if (!installationId->is_string() || !updatedAt->is_string() || !values->is_object()) return std::nullopt;
  DesktopStorageSnapshot snapshot;
  snapshot.version = static_cast<std::uint8_t>(version->get<std::int64_t>());
  snapshot.installationId = installationId->get<std::string>();
  snapshot.updatedAt = updatedAt->get<std::string>();
  for (const auto& [key, value] : values->items()) {
    if (!value.is_string()) return std::nullopt;
    snapshot.values[key] = value.get<std::string>();
  }
  return snapshot;
}

std::filesystem::path desktop_storage_snapshot_path(const Platform& p) {
  try {
    if (!p.folders) throw std::runtime_error("keine Plattformordner");
    return p.folders->userDataDir() / "ZANTOR" / "desktop-storage-v1.json";
  } catch (const std::exception& e) {
    throw CommandError(std::string("Lokaler ZANTOR-Speicherort konnte nicht ermittelt werden: ") + e.what());
  }
}

std::optional<DesktopStorageSnapshot> read_desktop_storage_snapshot(const std::filesystem::path& path) {
  const auto backup = with_suffix(path, ".backup");
  if (!entry_exists(path)) {
    // A write stopped between moving the snapshot aside and moving the new one
    // into place leaves only the backup.
    if (entry_exists(backup)) return read_one(backup);
    return std::nullopt;
  }
  if (auto snapshot = read_one(path)) return snapshot;
  if (auto snapshot = read_one(backup)) return snapshot;
  throw CommandError("Nativer ZANTOR-Datenstand und Sicherungskopie sind beschädigt.");
}

void write_desktop_storage_snapshot(const std::filesystem::path& path, const DesktopStorageSnapshot& snapshot) {
  const auto folder = path.parent_path();
  if (folder.empty()) throw CommandError("Nativer ZANTOR-Speicherort ist ungültig.");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw CommandError("Nativer ZANTOR-Speicherort konnte nicht angelegt werden: " + system_text(ec));
  std::string text;
  try {
    text = to_json(snapshot).dump(-1, ' ', /*ensure_ascii=*/false);
  } catch (const Json::exception& e) {
    throw CommandError(std::string("Nativer ZANTOR-Datenstand konnte nicht erstellt werden: ") + e.what());
  }
  const auto temp = with_suffix(path, ".tmp");
  const auto backup = with_suffix(path, ".backup");
  try {
    write_new_file(temp, text, 0600);
  } catch (const std::system_error& e) {
    throw CommandError("Nativer ZANTOR-Datenstand konnte nicht vorbereitet werden: " + system_text(e.code()));
  }
  const auto drop_temp = [&] { ::unlink(temp.c_str()); };
  if (entry_exists(path)) {
    std::filesystem::remove(backup, ec);
    std::filesystem::rename(path, backup, ec);
    if (ec) {
      drop_temp();
      throw CommandError("Nativer ZANTOR-Datenstand konnte nicht gesichert werden: " + system_text(ec));
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
      std::error_code ignored;
      std::filesystem::rename(backup, path, ignored);
      drop_temp();
      throw CommandError("Nativer ZANTOR-Datenstand konnte nicht gespeichert werden: " + system_text(ec));
    }
  } else {
    std::filesystem::rename(temp, path, ec);
    if (ec) {
      drop_temp();
      throw CommandError("Nativer ZANTOR-Datenstand konnte nicht gespeichert werden: " + system_text(ec));
    }
  }
  sync_folder(folder);
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  if (ec) throw CommandError("Nativer ZANTOR-Datenstand konnte nicht geschützt werden: " + system_text(ec));
}

std::string new_installation_id() {
  return "zantor-" + hex(unix_millis_now()) + "-" + hex(static_cast<std::uint32_t>(::getpid()));
}

Json load_desktop_storage_snapshot(const Platform& p, const TextMap& legacyValues) {
  const auto path = desktop_storage_snapshot_path(p);
  auto stored = read_desktop_storage_snapshot(path);
  DesktopStorageSnapshot snapshot;
  bool changed;
  if (stored) {
    snapshot = std::move(*stored);
    changed = snapshot.values.empty();
  } else {
    snapshot = fresh_snapshot();
    changed = true;
  }
  if (legacyValues.empty()) changed = false;
  for (const auto& [key, value] : legacyValues) {
    if (snapshot.values.emplace(key, value).second) changed = true;
  }
  if (!changed && entry_exists(path)) return to_json(snapshot);
  snapshot.updatedAt = std::to_string(unix_millis_now());
  write_desktop_storage_snapshot(path, snapshot);
  return to_json(snapshot);
}

Json save_desktop_storage_snapshot(const Platform& p, const TextMap& values) {
  const auto path = desktop_storage_snapshot_path(p);
  const auto stored = read_desktop_storage_snapshot(path);
  DesktopStorageSnapshot snapshot;
  snapshot.version = 1;
  snapshot.installationId = stored && !trim_unicode_space(stored->installationId).empty() ? stored->installationId
                                                                                         : new_installation_id();
  snapshot.updatedAt = std::to_string(unix_millis_now());
  snapshot.values = values;
  write_desktop_storage_snapshot(path, snapshot);
  return to_json(snapshot);
}

}  // namespace zantor
