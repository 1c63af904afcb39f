// The real window under Xvfb: the page's content-security policy keeps a script of the page from
// sending anything to another origin, while the app's own views, stored files and workers load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "../provider/loopback_server.h"
#include "host_runner.h"

namespace zantor {
namespace {
namespace fs = std::filesystem;

using PagePolicyWindowTest = host_runner::HostRunner;

TEST_F(PagePolicyWindowTest, NothingLeavesForAnotherOriginAndTheAppStillWorks) {
  // The listener permits all origins, so cross-origin rules would not block the script from
  // reading an answer. A rejected fetch therefore points to the page's policy and not to a missing
  // header.
  testing::LoopbackServer spy([](const testing::RecordedRequest&) {
    return testing::httpReply(200, "ok", "Access-Control-Allow-Origin: *\r\n");
  });
  // A stored picture and a stored PDF, shown through asset addresses as the print folder does.
  const fs::path folder = home / "Belege";
  fs::create_directories(folder);
  // The bytes are kept in an array because they contain zeros, at which a string built from a
  // plain pointer would stop.
  const char png[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
      "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\x10\x58\x39\xeb\x3f\x00\x04\x73\x02\x53"
      "\x9b\x4f\x90\x60\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  // sizeof counts the literal's closing zero, which is not part of the picture, hence the minus
  // one.
  std::ofstream(folder / "logo.png", std::ios::binary).write(png, sizeof png - 1);
  // Kept apart from the rest of the PDF so that its size can be written as the stream's /Length.
  // The text in brackets is what the preview must read back, so changing it means changing the
  // expected "Beleg 42" too.
  const std::string content = "BT /F1 18 Tf 20 40 Td (Beleg 42) Tj ET";
  std::ofstream(folder / "beleg.pdf", std::ios::binary)
      << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      << "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Resources<</Font<</F1 5 0 R>>>>/Contents 4 0 R>>"
      << "endobj\n4 0 obj<</Length " << content.size() << ">>stream\n"
      << content << "\nendstream endobj\n5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\n"
      << "trailer<</Root 1 0 R>>\n%%EOF\n";

  // The script first tries the ways out, then checks that the app's own content works. The
  // violation listener notes each refusal as directive and path, dropping an -elem or -attr
  // ending: a refused http address ending in /bild.png becomes "img-src /bild.png", an inline
  // script "script-src inline". Violations are reported asynchronously, so refusal() polls the
  // list every 20 ms. bounded() answers "timeout" after 20 seconds, which turns a missing event
  // into a failed comparison instead of an endless wait.
  std::string script = R"js(
    const refused = [];
    document.addEventListener("securitypolicyviolation", (e) => {
      const what = /^[a-z]+:/.test(e.blockedURI) ? new URL(e.blockedURI).pathname : e.blockedURI;
      refused.push(e.violatedDirective.replace(/-(elem|attr)$/, "") + " " + what);
    });
    const refusal = (path) => new Promise((ok) => {
      const look = () => (refused.some((entry) => entry.endsWith(" " + path)) ? ok(true) : setTimeout(look, 20));
      look();
    });
    const bounded = (promise) => Promise.race([promise, new Promise((ok) => setTimeout(() => ok("timeout"), 20000))]);
    const out = {};
    // What a script that got into the page would send the books out with.
    out.beacon = navigator.sendBeacon(SPY + "/beacon", "Umsätze März");
    out.fetch = await fetch(SPY + "/fetch", { method: "POST", body: "Umsätze März" }).then((r) => "answered " + r.status, () => "refused");
    out.image = await new Promise((ok) => { const image = new Image(); image.onload = () => ok("loaded"); image.onerror = () => ok("refused"); image.src = SPY + "/bild.png"; });
    const style = document.createElement("style");
    style.textContent = `.abfluss { background-image: url("${SPY}/css.png"); }`;
    document.head.append(style);
    const styled = document.createElement("div");
    styled.className = "abfluss";
    styled.textContent = "x";
    document.body.append(styled);
    out.socket = await new Promise((ok) => {
      try {
        const socket = new WebSocket(SPY.replace("http:", "ws:") + "/socket");
        socket.onopen = () => ok("open");
        socket.onerror = () => ok("refused");
      } catch (error) {
        ok("refused");
      }
    });
    const inline = document.createElement("script");
    inline.textContent = `fetch("${SPY}/inline")`;
    document.head.append(inline);
    // A data: frame takes the page's policy: its script does not run.
    await new Promise((ok) => {
      const frame = document.createElement("iframe");
      frame.onload = ok;
      frame.src = "data:text/html," + encodeURIComponent(`<script>fetch("${SPY}/frame")<\/script><img src="${SPY}/frame.png">`);
      document.body.append(frame);
    });
    out.refusals = await bounded(Promise.all(["/beacon", "/fetch", "/bild.png", "/css.png", "/socket"].map(refusal)));

    // The app's own: its start view rendered by its scripts and styled by its sheet, its files,
    // stored files, the data it makes itself, and a stored PDF's page drawn as the preview does.
    const rendered = () => [...document.querySelectorAll("button")].some((node) => node.textContent.trim() === "Konto anlegen");
    out.view = await bounded(new Promise((ok) => { const look = () => (rendered() ? ok(true) : requestAnimationFrame(look)); look(); }));
    out.styled = [...document.styleSheets].some((sheet) => sheet.href && sheet.cssRules.length > 0);
    out.ownFile = await fetch("/index.html").then((r) => r.status);
    const shown = (src) => new Promise((ok) => { const image = new Image(); image.onload = () => ok(image.naturalWidth); image.onerror = () => ok("refused"); image.src = src; });
    const asset = (path) => "asset://localhost/" + encodeURIComponent(path);
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 3;
    out.images = [await shown(asset(FOLDER + "/logo.png")), await shown(canvas.toDataURL()),
      await shown(URL.createObjectURL(await new Promise((ok) => canvas.toBlob(ok))))];
    // The preview's steps: the stored PDF read through its asset address, its page drawn by the
    // renderer and its worker, the drawing shown as an image.
    const entry = (await (await fetch("/index.html")).text()).match(/src="([^"]+\.js)"/)[1];
    const names = [...new Set((await (await fetch(entry)).text()).match(/assets\/[\w.-]+\.js/g))];
    let renderer;
    for (const name of names) {
      if (!(await (await fetch("/" + name)).text()).includes("loadPageRenderer:()=>")) continue;
      renderer = Object.values(await import("/" + name)).find((v) => v && typeof v.loadPageRenderer === "function");
      if (renderer) break;
    }
    out.preview = await bounded((async () => {
      const pdf = await (await renderer.loadPageRenderer()).open(new Uint8Array(await (await fetch(asset(FOLDER + "/beleg.pdf"))).arrayBuffer()));
      const page = await pdf.getPage(1);
      const viewport = page.getViewport({ scale: 1.6 });
      const drawn = document.createElement("canvas");
      drawn.width = Math.ceil(viewport.width);
      drawn.height = Math.ceil(viewport.height);
      await page.render({ canvasContext: drawn.getContext("2d"), canvas: drawn, viewport }).promise;
      const text = (await page.getTextContent()).items.map((item) => item.str).join("");
      await pdf.destroy();
      return [text, await shown(drawn.toDataURL("image/png"))];
    })());
    out.refused = [...new Set(refused)].sort();
    return out;
  )js";
  // SPY is the listener's bare address, to which the script appends its own paths; for the socket
  // it swaps http: for ws:. Both constants must stand before the script that reads them.
  script = "const SPY = " + nlohmann::json(spy.url("")).dump() +
           ", FOLDER = " + nlohmann::json(folder.string()).dump() + ";\n" + script;
  host_runner::HostRun r = host(script, {"--linger-ms", "1000"});
  // A failed run ends the test here, since the comparisons below need the object the script
  // returned.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The preview part depends on the built page: the script takes the entry script's name from
  // index.html, collects the asset names in it and imports the chunk that exports
  // loadPageRenderer. If no chunk does, calling the renderer throws and the script returns none of
  // its results.
  const auto& o = r.result;
  // Collected for the failure message alone, as entries like "POST /fetch; " that tell which way
  // out was open.
  std::string reached;
  for (const auto& request : spy.requests()) reached += request.method + " " + request.target + "; ";
  // This is the decisive check, because it also covers the data: frame. Violations inside a frame
  // are reported to the frame's own document, so its script and picture do not appear in the list
  // the page's listener keeps.
  EXPECT_EQ(spy.connections(), 0) << "the listener was reached: " << reached << r.out;
  // An answered request would give "answered 200" here, since the script records the status when
  // the promise resolves.
  EXPECT_EQ(o["fetch"], "refused") << r.out;
  // The listener's "ok" is not a picture, so onerror would fire even after a fetch. The connection
  // count and the img-src entry are what tie this result to the policy.
  EXPECT_EQ(o["image"], "refused") << r.out;
  // A throwing constructor and an error event both count as refused. An ordinary HTTP answer would
  // fail the handshake as well, so the connect-src /socket entry is needed beside this.
  EXPECT_EQ(o["socket"], "refused") << r.out;
  // One true for each of beacon, fetch, picture, style sheet picture and socket. The beacon and
  // the style sheet picture have no other outcome compared here, so their violation events stand
  // in for one; a missing event makes the whole value "timeout".
  EXPECT_EQ(o["refusals"], (nlohmann::json{true, true, true, true, true})) << r.out;
  // The script removes repeats and sorts the list, so the order in which the events arrive does
  // not matter. A further refusal, such as one of the app's own files, would add an entry and fail
  // the comparison.
  EXPECT_EQ(o["refused"], (nlohmann::json{"connect-src /beacon", "connect-src /fetch", "connect-src /socket",
                                          "img-src /bild.png", "img-src /css.png", "script-src inline"}))
      << r.out;
  // Given once a button reading "Konto anlegen" exists, which needs the app's scripts to have run;
  // otherwise this is "timeout".
  EXPECT_EQ(o["view"], true) << r.out;
  // Only sheets with an address and at least one rule count, so the style element the script added
  // itself cannot satisfy this.
  EXPECT_EQ(o["styled"], true) << r.out;
  EXPECT_EQ(o["ownFile"], 200) << r.out;
  // Natural widths in order: the stored picture through its asset address, then a 3 by 3 canvas as
  // a data: address and again as a blob: address. A refused one would read "refused" in its place.
  EXPECT_EQ(o["images"], (nlohmann::json{1, 3, 3})) << r.out;
  // The page drawn at 1.6 times its 200 points.
  EXPECT_EQ(o["preview"], (nlohmann::json{"Beleg 42", 320})) << r.out;
}

}  // namespace
}  // namespace zantor
