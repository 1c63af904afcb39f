#include "storage/provider_settings.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "commands/command_types.h"
#include "storage/clock.h"
#include "storage/snapshot.h"
#include "storage/snapshot_changes.h"
#include "storage/strict_json.h"
#include "storage/utf8.h"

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

// The file's bytes and mode; nothing when it does not exist. Opened without waiting (a FIFO or
// device at the path never holds up the start) and read only when it is a regular file.
std::optional<std::pair<std::string, mode_t>> read_settings(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    struct stat entry {};
    // A link whose file is missing (a folder not mounted) disconnects nothing.
    if (errno == ENOENT && ::lstat(file.c_str(), &entry) == 0) {
      throw Refusal{"Die Verknüpfung an dieser Stelle zeigt auf keine vorhandene Datei."};
    }
    if (errno == ENOENT) return std::nullopt;
    throw Refusal{std::string("Die Datei kann nicht gelesen werden: ") + std::strerror(errno)};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw Refusal{"Das ist keine gewöhnliche Datei. Bitte dort eine Textdatei mit {\"url\": \"https://…\"} anlegen."};
  }
  // Another user who may change the file could send the receipts to an address of theirs.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || info.st_uid != ::geteuid()) {
    ::close(fd);
    throw Refusal{"Die Datei kann von anderen Benutzern geändert werden. Bitte mit „chmod 600 " + file.string() +
                  "“ schützen; sie muss dem eigenen Benutzer gehören."};
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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

// Printable ASCII only: what an Authorization header can carry as it is.
bool is_header_text(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) return false;
  }
  return true;
}

// "timeoutSeconds": a whole number of seconds within the provider's limits; absent: the default.
std::optional<unsigned> timeout_setting(const Json& settings) {
  const auto it = settings.find("timeoutSeconds");
  if (it == settings.end() || it->is_null()) return std::nullopt;
  const std::string range =
      std::to_string(kMinProviderTimeoutSeconds) + " bis " + std::to_string(kMaxProviderTimeoutSeconds);
  if (!it->is_number_integer() && !it->is_number_unsigned()) {
    throw Refusal{"„timeoutSeconds“ muss eine ganze Zahl von " + range + " (Sekunden) sein."};
  }
  const auto seconds = it->get<std::int64_t>();
  if (seconds < kMinProviderTimeoutSeconds || seconds > kMaxProviderTimeoutSeconds) {
    throw Refusal{"„timeoutSeconds“ muss eine ganze Zahl von " + range + " (Sekunden) sein."};
  }
  return static_cast<unsigned>(seconds);
}

// The names the file holds beyond the three it knows, quoted for the notice; empty when none.
// A misspelt "URL" or "Token" would otherwise disconnect the provider or drop the token unsaid.
std::string unknown_settings(const Json& settings) {
  std::vector<std::string> names;
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    const std::string& key = it.key();
    if (key == "url" || key == "token" || key == "timeoutSeconds") continue;
    std::string shown = key.size() > 40 ? valid_utf8(key.substr(0, 40)) + "…" : valid_utf8(key);
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    names.push_back("„" + shown + "“");
  }
  if (names.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < 5; ++i) list += (i ? ", " : "") + names[i];
  if (names.size() > 5) list += " und " + std::to_string(names.size() - 5) + " weitere";
  return "Unbekannte Angaben wurden nicht berücksichtigt: " + list +
         ". Bekannt sind „url“, „token“ und „timeoutSeconds“.";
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

namespace {

// What the settings file asks of the snapshot, read once at the start.
struct WantedSettings {
  std::string prefix;  // of a message that the settings were not taken
  std::string url, token, notice;
  bool present = true;
  bool refused = false;
};

WantedSettings read_wanted(const std::filesystem::path& file, ProviderSettingsOutcome& outcome) {
  WantedSettings wanted;
  wanted.prefix = "ZANTOR: Provider-Einstellungen aus " + file.string() + " nicht übernommen: ";
  try {
    const auto read = read_settings(file);
    wanted.present = read.has_value();
    if (read) {
      const auto parsed = parse_strict_json(read->first, 1);
      if (!parsed || !parsed->is_object()) {
        throw Refusal{"Die Datei ist kein JSON-Objekt wie {\"url\": \"https://…\", \"token\": \"…\"}."};
      }
      wanted.url = text_setting(*parsed, "url");
      wanted.token = text_setting(*parsed, "token");
      if (!wanted.url.empty() && !is_web_address(wanted.url))
        throw Refusal{"„url“ muss mit https:// oder http:// beginnen."};
      if (!wanted.token.empty() && !is_header_text(wanted.token)) {
        throw Refusal{
            "„token“ darf nur druckbare ASCII-Zeichen enthalten (keine Umlaute, Steuerzeichen oder Zeilenumbrüche)."};
      }
      if (!wanted.token.empty() && (read->second & (S_IRGRP | S_IROTH)) != 0) {
        throw Refusal{"Die Datei enthält einen Token und ist für andere Benutzer lesbar. Bitte mit „chmod 600 " +
                      file.string() + "“ schützen."};
      }
      outcome.timeoutSeconds = timeout_setting(*parsed);
      // Taken with what it knows; the rest is named, so a misspelt name does not go unnoticed.
      if (const std::string unknown = unknown_settings(*parsed); !unknown.empty()) {
        outcome.message = "ZANTOR: Provider-Einstellungen aus " + file.string() + ": " + unknown;
        wanted.notice = "Provider-Einstellungen aus " + file.string() + ": " + unknown +
                        " Bitte die Datei prüfen und ZANTOR neu starten.";
      }
    }
  } catch (const Refusal& refusal) {
    wanted.refused = true;
    outcome.message = wanted.prefix + refusal.reason;
    // The page shows it with what to do; the settings stored before stay as they were.
    wanted.notice = "Provider-Einstellungen aus " + file.string() + " wurden nicht übernommen: " + refusal.reason +
                    " Bitte die Datei korrigieren und ZANTOR neu starten.";
    outcome.timeoutSeconds.reset();
  }
  return wanted;
}

// The changes the wanted settings make to a read snapshot: a value given is set, one left out or
// empty is removed. A damaged copy or a snapshot that only its backup holds is left to the page's
// load, which sets it aside and tells the user; the settings follow at the next start.
Changes wanted_changes(const WantedSettings& wanted, const SnapshotRead& stored, ProviderSettingsOutcome& outcome) {
  Changes changes;
  if (stored.snapshotDamaged || stored.backupDamaged || stored.fromBackup || stored.journalDamaged ||
      stored.journalStale || stored.journalMissing) {
    // Without a file there is nothing to carry over.
    if ((wanted.present || !outcome.message.empty()) && !wanted.refused) {
      outcome.message =
          wanted.prefix +
          "Der Speicherstand wird beim Laden geprüft; die Einstellungen werden beim nächsten Start übernommen.";
    }
    return changes;
  }
  // Without file and snapshot there is nothing to disconnect.
  if (!stored.snapshot && !wanted.present) return changes;
  const TextMap empty;
  const TextMap& values = stored.snapshot ? stored.snapshot->values : empty;
  const auto put = [&](const char* key, const std::string& value) {
    const auto it = values.find(key);
    if (value.empty()) {
      if (it != values.end()) changes.remove.emplace_back(key);
    } else if (it == values.end() || it->second != value) {
      changes.set.emplace_back(key, value);
    }
  };
  // A refused file changes nothing but the notice; a missing one (or an empty "url")
  // disconnects: address and token are removed.
  if (!wanted.refused) {
    put(kProviderUrlKey, wanted.url);
    put(kProviderTokenKey, wanted.token);
  }
  put(kProviderNoticeKey, wanted.notice);
  return changes;
}

}  // namespace

ProviderSettingsOutcome apply_provider_settings_file(const std::filesystem::path& file,
                                                     const std::filesystem::path& snapshotPath) {
  ProviderSettingsOutcome outcome;
  const WantedSettings wanted = read_wanted(file, outcome);
  try {
    put_desktop_storage_start_changes(snapshotPath,
                                      [&](const SnapshotRead& read) { return wanted_changes(wanted, read, outcome); });
  } catch (const CommandError& error) {
    if (!wanted.refused) outcome.message = wanted.prefix + error.what();
  }
  return outcome;
}

std::optional<unsigned> apply_provider_settings(const Platform& p, std::ostream& err) {
  ProviderSettingsOutcome outcome;
  try {
    const WantedSettings wanted = read_wanted(provider_settings_file(), outcome);
    // Put into the snapshot by the storage's first read at the start, before the page loads.
    set_desktop_storage_start_changes(desktop_storage_snapshot_path(p), [wanted, &err](const SnapshotRead& read) {
      ProviderSettingsOutcome later;
      const Changes changes = wanted_changes(wanted, read, later);
      if (!later.message.empty()) err << later.message << std::endl;
      return changes;
    });
  } catch (const std::exception& error) {
    outcome.message = std::string("ZANTOR: Provider-Einstellungen nicht übernommen: ") + error.what();
  }
  if (!outcome.message.empty()) err << outcome.message << std::endl;
  return outcome.timeoutSeconds;
}

}  // namespace zantor
