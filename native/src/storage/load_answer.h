#pragma once
// The load's answer as the page's bridge takes it.
#include <string>

#include "commands/command_types.h"
#include "storage/snapshot.h"

namespace zantor {

// The load's answer as bytes: a JSON head (the snapshot's fields, the notice if any, and under
// "lengths" each key with the length of its value in bytes, in order, and a 1 after the length
// for a value in windows-1252), a NUL byte, then the values one after another, each in
// windows-1252 where it can be, else in UTF-8. The page decodes each value once; no long value is
// escaped here and unescaped there. Ill-formed UTF-8 throws std::invalid_argument.
Bytes snapshot_answer(const DesktopStorageSnapshot& snapshot, const std::string& notice);

}  // namespace zantor
