/*
 * Checks the permission table and the app context that are built from the embedded configuration.
 * shipped() parses the capability and the permission lists and resolves them into an AclTable; one
 * test counts what the table holds, another asks it about single calls, a third gives the resolver
 * permissions it does not know. The last test builds an AppContext with an empty asset table,
 * compares its values and tries the version parser. The numbers and lists here mirror the shipped
 * configuration, so a change there needs the same change here.
 */
#include "config/capability.h"

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/config_data.h"

namespace zantor {
namespace {

AclTable shipped() {
  return resolveCapability(nlohmann::json::parse(config_data::capabilityJson),
                           nlohmann::json::parse(config_data::permissionsJson));
}

TEST(Capability, ShippedGrantsResolveToTheTable) {
  AclTable acl = shipped();
  EXPECT_EQ(acl.allowed.size(), 125u);
  EXPECT_EQ(acl.grantCount(), 150u);
  EXPECT_TRUE(acl.denied.empty());
  std::map<std::string, std::size_t> perPlugin;
  // The name starts after the seven characters of "plugin:" and ends before the bar: in
  // "plugin:fs|exists" the bar is at 9, so substr(7, 2) gives "fs".
  for (const auto& [key, grants] : acl.allowed) perPlugin[key.substr(7, key.find('|') - 7)]++;
  EXPECT_EQ(perPlugin, (std::map<std::string, std::size_t>{{"app", 8},
                                                           {"dialog", 2},
                                                           {"event", 4},
                                                           {"fs", 27},
                                                           {"image", 5},
                                                           {"menu", 22},
                                                           {"opener", 3},
                                                           {"path", 8},
                                                           {"resources", 1},
                                                           {"tray", 12},
                                                           {"webview", 5},
                                                           {"window", 28}}));
  const std::map<std::string, std::size_t> multiplicity = {
      {"plugin:dialog|message", 2},  {"plugin:fs|exists", 3},        {"plugin:fs|mkdir", 3},
      {"plugin:fs|read_dir", 3},     {"plugin:fs|write_file", 2},    {"plugin:fs|size", 1},
      {"plugin:opener|open_url", 2}, {"plugin:opener|open_path", 1}, {"plugin:webview|print", 1}};
  // The count also makes sure that the loop below has grants to look at: over an empty list it
  // would pass without a check.
  for (const auto& [key, n] : multiplicity) EXPECT_EQ(acl.allowed[key].size(), n) << key;
  for (const auto& g : acl.allowed["plugin:fs|write_file"]) {
    EXPECT_EQ(g.context, "local");
    EXPECT_EQ(g.windows, std::vector<std::string>{"main"});
  }

  std::vector<std::string> fsScope;
  // The repeated pairs are expected: entries keep their order and equal ones are not merged. An
  // entry without "path" makes at() throw, which fails the test.
  for (const auto& e : acl.globalScopes["fs"].allow) fsScope.push_back(e.at("path"));
  EXPECT_EQ(fsScope, (std::vector<std::string>{"$APPDATA", "$APPDATA/**", "$APPDATA", "$APPDATA/**", "$APPDATA",
                                               "$APPDATA/**", "$DOWNLOAD", "$DOWNLOAD/**"}));
  std::vector<std::string> urls;
  for (const auto& e : acl.globalScopes["opener"].allow) urls.push_back(e.at("url"));
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(Capability, CheckOfEachCall) {
  AclTable acl = shipped();
  // A key has to match exactly: "plugin:Dialog|open" is refused for its capital letter, and an app
  // command such as "prepare_local_vault" has no entry in this table.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"plugin:dialog|open", true},
      {"plugin:dialog|message", true},
      {"plugin:dialog|save", false},
      {"plugin:webview|print", true},
      {"plugin:window|inner_size", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:window|set_size", false},
      {"plugin:window|set_title", false},
      {"plugin:window|close", false},
      {"plugin:opener|open_path", true},
      {"plugin:fs|write_file", true},
      {"plugin:fs|remove", true},
      {"plugin:path|resolve_directory", true},
      {"plugin:log|log", false},
      {"plugin:Dialog|open", false},
      {"prepare_local_vault", false},
  };
  for (const auto& [key, allowed] : cases) EXPECT_EQ(acl.allows(key, "main", true), allowed) << key;
  // The same key passes above for "main" with true, so these two refusals come from the window
  // label and from the last argument alone.
  EXPECT_FALSE(acl.allows("plugin:dialog|open", "other", true));
  EXPECT_FALSE(acl.allows("plugin:dialog|open", "main", false));
  EXPECT_EQ(aclRefusal("plugin:dialog|save"), "Command plugin:dialog|save not allowed by ACL");
}

TEST(Capability, UnknownPermissionFailsTheBuildOfTheContext) {
  auto lists = nlohmann::json::parse(config_data::permissionsJson);
  // The first name has a known plug-in but no such permission, the second an unknown plug-in. Both
  // throw instead of being skipped, so a misspelt grant cannot go unnoticed.
  EXPECT_THROW(resolveCapability({{"windows", {"main"}}, {"permissions", {"fs:allow-everything"}}}, lists),
               std::runtime_error);
  EXPECT_THROW(resolveCapability({{"windows", {"main"}}, {"permissions", {"nosuch:default"}}}, lists),
               std::runtime_error);
}

TEST(AppConfig, IdentityWindowAndVersion) {
  auto folders = makeFixedFolders("/u/share", "/u/share/com.zantor.desktop", "/u/Downloads", "/u");
  EmbeddedTable none({});
  AppContext ctx = buildAppContext(none, *folders);
  EXPECT_EQ(ctx.productName, "ZANTOR");
  EXPECT_EQ(ctx.identifier, "com.zantor.desktop");
  EXPECT_EQ(ctx.version.major, 1u);
  EXPECT_EQ(ctx.version.patch, 1u);
  EXPECT_EQ(ctx.window.label, "main");
  EXPECT_EQ(ctx.window.url, "index.html");
  EXPECT_EQ(ctx.window.title, "ZANTOR");
  EXPECT_EQ(std::make_pair(ctx.window.width, ctx.window.height), std::make_pair(1280, 840));
  EXPECT_EQ(std::make_pair(ctx.window.minWidth, ctx.window.minHeight), std::make_pair(1024, 700));
  EXPECT_EQ(ctx.assetScopeConfig, (std::vector<std::string>{"$APPDATA/**", "$APPDATA/company-files/**", "$HOME/**"}));
  EXPECT_EQ(ctx.windowIcon[3], 0);  // transparent corner of the 32 x 32 RGBA icon
  // The page's policy as the browser version's server sends it: the directives in their order.
  EXPECT_EQ(ctx.contentSecurityPolicy.rfind("default-src 'self'; script-src 'self' 'wasm-unsafe-eval' ", 0), 0u)
      << ctx.contentSecurityPolicy;
  EXPECT_NE(ctx.contentSecurityPolicy.find("; connect-src 'self' asset: data: blob:; "), std::string::npos);
  // The expected ending has 24 characters. With a shorter policy the unsigned subtraction would
  // wrap and substr would throw, which also fails the test.
  EXPECT_EQ(ctx.contentSecurityPolicy.substr(ctx.contentSecurityPolicy.size() - 24), "; frame-ancestors 'self'")
      << ctx.contentSecurityPolicy;

  // In turn: too few parts, a part that is no number, a leading zero, no text, an empty part.
  for (const char* bad : {"1.0", "1.0.x", "01.0.1", "", "1..1"})
    EXPECT_THROW(parseSemanticVersion(bad), std::invalid_argument) << bad;
  EXPECT_EQ(parseSemanticVersion("2.10.3-beta").minor, 10u);
}

}  // namespace
}  // namespace zantor
