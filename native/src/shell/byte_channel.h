#pragma once
// The byte channel between the page and the window, past the engine's request path: the page's
// process extension gives the app's own page the function named kPageFunction,
//   __ZANTOR_BYTE_CHANNEL__(parts: Uint8Array[], resolve(kind, ArrayBuffer), reject(text)),
// which sends the parts, one after another, as a sealed memory file to the window; together they
// are a bridge request's body (the JSON text, a NUL byte, the raw bytes). The window answers
// with a sealed memory file too.
#include <cstdint>

namespace zantor::byte_channel {

constexpr const char* kPageFunction = "__ZANTOR_BYTE_CHANNEL__";
// The page's call: parameters a handle, the index of the body's descriptor in the message's list.
constexpr const char* kCall = "zantor.call";
// The window's answer: parameters (u kind, s text); with kind text or bytes one descriptor.
constexpr const char* kAnswerType = "(us)";
enum Kind : std::uint32_t {
  text = 0,     // the reply text "[1,json]" / "[0,message]" as UTF-8 in the descriptor
  bytes = 1,    // a byte result as it is
  failure = 2,  // no descriptor; the text is the failure
};

}  // namespace zantor::byte_channel
