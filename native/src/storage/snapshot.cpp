#include "storage/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <mutex>
#include <vector>
#include <system_error>

#include "commands/handlers.h"
#include "storage/clock.h"
#include "storage/disk_io.h"
#include "storage/file_identity.h"
#include "storage/safe_names.h"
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

// The commands run off the window's thread; one at a time.
std::mutex& snapshot_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The file this process last wrote or read intact, by identity, so a save need not parse the
// whole snapshot again to know it is sound and to keep its installation id.
struct KnownFile {
  std::filesystem::path path;
  std::optional<FileIdentity> identity;
  std::string installationId;
};
KnownFile known;

void remember_written(const std::filesystem::path& path, const DesktopStorageSnapshot& snapshot) {
  known = {path, FileIdentity::of(path), snapshot.installationId};
}

bool known_good(const std::filesystem::path& path, std::string& installationId) {
  if (known.path != path || !known.identity || FileIdentity::of(path) != known.identity) return false;
  installationId = known.installationId;
  return true;
}

// Compact JSON text as the library writes it (UTF-8 as it is, short escapes, \u00xx for the
// other control characters), in one pass over each text: a snapshot of many megabytes is
// written in about the time it takes to copy it. Ill-formed UTF-8 throws std::invalid_argument.
void append_json_text(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t pos = i;
      if (!next_utf8_char(text, pos)) throw std::invalid_argument("ungültiges UTF-8 an Stelle " + std::to_string(i));
      i = pos - 1;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      }
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

std::string serialise_snapshot(const DesktopStorageSnapshot& snapshot) {
  std::size_t size = 128 + snapshot.installationId.size() + snapshot.updatedAt.size();
  for (const auto& [key, value] : snapshot.values) size += key.size() + value.size() + 8;
  std::string out;
  out.reserve(size + size / 64);
  out += "{\"version\":" + std::to_string(snapshot.version) + ",\"installationId\":";
  append_json_text(out, snapshot.installationId);
  out += ",\"updatedAt\":";
  append_json_text(out, snapshot.updatedAt);
  out += ",\"values\":{";
  bool first = true;
  for (const auto& [key, value] : snapshot.values) {
    if (!first) out.push_back(',');
    first = false;
    append_json_text(out, key);
    out.push_back(':');
    append_json_text(out, value);
  }
  out += "}}";
  return out;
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

SnapshotRead read_desktop_storage_snapshot(const std::filesystem::path& path) {
  SnapshotRead read;
  const auto backup = with_suffix(path, ".backup");
  const bool present = entry_exists(path);
  if (present) {
    read.snapshot = read_one(path);
    if (read.snapshot) return read;
    read.snapshotDamaged = true;
  }
  // A write stopped between moving the snapshot aside and moving the new one into place
  // leaves only the backup.
  if (entry_exists(backup)) {
    read.snapshot = read_one(backup);
    read.fromBackup = read.snapshot.has_value();
    read.backupDamaged = !read.snapshot;
  }
  return read;
}

std::string set_aside_damaged_snapshot(const std::filesystem::path& path, const SnapshotRead& read) {
  if (!read.snapshotDamaged && !read.backupDamaged) return {};
  const std::string stamp = ".damaged-" + std::to_string(unix_millis_now());
  std::vector<std::string> kept;
  const auto move_aside = [&](const std::filesystem::path& from) {
    const auto to = with_suffix(from, stamp.c_str());
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) throw CommandError("Beschädigter ZANTOR-Datenstand konnte nicht beiseitegelegt werden: " + system_text(ec));
    kept.push_back("„" + path_to_string(to) + "“");
  };
  if (read.snapshotDamaged) move_aside(path);
  if (read.backupDamaged) move_aside(with_suffix(path, ".backup"));
  sync_folder(path.parent_path());
  std::string where = kept.front();
  if (kept.size() > 1) where += " und " + kept.back();
  if (read.snapshotDamaged && read.fromBackup) {
    return "Der native ZANTOR-Datenstand war beschädigt und wurde unverändert als " + where +
           " beiseitegelegt. Übernommen wurden die Daten dieser Seite, ergänzt um die ältere Sicherungskopie.";
  }
  if (read.snapshotDamaged) {
    return "Der native ZANTOR-Datenstand und seine Sicherungskopie waren beschädigt oder fehlten; beschädigte Dateien "
           "wurden unverändert als " + where + " beiseitegelegt. Ein neuer Datenstand wurde aus den Daten dieser Seite angelegt.";
  }
  return "Die Sicherungskopie des nativen ZANTOR-Datenstands war beschädigt und wurde unverändert als " + where +
         " beiseitegelegt.";
}

void write_desktop_storage_snapshot(const std::filesystem::path& path, const DesktopStorageSnapshot& snapshot) {
  const auto folder = path.parent_path();
  if (folder.empty()) throw CommandError("Nativer ZANTOR-Speicherort ist ungültig.");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw CommandError("Nativer ZANTOR-Speicherort konnte nicht angelegt werden: " + system_text(ec));
  std::string text;
  try {
    text = serialise_snapshot(snapshot);
  } catch (const std::invalid_argument& e) {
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
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  const auto path = desktop_storage_snapshot_path(p);
  const SnapshotRead read = read_desktop_storage_snapshot(path);
  const std::string notice = set_aside_damaged_snapshot(path, read);
  DesktopStorageSnapshot snapshot;
  bool changed;
  if (read.snapshot) {
    snapshot = std::move(*read.snapshot);
    changed = snapshot.values.empty();
  } else {
    snapshot = fresh_snapshot();
    changed = true;
  }
  if (legacyValues.empty()) changed = false;
  for (const auto& [key, value] : legacyValues) {
    // A backup is older than the page: it only fills in what the page lacks.
    auto [at, added] = snapshot.values.emplace(key, value);
    if (added) {
      changed = true;
    } else if (read.fromBackup && at->second != value) {
      at->second = value;
      changed = true;
    }
  }
  if (!changed && !read.fromBackup && notice.empty() && entry_exists(path)) {
    remember_written(path, snapshot);
    return to_json(snapshot);
  }
  snapshot.updatedAt = std::to_string(unix_millis_now());
  write_desktop_storage_snapshot(path, snapshot);
  remember_written(path, snapshot);
  Json answer = to_json(snapshot);
  if (!notice.empty()) answer["notice"] = notice;
  return answer;
}

Json save_desktop_storage_snapshot(const Platform& p, const TextMap& values) {
  const std::lock_guard<std::mutex> lock(snapshot_mutex());
  const auto path = desktop_storage_snapshot_path(p);
  std::string installationId;
  std::string notice;
  if (!known_good(path, installationId)) {
    const SnapshotRead read = read_desktop_storage_snapshot(path);
    // Moved aside first, so the write below never rotates a damaged file into the backup.
    notice = set_aside_damaged_snapshot(path, read);
    if (read.snapshot) installationId = read.snapshot->installationId;
  }
  DesktopStorageSnapshot snapshot;
  snapshot.version = 1;
  snapshot.installationId = !trim_unicode_space(installationId).empty() ? installationId : new_installation_id();
  snapshot.updatedAt = std::to_string(unix_millis_now());
  snapshot.values = values;
  write_desktop_storage_snapshot(path, snapshot);
  remember_written(path, snapshot);
  // The page ignores the answer: the head only, not every value once more.
  Json answer = Json::object();
  answer["version"] = snapshot.version;
  answer["installationId"] = snapshot.installationId;
  answer["updatedAt"] = snapshot.updatedAt;
  if (!notice.empty()) answer["notice"] = notice;
  return answer;
}

}  // namespace zantor
