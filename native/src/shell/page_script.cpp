#include "shell/page_script.h"

namespace zantor {
namespace {

// Page-side API of the desktop window:
//   window.__ZANTOR_INTERNALS__           the desktop marker (absent in a browser)
//     .invoke(name, args)                 native command or "plugin:<p>|<cmd>"; resolves with the
//                                         JSON result, rejects with the bare failure text
//     .convertFileSrc(path)               "asset://localhost/" + the path percent-encoded as one component
//     .platform                           "linux"
// Also: clicks on http/https/mailto/tel links with target "_blank" (or Ctrl/Shift held) open in
// the system's default handler.
constexpr const char* kScript = R"js((() => {
  if (window.__ZANTOR_INTERNALS__) return;
  const token = "@TOKEN@";
  const handler = window.webkit.messageHandlers.zantor;
  // Byte lists travel as Base64 beside the JSON; anything that is not a plain list of
  // integers 0..255 goes as JSON, so the native side reports it.
  const isByteList = (v) => {
    if (!Array.isArray(v) || v.length === 0) return false;
    for (let i = 0; i < v.length; i++) {
      const b = v[i];
      if (typeof b !== "number" || !Number.isInteger(b) || b < 0 || b > 255) return false;
    }
    return true;
  };
  const toBase64 = (v) => {
    let s = "";
    for (let i = 0; i < v.length; i += 32768) s += String.fromCharCode.apply(null, v.slice(i, i + 32768));
    return btoa(s);
  };
  const fromBase64 = (text) => {
    const s = atob(text);
    const out = new Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  };
  const invoke = (cmd, args) => {
    let message;
    try {
      let plain = args === undefined ? {} : args;
      const bin = {};
      if (plain && typeof plain === "object" && !Array.isArray(plain)) {
        for (const key of ["bytes", "data"]) {
          if (isByteList(plain[key])) {
            bin[key] = toBase64(plain[key]);
            plain = { ...plain, [key]: null };
          }
        }
      }
      message = JSON.stringify({ token, cmd: String(cmd), args: plain, bin });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return handler.postMessage(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer[0] === 1) return answer[1];
      if (answer[0] === 2) return fromBase64(answer[1]);
      throw answer[1];
    });
  };
  const convertFileSrc = (path, protocol = "asset") => `${protocol}://localhost/${encodeURIComponent(path)}`;
  Object.defineProperty(window, "__ZANTOR_INTERNALS__", {
    value: Object.freeze({ invoke, convertFileSrc, platform: "linux" }),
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

std::string pageScript(const std::string& token) {
  std::string s = kScript;
  s.replace(s.find("@TOKEN@"), 7, token);
  return s;
}

}  // namespace zantor
