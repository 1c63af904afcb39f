#pragma once
// The storage snapshot "desktop-storage-v1.json" in the folder "ZANTOR" of the
// user's data folder, with its ".tmp" and ".backup" companions.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_types.h"
#include "platform/platform.h"

namespace zantor {

struct DesktopStorageSnapshot {
  std::uint8_t version = 1;
  std::string installationId;
  std::string updatedAt;
  TextMap values;
};

Json to_json(const DesktopStorageSnapshot& snapshot);
std::optional<DesktopStorageSnapshot> parse_desktop_storage_snapshot(const std::string& text);

std::filesystem::path desktop_storage_snapshot_path(const Platform& p);

// Nothing when the snapshot file is missing and no readable backup exists.
// Throws CommandError when the file exists and neither it nor the backup reads.
std::optional<DesktopStorageSnapshot> read_desktop_storage_snapshot(const std::filesystem::path& path);

void write_desktop_storage_snapshot(const std::filesystem::path& path, const DesktopStorageSnapshot& snapshot);

std::string new_installation_id();

}  // namespace zantor
