// Reading the snapshot with its journals, from the backup when it is lost, and setting damaged
// copies aside with the notice for the page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "storage/clock.h"
#include "storage/disk_io.h"
#include "storage/journal.h"
#include "storage/safe_names.h"
#include "storage/snapshot.h"
#include "storage/snapshot_files.h"
#include "storage/store_paths.h"

namespace zantor {
namespace {

void note_journal(SnapshotRead& read, const JournalReplay& replay) {
  read.journalRecords = replay.records;
  read.journalDamaged = replay.end == JournalEnd::damaged;
  read.journalTorn = replay.end == JournalEnd::torn;
  read.journalTornAt = replay.tornAt;
  read.journalStale = replay.end == JournalEnd::foreign;
  read.journalFormat = replay.header ? replay.header->format : 0;
}

// A time stamp of milliseconds as the user reads it: "16.12.2026, 14:05 Uhr".
std::string local_time_text(const std::string& millis) {
  char* end = nullptr;
  const unsigned long long ms = std::strtoull(millis.c_str(), &end, 10);
  if (millis.empty() || *end != '\0') return "unbekannt";
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return "unbekannt";
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y, %H:%M Uhr", &local);
  return text;
}

// The serial a copy names ahead of its values, read from its first bytes only (a whole backup
// is not read at every start); 0 when it names none there or is no regular file.
std::uint64_t serial_ahead_of_values(const std::filesystem::path& path) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  char head[4096];
  const ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
  if (got <= 0) return 0;
  const std::string_view text(head, static_cast<std::size_t>(got));
  // Names of members never occur inside a text member: its quotes are escaped.
  const std::size_t values = text.find(",\"values\":");
  const std::size_t serial = text.substr(0, values).find(",\"serial\":");
  if (values == std::string_view::npos || serial == std::string_view::npos) return 0;
  std::uint64_t out = 0;
  for (std::size_t at = serial + 10; at < values && at < serial + 25 && text[at] >= '0' && text[at] <= '9'; ++at)
    out = out * 10 + static_cast<std::uint64_t>(text[at] - '0');
  return out;
}

}  // namespace

SnapshotRead read_desktop_storage_snapshot(const std::filesystem::path& path) {
  SnapshotRead read;
  const auto backup = with_suffix(path, ".backup");
  const auto journal = desktop_storage_journal_path(path);
  if (entry_exists(path)) {
    read.snapshot = read_one(path);
    if (read.snapshot) {
      auto& state = *read.snapshot;
      const JournalReplay replay =
          replay_journal_file(journal, state, [&](const JournalHeader& h) { return continues(h, state); });
      note_journal(read, replay);
      const bool noRecords = replay.end == JournalEnd::absent || replay.end == JournalEnd::complete;
      if (!replay.header && noRecords && !state.generation.empty()) {
        try {
          read.journalMissing = read_file_text(desktop_storage_journal_started_path(path)) == state.generation;
        } catch (const std::system_error&) {
          // No records were appended to this snapshot.
        }
      }
      // The backup is the snapshot this one replaced: one that counts more saves holds some
      // this one lacks, and the next write would replace it.
      if (entry_exists(backup)) {
        const std::uint64_t backupSerial = serial_ahead_of_values(backup);
        read.backupNewer = backupSerial > state.serial;
        if (read.backupNewer) read.backupSerial = backupSerial;
      }
      return read;
    }
    read.snapshotDamaged = true;
  }
  if (entry_exists(backup)) {
    read.snapshot = read_one(backup);
    read.fromBackup = read.snapshot.has_value();
    read.backupDamaged = !read.snapshot;
  }
  if (!read.snapshot) {
    if (entry_exists(journal)) read.journalStale = true;
    return read;
  }
  auto& state = *read.snapshot;
  read.backupUpdatedAt = state.updatedAt;
  const auto accept = [&](const JournalHeader& h) { return continues(h, state); };
  const auto header = peek_journal_header(journal);
  if (header && continues(*header, state)) {
    // A write stopped between moving the snapshot aside and its journal: the journal continues
    // the backup.
    note_journal(read, replay_journal_file(journal, state, accept));
    read.restored = !read.journalDamaged && !read.journalTorn;
    return read;
  }
  // The backup with the journal it had, then the lost snapshot's journal when that one names
  // the backup as the snapshot before it and starts where the backup's journal ended.
  const std::string backupGeneration = state.generation;
  const JournalReplay backupJournal = replay_journal_file(desktop_storage_backup_journal_path(path), state, accept);
  read.backupJournalDamaged = backupJournal.end == JournalEnd::damaged || backupJournal.end == JournalEnd::torn ||
                              backupJournal.end == JournalEnd::foreign;
  if (header && header->format == 2 && !read.backupJournalDamaged && !backupGeneration.empty() &&
      header->previous == backupGeneration && header->serial == state.serial) {
    state.generation = header->generation;
    state.previous = header->previous;
    state.updatedAt = header->base;
    note_journal(read, replay_journal_file(journal, state, accept));
    read.restored = !read.journalDamaged && !read.journalTorn;
    return read;
  }
  // Nothing shows that the backup with its journal is the lost snapshot: the page's copies may
  // be newer.
  read.journalStale = entry_exists(journal);
  return read;
}

std::string set_aside_damaged_snapshot(const std::filesystem::path& path, const SnapshotRead& read) {
  std::string journalNotice;
  const auto keep_journal = [&](const std::filesystem::path& journal, const char* why) {
    // Kept beside the snapshot, never replayed onto another one.
    const auto to = unused_name(with_suffix(journal, (std::string(why) + std::to_string(unix_millis_now())).c_str()));
    std::error_code ec;
    std::filesystem::rename(journal, to, ec);
    if (ec)
      throw CommandError("Änderungsprotokoll des ZANTOR-Datenstands konnte nicht beiseitegelegt werden: " +
                         system_text(ec));
    sync_folder(path.parent_path());
    return "„" + path_to_string(to) + "“";
  };
  // A torn last line goes aside alone and the journal keeps its whole records; where that cannot
  // be done (the journal is no plain file), the journal is kept whole as a damaged one.
  std::optional<std::filesystem::path> tornKept;
  if (read.journalTorn) {
    try {
      tornKept = set_aside_torn_end(desktop_storage_journal_path(path), read.journalTornAt);
    } catch (const std::system_error&) {
    }
  }
  if (tornKept) {
    const std::string which =
        read.snapshot ? " (Speicherstand " + std::to_string(read.snapshot->serial + 1) + ")" : std::string();
    journalNotice =
        "Das Speichern wurde zuletzt unterbrochen, etwa durch einen Absturz: Die letzte Änderung vor der "
        "Unterbrechung" +
        which + " fehlt möglicherweise, alle " + std::to_string(read.journalRecords) +
        " Änderungen davor wurden übernommen. Ihr unvollständiger Eintrag im Änderungsprotokoll wurde als „" +
        path_to_string(*tornKept) + "“ beiseitegelegt.";
  } else if (read.journalDamaged || read.journalTorn) {
    const auto to = keep_journal(desktop_storage_journal_path(path), ".damaged-");
    journalNotice =
        "Ein Eintrag im Änderungsprotokoll des ZANTOR-Datenstands war beschädigt oder unvollständig; er und "
        "alle späteren Einträge wurden nicht übernommen (" +
        std::to_string(read.journalRecords) +
        " frühere Einträge wurden übernommen). Das Protokoll wurde unverändert als " + to + " beiseitegelegt.";
  } else if (read.journalStale) {
    const auto to = keep_journal(desktop_storage_journal_path(path), ".stale-");
    journalNotice =
        "Das Änderungsprotokoll des ZANTOR-Datenstands gehörte nicht zum gelesenen Datenstand und wurde nicht "
        "übernommen; es wurde unverändert als " +
        to + " beiseitegelegt.";
  }
  if (read.journalMissing) {
    journalNotice =
        "Das Änderungsprotokoll des ZANTOR-Datenstands fehlt oder ist leer, obwohl nach dem Speicherstand vom " +
        local_time_text(read.snapshot ? read.snapshot->updatedAt : "") +
        " noch Änderungen gespeichert wurden. Angezeigt wird dieser Stand; spätere Änderungen fehlen, soweit sie "
        "nicht aus dem Speicher dieses Fensters übernommen wurden.";
  }
  if (read.fromBackup && !read.journalDamaged && !(read.journalTorn && !tornKept) && !read.journalStale &&
      entry_exists(desktop_storage_journal_path(path))) {
    // Replayed onto the backup; kept as it was beside the new snapshot.
    keep_journal(desktop_storage_journal_path(path), ".replayed-");
  }
  if (read.backupJournalDamaged && entry_exists(desktop_storage_backup_journal_path(path))) {
    const auto to = keep_journal(desktop_storage_backup_journal_path(path), ".damaged-");
    if (!journalNotice.empty()) journalNotice += " ";
    journalNotice +=
        "Das Änderungsprotokoll der Sicherungskopie war beschädigt oder gehörte nicht zu ihr; es wurde "
        "unverändert als " +
        to + " beiseitegelegt.";
  }
  // Copies holding more than this version reads or than the snapshot: kept under their own
  // names before a write replaces them.
  const std::string later = ".newer-" + std::to_string(unix_millis_now());
  const auto add = [&](const std::string& sentence) {
    if (!journalNotice.empty()) journalNotice += " ";
    journalNotice += sentence;
  };
  if (read.backupNewer) {
    const auto backup = with_suffix(path, ".backup");
    const auto to = unused_name(with_suffix(backup, later.c_str()));
    std::error_code ec;
    std::filesystem::rename(backup, to, ec);
    if (ec)
      throw CommandError("Sicherungskopie des ZANTOR-Datenstands konnte nicht beiseitegelegt werden: " +
                         system_text(ec));
    const auto backupJournal = desktop_storage_backup_journal_path(path);
    if (entry_exists(backupJournal)) keep_journal(backupJournal, ".newer-");
    sync_folder(path.parent_path());
    add("Die Sicherungskopie des ZANTOR-Datenstands zählte mehr Speicherstände (" + std::to_string(read.backupSerial) +
        ") als der gelesene Datenstand vom " + local_time_text(read.snapshot ? read.snapshot->updatedAt : "") + " (" +
        std::to_string(read.snapshot ? read.snapshot->serial : 0) +
        "); vermutlich wurde eine ältere Kopie zurückgelegt. Angezeigt wird der gelesene Datenstand. Die "
        "Sicherungskopie wurde unverändert als „" +
        path_to_string(to) +
        "“ beiseitegelegt; unter „Konto“ im Bereich „Beiseitegelegte Datenstände“ können Sie sie sichern und "
        "wiederherstellen.");
  }
  if (read.snapshot && read.snapshot->unknownFields) {
    const auto from = read.fromBackup ? with_suffix(path, ".backup") : path;
    const auto to = unused_name(with_suffix(from, later.c_str()));
    try {
      write_new_file(to, read_file_text(from), 0600);
    } catch (const std::system_error& e) {
      throw CommandError("ZANTOR-Datenstand mit Angaben einer neueren Version konnte nicht aufbewahrt werden: " +
                         system_text(e.code()));
    }
    sync_folder(path.parent_path());
    add("Der ZANTOR-Datenstand enthielt Angaben einer neueren Programmversion, die diese Version nicht kennt; "
        "sie werden nicht übernommen. Er wurde unverändert als „" +
        path_to_string(to) + "“ aufbewahrt.");
  }
  if (!read.snapshotDamaged && !read.backupDamaged) return journalNotice;
  const std::string stamp = ".damaged-" + std::to_string(unix_millis_now());
  std::vector<std::string> kept;
  const auto move_aside = [&](const std::filesystem::path& from) {
    const auto to = unused_name(with_suffix(from, stamp.c_str()));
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
  if (!journalNotice.empty()) journalNotice = " " + journalNotice;
  if (read.snapshotDamaged && read.restored) {
    return "Der native ZANTOR-Datenstand war beschädigt und wurde unverändert als " + where +
           " beiseitegelegt. Er wurde aus der Sicherungskopie und den Änderungsprotokollen vollständig "
           "wiederhergestellt." +
           journalNotice;
  }
  if (read.snapshotDamaged && read.fromBackup) {
    return "Der native ZANTOR-Datenstand war beschädigt und wurde unverändert als " + where +
           " beiseitegelegt. Angezeigt wird der Stand der Sicherungskopie vom " +
           local_time_text(read.backupUpdatedAt) +
           " mit den Änderungen aus ihrem Protokoll; spätere Änderungen standen nur im beschädigten Datenstand." +
           journalNotice;
  }
  if (read.snapshotDamaged) {
    return "Der native ZANTOR-Datenstand und seine Sicherungskopie waren beschädigt oder fehlten; beschädigte Dateien "
           "wurden unverändert als " +
           where + " beiseitegelegt. Ein neuer Datenstand wurde aus den Daten dieser Seite angelegt." + journalNotice;
  }
  return "Die Sicherungskopie des nativen ZANTOR-Datenstands war beschädigt und wurde unverändert als " + where +
         " beiseitegelegt." + journalNotice;
}

}  // namespace zantor
