#pragma once
// The snapshot's JSON text as this program writes it; to_json and
// parse_desktop_storage_snapshot (snapshot.h) are the other half.
#include <string>
#include <string_view>

#include "storage/snapshot.h"

namespace zantor {

// Compact JSON text as the library writes it (UTF-8 as it is, short escapes, \u00xx for the
// other control characters), in one pass over each text: a snapshot of many megabytes is
// written in about the time it takes to copy it. Ill-formed UTF-8 throws std::invalid_argument.
void append_json_text(std::string& out, std::string_view text);

// The snapshot file's text. Ill-formed UTF-8 throws std::invalid_argument.
std::string serialise_snapshot(const DesktopStorageSnapshot& snapshot);

}  // namespace zantor
