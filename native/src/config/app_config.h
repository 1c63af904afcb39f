#pragma once
// The application context: identity, window "main", asset-protocol scope and the
// resolved capability, built once at start from the configuration compiled in.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/capability.h"
#include "config/path_scope.h"
#include "embedded/embedded_table.h"
#include "platform/platform.h"

namespace zantor {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct WindowConfig {
  std::string label, url, title;
  int width = 800, height = 600, minWidth = 0, minHeight = 0;
};

struct AppContext {
  std::string productName, identifier, versionText;
  SemanticVersion version;
  std::string packageName, authors, description;
  WindowConfig window;
  std::string devUrl;                         // used only by development builds
  std::vector<std::string> assetScopeConfig;  // as configured, e.g. "$HOME/**"
  PathScope assetScope;                       // expanded at start
  PathScope fsScope;                          // the fs plug-in's global scope, expanded
  std::vector<std::string> openerUrlScope;
  // security.csp as one header value, its directives in the configured order ("default-src 'self'; ...").
  std::string contentSecurityPolicy;
  AclTable acl;
  const EmbeddedTable* assets = nullptr;
  const std::uint8_t* windowIcon = nullptr;  // 32 x 32 RGBA
};

// Parses "1.0.1"; throws std::invalid_argument.
SemanticVersion parseSemanticVersion(const std::string& text);

// Builds the context from the compiled-in configuration, expanding the scopes against the
// platform folders. Throws std::runtime_error with the failure's message.
AppContext buildAppContext(const EmbeddedTable& assets, const PlatformFolders& folders);

}  // namespace zantor
