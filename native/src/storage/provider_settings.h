#pragma once
// The provider settings file "zantor/provider.json" in the user's config folder
// ($XDG_CONFIG_HOME, else ~/.config): {"url": "https://…", "token": "…", "timeoutSeconds": 30},
// all optional. At start the host writes url and token into the storage snapshot, from which
// the page fills its storage, so the page finds them under "zantor.desktopProviderUrl" and
// "zantor.desktopProviderToken"; a refusal goes there as "zantor-provider-settings-notice" for
// the page to show. A file that holds a token and is readable by other users is refused. The
// token is never written anywhere but the snapshot (mode 0600).
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/platform.h"

namespace zantor {

inline constexpr const char* kProviderUrlKey = "zantor.desktopProviderUrl";
inline constexpr const char* kProviderTokenKey = "zantor.desktopProviderToken";

// "$XDG_CONFIG_HOME/zantor/provider.json", else "~/.config/zantor/provider.json".
std::filesystem::path provider_settings_file();

inline constexpr const char* kProviderNoticeKey = "zantor-provider-settings-notice";
inline constexpr int kMinProviderTimeoutSeconds = 5;
inline constexpr int kMaxProviderTimeoutSeconds = 300;

struct ProviderSettingsOutcome {
  // The German message for the log when the file is refused or cannot be used, else empty.
  std::string message;
  // The file's "timeoutSeconds" when it was taken.
  std::optional<unsigned> timeoutSeconds;
};

// Puts the file's settings into the snapshot: a value the file gives is set, a value it
// leaves out or leaves empty is removed; a missing file removes both (disconnects). A refused
// file changes only the notice for the page (it names what is wrong and what to do); an
// accepted or missing one removes the notice.
ProviderSettingsOutcome apply_provider_settings_file(const std::filesystem::path& file,
                                                     const std::filesystem::path& snapshotPath);

// The host's step at start: the user's settings file into the platform's snapshot; a refusal
// goes to err. Answers the file's time-out, when it set one.
std::optional<unsigned> apply_provider_settings(const Platform& p, std::ostream& err);

}  // namespace zantor
