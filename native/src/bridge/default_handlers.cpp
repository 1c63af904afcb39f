// The shipped handler table: the command functions of the storage, provider, PDF and
// hand-off modules.
#include "bridge/handler_table.h"

namespace zantor {

// Ties each table member to the module function that does the work, so the dispatcher reaches the
// modules only through the table. Handlers run by the command table are called without a test for
// empty; an empty one would throw and be answered as an unexpected failure.
HandlerTable defaultHandlerTable() {
  HandlerTable t;
  t.load_desktop_storage_snapshot = load_desktop_storage_snapshot_answer;
  // Not a page command, like the compaction below: the dispatcher runs both around the load, and
  // skips them when empty.
  t.prepare_desktop_storage_snapshot = prepare_desktop_storage_snapshot;
  t.compact_desktop_storage_snapshot = compact_desktop_storage_snapshot;
  t.list_kept_storage_files = list_kept_storage_files;
  t.read_kept_storage_file = read_kept_storage_file;
  t.save_desktop_storage_snapshot = save_desktop_storage_snapshot;
  t.save_desktop_storage_changes = save_desktop_storage_changes;
  t.prepare_local_vault = prepare_local_vault;
  t.get_local_vault_status = get_local_vault_status;
  t.save_local_vault_file = save_local_vault_file;
  t.list_local_vault_files = list_local_vault_files;
  t.clear_local_vault_files = clear_local_vault_files;
  t.list_receipt_inbox_files = list_receipt_inbox_files;
  t.claim_receipt_inbox_file = claim_receipt_inbox_file;
  t.move_local_vault_file = move_local_vault_file;
  t.open_receipt_inbox_folder = open_receipt_inbox_folder;
  t.read_local_binary_file = read_local_binary_file;
  // Runs first; the request it returns gets the epoch and goes to the post handler.
  t.parse_provider_request = parse_provider_request;
  t.post_desktop_provider_request = post_desktop_provider_request;
  t.extract_pdf_text = extract_pdf_text;
  t.open_file_path = open_file_path;
  t.open_external_target = open_external_target;
  t.reveal_file_in_folder = reveal_file_in_folder;
  t.write_download_text_file = write_download_text_file;
  t.write_download_binary_file = write_download_binary_file;
  // Called once as the dispatcher shuts down.
  t.cancel_requests = cancel_provider_requests;
  t.request_epoch = provider_cancel_epoch;
  return t;
}

}  // namespace zantor
