#include "config/path_scope.h"

#include <system_error>

namespace zantor {
namespace fs = std::filesystem;
namespace {

bool hasWildcard(const std::string& s) { return s.find('*') != std::string::npos || s.find('?') != std::string::npos; }

// A text against a pattern in which "*" stands for any run of characters and, where
// questionMarkMatchesOne, "?" for any one character.
bool wildcardMatch(const std::string& pattern, const std::string& text, bool questionMarkMatchesOne) {
  std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < text.size()) {
    if (p < pattern.size() && ((questionMarkMatchesOne && pattern[p] == '?') || pattern[p] == text[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++, mark = n;
    } else if (star != std::string::npos) {
      p = star + 1, n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// One name against one pattern name; a wildcard never stands for a leading ".".
bool matchName(const std::string& pattern, const std::string& name) {
  if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) {
    if (hasWildcard(pattern)) return false;
  }
  return wildcardMatch(pattern, name, true);
}

std::vector<std::string> names(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    std::string s = part.string();
    if (s.empty() || s == "/") continue;
    out.push_back(s);
  }
  return out;
}

bool matchFrom(const std::vector<std::string>& pat, std::size_t i, const std::vector<std::string>& path,
               std::size_t j) {
  if (i == pat.size()) return j == path.size();
  if (pat[i] == "**") {
    // Zero levels, or consume one non-hidden name and stay on "**".
    if (matchFrom(pat, i + 1, path, j)) return true;
    return j < path.size() && !(path[j][0] == '.') && matchFrom(pat, i, path, j + 1);
  }
  return j < path.size() && matchName(pat[i], path[j]) && matchFrom(pat, i + 1, path, j + 1);
}

// Resolves symbolic links of the part of a pattern before its first wildcard.
fs::path resolveFixedPart(const fs::path& pattern) {
  fs::path fixed, rest;
  bool wild = false;
  for (const auto& part : pattern) {
    if (!wild && hasWildcard(part.string())) wild = true;
    (wild ? rest : fixed) /= part;
  }
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fixed, ec);
  if (ec) canonical = fixed.lexically_normal();
  return rest.empty() ? canonical : canonical / rest;
}

}  // namespace

bool matchPathPattern(const fs::path& pattern, const fs::path& path) {
  if (!pattern.is_absolute() || !path.is_absolute()) return false;
  return matchFrom(names(pattern), 0, names(path.lexically_normal()), 0);
}

// A "?" in a URL pattern is the query's, not a wildcard.
bool matchUrlPattern(const std::string& pattern, const std::string& url) { return wildcardMatch(pattern, url, false); }

PathScope::PathScope(std::vector<fs::path> patterns) : named_(std::move(patterns)) {
  for (const auto& p : named_) patterns_.push_back(resolveFixedPart(p));
}

bool PathScope::allows(const fs::path& path) const {
  // The system takes a path only up to a NUL: the part checked would not be the part used.
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return false;
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  fs::path normal = path.lexically_normal();
  // Both the file it really is and the path as named must lie inside the scope.
  auto any = [](const std::vector<fs::path>& list, const fs::path& p) {
    for (const auto& pattern : list)
      if (matchPathPattern(pattern, p)) return true;
    return false;
  };
  return any(patterns_, real) && (any(named_, normal) || any(patterns_, normal));
}

fs::path expandScopeVariables(const std::string& pattern, const fs::path& appData, const fs::path& home,
                              const fs::path& download) {
  struct Var {
    const char* name;
    const fs::path* value;
  } vars[] = {{"$APPDATA", &appData}, {"$HOME", &home}, {"$DOWNLOAD", &download}};
  for (const auto& v : vars) {
    std::string name = v.name;
    if (pattern.compare(0, name.size(), name) == 0 && (pattern.size() == name.size() || pattern[name.size()] == '/')) {
      std::string rest = pattern.substr(name.size());
      return rest.empty() ? *v.value : fs::path(v.value->string() + rest);
    }
  }
  return pattern;
}

}  // namespace zantor
