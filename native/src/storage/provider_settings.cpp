#include "storage/provider_settings.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "commands/command_types.h"
#include "storage/clock.h"
#include "storage/snapshot.h"
#include "storage/strict_json.h"

namespace zantor {
namespace {

constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

struct Refusal {
  std::string reason;
};

// The file's bytes and mode; nothing when it does not exist.
std::optional<std::pair<std::string, mode_t>> read_settings(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Refusal{std::string("Die Datei kann nicht gelesen werden: ") + std::strerror(errno)};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw Refusal{"Das ist keine gewöhnliche Datei."};
  }
  if (static_cast<std::size_t>(info.st_size) > kMaxSettingsBytes) {
    ::close(fd);
    throw Refusal{"Die Datei ist größer als 64 KB."};
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw Refusal{std::string("Die Datei kann nicht gelesen werden: ") + std::strerror(error)};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxSettingsBytes) {
      ::close(fd);
      throw Refusal{"Die Datei ist größer als 64 KB."};
    }
  }
  ::close(fd);
  return std::make_pair(std::move(text), info.st_mode);
}

std::string text_setting(const Json& settings, const char* name) {
  const auto it = settings.find(name);
  if (it == settings.end() || it->is_null()) return {};
  if (!it->is_string()) throw Refusal{std::string("„") + name + "“ muss ein Text sein."};
  return trimmed(it->get<std::string>());
}

bool is_web_address(const std::string& url) {
  const auto lower = g_ascii_strdown(url.c_str(), static_cast<gssize>(url.size()));
  const std::string text = lower;
  g_free(lower);
  return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0;
}

}  // namespace

std::filesystem::path provider_settings_file() {
  return std::filesystem::path(g_get_user_config_dir()) / "zantor" / "provider.json";
}

std::string apply_provider_settings_file(const std::filesystem::path& file, const std::filesystem::path& snapshotPath) {
  const std::string prefix = "ZANTOR: Provider-Einstellungen aus " + file.string() + " nicht übernommen: ";
  std::string url, token;
  try {
    const auto read = read_settings(file);
    if (!read) return {};
    const auto parsed = parse_strict_json(read->first, 1);
    if (!parsed || !parsed->is_object()) throw Refusal{"Die Datei ist kein JSON-Objekt wie {\"url\": \"https://…\", \"token\": \"…\"}."};
    url = text_setting(*parsed, "url");
    token = text_setting(*parsed, "token");
    if (!url.empty() && !is_web_address(url)) throw Refusal{"„url“ muss mit https:// oder http:// beginnen."};
    if (!token.empty() && (read->second & (S_IRGRP | S_IROTH)) != 0) {
      throw Refusal{"Die Datei enthält einen Token und ist für andere Benutzer lesbar. Bitte mit „chmod 600 " +
                    file.string() + "“ schützen."};
    }
  } catch (const Refusal& refusal) {
    return prefix + refusal.reason;
  }

  try {
    const SnapshotRead stored = read_desktop_storage_snapshot(snapshotPath);
    // A damaged copy or a snapshot that only its backup holds is left to the page's load,
    // which sets it aside and tells the user; the settings follow at the next start.
    if (stored.snapshotDamaged || stored.backupDamaged || stored.fromBackup || stored.journalDamaged ||
        stored.journalStale || stored.journalMissing) {
      return prefix + "Der Speicherstand wird beim Laden geprüft; die Einstellungen werden beim nächsten Start übernommen.";
    }
    DesktopStorageSnapshot snapshot;
    if (stored.snapshot) {
      snapshot = *stored.snapshot;
    } else {
      snapshot.version = 1;
      snapshot.installationId = new_installation_id();
    }
    bool changed = false;
    const auto put = [&](const char* key, const std::string& value) {
      const auto it = snapshot.values.find(key);
      if (value.empty()) {
        if (it != snapshot.values.end()) {
          snapshot.values.erase(it);
          changed = true;
        }
      } else if (it == snapshot.values.end() || it->second != value) {
        snapshot.values[key] = value;
        changed = true;
      }
    };
    put(kProviderUrlKey, url);
    put(kProviderTokenKey, token);
    if (!changed) return {};
    snapshot.updatedAt = std::to_string(unix_millis_now());
    ++snapshot.serial;
    write_desktop_storage_snapshot(snapshotPath, snapshot);
  } catch (const CommandError& error) {
    return prefix + error.what();
  }
  return {};
}

void apply_provider_settings(const Platform& p, std::ostream& err) {
  std::string message;
  try {
    message = apply_provider_settings_file(provider_settings_file(), desktop_storage_snapshot_path(p));
  } catch (const std::exception& error) {
    message = std::string("ZANTOR: Provider-Einstellungen nicht übernommen: ") + error.what();
  }
  if (!message.empty()) err << message << std::endl;
}

}  // namespace zantor
