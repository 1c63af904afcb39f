/*
 * Maps a receipt state and an optional business context to a folder below the store root. One
 * function builds the relative text, and the inbox, processed and error paths append it to the
 * root, so the layout is decided in one place. Building these paths touches no disk;
 * prepare_receipt_inbox is the step that checks and creates. The listing and moving code also uses
 * the relative text directly to open folders from the root, so both forms must keep agreeing.
 */
#include "storage/receipt_folders.h"

#include <cstdio>

#include <system_error>

#include "storage/safe_names.h"
#include "storage/store_paths.h"

namespace zantor {

std::string receipt_state_rel_folder(const std::optional<ReceiptFolderContext>& context, const std::string& state) {
  if (!context) return "belege/" + state;
  // A name without usable characters, such as "&&", cleans to nothing; the id and then a fixed
  // word step in, so the path never gets an empty part.
  std::string business = safe_path_segment(context->businessName);
  if (business.empty()) business = safe_path_segment(context->businessId);
  if (business.empty()) business = "betrieb";
  int month = context->month;
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  // The clamp above keeps the month at two digits, which with the terminator fill this buffer: 0
  // gives "01", 13 gives "12".
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02d", month);
  std::string monthFolder = digits;
  const std::string label = safe_path_segment(context->monthLabel);
  if (!label.empty()) monthFolder += "-" + label;
  return "betriebe/" + business + "/belege/" + state + "/" + std::to_string(context->year) + "/" + monthFolder;
}

std::filesystem::path receipt_inbox_folder(const std::filesystem::path& root,
                                           const std::optional<ReceiptFolderContext>& context) {
  return root / receipt_state_rel_folder(context, kInboxState);
}

std::filesystem::path receipt_processed_folder(const std::filesystem::path& root,
                                               const std::optional<ReceiptFolderContext>& context) {
  return root / receipt_state_rel_folder(context, kProcessedState);
}

std::filesystem::path receipt_error_folder(const std::filesystem::path& root,
                                           const std::optional<ReceiptFolderContext>& context) {
  return root / receipt_state_rel_folder(context, kErrorState);
}

std::filesystem::path prepare_receipt_inbox(const std::filesystem::path& root,
                                            const std::optional<ReceiptFolderContext>& context) {
  const auto inbox = receipt_inbox_folder(root, context);
  // Checked before the inbox is created, so a refused path leaves no new inbox folder behind.
  if (!lies_inside_store(root, inbox, /*lastAsIs=*/false)) {
    throw CommandError("Beleg-Eingangsordner konnte nicht vorbereitet werden: Er liegt nicht im ZANTOR-Datenordner.");
  }
  // Made one part at a time from the open root, never through a link.
  try {
    const Descriptor rootFolder = open_folder(root);
    open_folder_at(rootFolder.get(), receipt_state_rel_folder(context, kInboxState), /*create=*/true);
  } catch (const std::system_error& e) {
    throw CommandError("Beleg-Eingangsordner konnte nicht vorbereitet werden: " + system_text(e.code()));
  }
  return inbox;
}

}  // namespace zantor
