// Taking the provider request argument apart: an object with the four keys or a
// four-element array in their order. Reasons read like the JSON reader's own.
#include "provider/provider_request.h"

#include <stdexcept>

namespace zantor {
namespace {

constexpr const char* kStruct = "struct DesktopProviderRequest";

// Names a value and its kind for the error texts. Strings are dumped with replacement, so
// ill-formed UTF-8 in the argument can't raise a second error while the first is being described.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// Being noreturn lets optionalUnsigned end with this call and no return statement.
[[noreturn]] void invalidType(const Json& found, const std::string& expected) {
  throw std::invalid_argument("invalid type: " + describe(found) + ", expected " + expected);
}

std::string requiredText(const Json& v) {
  if (!v.is_string()) invalidType(v, "a string");
  return v.get<std::string>();
}

std::optional<std::string> optionalText(const Json* v) {
  // A missing key (null pointer) and an explicit JSON null both mean "not given".
  if (!v || v->is_null()) return std::nullopt;
  return requiredText(*v);
}

std::optional<std::uint64_t> optionalUnsigned(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // The JSON reader stores non-negative integers as unsigned, so a parsed integer reaching this
  // line is negative: -5 gives "invalid value: integer `-5`, expected u64", while 2.5 falls
  // through to "invalid type".
  if (v->is_number_integer()) throw std::invalid_argument("invalid value: " + describe(*v) + ", expected u64");
  invalidType(*v, "u64");
}

}  // namespace

// The first fault in field order is the one reported. cancelEpoch is not part of the argument and
// stays unset here.
DesktopProviderRequest parse_provider_request(const Json& value) {
  DesktopProviderRequest request;
  if (value.is_array()) {
    if (value.size() != 4) {
      throw std::invalid_argument("invalid length " + std::to_string(value.size()) + ", expected " + kStruct +
                                  " with 4 elements");
    }
    request.endpointUrl = requiredText(value[0]);
    request.bearerToken = optionalText(&value[1]);
    request.timeoutMs = optionalUnsigned(&value[2]);
    request.payload = value[3];
    return request;
  }
  if (!value.is_object()) invalidType(value, kStruct);
  // Returns a pointer into value, without a copy. Keys that are not asked for are ignored.
  auto field = [&](const char* key) -> const Json* {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  };
  const Json* url = field("endpointUrl");
  if (!url) throw std::invalid_argument("missing field `endpointUrl`");
  request.endpointUrl = requiredText(*url);
  request.bearerToken = optionalText(field("bearerToken"));
  request.timeoutMs = optionalUnsigned(field("timeoutMs"));
  const Json* payload = field("payload");
  // Only a missing payload is refused; an explicit null is passed on as the payload.
  if (!payload) throw std::invalid_argument("missing field `payload`");
  request.payload = *payload;
  return request;
}

}  // namespace zantor
