/*
 * Parses text through the JSON library while a callback keeps a stack of the containers still
 * open. The stack notices a repeated key, which the library itself accepts without an error, and
 * the finished value is then dropped.
 */
#include "storage/strict_json.h"

#include <set>
#include <vector>

namespace zantor {

std::optional<Json> parse_strict_json(const std::string& text, int keyDepth) {
  struct Level {
    bool isObject;
    std::set<std::string> keys;
  };
  std::vector<Level> levels;
  bool duplicate = false;
  const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: levels.push_back({true, {}}); break;
      case Json::parse_event_t::array_start: levels.push_back({false, {}}); break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!levels.empty()) levels.pop_back();
        break;
      case Json::parse_event_t::key:
        // The key's own object is already on the stack, so the stack's size is its depth. With
        // keyDepth 1, {"a":1,"a":2} is refused, while {"x":{"a":1,"a":2}} passes.
        if (!levels.empty() && levels.back().isObject && static_cast<int>(levels.size()) <= keyDepth &&
            !levels.back().keys.insert(parsed.get<std::string>()).second) {
          duplicate = true;
        }
        break;
      case Json::parse_event_t::value: break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text, watch, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    if (duplicate) return std::nullopt;
    return value;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace zantor
