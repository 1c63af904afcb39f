// Messages a page or frame may post to the bridge: each malformed one is refused with its
// German text, none throws, and a well-formed one becomes the call.
#include <gtest/gtest.h>

#include "bridge/command_message.h"

namespace zantor {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

const std::string kForeign = "Befehl abgelehnt: Die Nachricht kommt nicht von einer Seite der App.";
const std::string kUnreadable = "Befehl abgelehnt: Die Nachricht ist kein lesbarer Befehl.";
const std::string kBadChars = "Befehl abgelehnt: Die Nachricht enthält ungültige Zeichen.";
const std::string kNoName = "Befehl abgelehnt: Der Befehlsname fehlt oder ist kein Text.";
const std::string kBadArgs = "Befehl abgelehnt: Die Argumente des Befehls sind kein Objekt.";
const std::string kBadBytes = "Befehl abgelehnt: Die Bytefolgen des Befehls sind ungültig.";
const std::string kTooDeep = "Befehl abgelehnt: Die Nachricht ist zu tief verschachtelt.";

// Builds a message that passes the token check. The rest goes in behind the token, so it must
// start with a comma: ,"cmd":7 gives an object with "token" and "cmd". The closing brace of that
// object is added here.
std::string withToken(const std::string& rest) { return std::string(R"({"token":")") + kToken + "\"" + rest + "}"; }

TEST(CommandMessage, MalformedMessagesAreRefusedInGerman) {
  // The brackets balance, so the text is valid JSON and its depth is the one reason to refuse it.
  const std::string deep = withToken(R"(,"cmd":"extract_pdf_text","args":{"x":)" + std::string(100000, '[') +
                                     std::string(100000, ']') + "}");
  // A token of the wrong type counts as foreign, not as unreadable, while valid JSON that is no
  // object is unreadable even if it contains the token. The wrong token differs from the right one
  // in its last character only, so comparing a mere prefix would let it through. Broken surrogates
  // and ill-formed UTF-8 get a text of their own instead of the one for unreadable messages.
  const struct {
    const char* what;
    std::string text;
    std::string refusal;
  } cases[] = {
      {"token missing", R"({"cmd":"get_local_vault_status","args":{}})", kForeign},
      {"token a number", R"({"token":12,"cmd":"get_local_vault_status"})", kForeign},
      {"token null", R"({"token":null,"cmd":"get_local_vault_status"})", kForeign},
      {"token an object", R"({"token":{"a":1},"cmd":"get_local_vault_status"})", kForeign},
      {"token an array", R"({"token":["0123456789abcdef0123456789abcdef"],"cmd":"x"})", kForeign},
      {"token wrong", R"({"token":"0123456789abcdef0123456789abcdee","cmd":"get_local_vault_status"})", kForeign},
      {"token with a control character", "{\"token\":\"0123456789abcdef0123456789abcde\\u000b\",\"cmd\":\"x\"}",
       kForeign},
      {"empty text", "", kUnreadable},
      {"no JSON", "zantor", kUnreadable},
      {"a JSON array", R"(["0123456789abcdef0123456789abcdef","x"])", kUnreadable},
      {"a JSON string", R"("get_local_vault_status")", kUnreadable},
      {"command missing", withToken(R"(,"args":{})"), kNoName},
      {"command a number", withToken(R"(,"cmd":7)"), kNoName},
      {"command null", withToken(R"(,"cmd":null)"), kNoName},
      {"command an array", withToken(R"(,"cmd":["extract_pdf_text"])"), kNoName},
      {"args an array", withToken(R"(,"cmd":"extract_pdf_text","args":[1,2])"), kBadArgs},
      {"args a text", withToken(R"(,"cmd":"extract_pdf_text","args":"bytes")"), kBadArgs},
      {"args a number", withToken(R"(,"cmd":"extract_pdf_text","args":0)"), kBadArgs},
      {"lone high surrogate", withToken(R"(,"cmd":"write_download_text_file","args":{"fileName":"\ud800.txt"})"),
       kBadChars},
      {"lone low surrogate in the name", withToken(R"(,"cmd":"x\udc00")"), kBadChars},
      {"ill-formed UTF-8", withToken(",\"cmd\":\"x\xC3\x28\""), kBadChars},
      {"bytes not an object", withToken(R"(,"cmd":"extract_pdf_text","args":{},"bin":"AAE=")"), kBadBytes},
      {"bytes a number", withToken(R"(,"cmd":"extract_pdf_text","args":{},"bin":{"bytes":5})"), kBadBytes},
      {"bytes not Base64", withToken(R"(,"cmd":"extract_pdf_text","args":{},"bin":{"bytes":"A*E="})"), kBadBytes},
      {"nested 100000 levels", deep, kTooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MessageReading reading;
    ASSERT_NO_THROW(reading = readCommandMessage(c.text, kToken));
    EXPECT_FALSE(reading.call);
    EXPECT_EQ(reading.refusal, c.refusal);
  }
}

TEST(CommandMessage, AWellFormedMessageBecomesTheCall) {
  // The Base64 text AAH/ holds the bits 00000000 00000001 11111111, hence the bytes 0, 1 and 255,
  // which replace the null that args has under the same name. The note has unbalanced brackets and
  // an escaped quote inside a string; a depth count that did not skip strings would go wrong on
  // it.
  MessageReading reading = readCommandMessage(
      withToken(R"(,"cmd":"extract_pdf_text","args":{"bytes":null,"note":"[[{ \"}"},"bin":{"bytes":"AAH/"})"), kToken);
  ASSERT_TRUE(reading.call) << reading.refusal;
  EXPECT_EQ(reading.call->name, "extract_pdf_text");
  ASSERT_TRUE(reading.call->args["bytes"].is_binary());
  EXPECT_EQ(Bytes(reading.call->args["bytes"].get_binary().begin(), reading.call->args["bytes"].get_binary().end()),
            (Bytes{0, 1, 255}));
  EXPECT_EQ(reading.call->args["note"], "[[{ \"}");

  // Absent and null are the same for args and for bin; the call then has an empty object and not
  // null.
  for (const char* rest :
       {R"(,"cmd":"get_local_vault_status")", R"(,"cmd":"get_local_vault_status","args":null,"bin":null)"}) {
    reading = readCommandMessage(withToken(rest), kToken);
    ASSERT_TRUE(reading.call) << rest;
    EXPECT_EQ(reading.call->args, Json::object()) << rest;
  }
  // Nesting as deep as the limit still reads.
  const std::string deepest =
      withToken(R"(,"cmd":"x","args":{"a":)" + std::string(254, '[') + std::string(254, ']') + "}");
  // The message object and args are two levels and the lists 254 more, which makes 256.
  EXPECT_TRUE(readCommandMessage(deepest, kToken).call);
}

// Puts a request body together: the text {} with the tail 7 becomes the four bytes '{', '}', 0, 7.
// The NUL is there even for an empty tail, since a body without one is refused.
Bytes framed(const std::string& text, const Bytes& tail) {
  Bytes body(text.begin(), text.end());
  body.push_back(0);
  body.insert(body.end(), tail.begin(), tail.end());
  return body;
}

// A bridge request's body: the JSON text, a NUL byte, then the raw bytes of each "bin" entry in
// the order of the names; lengths must use up the bytes exactly.
TEST(CommandMessage, ABridgeRequestCarriesItsBytesRaw) {
  // The entry data is written first, yet bytes sorts before it and takes the first three bytes 0,
  // 1, 255; data gets the remaining 7, 0. The zeros among them show that only the first NUL of the
  // body separates text and bytes.
  const std::string both = withToken(R"(,"cmd":"plugin:fs|write_file","args":{"path":"ä"},"bin":{"data":2,"bytes":3})");
  MessageReading reading = readFramedCommandMessage(framed(both, {0, 1, 255, 7, 0}), kToken);
  ASSERT_TRUE(reading.call) << reading.refusal;
  EXPECT_EQ(reading.call->args["path"], "ä");
  EXPECT_EQ(reading.call->args["bytes"], Json::binary({0, 1, 255}));
  EXPECT_EQ(reading.call->args["data"], Json::binary({7, 0}));
  // A length of 0 is valid and gives an empty binary value, not null.
  reading = readFramedCommandMessage(framed(withToken(R"(,"cmd":"x","bin":{"bytes":0})"), {}), kToken);
  ASSERT_TRUE(reading.call) << reading.refusal;
  EXPECT_EQ(reading.call->args["bytes"], Json::binary({}));

  // The lengths have to add up to the tail exactly: with 2 and 1 for a tail of two bytes, bytes
  // takes both and nothing is left for data. The huge length is 2^64 - 1, which would wrap if it
  // were added to a position before the comparison. Base64 text, valid in a script message, is
  // refused here because a request gives lengths.
  const struct {
    const char* what;
    Bytes body;
    std::string refusal;
  } cases[] = {
      {"no NUL byte", Bytes{'{', '}'}, kUnreadable},
      {"empty", Bytes{}, kUnreadable},
      {"token wrong", framed(R"({"token":"falsch","cmd":"x","bin":{"bytes":1}})", {1}), kForeign},
      {"bytes left over", framed(withToken(R"(,"cmd":"x","bin":{"bytes":1})"), {1, 2}), kBadBytes},
      {"bytes without an entry", framed(withToken(R"(,"cmd":"x")"), {1}), kBadBytes},
      {"length beyond the bytes", framed(withToken(R"(,"cmd":"x","bin":{"bytes":2,"data":1})"), {1, 2}), kBadBytes},
      {"length negative", framed(withToken(R"(,"cmd":"x","bin":{"bytes":-1})"), {1}), kBadBytes},
      {"length huge", framed(withToken(R"(,"cmd":"x","bin":{"bytes":18446744073709551615})"), {1}), kBadBytes},
      {"Base64 in a request", framed(withToken(R"(,"cmd":"x","bin":{"bytes":"AAE="})"), {}), kBadBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reading = readFramedCommandMessage(c.body, kToken);
    EXPECT_FALSE(reading.call);
    EXPECT_EQ(reading.refusal, c.refusal);
  }
}

Bytes utf8(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(CommandMessage, LongTextsTravelAsUtf8AfterTheBytes) {
  // A txt entry pairs a place with a length in bytes. The place is the path from args to a null:
  // texts are keys, numbers are positions in a list. The first text takes 6 bytes (1 for the
  // quote, 2 for ä, 3 for €), the next one 3. The texts follow the single byte of bin and are
  // taken in the order listed, not sorted as the bin entries are.
  const std::string head = withToken(
      R"(,"cmd":"save_desktop_storage_changes","args":{"changes":{"set":{"k":null},"splice":[{"at":1,"insert":null}]}},)"
      R"("bin":{"bytes":1},"txt":[[["changes","splice",0,"insert"],6],[["changes","set","k"],3]])");
  MessageReading reading = readFramedCommandMessage(joined({framed(head, {9}), utf8("\"ä€"), utf8("{}\n")}), kToken);
  ASSERT_TRUE(reading.call) << reading.refusal;
  EXPECT_EQ(reading.call->args["bytes"], Json::binary({9}));
  EXPECT_EQ(reading.call->args["changes"]["splice"][0]["insert"], "\"ä€");
  EXPECT_EQ(reading.call->args["changes"]["set"]["k"], "{}\n");
  EXPECT_EQ(reading.call->args["changes"]["splice"][0]["at"], 1);

  // The args offer different targets: a is a null to fill, b a text that must not be overwritten,
  // l a list with a null at position 0.
  const auto with = [](const std::string& txt, const Bytes& tail) {
    return framed(withToken(R"(,"cmd":"x","args":{"a":null,"b":"kurz","l":[null]},"txt":)" + txt), tail);
  };
  // The first group fails on the place or the lengths, the second on the text itself, with lengths
  // that fit. C0 80 spells U+0000 in two bytes, ED A0 80 is the surrogate U+D800, F4 90 80 80
  // would be U+110000, and E2 82 lacks the third byte of its character.
  const struct {
    const char* what;
    Bytes body;
    std::string refusal;
  } cases[] = {
      {"texts not a list", with(R"({"a":1})", {'x'}), kBadBytes},
      {"place missing", with(R"([[["c"],1]])", {'x'}), kBadBytes},
      {"place empty", with(R"([[[],1]])", {'x'}), kBadBytes},
      {"place not null", with(R"([[["b"],1]])", {'x'}), kBadBytes},
      {"position beyond the list", with(R"([[["l",1],1]])", {'x'}), kBadBytes},
      {"key into a list", with(R"([[["l","0"],1]])", {'x'}), kBadBytes},
      {"length beyond the bytes", with(R"([[["a"],2]])", {'x'}), kBadBytes},
      {"bytes left over", with(R"([[["a"],1]])", {'x', 'y'}), kBadBytes},
      {"entry of three", with(R"([[["a"],1,0]])", {'x'}), kBadBytes},
      {"overlong form", with(R"([[["a"],2]])", {0xC0, 0x80}), kBadChars},
      {"surrogate", with(R"([[["a"],3]])", {0xED, 0xA0, 0x80}), kBadChars},
      {"above U+10FFFF", with(R"([[["a"],4]])", {0xF4, 0x90, 0x80, 0x80}), kBadChars},
      {"cut short", with(R"([[["a"],2]])", {0xE2, 0x82}), kBadChars},
      {"stray continuation", with(R"([[["l",0],1]])", {0x80}), kBadChars},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reading = readFramedCommandMessage(c.body, kToken);
    EXPECT_FALSE(reading.call);
    EXPECT_EQ(reading.refusal, c.refusal);
  }
  // A script message has no bytes after its text.
  reading = readCommandMessage(withToken(R"(,"cmd":"x","args":{"a":null},"txt":[[["a"],0]])"), kToken);
  // Refused even though a text of length 0 would need no bytes.
  EXPECT_FALSE(reading.call);
  EXPECT_EQ(reading.refusal, kBadBytes);
}

// The name decides where the message is read; whatever it says, the whole message is read and
// checked after (a name that differs from the read call's is refused by the dispatcher).
TEST(CommandMessage, TheNameOfABridgeRequestIsReadAhead) {
  const std::string longText(1 << 20, 'x');
  // Only a cmd directly in the outer object counts: in the second case the one inside the list of
  // args is passed over, and y is found behind a text of 1 MiB. That message has no token and
  // still gives its name, so reading ahead does not check the token. An error before the name
  // gives no name.
  const struct {
    const char* what;
    Bytes body;
    std::optional<std::string> name;
  } cases[] = {
      {"name after the token", framed(withToken(R"(,"cmd":"save_desktop_storage_changes","args":{}})"), {}),
       "save_desktop_storage_changes"},
      {"name after long arguments", framed(R"({"args":{"a":[1,{"cmd":"x"}],"b":")" + longText + R"("},"cmd":"y"})", {}),
       "y"},
      {"bytes after the text", framed(withToken(R"(,"cmd":"x","bin":{"bytes":1})"), {0}), "x"},
      {"name of a nested object only", framed(R"({"args":{"cmd":"x"}})", {}), std::nullopt},
      {"name in a list", framed(R"([{"cmd":"x"}])", {}), std::nullopt},
      {"name a number", framed(R"({"cmd":7})", {}), std::nullopt},
      {"name an object", framed(R"({"cmd":{"cmd":"x"}})", {}), std::nullopt},
      {"text broken before the name", framed(R"({"token":"a" "cmd":"x"})", {}), std::nullopt},
      {"no NUL byte", Bytes{'{', '"', 'c', 'm', 'd', '"', ':', '"', 'x', '"', '}'}, std::nullopt},
      {"empty", Bytes{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(framedCommandName(c.body), c.name);
  }
  // The first of two names is read ahead, the last one is the call's.
  const Bytes twice = framed(withToken(R"(,"cmd":"a","cmd":"b")"), {});
  EXPECT_EQ(framedCommandName(twice), "a");
  const MessageReading reading = readFramedCommandMessage(twice, kToken);
  ASSERT_TRUE(reading.call) << reading.refusal;
  EXPECT_EQ(reading.call->name, "b");
}

}  // namespace
}  // namespace zantor
