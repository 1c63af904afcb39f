#pragma once
// The capability of window "main", resolved from config/ into allowed command keys
// ("plugin:<plugin>|<command>") and one global scope per plug-in.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zantor {

struct CommandGrant {
  std::string context = "local";
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

struct ScopeEntries {
  std::vector<nlohmann::ordered_json> allow;
  std::vector<nlohmann::ordered_json> deny;
};

class AclTable {
 public:
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::string, ScopeEntries> globalScopes;  // by plug-in name ("fs", "opener")

  // True when a grant for the key matches the calling window and local content.
  bool allows(const std::string& key, const std::string& windowLabel, bool localContent) const;
  std::size_t grantCount() const;
};

// Expands the capability's permissions against the permission lists. Throws
// std::runtime_error naming an unknown permission.
AclTable resolveCapability(const nlohmann::json& capability, const nlohmann::json& permissionLists);

// The refusal text of a call outside the table.
std::string aclRefusal(const std::string& key);

}  // namespace zantor
