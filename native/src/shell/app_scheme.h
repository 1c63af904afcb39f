#pragma once
// The app's own scheme zantor://: its origin, the address of the page script's bridge
// requests, and answering a request of the engine's schemes.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zantor {

inline constexpr const char* kAppOrigin = "zantor://localhost";
// POST zantor://localhost/.zantor/invoke: a command with its bytes as the request's body.
inline constexpr const char* kBridgePath = "/.zantor/invoke";

using Headers = std::vector<std::pair<std::string, std::string>>;

// The headers of every answer from the app's own files, as the browser version's server sends
// them: the configured content-security policy, no guessing of types, framing only by the app's
// own pages.
Headers appPageHeaders(const std::string& contentSecurityPolicy);

// Answers a request with the stream (taken over) of length bytes.
void finishWithStream(WebKitURISchemeRequest* request, int status, const std::string& type, GInputStream* stream,
                      gint64 length, const std::vector<std::pair<std::string, std::string>>& headers);
void finish(WebKitURISchemeRequest* request, int status, const std::string& type, std::vector<std::uint8_t> body,
            const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace zantor
