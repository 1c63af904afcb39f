#pragma once
// Takes one argument out of a command's argument object and checks its JSON type.
// A failure throws ArgumentError with the text the page sees.
#include <stdexcept>
#include <string>

#include "commands/handlers.h"

namespace zantor {

class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Arguments {
 public:
  Arguments(const std::string& command, const Json& args) : command_(command), args_(args) {}

  std::string text(const char* key) const;
  OptText optionalText(const char* key) const;
  Bytes bytes(const char* key) const;
  TextMap textMap(const char* key) const;
  OptContext optionalContext(const char* key) const;
  OptTextList optionalTextList(const char* key) const;
  // The raw value of a required key (for arguments a handler module parses itself).
  const Json& required(const char* key) const;

  [[noreturn]] void fail(const char* key, const std::string& reason) const;

 private:
  const Json* find(const char* key) const;
  std::string command_;
  const Json& args_;
};

// The JSON reader's words for a value, e.g. "integer `256`", "string \"x\"", "map".
std::string describeJson(const Json& value);
// "invalid type: <found>, expected <expected>"
std::string invalidType(const Json& found, const std::string& expected);

}  // namespace zantor
