/*
 * Builds a command table that keeps vault files in memory, so that window tests can exercise the
 * bridge alone. Saving puts the bytes into a map under their id and answers with the path "/mem/"
 * plus the id; reading takes the id from the end of such a path and looks it up, and listing and
 * clearing work on the same map. Some commands throw a CommandError with a German text, others
 * echo what they were given, so that a test can check both ways an answer reaches the page.
 */
#include "fake_handlers.h"

#include <map>

namespace zantor {

HandlerTable fakeHandlerTable() {
  // The handlers hold the map by shared pointer, so it outlives this function and copies of the
  // table see the same files. Each call of fakeHandlerTable starts with an empty map.
  auto files = std::make_shared<std::map<std::string, Bytes>>();
  auto unavailable = [](const char* name) { return CommandError(std::string(name) + " ist im Test nicht verfügbar."); };
  HandlerTable t;
  t.load_desktop_storage_snapshot = [=](const Platform&, const TextMap&, const OptText&) -> Bytes {
    throw unavailable("Snapshot");
  };
  t.save_desktop_storage_snapshot = [=](const Platform&, const TextMap&) -> Json { throw unavailable("Snapshot"); };
  t.save_desktop_storage_changes = [=](const Platform&, const Json&) -> Json { throw unavailable("Snapshot"); };
  t.list_kept_storage_files = [](const Platform&) { return Json::array(); };
  t.read_kept_storage_file = [=](const Platform&, const std::string&) -> Bytes { throw unavailable("Datei"); };
  t.prepare_local_vault = [](const Platform& p, const OptText& root) {
    return Json{{"configured", true}, {"root_path", root.value_or((p.folders->appDataDir() / "ZANTOR").string())}};
  };
  // Copied from the entry above, which therefore has to be set first.
  t.get_local_vault_status = t.prepare_local_vault;
  t.save_local_vault_file = [files](const Platform&, const OptText&, const OptContext&, const std::string& id,
                                    const std::string& kind, const std::string& fileName, const std::string& mimeType,
                                    const std::string& createdAt, const Bytes& bytes) {
    (*files)[id] = bytes;
    return Json{{"id", id},
                {"kind", kind},
                {"file_name", fileName},
                {"mime_type", mimeType},
                {"size", bytes.size()},
                {"created_at", createdAt},
                {"absolute_path", "/mem/" + id}};
  };
  t.list_local_vault_files = [files](const Platform&, const OptText&) {
    Json list = Json::array();
    for (const auto& [id, bytes] : *files) list.push_back({{"id", id}, {"size", bytes.size()}});
    return list;
  };
  t.clear_local_vault_files = [files](const Platform&, const OptText&) {
    files->clear();
    return Json(nullptr);
  };
  // A missing list is echoed as null and an empty one as [], so a test can tell the two apart.
  t.list_receipt_inbox_files = [](const Platform&, const OptText&, const OptContext&, const OptTextList& f) {
    return Json{{"fingerprints", f ? Json(*f) : Json(nullptr)}};
  };
  t.claim_receipt_inbox_file = [=](const Platform&, const OptText&, const OptContext&, const OptTextList&,
                                   const std::string&, const std::string&, const std::string&, const std::string&,
                                   const std::string&) -> Json { throw unavailable("Eingangsordner"); };
  t.move_local_vault_file = [=](const Platform&, const OptText&, const OptContext&, const std::string&,
                                const std::string&) -> Json { throw unavailable("Verschieben"); };
  t.open_receipt_inbox_folder = [](const Platform&, const OptText&, const OptContext& c) {
    return Json(c ? c->businessName : std::string());
  };
  t.read_local_binary_file = [files](const Platform&, const OptText&, const std::string& path) {
    // "/mem/f1" gives the id "f1". The folder is checked as well, so "/etc/f1" is refused even
    // when f1 is stored.
    auto it = files->find(path.substr(path.rfind('/') + 1));
    if (path.rfind("/mem/", 0) != 0 || it == files->end()) throw CommandError("Lokale Datei wurde nicht gefunden.");
    return it->second;
  };
  t.parse_provider_request = [](const Json& v) {
    if (!v.is_object()) throw std::invalid_argument("expected an object");
    DesktopProviderRequest r;
    r.endpointUrl = v.value("endpointUrl", "");
    return r;
  };
  t.post_desktop_provider_request = [](const DesktopProviderRequest& r) {
    return Json{{"ok", false}, {"status", 400}, {"echo", r.endpointUrl}};
  };
  // Answers with the number of bytes, which shows whether a view into a larger buffer arrived at
  // its own length.
  t.extract_pdf_text = [](const Bytes& b) { return Json{{"text", std::to_string(b.size()) + " bytes"}}; };
  t.open_file_path = [](const Platform& p, const std::string& path) {
    // Success needs both: the tool was started and it ended with status 0.
    auto run = p.opener->open(path);
    return Json(run.started && run.exitStatus == 0);
  };
  t.open_external_target = t.open_file_path;
  t.reveal_file_in_folder = [](const Platform& p, const std::string& path) {
    auto run = p.opener->reveal(path);
    return Json(run.started && run.exitStatus == 0);
  };
  t.write_download_text_file = [=](const Platform&, const std::string&, const std::string&) -> Json {
    throw unavailable("Download");
  };
  t.write_download_binary_file = [=](const Platform&, const std::string&, const Bytes&) -> Json {
    throw unavailable("Download");
  };
  return t;
}

}  // namespace zantor
