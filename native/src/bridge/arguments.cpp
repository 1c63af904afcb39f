/*
 * Turns members of a command's JSON argument object into C++ values and throws ArgumentError at
 * the first one that does not fit. Each reader looks its key up, tests the JSON type and passes a
 * mismatch to fail, which adds the key and the command name. Optional readers use find and take a
 * missing key and null alike; the others use required, where null is present but of the wrong
 * type. The JSON object is held by reference and must outlive the Arguments.
 */
#include "bridge/arguments.h"

#include <cmath>
#include <limits>

namespace zantor {

std::string describeJson(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    // Needs its own case: 18446744073709551615 read as a signed number would print as -1.
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // The replace handler puts a substitute character for broken UTF-8; the default one would
    // throw while the error text is being built.
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
    case Json::value_t::binary: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalidType(const Json& found, const std::string& expected) {
  return "invalid type: " + describeJson(found) + ", expected " + expected;
}

// Never returns. The readers rely on that: they use the value right after the check, with no else
// branch.
void Arguments::fail(const char* key, const std::string& reason) const {
  throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

const Json* Arguments::find(const char* key) const {
  // Arguments that are no object count as having no keys, so required reports the key as missing.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

const Json& Arguments::required(const char* key) const {
  const Json* v = find(key);
  if (!v) fail(key, "command " + command_ + " missing required key " + key);
  return *v;
}

std::string Arguments::text(const char* key) const {
  const Json& v = required(key);
  if (!v.is_string()) fail(key, invalidType(v, "a string"));
  return v.get<std::string>();
}

OptText Arguments::optionalText(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) fail(key, invalidType(*v, "a string"));
  return v->get<std::string>();
}

Bytes Arguments::bytes(const char* key) const {
  const Json& v = required(key);
  // Byte lists that readMessage took from "bin" arrive as binary values and need no check of each
  // element.
  if (v.is_binary()) return Bytes(v.get_binary().begin(), v.get_binary().end());  // checked by the transport
  if (!v.is_array()) fail(key, invalidType(v, "a sequence"));
  Bytes out;
  out.reserve(v.size());
  for (const auto& e : v) {
    // Unsigned is tested first because is_number_integer is true for unsigned numbers too. A 256
    // fails here as an invalid value, while 3.0 is a float and fails below as an invalid type.
    if (e.is_number_unsigned()) {
      auto n = e.get<std::uint64_t>();
      if (n > 255) fail(key, "invalid value: " + describeJson(e) + ", expected u8");
      out.push_back(static_cast<std::uint8_t>(n));
    } else if (e.is_number_integer()) {
      auto n = e.get<std::int64_t>();
      if (n < 0 || n > 255) fail(key, "invalid value: " + describeJson(e) + ", expected u8");
      out.push_back(static_cast<std::uint8_t>(n));
    } else {
      fail(key, invalidType(e, "u8"));
    }
  }
  return out;
}

TextMap Arguments::textMap(const char* key) const {
  const Json& v = required(key);
  if (!v.is_object()) fail(key, invalidType(v, "a map"));
  TextMap out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // One value that is no string refuses the whole map, null included.
    if (!it.value().is_string()) fail(key, invalidType(it.value(), "a string"));
    out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

OptTextList Arguments::optionalTextList(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_array()) fail(key, invalidType(*v, "a sequence"));
  // An empty array gives an empty list, which stays distinct from the nullopt of a missing key or
  // null.
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    if (!e.is_string()) fail(key, invalidType(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

OptContext Arguments::optionalContext(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  // The order is also the order of the array form, so index i means the same field in both forms.
  static const char* const fields[] = {"businessId", "businessName", "year", "month", "monthLabel"};
  const char* expected = "struct ReceiptFolderContext";
  auto field = [&](std::size_t i) -> const Json& {
    // In range because the length is checked below before field is first called.
    if (v->is_array()) return (*v)[i];
    auto it = v->find(fields[i]);
    if (it == v->end()) fail(key, std::string("missing field `") + fields[i] + "`");
    return *it;
  };
  if (v->is_array()) {
    if (v->size() != 5)
      fail(key,
           "invalid length " + std::to_string(v->size()) + ", expected struct ReceiptFolderContext with 5 elements");
  } else if (!v->is_object()) {
    fail(key, invalidType(*v, expected));
  }
  auto str = [&](std::size_t i) {
    const Json& f = field(i);
    if (!f.is_string()) fail(key, invalidType(f, "a string"));
    return f.get<std::string>();
  };
  // Both callers pass a lo of zero or less, so an unsigned value needs only the upper check. The
  // limits are those of the target types, so the casts below lose nothing: 255 passes as u8, 256
  // is refused.
  auto integer = [&](std::size_t i, std::int64_t lo, std::int64_t hi, const char* type) -> std::int64_t {
    const Json& f = field(i);
    if (f.is_number_unsigned()) {
      auto n = f.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(hi)) fail(key, "invalid value: " + describeJson(f) + ", expected " + type);
      return static_cast<std::int64_t>(n);
    }
    if (f.is_number_integer()) {
      auto n = f.get<std::int64_t>();
      if (n < lo || n > hi) fail(key, "invalid value: " + describeJson(f) + ", expected " + type);
      return n;
    }
    fail(key, invalidType(f, type));
  };
  // Read one after another, so the error names the first bad field.
  ReceiptFolderContext ctx;
  ctx.businessId = str(0);
  ctx.businessName = str(1);
  ctx.year = static_cast<std::int32_t>(
      integer(2, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32"));
  ctx.month = static_cast<std::uint8_t>(integer(3, 0, 255, "u8"));
  ctx.monthLabel = str(4);
  return ctx;
}

}  // namespace zantor
