/*
 * Resolves a capability's permission names into a table of allowed and denied commands, then
 * answers lookups against it. Names are followed recursively through defaults and sets until they
 * reach a permission or a single command. Each command found gets a copy of the same grant, which
 * holds the windows and the context it applies to. An unknown name throws instead of being
 * skipped.
 */
#include "config/capability.h"

#include <functional>
#include <stdexcept>

#include "config/path_scope.h"

namespace zantor {
namespace {

std::string dashed(std::string s) {
  for (auto& c : s)
    if (c == '_') c = '-';
  return s;
}

// "core:window" -> "window", "fs" -> "fs".
std::string pluginName(const std::string& list) { return list.rfind("core:", 0) == 0 ? list.substr(5) : list; }

struct Resolver {
  const nlohmann::json& lists;
  const CommandGrant& grant;
  AclTable& table;

  void grantName(const std::string& name, int depth) {
    // Sets may name other sets, so one that leads back to itself would recurse without end; the
    // limit turns that into an error.
    if (depth > 16) throw std::runtime_error("permission sets nest too deep at " + name);
    // The last colon splits the name, as list names may hold one themselves:
    // "core:window:allow-close" gives list "core:window" and id "allow-close".
    std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("unknown permission " + name);
    std::string list = name.substr(0, colon), id = name.substr(colon + 1);
    if (!lists.contains(list)) throw std::runtime_error("unknown permission list " + list);
    const auto& l = lists.at(list);
    auto member = [&](const std::string& m) {
      // A member without a colon belongs to the list being read; one with a colon may point into
      // another list.
      grantName(m.find(':') == std::string::npos ? list + ":" + m : m, depth + 1);
    };
    if (id == "default") {
      for (const auto& m : l.value("default", nlohmann::json::array())) member(m.get<std::string>());
      return;
    }
    if (l.contains("sets") && l["sets"].contains(id)) {
      for (const auto& m : l["sets"][id]) member(m.get<std::string>());
      return;
    }
    if (l.contains("permissions") && l["permissions"].contains(id)) {
      addPermission(pluginName(list), l["permissions"][id]);
      return;
    }
    for (const auto& c : l.value("commands", nlohmann::json::array())) {
      std::string cmd = c.get<std::string>();
      // Matches ids that no set or permission defines: "allow-set-title" grants the command
      // "set_title", as underscores become dashes before comparing.
      if (id == "allow-" + dashed(cmd)) return addCommand(pluginName(list), cmd, table.allowed);
      if (id == "deny-" + dashed(cmd)) return addCommand(pluginName(list), cmd, table.denied);
    }
    throw std::runtime_error("unknown permission " + name);
  }

  void addCommand(const std::string& plugin, const std::string& cmd,
                  std::map<std::string, std::vector<CommandGrant>>& into) {
    into["plugin:" + plugin + "|" + cmd].push_back(grant);
  }

  void addPermission(const std::string& plugin, const nlohmann::json& p) {
    bool hasCommands = false;
    for (const auto& c : p.value("allow", nlohmann::json::array())) {
      addCommand(plugin, c.get<std::string>(), table.allowed);
      hasCommands = true;
    }
    for (const auto& c : p.value("deny", nlohmann::json::array())) {
      addCommand(plugin, c.get<std::string>(), table.denied);
      hasCommands = true;
    }
    // Only a permission that names no commands adds its scope to the plug-in's global one.
    if (hasCommands || !p.contains("scope")) return;
    auto& scope = table.globalScopes[plugin];
    for (const auto& e : p["scope"].value("allow", nlohmann::json::array())) scope.allow.emplace_back(e);
    for (const auto& e : p["scope"].value("deny", nlohmann::json::array())) scope.deny.emplace_back(e);
  }
};

}  // namespace

bool AclTable::allows(const std::string& key, const std::string& windowLabel, bool localContent) const {
  // A denial wins over any grant, whatever window or context it was written for.
  if (denied.count(key)) return false;
  auto it = allowed.find(key);
  if (it == allowed.end()) return false;
  for (const auto& g : it->second) {
    // A grant counts only for its own kind of content, local or remote, and then needs one window
    // pattern that matches the label.
    if ((g.context == "local") != localContent) continue;
    for (const auto& w : g.windows)
      if (matchUrlPattern(w, windowLabel)) return true;
  }
  return false;
}

std::size_t AclTable::grantCount() const {
  std::size_t n = 0;
  // Counts grants, not commands: a command reached through two sets counts twice. Denials are left
  // out.
  for (const auto& [key, grants] : allowed) n += grants.size();
  return n;
}

AclTable resolveCapability(const nlohmann::json& capability, const nlohmann::json& permissionLists) {
  AclTable table;
  CommandGrant grant;
  grant.context = capability.value("local", true) ? "local" : "remote";
  grant.windows = capability.value("windows", std::vector<std::string>{});
  grant.webviews = capability.value("webviews", std::vector<std::string>{});
  // The resolver keeps references, so the grant must be complete before the first name is
  // resolved.
  Resolver r{permissionLists, grant, table};
  for (const auto& p : capability.at("permissions")) r.grantName(p.get<std::string>(), 0);
  return table;
}

std::string aclRefusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

}  // namespace zantor
