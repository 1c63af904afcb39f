/*
 * Turns a posted message into a CommandMessage or a refusal text. Both public readers end in
 * readMessage; the framed one first splits the body at its first NUL and passes the rest on as the
 * tail. readMessage checks depth, syntax, token, name and arguments in that order, then puts the
 * "bin" and "txt" values into the arguments. Those two share one position in the tail, and
 * together they must use it up exactly. framedCommandName is a separate short read that finds only
 * the name and checks no token.
 */
#include "bridge/command_message.h"

#include <algorithm>
#include <array>
#include <exception>
#include <span>
#include <utility>
#include <vector>

#include "commands/json_depth.h"

namespace zantor {
namespace {

// Shared by the "bin" and "txt" checks, so bad Base64, a wrong length, a wrong place and leftover
// bytes all read the same to the page.
constexpr const char* kBadBytes = "Befehl abgelehnt: Die Bytefolgen des Befehls sind ungültig.";
constexpr const char* kBadChars = "Befehl abgelehnt: Die Nachricht enthält ungültige Zeichen.";

MessageReading refuse(std::string text) { return MessageReading{std::nullopt, std::move(text)}; }

// Equal texts, compared in time that does not depend on where they differ.
bool sameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Gathers the differences of all bytes instead of stopping at the first.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool wellFormedUtf8(std::span<const std::uint8_t> text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned c = text[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    // Bounds for the first continuation byte only; later ones take the full 80 to BF. The narrowed
    // cases rule out long forms after E0 and F0, surrogates after ED and values above U+10FFFF
    // after F4.
    unsigned low = 0x80, high = 0xBF;
    // C0 and C1 could only begin a longer form of an ASCII character, so they fall through to the
    // refusal.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The remainder counts the lead byte too, so it must exceed n: E2 82 at the end of the text
    // leaves 2 with n = 2 and is refused.
    if (text.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const unsigned b = text[i + k];
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

// Strict Base64 (padding optional); nothing when a character is foreign.
std::optional<Bytes> decodeBase64(const std::string& text) {
  static const std::array<int, 256> value = [] {
    std::array<int, 256> v{};
    v.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = i;
    return v;
  }();
  // Drops at most two closing '='. One anywhere else maps to -1 and refuses the text.
  std::size_t end = text.size();
  while (end > 0 && text.size() - end < 2 && text[end - 1] == '=') --end;
  // A single character left over carries 6 bits, too few for a byte.
  if (end % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(end / 4 * 3 + 2);
  unsigned buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const int v = value[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    // Old bits may run off the top, as only the lowest ones are still needed. For "TWE=", T and W
    // (19, 22) give 1238, and 1238 >> 4 is 77; E (4) then makes 79236, and its bits above the last
    // two give 97. The result is the bytes of "Ma".
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// tail: the raw bytes after the JSON text of a bridge request, or nothing for a script message.
MessageReading readMessage(std::string_view text, std::string_view token,
                           std::optional<std::span<const std::uint8_t>> tail) {
  // Measured on the raw text, before the parser builds a tree as deep as the message.
  if (json_nests_deeper_than(text)) return refuse("Befehl abgelehnt: Die Nachricht ist zu tief verschachtelt.");
  Json message;
  try {
    message = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& ex) {
    const std::string what = ex.what();
    // The parser tells encoding trouble only by its wording. Text without these words gets the
    // general refusal.
    if (what.find("surrogate") != std::string::npos || what.find("UTF-8") != std::string::npos) {
      return refuse(kBadChars);
    }
    return refuse("Befehl abgelehnt: Die Nachricht ist kein lesbarer Befehl.");
  } catch (const std::exception&) {
    return refuse("Befehl abgelehnt: Die Nachricht ist kein lesbarer Befehl.");
  }
  if (!message.is_object()) return refuse("Befehl abgelehnt: Die Nachricht ist kein lesbarer Befehl.");
  // Checked before the other members, so a message without the token gets this one refusal
  // whatever else it holds.
  const auto tokenIt = message.find("token");
  if (tokenIt == message.end() || !tokenIt->is_string() || !sameToken(tokenIt->get_ref<const std::string&>(), token)) {
    return refuse(foreignMessageRefusal());
  }
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return refuse("Befehl abgelehnt: Der Befehlsname fehlt oder ist kein Text.");
  }
  // Missing or null "args" leaves this empty object, so "bin" can still add its keys.
  CommandMessage call{cmd->get<std::string>(), Json::object()};
  const auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return refuse("Befehl abgelehnt: Die Argumente des Befehls sind kein Objekt.");
    call.args = std::move(*args);
  }
  // Byte lists the page script sent as Base64 or, in a bridge request, as the raw bytes after the text.
  const auto bin = message.find("bin");
  std::size_t taken = 0;
  if (bin != message.end() && !bin->is_null()) {
    if (!bin->is_object()) return refuse(kBadBytes);
    // In the order of the names, however the text orders them.
    std::vector<std::pair<std::string, const Json*>> entries;
    for (const auto& [key, value] : bin->items()) entries.emplace_back(key, &value);
    // Names are unique within an object, so the pointers never decide the order.
    std::sort(entries.begin(), entries.end());
    for (const auto& [key, entry] : entries) {
      const Json& value = *entry;
      std::optional<Bytes> bytes;
      // Each form takes its own kind of entry: text without a tail, a length with one. The other
      // kind leaves bytes empty and is refused below.
      if (!tail && value.is_string()) bytes = decodeBase64(value.get_ref<const std::string&>());
      // Compared with what is left, so a huge length cannot overflow a sum. With a tail of 10 and
      // 4 taken, 6 passes and 7 is refused.
      if (tail && value.is_number_unsigned() && value.get<std::uint64_t>() <= tail->size() - taken) {
        const auto part = tail->subspan(taken, value.get<std::size_t>());
        taken += part.size();
        bytes.emplace(part.begin(), part.end());
      }
      if (!bytes) return refuse(kBadBytes);
      // Replaces an argument of the same name. Arguments::bytes later copies this binary value.
      call.args[key] = Json::binary(std::move(*bytes));
    }
  }
  // Long texts of a bridge request as UTF-8 after the byte lists: "txt" lists each one's place
  // in the arguments (keys and list positions, where the text holds null) and its length.
  const auto txt = message.find("txt");
  if (txt != message.end() && !txt->is_null()) {
    if (!tail || !txt->is_array()) return refuse(kBadBytes);
    for (const Json& entry : *txt) {
      // The order matters: each test makes the next index or read valid. An empty place is refused
      // because it would mean the argument object itself.
      if (!entry.is_array() || entry.size() != 2 || !entry[0].is_array() || entry[0].empty() ||
          !entry[1].is_number_unsigned() || entry[1].get<std::uint64_t>() > tail->size() - taken)
        return refuse(kBadBytes);
      Json* place = &call.args;
      for (const Json& step : entry[0]) {
        // contains comes first because operator[] would add a missing key. A place of ["items", 2]
        // leads to the third element of the list "items".
        if (step.is_string() && place->is_object() && place->contains(step.get_ref<const std::string&>()))
          place = &(*place)[step.get_ref<const std::string&>()];
        else if (step.is_number_unsigned() && place->is_array() && step.get<std::uint64_t>() < place->size())
          place = &(*place)[step.get<std::size_t>()];
        else
          return refuse(kBadBytes);
      }
      // Only a null may be filled, so naming the same place twice fails: the second time it holds
      // a string.
      if (!place->is_null()) return refuse(kBadBytes);
      const auto part = tail->subspan(taken, entry[1].get<std::size_t>());
      taken += part.size();
      // These bytes never went through the JSON parser, so their encoding is checked here.
      if (!wellFormedUtf8(part)) return refuse(kBadChars);
      *place = std::string(reinterpret_cast<const char*>(part.data()), part.size());
    }
  }
  // Bytes left over mean that the lengths and the tail do not belong together.
  if (tail && taken != tail->size()) return refuse(kBadBytes);
  return MessageReading{std::move(call), {}};
}

// Stops at the value of the top-level "cmd" (or at anything that rules it out).
struct CommandNamePeek {
  // Opening a container that would bring depth to this number stops the read.
  static constexpr int kDeepest = 64;
  int depth = 0;
  bool atName = false;
  std::optional<std::string> name;

  // Returning false ends the parse. That happens at the value of "cmd", whatever its type, and the
  // flag is cleared on the way.
  bool value() { return !std::exchange(atName, false); }
  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Json::number_integer_t) { return value(); }
  bool number_unsigned(Json::number_unsigned_t) { return value(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return value(); }
  bool binary(Json::binary_t&) { return value(); }
  bool string(Json::string_t& text) {
    // Only a text gives a name; any other value of "cmd" stops the read with none.
    if (atName) name = std::move(text);
    return value();
  }
  bool start_object(std::size_t) { return value() && ++depth < kDeepest; }
  bool start_array(std::size_t) { return value() && ++depth < kDeepest; }
  // Closing the outermost container brings depth to 0 and ends the read.
  bool end_object() { return --depth > 0; }
  bool end_array() { return --depth > 0; }
  bool key(Json::string_t& key) {
    // Depth 1 is the top-level object, so a "cmd" inside "args" is passed over.
    atName = depth == 1 && key == "cmd";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

std::optional<std::string> framedCommandName(std::span<const std::uint8_t> body) {
  // JSON text cannot hold a raw NUL, so the first one ends it.
  const auto end = std::find(body.begin(), body.end(), std::uint8_t{0});
  if (end == body.end()) return std::nullopt;
  CommandNamePeek peek;
  try {
    Json::sax_parse(body.begin(), end, &peek);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The result of sax_parse is not used, since finding the name ends the parse with false as well.
  return std::move(peek.name);
}

// Without a tail, "bin" must hold Base64 and a "txt" that is not null is refused.
MessageReading readCommandMessage(std::string_view text, std::string_view token) {
  return readMessage(text, token, std::nullopt);
}

MessageReading readFramedCommandMessage(std::span<const std::uint8_t> body, std::string_view token) {
  const auto end = std::find(body.begin(), body.end(), std::uint8_t{0});
  if (end == body.end()) return refuse("Befehl abgelehnt: Die Nachricht ist kein lesbarer Befehl.");
  const std::string_view text(reinterpret_cast<const char*>(body.data()), static_cast<std::size_t>(end - body.begin()));
  // Skips the NUL. When it is the last byte the tail is empty but still present, so the message is
  // read as the framed form.
  return readMessage(text, token, body.subspan(text.size() + 1));
}

}  // namespace zantor
