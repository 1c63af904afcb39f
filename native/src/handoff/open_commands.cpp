// Handing files, folders and links to the desktop through the platform's open
// tool. Links are limited to mailto, tel, http and https; paths to existing
// absolute local paths. The target is always one argument of the tool.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "commands/handlers.h"

namespace zantor {
namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool isAllowedLink(std::string_view target) {
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
    if (startsWithIgnoringCase(target, scheme)) return true;
  }
  return false;
}

// action: "geoeffnet" or "im Ordner angezeigt", for the refusal sentence.
void requireExistingAbsolutePath(const std::string& path, const char* action) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    throw CommandError(std::string("Nur absolute lokale Pfade koennen ") + action + " werden.");
  }
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(path), ec)) {
    throw CommandError("Datei oder Ordner wurde nicht gefunden.");
  }
}

SystemOpener& opener(const Platform& p) {
  if (!p.opener) throw CommandError("System-Oeffnen fehlgeschlagen: kein Oeffnen-Werkzeug verfuegbar");
  return *p.opener;
}

// open_with_system: the tool with the target as its only argument, waited for.
Json openWithSystem(const Platform& p, const std::string& target) {
  ToolRun run = opener(p).open(target);
  if (!run.started) throw CommandError("System-Oeffnen fehlgeschlagen: " + run.error);
  if (run.exitStatus != 0) throw CommandError("System-Oeffnen wurde vom Betriebssystem abgelehnt.");
  return true;
}

}  // namespace

Json open_file_path(const Platform& p, const std::string& path) {
  requireExistingAbsolutePath(path, "geoeffnet");
  if (launchesProgram(path)) throw CommandError("Programme und Programmstarter werden nicht geoeffnet.");
  return openWithSystem(p, path);
}

Json open_external_target(const Platform& p, const std::string& target) {
  if (!isAllowedLink(target)) {
    throw CommandError("Nur mailto-, tel-, http- und https-Adressen koennen geoeffnet werden.");
  }
  if (std::any_of(target.begin(), target.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    throw CommandError("Adresse enthaelt unzulaessige Steuerzeichen.");
  }
  if (mailLinkAttachesFiles(target)) {
    throw CommandError("Mail-Adressen mit angehaengten Dateien koennen nicht geoeffnet werden.");
  }
  return openWithSystem(p, target);
}

Json reveal_file_in_folder(const Platform& p, const std::string& path) {
  requireExistingAbsolutePath(path, "im Ordner angezeigt");
  ToolRun run;
  if (!p.opener) {
    run.error = "kein Oeffnen-Werkzeug verfuegbar";
  } else {
    run = p.opener->reveal(path);
  }
  if (!run.started) throw CommandError("Datei konnte nicht im Finder angezeigt werden: " + run.error);
  if (run.exitStatus != 0) throw CommandError("Datei konnte nicht im Ordner angezeigt werden.");
  return true;
}

}  // namespace zantor
