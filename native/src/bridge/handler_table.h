#pragma once
// One function per page command, called by the dispatcher with the arguments its entry in
// command_table.cpp reads.
// The shipped program uses defaultHandlerTable(); tests pass fakes.
#include <functional>

#include "commands/handlers.h"
#include "provider/provider_request.h"

namespace zantor {

struct HandlerTable {
  // Answers bytes (load_desktop_storage_snapshot_answer): values of many megabytes go out as text
  // bytes (windows-1252 or UTF-8), without a JSON value or an escaped text in between.
  std::function<Bytes(const Platform&, const TextMap&, const OptText&)> load_desktop_storage_snapshot;
  // Optional: reads the snapshot ahead of the page's load, while the page is still starting.
  std::function<void(const Platform&)> prepare_desktop_storage_snapshot;
  // Optional: folds the journal into a new snapshot, after the load and at close.
  std::function<bool(const Platform&)> compact_desktop_storage_snapshot;
  std::function<Json(const Platform&, const TextMap&)> save_desktop_storage_snapshot;
  std::function<Json(const Platform&, const Json&)> save_desktop_storage_changes;
  std::function<Json(const Platform&)> list_kept_storage_files;
  std::function<Bytes(const Platform&, const std::string&)> read_kept_storage_file;
  std::function<Json(const Platform&, const OptText&)> prepare_local_vault;
  std::function<Json(const Platform&, const OptText&)> get_local_vault_status;
  std::function<Json(const Platform&, const OptText&, const OptContext&, const std::string&, const std::string&,
                     const std::string&, const std::string&, const std::string&, const Bytes&)>
      save_local_vault_file;
  std::function<Json(const Platform&, const OptText&)> list_local_vault_files;
  std::function<Json(const Platform&, const OptText&)> clear_local_vault_files;
  std::function<Json(const Platform&, const OptText&, const OptContext&, const OptTextList&)> list_receipt_inbox_files;
  std::function<Json(const Platform&, const OptText&, const OptContext&, const OptTextList&, const std::string&,
                     const std::string&, const std::string&, const std::string&, const std::string&)>
      claim_receipt_inbox_file;
  std::function<Json(const Platform&, const OptText&, const OptContext&, const std::string&, const std::string&)>
      move_local_vault_file;
  std::function<Json(const Platform&, const OptText&, const OptContext&)> open_receipt_inbox_folder;
  std::function<Bytes(const Platform&, const OptText&, const std::string&)> read_local_binary_file;
  std::function<DesktopProviderRequest(const Json&)> parse_provider_request;
  std::function<Json(const DesktopProviderRequest&)> post_desktop_provider_request;
  std::function<Json(const Bytes&)> extract_pdf_text;
  std::function<Json(const Platform&, const std::string&)> open_file_path;
  std::function<Json(const Platform&, const std::string&)> open_external_target;
  std::function<Json(const Platform&, const std::string&)> reveal_file_in_folder;
  std::function<Json(const Platform&, const std::string&, const std::string&)> write_download_text_file;
  std::function<Json(const Platform&, const std::string&, const Bytes&)> write_download_binary_file;
  // Optional: asks requests in flight to end soon (the window is closing), and the count of
  // such calls, taken when a request is asked for so that one still waiting for its thread ends too.
  std::function<void()> cancel_requests;
  std::function<unsigned()> request_epoch;
};

// The real handlers of the storage, provider, PDF and hand-off modules.
HandlerTable defaultHandlerTable();

}  // namespace zantor
