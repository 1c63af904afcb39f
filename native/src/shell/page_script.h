#pragma once
#include <string>

namespace zantor {

// The user script injected at document start into the app's own pages; token ties the
// page's calls to this script.
std::string pageScript(const std::string& token);

}  // namespace zantor
