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
  const invoke = (cmd, args) => {
    let message;
    try {
      message = JSON.stringify({ token, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return handler.postMessage(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer[0] === 1) return answer[1];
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
