/*
 * Turns the configuration compiled into the program into one context object. The JSON is parsed,
 * its version, address and window count are checked, and the path patterns are expanded against
 * the platform folders. The capability is resolved before the file and opener scopes, because both
 * are read from its result. A missing required key or a failed check throws, so no half-filled
 * context is returned.
 */
#include "config/app_config.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "config/config_data.h"

namespace zantor {
namespace {

std::uint64_t versionPart(const std::string& s) {
  // Nineteen digits are at most 9999999999999999999, which still fits 64 bits, so stoull below
  // cannot overflow. A leading zero is refused, except for "0" itself.
  if (s.empty() || s.size() > 19 || (s.size() > 1 && s[0] == '0')) throw std::invalid_argument("invalid version " + s);
  for (char c : s)
    if (c < '0' || c > '9') throw std::invalid_argument("invalid version " + s);
  return std::stoull(s);
}

// Accepts http(s)://host[:port]/path, the form of the development address.
void checkUrl(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0 || url.size() == scheme + 3)
    throw std::invalid_argument("invalid development address " + url);
}

// The policy's directives in the configured order, each with its sources, as the browser
// version's server sends them.
std::string policyText(const nlohmann::ordered_json& csp) {
  std::string text;
  for (const auto& [directive, sources] : csp.items()) {
    const std::string value = sources.get<std::string>();
    // These characters would end a directive or the header line early. A space is refused only in
    // the name, since in the value it separates the sources.
    if (directive.find_first_of(" ;,\r\n") != std::string::npos || value.find_first_of(";,\r\n") != std::string::npos)
      throw std::runtime_error("invalid content-security policy directive " + directive);
    text += (text.empty() ? "" : "; ") + directive + " " + value;
  }
  if (text.empty()) throw std::runtime_error("no content-security policy is configured");
  return text;
}

}  // namespace

SemanticVersion parseSemanticVersion(const std::string& text) {
  std::string core = text.substr(0, text.find_first_of("-+"));
  auto a = core.find('.'), b = core.find('.', a == std::string::npos ? a : a + 1);
  if (a == std::string::npos || b == std::string::npos) throw std::invalid_argument("invalid version " + text);
  return {versionPart(core.substr(0, a)), versionPart(core.substr(a + 1, b - a - 1)), versionPart(core.substr(b + 1))};
}

AppContext buildAppContext(const EmbeddedTable& assets, const PlatformFolders& folders) {
  auto app = nlohmann::json::parse(config_data::appJson);
  AppContext ctx;
  ctx.productName = app.at("productName");
  ctx.identifier = app.at("identifier");
  ctx.versionText = app.at("version");
  ctx.version = parseSemanticVersion(ctx.versionText);
  ctx.packageName = app["package"].at("name");
  ctx.authors = app["package"].at("authors");
  ctx.description = app["package"].at("description");
  ctx.devUrl = app["build"].at("devUrl");
  checkUrl(ctx.devUrl);

  const auto& windows = app["app"].at("windows");
  if (windows.size() != 1) throw std::runtime_error("exactly one window is configured");
  const auto& w = windows[0];
  ctx.window.label = w.at("label");
  ctx.window.url = w.at("url");
  ctx.window.title = w.at("title");
  ctx.window.width = w.value("width", 800);
  ctx.window.height = w.value("height", 600);
  ctx.window.minWidth = w.value("minWidth", 0);
  ctx.window.minHeight = w.value("minHeight", 0);

  auto appData = folders.appDataDir(), home = folders.homeDir(), download = folders.downloadsDir();
  std::vector<std::filesystem::path> assetPatterns;
  for (const auto& s : app["app"]["security"]["assetProtocol"].at("scope")) {
    ctx.assetScopeConfig.push_back(s);
    assetPatterns.push_back(expandScopeVariables(s, appData, home, download));
  }
  ctx.assetScope = PathScope(assetPatterns);
  // Parsed a second time because nlohmann::json sorts keys by name, while ordered_json keeps the
  // directives in their configured order.
  ctx.contentSecurityPolicy =
      policyText(nlohmann::ordered_json::parse(config_data::appJson)["app"]["security"].at("csp"));

  ctx.acl = resolveCapability(nlohmann::json::parse(config_data::capabilityJson),
                              nlohmann::json::parse(config_data::permissionsJson));
  std::vector<std::filesystem::path> fsPatterns;
  for (const auto& e : ctx.acl.globalScopes["fs"].allow)
    fsPatterns.push_back(expandScopeVariables(e.at("path").get<std::string>(), appData, home, download));
  ctx.fsScope = PathScope(fsPatterns);
  // Entries without a "url" are passed over, whereas an fs entry above must have a "path" or at()
  // throws.
  for (const auto& e : ctx.acl.globalScopes["opener"].allow)
    if (e.contains("url")) ctx.openerUrlScope.push_back(e["url"].get<std::string>());

  // Only the address is kept, so the table must outlive the context.
  ctx.assets = &assets;
  // 32 x 32 pixels of 4 bytes make 4096; the context carries the pointer without a size, so the
  // length is checked here.
  if (config_data::windowIconSize != 32 * 32 * 4) throw std::runtime_error("window icon is not 32 x 32 RGBA");
  ctx.windowIcon = config_data::windowIcon;
  return ctx;
}

}  // namespace zantor
