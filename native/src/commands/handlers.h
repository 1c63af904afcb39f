#pragma once
// The page's native commands. Each handler takes its extracted arguments in the
// command table's order, returns its JSON result, or throws CommandError with
// one German sentence. None keeps state between calls.
#include <optional>
#include <string>
#include <vector>

#include "commands/command_types.h"
#include "platform/platform.h"

namespace zantor {

using OptText = std::optional<std::string>;
using OptContext = std::optional<ReceiptFolderContext>;
using OptTextList = std::optional<std::vector<std::string>>;

// Storage snapshot (storage/snapshot_commands.cpp)
// legacyValues: the page's copies in the web view's storage; webViewSerial: the serial of the
// saved state they were copied from (absent from pages that keep none). Copies newer than the
// snapshot with its journal win for the keys they hold, with a notice.
Json load_desktop_storage_snapshot(const Platform& p, const TextMap& legacyValues, const OptText& webViewSerial = {});
// The same load as the page's bridge answers it: a JSON head with each value's key and length in
// bytes, a NUL byte, then the values one after another, each in windows-1252 where every
// character has a byte there, else in UTF-8 (no long value escaped as JSON).
Bytes load_desktop_storage_snapshot_answer(const Platform& p, const TextMap& legacyValues,
                                           const OptText& webViewSerial = {});
// Reads the snapshot (journal replayed) and its answer ahead of the load, which takes them
// while the files are the ones read; nothing on disk changes here.
void prepare_desktop_storage_snapshot(const Platform& p);
// Folds the journal into a new snapshot when it holds records; false when there was nothing to do.
bool compact_desktop_storage_snapshot(const Platform& p);
Json save_desktop_storage_snapshot(const Platform& p, const TextMap& values);
// Only what changed since the last save: {"set":{key:value}, "remove":[key], "splice":[{"key",
// "at", "remove", "insert"[, "from"]}]} (a splice's offsets in UTF-16 code units, as the page
// counts; with "from", a new key made from that value).
Json save_desktop_storage_changes(const Platform& p, const Json& changes);
// The files kept beside the snapshot (set aside as damaged, foreign or replayed, and the backup
// with its journal): [{"name", "size", "modifiedAt" (ms)}], newest first.
Json list_kept_storage_files(const Platform& p);
// The bytes of one of them, by name; any other name is refused.
Bytes read_kept_storage_file(const Platform& p, const std::string& name);

// Local document store (storage/*.cpp)
Json prepare_local_vault(const Platform& p, const OptText& rootPath);
Json get_local_vault_status(const Platform& p, const OptText& rootPath);
Json save_local_vault_file(const Platform& p, const OptText& rootPath, const OptContext& receiptContext,
                           const std::string& id, const std::string& kind, const std::string& fileName,
                           const std::string& mimeType, const std::string& createdAt, const Bytes& bytes);
Json list_local_vault_files(const Platform& p, const OptText& rootPath);
Json clear_local_vault_files(const Platform& p, const OptText& rootPath);  // null
Json list_receipt_inbox_files(const Platform& p, const OptText& rootPath, const OptContext& receiptContext,
                              const OptTextList& activeReceiptFingerprints);
Json claim_receipt_inbox_file(const Platform& p, const OptText& rootPath, const OptContext& receiptContext,
                              const OptTextList& activeReceiptFingerprints, const std::string& id,
                              const std::string& absolutePath, const std::string& fileName, const std::string& mimeType,
                              const std::string& createdAt);
Json move_local_vault_file(const Platform& p, const OptText& rootPath, const OptContext& receiptContext,
                           const std::string& id, const std::string& destination);
Json open_receipt_inbox_folder(const Platform& p, const OptText& rootPath, const OptContext& receiptContext);
// Reads only regular files inside the store root (rootPath as for the other store commands).
Bytes read_local_binary_file(const Platform& p, const OptText& rootPath, const std::string& path);

// Provider request: see provider/provider_request.h (runs on a worker thread).

// PDF text layer (pdf/pdf_text.cpp)
Json extract_pdf_text(const Bytes& bytes);

// File hand-off (handoff/*.cpp). Open and reveal answer true.
Json open_file_path(const Platform& p, const std::string& path);
Json open_external_target(const Platform& p, const std::string& target);
Json reveal_file_in_folder(const Platform& p, const std::string& path);
Json write_download_text_file(const Platform& p, const std::string& fileName, const std::string& contents);
Json write_download_binary_file(const Platform& p, const std::string& fileName, const Bytes& bytes);

}  // namespace zantor
