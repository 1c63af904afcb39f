#pragma once
// Reading one message the page posts to the command bridge: the JSON text
// {"token", "cmd", "args", "bin"} of the page script. Whatever a page sends, the answer
// is the call or a German refusal; nothing here throws.
// Two forms: a script message, whose "bin" maps argument names to Base64 texts, and a bridge
// request's body: the JSON text, one NUL byte, then the raw bytes of each "bin" entry (name to
// length), in the order of the names, then the UTF-8 of each "txt" entry ([place, length], the
// place a list of keys and list positions in "args" where the text stands as null), in its order.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_types.h"

namespace zantor {

struct CommandMessage {
  std::string name;
  Json args;  // an object; byte lists sent as Base64 beside it are put in as binary values
};

struct MessageReading {
  std::optional<CommandMessage> call;
  std::string refusal;  // when there is no call
};

// token: the window's session token; a message without exactly this token is refused.
MessageReading readCommandMessage(std::string_view text, std::string_view token);
MessageReading readFramedCommandMessage(std::span<const std::uint8_t> body, std::string_view token);

// The command a bridge request's body names: its JSON text's top-level "cmd", read only up to
// that member (the text's long arguments after it are not parsed); nothing when it names none
// there. Checks nothing else: readFramedCommandMessage still reads the whole message.
std::optional<std::string> framedCommandName(std::span<const std::uint8_t> body);

// The refusal for a message that is no text, or came from a page that is not the app's own
// (inline: the page's process extension refuses with it too).
inline std::string foreignMessageRefusal() {
  return "Befehl abgelehnt: Die Nachricht kommt nicht von einer Seite der App.";
}

}  // namespace zantor
