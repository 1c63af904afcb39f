#pragma once
// Path patterns of the asset protocol and the file-system plug-in: "**" spans any number of
// folder levels, "*" any characters of one name; no wildcard matches a name beginning with ".".
#include <filesystem>
#include <string>
#include <vector>

namespace zantor {

// True when the absolute, lexically normal path matches the absolute pattern.
bool matchPathPattern(const std::filesystem::path& pattern, const std::filesystem::path& path);

// Simple glob for addresses: "*" matches any run of characters.
bool matchUrlPattern(const std::string& pattern, const std::string& url);

class PathScope {
 public:
  PathScope() = default;
  // Patterns with variables already expanded; symbolic links in their fixed part are resolved.
  explicit PathScope(std::vector<std::filesystem::path> patterns);
  // The path is made absolute-normal and its symbolic links resolved before matching,
  // so "..", links out of the scope and relative paths are refused.
  bool allows(const std::filesystem::path& path) const;
  const std::vector<std::filesystem::path>& patterns() const { return patterns_; }

 private:
  std::vector<std::filesystem::path> named_;     // as configured
  std::vector<std::filesystem::path> patterns_;  // with links resolved
};

// Expands "$APPDATA", "$HOME", "$DOWNLOAD" at the start of a pattern.
std::filesystem::path expandScopeVariables(const std::string& pattern, const std::filesystem::path& appData,
                                           const std::filesystem::path& home, const std::filesystem::path& download);

}  // namespace zantor
