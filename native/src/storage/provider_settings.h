#pragma once
// The provider settings file "zantor/provider.json" in the user's config folder
// ($XDG_CONFIG_HOME, else ~/.config): {"url": "https://…", "token": "…"}, both optional.
// At start the host writes its two values into the storage snapshot, from which the page
// fills its storage, so the page finds them under "zantor.desktopProviderUrl" and
// "zantor.desktopProviderToken". A file that holds a token and is readable by other users is
// refused. The token is never written anywhere but the snapshot (mode 0600).
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/platform.h"

namespace zantor {

inline constexpr const char* kProviderUrlKey = "zantor.desktopProviderUrl";
inline constexpr const char* kProviderTokenKey = "zantor.desktopProviderToken";

// "$XDG_CONFIG_HOME/zantor/provider.json", else "~/.config/zantor/provider.json".
std::filesystem::path provider_settings_file();

// Puts the file's settings into the snapshot: a value the file gives is set, a value it
// leaves out or leaves empty is removed. A missing file changes nothing. Returns the German
// message for the user when the file is refused or cannot be used (nothing is changed then),
// else an empty text.
std::string apply_provider_settings_file(const std::filesystem::path& file, const std::filesystem::path& snapshotPath);

// The host's step at start: the user's settings file into the platform's snapshot; a refusal
// goes to err.
void apply_provider_settings(const Platform& p, std::ostream& err);

}  // namespace zantor
