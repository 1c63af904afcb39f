#pragma once
// Receipt folders by state: "belege/<state>" without a business context,
// "betriebe/<business>/belege/<state>/<year>/<MM>[-<label>]" with one.
#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_types.h"

namespace zantor {

inline constexpr const char* kInboxState = "eingang";
inline constexpr const char* kProcessedState = "verarbeitet";
inline constexpr const char* kErrorState = "fehler";

std::string receipt_state_rel_folder(const std::optional<ReceiptFolderContext>& context, const std::string& state);

std::filesystem::path receipt_inbox_folder(const std::filesystem::path& root,
                                           const std::optional<ReceiptFolderContext>& context);
std::filesystem::path receipt_processed_folder(const std::filesystem::path& root,
                                               const std::optional<ReceiptFolderContext>& context);
std::filesystem::path receipt_error_folder(const std::filesystem::path& root,
                                           const std::optional<ReceiptFolderContext>& context);

// Creates the inbox folder of the context (with parents) and answers it; it
// must lie inside the store root.
std::filesystem::path prepare_receipt_inbox(const std::filesystem::path& root,
                                            const std::optional<ReceiptFolderContext>& context);

}  // namespace zantor
