#pragma once
// The snapshot's files beside each other: names, one copy read, new ids.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "storage/snapshot.h"

namespace zantor {

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix);
bool entry_exists(const std::filesystem::path& path);
// The name, or the name with "-2", "-3", ... when it is taken: a file set aside never replaces
// one set aside before in the same millisecond.
std::filesystem::path unused_name(const std::filesystem::path& name);
// One copy (the snapshot or its backup) read and parsed; empty when it does not read or parse.
std::optional<DesktopStorageSnapshot> read_one(const std::filesystem::path& path);
// A file of the snapshot that is there but that this user may not read is no damage: throws the
// German CommandError that says so (for ec a missing right), else returns.
void refuse_unreadable(const std::filesystem::path& path, const std::error_code& ec);

// 64 random bits as 16 hex digits: the id of one written snapshot.
std::string new_generation_id();
// A snapshot of no values under a new installation id.
DesktopStorageSnapshot fresh_snapshot();

}  // namespace zantor
