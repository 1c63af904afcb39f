/*
 * Builds the script that gives the app's pages their native API, by filling three placeholders in
 * a constant template. In the page, invoke takes byte values out of the arguments and picks a
 * route. On a zantor: page, calls with bytes and calls to listed commands go through
 * requestInOrder and send, over the byte channel or as a POST. All others go as one JSON text to
 * the message handler, with bytes in base64. Replies pass through answerOf, which returns the
 * value or throws the failure, except for raw bytes, which are handed on as they are.
 */
#include "shell/page_script.h"

#include "bridge/command_table.h"
#include "shell/byte_channel.h"

namespace zantor {
namespace {

// Page-side API of the desktop window:
//   window.__ZANTOR_INTERNALS__           the desktop marker (absent in a browser)
//     .invoke(name, args)                 native command or "plugin:<p>|<cmd>"; resolves with the
//                                         JSON result (bytes as a Uint8Array), rejects with the
//                                         bare failure text
//     .convertFileSrc(path)               "asset://localhost/" + the path percent-encoded as one component
//     .platform                           "linux"
//     .byteChannel                        how byte commands travel: "memfd" (the page process
//                                         extension's channel) or "request"
// Also: clicks on http/https/mailto/tel links with target "_blank" (or Ctrl/Shift held) open in
// the system's default handler.
constexpr const char* kScript = R"js((() => {
  if (window.__ZANTOR_INTERNALS__) return;
  // Files or links dragged onto the window are never opened in it: the engine's own drop (which
  // would show the file in place of the app) is cancelled wherever the page does not take them.
  for (const type of ["dragover", "drop"]) window.addEventListener(type, (event) => event.preventDefault());
  const token = "@TOKEN@";
  const handler = window.webkit.messageHandlers.zantor;
  // Bytes (a Uint8Array, an ArrayBuffer or a plain list of integers 0..255 under "bytes" or
  // "data"), commands that answer bytes or long texts and the storage commands (a save's long
  // text is read from memory, not converted as a script value in the window) go as a request to
  // the app's own origin: the JSON, a NUL byte, then the bytes, in the order of their names, then
  // the long texts (below); a byte answer
  // comes back as a Uint8Array, any other as UTF-8 JSON text, decoded and parsed once.
  // Anything else that is no such list goes as JSON, so the native side reports it.
  const post = window.fetch.bind(window);
  const encoder = new TextEncoder();
  const bridgeAddress = "zantor://localhost/.zantor/invoke";
  const decoder = new TextDecoder();
  const requestAnswers = new Set(@BYTE_ANSWERS@);
  // The same body through the extension's byte channel when the page process has it (its parts
  // as they are, no body put together): the answer comes back as [kind, ArrayBuffer] (1: bytes,
  // else the reply text) or as a refusal text.
  const channel = window.@CHANNEL@;
  const answerOfBody = (isBytes, buffer) => (isBytes ? new Uint8Array(buffer) : answerOf(decoder.decode(buffer)));
  const send = typeof channel === "function"
    ? (head, parts) => new Promise((ok, fail) => channel([head, ...parts], (kind, buffer) => ok([kind, buffer]), (text) => fail(String(text))))
      .then(([kind, buffer]) => answerOfBody(kind === 1, buffer))
    : (head, parts) => {
      let size = head.length;
      for (const bytes of parts) size += bytes.length;
      const body = new Uint8Array(size);
      body.set(head);
      let at = head.length;
      for (const bytes of parts) {
        body.set(bytes, at);
        at += bytes.length;
      }
      return post(bridgeAddress, { method: "POST", body, cache: "no-store" }).then(
        async (response) => {
          const type = response.headers.get("Content-Type") || "";
          return answerOfBody(type.startsWith("application/octet-stream"), await response.arrayBuffer());
        },
        (error) => { throw String(error); });
    };
  const isByteList = (v) => {
    if (!Array.isArray(v) || v.length === 0) return false;
    for (let i = 0; i < v.length; i++) {
      const b = v[i];
      if (typeof b !== "number" || !Number.isInteger(b) || b < 0 || b > 255) return false;
    }
    return true;
  };
  const asBytes = (v) => {
    if (v instanceof Uint8Array) return v;
    if (v instanceof ArrayBuffer) return new Uint8Array(v);
    return isByteList(v) ? Uint8Array.from(v) : null;
  };
  const toBase64 = (v) => {
    if (typeof v.toBase64 === "function") return v.toBase64();
    let s = "";
    for (let i = 0; i < v.length; i += 32768) s += String.fromCharCode.apply(null, v.subarray(i, i + 32768));
    return btoa(s);
  };
  const fromBase64 = (text) => {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const s = atob(text);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  };
  // The snapshot load answers bytes: a JSON head with each value's key and length in bytes (and a
  // 1 after it for windows-1252), a NUL byte, then the values one after another, each in
  // windows-1252 or in UTF-8; the page gets the snapshot object, each value decoded once and none
  // parsed as JSON.
  const snapshotCommand = "load_desktop_storage_snapshot";
  const windows1252 = new TextDecoder("windows-1252");
  // A value's own leading U+FEFF is text, not a byte order mark.
  const valueDecoder = new TextDecoder("utf-8", { ignoreBOM: true });
  const snapshotOf = (answer) => {
    const bytes = answer instanceof Uint8Array ? answer : Uint8Array.from(answer);
    const end = bytes.indexOf(0);
    const unreadable = "Befehl fehlgeschlagen: Die Antwort des Fensters ist nicht lesbar.";
    if (end < 0) throw unreadable;
    const { lengths, ...head } = JSON.parse(decoder.decode(bytes.subarray(0, end)));
    const values = [];
    let at = end + 1;
    for (const [key, length, encoding] of lengths) {
      values.push([key, (encoding === 1 ? windows1252 : valueDecoder).decode(bytes.subarray(at, at + length))]);
      at += length;
    }
    if (at !== bytes.length) throw unreadable;
    return { ...head, values: Object.fromEntries(values) };
  };
  const answerOf = (reply) => {
    const answer = JSON.parse(reply);
    if (answer[0] === 1) return answer[1];
    if (answer[0] === 2) return fromBase64(answer[1]);
    throw answer[1];
  };
  // JSON text never holds a raw NUL, so the head ends where the bytes start.
  const request = (headText, parts) => send(encoder.encode(headText + "\0"), parts.map(([, bytes]) => bytes));
  // Texts this long go as UTF-8 after the bytes, listed under "txt" with their place in the
  // arguments (null there) and their length, and made into bytes in slices of a task each:
  // neither side converts them as JSON, and no task of the window takes them whole.
  const longText = 65536;
  const textSlice = 262144;
  const isPlain = (v) => v !== null && typeof v === "object" && typeof v.toJSON !== "function" &&
    (Array.isArray(v) || Object.getPrototypeOf(v) === Object.prototype || Object.getPrototypeOf(v) === null);
  const withoutLongTexts = (value, path, texts, depth) => {
    if (typeof value === "string") {
      if (value.length < longText) return value;
      texts.push([path, value]);
      return null;
    }
    if (depth > 8 || !isPlain(value)) return value;
    let copy = null;
    const keys = Array.isArray(value) ? null : Object.keys(value);
    const count = keys ? keys.length : value.length;
    for (let i = 0; i < count; i++) {
      const key = keys ? keys[i] : i;
      const item = value[key];
      if (typeof item === "string" ? item.length < longText : !isPlain(item)) continue;
      const kept = withoutLongTexts(item, [...path, key], texts, depth + 1);
      if (kept === item) continue;
      if (!copy) copy = Array.isArray(value) ? [...value] : { ...value };
      Object.defineProperty(copy, key, { value: kept, enumerable: true, writable: true, configurable: true });
    }
    return copy || value;
  };
  const nextTask = () => new Promise((done) => {
    const port = new MessageChannel();
    port.port1.onmessage = () => { port.port1.close(); done(); };
    port.port2.postMessage(null);
  });
  // The UTF-8 of the text into pieces, a slice a task, never cut between a surrogate pair's halves.
  const encodeInSlices = async (text, pieces) => {
    let size = 0;
    for (let at = 0; at < text.length;) {
      let end = Math.min(text.length, at + textSlice);
      const last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
      const bytes = encoder.encode(text.slice(at, end));
      pieces.push(bytes);
      size += bytes.length;
      at = end;
      if (at < text.length) await nextTask();
    }
    return size;
  };
  // Requests reach the window in the order asked, also while an earlier one's texts are still
  // being made into bytes; without such a one waiting, a request goes at once.
  let lastHandoff = Promise.resolve();
  let waitingHandoffs = 0;
  const requestInOrder = (name, plain, parts) => {
    const texts = [];
    const argsText = JSON.stringify(withoutLongTexts(plain, [], texts, 0));
    const bin = JSON.stringify(Object.fromEntries(parts.map(([key, bytes]) => [key, bytes.length])));
    const headText = (txt) => `{"token":${JSON.stringify(token)},"cmd":${JSON.stringify(name)}` +
      `${argsText === undefined ? "" : `,"args":${argsText}`},"bin":${bin}${txt.length > 0 ? `,"txt":${JSON.stringify(txt)}` : ""}}`;
    if (texts.length === 0 && waitingHandoffs === 0) return request(headText([]), parts);
    waitingHandoffs += 1;
    const handoff = lastHandoff.then(async () => {
      const txt = [];
      for (const [path, text] of texts) {
        const pieces = [];
        txt.push([path, await encodeInSlices(text, pieces)]);
        for (const piece of pieces) parts.push([null, piece]);
      }
      return { answer: request(headText(txt), parts) };
    });
    const settled = handoff.then(() => { waitingHandoffs -= 1; }, () => { waitingHandoffs -= 1; });
    lastHandoff = settled;
    return handoff.then(({ answer }) => answer, (error) => { throw String(error); });
  };
  const invoke = (cmd, args) => {
    try {
      let plain = args === undefined ? {} : args;
      const parts = [];
      if (plain && typeof plain === "object" && !Array.isArray(plain)) {
        for (const key of ["bytes", "data"]) {
          const bytes = asBytes(plain[key]);
          if (bytes) {
            parts.push([key, bytes]);
            plain = { ...plain, [key]: null };
          }
        }
      }
      const name = String(cmd);
      const answered = name === snapshotCommand ? snapshotOf : (answer) => answer;
      if (location.protocol === "zantor:" && (parts.length > 0 || requestAnswers.has(name))) {
        return requestInOrder(name, plain, parts).then(answered);
      }
      const bin = Object.fromEntries(parts.map(([key, bytes]) => [key, toBase64(bytes)]));
      return handler.postMessage(JSON.stringify({ token, cmd: name, args: plain, bin })).then(answerOf).then(answered);
    } catch (error) {
      return Promise.reject(String(error));
    }
  };
  const convertFileSrc = (path, protocol = "asset") => `${protocol}://localhost/${encodeURIComponent(path)}`;
  Object.defineProperty(window, "__ZANTOR_INTERNALS__", {
    value: Object.freeze({ invoke, convertFileSrc, platform: "linux", byteChannel: typeof channel === "function" ? "memfd" : "request" }),
    enumerable: false, configurable: false, writable: false,
  });
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a") : null;
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href, location.href); } catch { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch((error) => console.warn("Link konnte nicht geöffnet werden:", error));
  });
})();)js";

}  // namespace

// Each placeholder is looked up and replaced once, at its first occurrence, so it must stand
// exactly once in the template and must not be mentioned in a script comment before its place of
// use. If one were missing, find would give npos and replace would throw std::out_of_range. Text
// inserted by an earlier step is searched again by the later ones, so it must not contain a later
// placeholder. The result depends on the token and the command table, so it has to be built anew
// when either changes.
std::string pageScript(const std::string& token) {
  // The script returns at once if its marker object exists, so a second run in the same document
  // changes nothing. It binds fetch and the message handler when it runs, so a page that later
  // replaces window.fetch does not alter the route. A request body, by example: arguments with 3
  // bytes under "data" and 70000 ASCII characters under "text" give a head with both set to null,
  // "bin" {"data":3} and "txt" [[["text"],70000]], then a NUL byte, the 3 bytes and the 70000
  // bytes of text.
  std::string s = kScript;
  // 7 is the length of the placeholder and must change with it. The token is set between the
  // quotes of a script string without escaping, so it must hold no double quote, backslash or line
  // break, or the whole script would fail to parse and the page would have no native API. The
  // script puts it into the head of every request and into every handler message, both times
  // through JSON.stringify. It lives in a constant inside the script's function and is not on the
  // object the page sees.
  s.replace(s.find("@TOKEN@"), 7, token);
  const std::string channel = "@CHANNEL@";
  // Yields window.__ZANTOR_BYTE_CHANNEL__, read once while the script starts. The process
  // extension must have defined the function by then; if it is missing, send keeps to the POST for
  // the life of the document, and byteChannel reports "request" instead of "memfd". Both routes
  // carry the same bytes in the same order: the channel takes the parts as a list, while the POST
  // first copies them into one array. Taking the name from the constant keeps the script in step
  // with the header.
  s.replace(s.find(channel), channel.size(), byte_channel::kPageFunction);
  // Begins as an explicit array, because a default Json is null and would be written as that word
  // if no command matched.
  Json byteAnswers = Json::array();
  // Commands that answer bytes and those of the storage thread take the request route even without
  // byte arguments. The script compares the name given to invoke exactly, so the table's spelling
  // counts. Requests on this route keep the order of their calls: while one is still encoding a
  // long text in slices, later ones wait behind it, and a failed one does not block the next.
  // Calls that go through the message handler do not join this queue and can overtake it. The list
  // is fixed when the script is built.
  for (const auto& command : commandTable())
    if (command.answersBytes || command.thread == CommandThread::storage) byteAnswers.push_back(command.name);
  const std::string answers = "@BYTE_ANSWERS@";
  // A JSON array of strings is also a valid script array, so it can stand directly as the argument
  // of the Set: two commands a and b become new Set(["a","b"]). dump also escapes the names, so
  // they need no check here, unlike the token.
  s.replace(s.find(answers), answers.size(), byteAnswers.dump());
  return s;
}

}  // namespace zantor
