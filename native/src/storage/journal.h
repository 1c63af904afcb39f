#pragma once
// The snapshot's journal: one framed line per save after a header naming the snapshot it
// continues; replayed at a read, appended to by a save.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "storage/snapshot.h"
#include "storage/snapshot_changes.h"

namespace zantor {

struct JournalHeader {
  int format = 0;  // 1: lines without checksum, bound by "base" only
  std::string base, generation, previous;
  std::uint64_t serial = 0;
};

// torn: every line reads but the last, which has no end of line: a write stopped in it (a crash
// during a save), so it is the save that was being made.
enum class JournalEnd { absent, complete, damaged, foreign, torn };

struct JournalReplay {
  JournalEnd end = JournalEnd::absent;
  std::size_t records = 0;
  std::optional<JournalHeader> header;
  std::size_t tornAt = 0;  // torn: where the cut line starts
};
// A record: {"seq":serial,"set":{key:value},"remove":[key],"splice":[...]}, framed. Ill-formed
// UTF-8 throws std::invalid_argument.
std::string serialise_changes(const Changes& changes, std::uint64_t seq);

std::optional<JournalHeader> parse_journal_header(std::string_view line);
// The header of a journal file, when one reads.
std::optional<JournalHeader> peek_journal_header(const std::filesystem::path& journal);

// Does the journal with this header continue the state? Journals of earlier versions name the
// snapshot by its updatedAt, those of this one by generation and serial.
bool continues(const JournalHeader& header, const DesktopStorageSnapshot& state);

// Replays a journal onto state when its header passes accept: each record in order, checksum
// and serial checked; the first record that does not read, fit or follow stops the replay (the
// records before it stay applied, none after it is) and marks the journal damaged, or torn when
// it is the last line and has no end of line.
JournalReplay replay_journal_file(const std::filesystem::path& journal, DesktopStorageSnapshot& state,
                                  const std::function<bool(const JournalHeader&)>& accept);

// Appends one record to the journal of the known snapshot and flushes it; the first record
// creates the journal with its header and flushes the folder. A failed append is cut off
// again, so no partial record stays in front of the next one. Throws CommandError.
void append_journal(const std::filesystem::path& path, const std::string& record);

// Moves the torn end of a journal (from tornAt) into a file of its own, "<journal>.torn-<ms>",
// and cuts the journal before it, so the journal holds its whole records only. Gives the kept
// file's path. Throws std::system_error.
std::filesystem::path set_aside_torn_end(const std::filesystem::path& journal, std::size_t tornAt);

}  // namespace zantor
