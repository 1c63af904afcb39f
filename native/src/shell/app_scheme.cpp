/*
 * Builds the answers to requests of the engine's own schemes. Bytes in memory go through finish,
 * which wraps them in a stream and passes them to finishWithStream, where status, type and headers
 * are put together and the request is completed. finishWithStream uses up the caller's reference
 * to the stream.
 */
#include "shell/app_scheme.h"

namespace zantor {

Headers appPageHeaders(const std::string& contentSecurityPolicy) {
  return {{"Content-Security-Policy", contentSecurityPolicy},
          {"X-Content-Type-Options", "nosniff"},
          {"X-Frame-Options", "SAMEORIGIN"}};
}

void finishWithStream(WebKitURISchemeRequest* request, int status, const std::string& type, GInputStream* stream,
                      gint64 length, const std::vector<std::pair<std::string, std::string>>& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  std::string contentType = type;
  // Text and JSON are declared as UTF-8: "text/html" becomes "text/html; charset=utf-8", while
  // "image/png" stays as it is.
  if (type.rfind("text/", 0) == 0 || type == "application/json") contentType += "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  // The type also as a header: with headers of its own the engine takes the type from them
  // (fetch() sees none, and a script or stylesheet answered with "nosniff" would not load).
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(h, "Content-Type", contentType.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& type, std::vector<std::uint8_t> body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  // The engine may read the stream after this function has returned, so the bytes move to the heap
  // and are deleted by the GBytes free function with the last reference.
  auto* bytes = new std::vector<std::uint8_t>(std::move(body));
  GBytes* gbytes = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  finishWithStream(request, status, type, stream, static_cast<gint64>(g_bytes_get_size(gbytes)), headers);
  // Drops only this function's reference; the memory stream holds its own.
  g_bytes_unref(gbytes);
}

}  // namespace zantor
