/*
 * Sorts addresses by prefix and scheme alone, without loading anything. The app's own pages are
 * recognised first, then the schemes a frame may hold, and what remains is refused or, for a
 * clicked link, sent outside.
 */
#include "shell/navigation_policy.h"

#include <algorithm>
#include <cctype>

#include "shell/app_scheme.h"

namespace zantor {
namespace {

// The scheme in lower case, empty when the address has none.
std::string schemeOf(const std::string& uri) {
  const auto colon = uri.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme = uri.substr(0, colon);
  for (char& c : scheme) {
    // A character no scheme can hold means the colon belongs to something else: "a/b:c" has no
    // scheme.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

}  // namespace

bool isAppAddress(const std::string& uri) {
  // The closing slash is part of the comparison, so a longer host name that merely begins like the
  // app's origin does not match.
  const std::string origin = std::string(kAppOrigin) + "/";
  if (uri.compare(0, origin.size(), origin) == 0) return true;
#ifdef ZANTOR_DEV_SERVER
  // 22 is the length of the literal, its closing slash included.
  if (uri.compare(0, 22, "http://127.0.0.1:3002/") == 0) return true;
#endif
  return false;
}

NavigationVerdict decideNavigation(const std::string& uri, bool linkClicked) {
  if (isAppAddress(uri)) return NavigationVerdict::allow;
  const std::string scheme = schemeOf(uri);
  if (scheme == "asset" || scheme == "data" || scheme == "blob" || scheme == "about") return NavigationVerdict::allow;
  const bool outside = scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
  return linkClicked && outside ? NavigationVerdict::openOutside : NavigationVerdict::refuse;
}

bool mayShowAtTop(const std::string& uri) { return isAppAddress(uri); }

}  // namespace zantor
