// The real host under Xvfb: each case starts the test host (the shipped shell over the
// embedded front end, dialogs and open tool answered by the tool) in a fresh home folder.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "../provider/loopback_server.h"
#include "fake_provider.h"
#include "host_runner.h"
#include "shell/asset_protocol.h"

namespace zantor {
namespace {
namespace fs = std::filesystem;

using host_runner::HostRun;
using host_runner::Started;
using HostTest = host_runner::HostRunner;

// The window opens on the embedded index.html, in a secure context with the facilities the front end needs.
TEST_F(HostTest, WindowOpensOnTheEmbeddedStartPage) {
  // The script returns one object, which the host prints as its RESULT line, so the page gathers
  // its findings first and the checks follow here. The database probe answers on success and on
  // failure alike, so a missing facility shows as false and does not leave the script waiting.
  HostRun r = host(R"js(
    const out = { href: location.href, secure: isSecureContext, marker: "__ZANTOR_INTERNALS__" in window };
    out.size = await window.__ZANTOR_INTERNALS__.invoke("plugin:window|inner_size", {});
    out.title = await window.__ZANTOR_INTERNALS__.invoke("plugin:window|title", {});
    const page = await fetch("/index.html");
    out.fetched = page.status === 200 && (await page.text()).includes("<html");
    out.route = (await (await fetch("/konto")).text()).includes("<html");
    const key = await crypto.subtle.importKey("raw", new TextEncoder().encode("password"), "PBKDF2", false, ["deriveBits"]);
    const bits = await crypto.subtle.deriveBits({ name: "PBKDF2", salt: new TextEncoder().encode("salt"), iterations: 1, hash: "SHA-256" }, key, 256);
    out.pbkdf2 = Array.from(new Uint8Array(bits).slice(0, 4));
    out.uuid = /^[0-9a-f-]{36}$/.test(crypto.randomUUID());
    history.pushState({}, "", "/dashboard");
    out.pushed = location.pathname;
    out.decompress = typeof DecompressionStream === "function";
    out.idb = await new Promise((ok) => { const r = indexedDB.open("probe", 1); r.onsuccess = () => ok(true); r.onerror = () => ok(false); });
    return out;
  )js");
  // The status comes first in these cases: a host that failed may have printed no RESULT line, the
  // result then stays null, and the checks below would say nothing about the cause. The host's
  // output is shown for that reason.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.result["href"], "zantor://localhost/index.html");
  EXPECT_EQ(r.result["secure"], true);
  EXPECT_EQ(r.result["marker"], true);
  EXPECT_EQ(r.result["size"], (nlohmann::json{{"width", 1280}, {"height", 840}}));
  EXPECT_EQ(r.result["title"], "ZANTOR");
  EXPECT_EQ(r.result["fetched"], true);
  EXPECT_EQ(r.result["route"], true);
  // The first four of the 32 derived bytes. Password, salt and one round give a fixed result, so
  // this shows that the engine computes PBKDF2 with SHA-256 correctly and does not merely offer
  // the function.
  EXPECT_EQ(r.result["pbkdf2"], (nlohmann::json{0x12, 0x0f, 0xb6, 0xcf}));
  EXPECT_EQ(r.result["uuid"], true);
  EXPECT_EQ(r.result["pushed"], "/dashboard");
  EXPECT_EQ(r.result["decompress"], true);
  EXPECT_EQ(r.result["idb"], true);
}

// One window run sends accepted and refused commands in turn. A refusal rejects its promise and
// would end the script, so fail() turns it into a value; a command that was accepted against
// expectation gives the text "resolved" and shows up in the checks.
TEST_F(HostTest, CommandsRoundTripThroughTheBridge) {
  // Outside the downloads folder the file-system plug-in may write to; in this test's own home.
  const fs::path outside = home / "zantor-outside.txt";
  HostRun r = host(R"js(
    const z = window.__ZANTOR_INTERNALS__;
    const out = {};
    const saved = await z.invoke("save_local_vault_file", { rootPath: null, receiptContext: null, id: "f1", kind: "receipt",
      fileName: "a.pdf", mimeType: "application/pdf", createdAt: "2026-01-01T00:00:00.000Z", bytes: [0, 128, 255] });
    const back = await z.invoke("read_local_binary_file", { path: saved.absolute_path });
    out.back = [Object.prototype.toString.call(back), Array.from(back)];
    const typed = Uint8Array.from({ length: 300000 }, (_, i) => (i * 7) & 255);
    const savedTyped = await z.invoke("save_local_vault_file", { rootPath: null, receiptContext: null, id: "f2", kind: "receipt",
      fileName: "Quittung Müller.pdf", mimeType: "application/pdf", createdAt: "2026-01-01T00:00:00.000Z", bytes: typed });
    const typedBack = await z.invoke("read_local_binary_file", { path: savedTyped.absolute_path });
    out.typedBack = typedBack.length === typed.length && typedBack.every((b, i) => b === typed[i]);
    out.inbox = await z.invoke("list_receipt_inbox_files", { activeReceiptFingerprints: [] });
    out.provider = await z.invoke("post_desktop_provider_request", { request: { endpointUrl: "" } });
    const fail = (p) => p.then(() => "resolved", (e) => e);
    out.notFound = await fail(z.invoke("Read_local_binary_file", { path: "x" }));
    out.badBytes = await fail(z.invoke("extract_pdf_text", { bytes: new Uint16Array([1, 2]) }));
    out.pdfTyped = await z.invoke("extract_pdf_text", { bytes: new Uint8Array([37, 80, 68, 70, 45]) });
    out.byte256 = await fail(z.invoke("extract_pdf_text", { bytes: [1, 256] }));
    out.pdf = await z.invoke("extract_pdf_text", { bytes: [37, 80, 68, 70] });
    out.handler = await fail(z.invoke("read_local_binary_file", { path: "/mem/none" }));
    out.acl = await fail(z.invoke("plugin:window|set_size", { width: 1, height: 1 }));
    out.scheme = await fail(z.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }));
    out.attach = await fail(z.invoke("plugin:opener|open_url", { url: "mailto:a@example.org?attach=/etc/passwd" }));
    out.fsOutside = await fail(z.invoke("plugin:fs|write_file", { path: )js" +
                       nlohmann::json(outside.string()).dump() + R"js(, data: [1] }));
    out.downloads = await z.invoke("plugin:path|resolve_directory", { directory: "Download" });
    const target = await z.invoke("plugin:path|join", { paths: [out.downloads, "x.txt"] });
    await z.invoke("plugin:fs|mkdir", { path: out.downloads, recursive: true });
    out.fsInside = await z.invoke("plugin:fs|write_file", { path: target, data: [104, 105] });
    const buffer = await z.invoke("plugin:path|join", { paths: [out.downloads, "buffer.txt"] });
    await z.invoke("plugin:fs|write_file", { path: buffer, data: new TextEncoder().encode("hallo").buffer });
    out.confirmed = confirm("Betrieb wirklich löschen?");
    alert("Gespeichert.");
    out.afterAlert = true;
    out.picked = await z.invoke("plugin:dialog|open", { directory: true });
    const link = document.createElement("a");
    link.href = "https://example.org/hilfe"; link.target = "_blank"; link.textContent = "Hilfe";
    document.body.append(link);
    link.click();
    const mail = document.createElement("a");
    mail.href = "mailto:steuer@example.org"; mail.target = "_blank";
    document.body.append(mail);
    mail.click();
    const plain = document.createElement("a");
    plain.href = "#innen";
    document.body.append(plain);
    const moved = new Promise((ok) => window.addEventListener("hashchange", ok, { once: true }));
    plain.click();
    if (location.hash !== "#innen") await moved;
    out.hash = location.hash;
    return out;
  )js",
                   {"--confirm", "no", "--await-events", "5"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto& o = r.result;
  // The type is compared along with the bytes: the page must get a Uint8Array, although it sent a
  // plain list. 0, 128 and 255 are the ends and the middle of the range, and a detour through text
  // would change the upper two.
  EXPECT_EQ(o["back"], (nlohmann::json{"[object Uint8Array]", {0, 128, 255}}));
  // The 300000 bytes follow (i * 7) & 255, which runs through all 256 values before it repeats: i
  // = 36 gives 252 and i = 37 gives 3. A changed byte shows in the comparison, a lost one in the
  // length.
  EXPECT_EQ(o["typedBack"], true);
  // The empty list must arrive as a list; the handler would echo null if the argument had been
  // dropped on the way.
  EXPECT_EQ(o["inbox"], (nlohmann::json{{"fingerprints", nlohmann::json::array()}}));
  EXPECT_EQ(o["provider"]["status"], 400);
  EXPECT_EQ(o["notFound"], "Command Read_local_binary_file not found");
  // As JSON a Uint16Array becomes an object with the keys "0" and "1", which is why the message
  // speaks of a map. Its elements are wider than a byte, so it is not accepted as bytes.
  EXPECT_EQ(o["badBytes"],
            "invalid args `bytes` for command `extract_pdf_text`: invalid type: map, expected a sequence");
  EXPECT_EQ(o["byte256"],
            "invalid args `bytes` for command `extract_pdf_text`: invalid value: integer `256`, expected u8");
  EXPECT_EQ(o["pdf"], (nlohmann::json{{"text", "4 bytes"}}));
  EXPECT_EQ(o["pdfTyped"], (nlohmann::json{{"text", "5 bytes"}}));
  EXPECT_EQ(o["handler"], "Lokale Datei wurde nicht gefunden.");
  EXPECT_EQ(o["acl"], "Command plugin:window|set_size not allowed by ACL");
  EXPECT_EQ(o["scheme"], "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(o["attach"], "Not allowed to open url mailto:a@example.org?attach=/etc/passwd");
  EXPECT_EQ(o["fsOutside"], "forbidden path: " + outside.string());
  EXPECT_EQ(o["downloads"], (home / "Downloads").string());
  EXPECT_EQ(o["fsInside"], nullptr);
  EXPECT_TRUE(fs::exists(home / "Downloads" / "x.txt"));
  // buffer.txt was sent as a bare ArrayBuffer, a third form besides a list and a typed array, and
  // must arrive as the same five bytes.
  std::ostringstream buffer;
  buffer << std::ifstream(home / "Downloads" / "buffer.txt").rdbuf();
  EXPECT_EQ(buffer.str(), "hallo");
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(o["confirmed"], false);
  EXPECT_EQ(o["afterAlert"], true);
  EXPECT_EQ(o["picked"], nullptr);
  EXPECT_EQ(o["hash"], "#innen");
  // The five events match the number given to --await-events, so both must change together. The
  // list is compared whole and in order: the link to #innen and the two refused addresses must not
  // appear in it.
  std::vector<std::string> expected = {"confirm Betrieb wirklich löschen?", "message ZANTOR: Gespeichert.",
                                       "pick directory", "open https://example.org/hilfe",
                                       "open mailto:steuer@example.org"};
  EXPECT_EQ(r.events, expected);
}

// Byte commands and byte answers travel through the page process extension's channel (sealed
// memory files) and, without the extension, through the engine's requests: the same bytes either
// way, also none, a view into a larger buffer and a few megabytes.
TEST_F(HostTest, BytesRoundTripThroughTheChannelAndItsFallback) {
  // trip() saves bytes, reads them back and gives the size the handler saw together with whether
  // all bytes are the same. The large buffer adds i >> 11 to its pattern so that blocks differ
  // from each other: byte 0 is 0 and byte 2048 is 1, where i * 13 alone would give 0 for both. A
  // block that is repeated or out of place is noticed.
  const std::string script = R"js(
    const z = window.__ZANTOR_INTERNALS__;
    const trip = async (id, bytes) => {
      const saved = await z.invoke("save_local_vault_file", { rootPath: null, receiptContext: null, id, kind: "receipt",
        fileName: "Beleg.pdf", mimeType: "application/pdf", createdAt: "2026-01-01T00:00:00.000Z", bytes });
      const back = await z.invoke("read_local_binary_file", { path: saved.absolute_path });
      const same = back instanceof Uint8Array && back.length === bytes.length && back.every((b, i) => b === bytes[i]);
      return [saved.size, same];
    };
    const large = Uint8Array.from({ length: 3 << 20 }, (_, i) => (i * 13 + (i >> 11)) & 255);
    return {
      channel: z.byteChannel,
      none: await trip("leer", new Uint8Array(0)),
      small: await trip("klein", new Uint8Array([0, 1, 254, 255])),
      view: await trip("ausschnitt", large.subarray(1000, 5000)),
      large: await trip("gross", large),
      pdf: await z.invoke("extract_pdf_text", { bytes: large.subarray(0, 77) }),
      missing: await z.invoke("read_local_binary_file", { path: "/mem/fehlt" }).then(() => "resolved", (e) => e),
    };
  )js";
  // Both rounds use the same home folder, but each starts its own host, whose in-memory store
  // begins empty, so the second cannot read what the first saved.
  for (const bool extension : {true, false}) {
    SCOPED_TRACE(extension ? "channel" : "requests");
    HostRun r = host(script, extension ? std::vector<std::string>{} : std::vector<std::string>{"--no-byte-channel"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto& o = r.result;
    // Checks which way the bytes went. Without it both rounds could take the same way and the test
    // would still pass.
    EXPECT_EQ(o["channel"], extension ? "memfd" : "request");
    EXPECT_EQ(o["none"], (nlohmann::json{0, true}));
    EXPECT_EQ(o["small"], (nlohmann::json{4, true}));
    // subarray(1000, 5000) covers 4000 bytes of a buffer of 3145728. The handler must receive the
    // view alone, not the buffer behind it.
    EXPECT_EQ(o["view"], (nlohmann::json{4000, true}));
    EXPECT_EQ(o["large"], (nlohmann::json{3 << 20, true}));
    EXPECT_EQ(o["pdf"], (nlohmann::json{{"text", "77 bytes"}}));
    EXPECT_EQ(o["missing"], "Lokale Datei wurde nicht gefunden.");
  }
}

// The channel's function exists in the app page's main frame only; what reaches the window
// through it passes the window's checks (token, framing, lengths) like a bridge request.
TEST_F(HostTest, TheByteChannelRefusesWhatIsNotTheAppsOwn) {
  // call() turns an answer of the window into a pair of kind and text, and a refusal by the
  // extension into the bare text, so the checks can tell who refused. A well-formed message is
  // JSON text closed by a NUL byte, with the data after it; head() builds that, and noHead leaves
  // the NUL out.
  HostRun r = host(R"js(
    const channel = window.__ZANTOR_BYTE_CHANNEL__;
    const call = (parts) => new Promise((ok) => channel(parts, (kind, buffer) => ok([kind, new TextDecoder().decode(buffer)]), (e) => ok(e)));
    const text = (t) => new TextEncoder().encode(t);
    const head = (message) => text(JSON.stringify(message) + "\0");
    const out = {};
    out.replaced = (() => { try { window.__ZANTOR_BYTE_CHANNEL__ = null; } catch (e) {} return window.__ZANTOR_BYTE_CHANNEL__ === channel; })();
    out.wrongToken = await call([head({ token: "falsch", cmd: "get_local_vault_status" })]);
    out.noToken = await call([head({ cmd: "read_local_binary_file", args: { path: "/mem/x" } })]);
    out.noHead = await call([text(JSON.stringify({ cmd: "get_local_vault_status" }))]);
    out.notBytes = await call(["text"]);
    out.notAList = await call(text("x"));
    out.empty = await call([]);
    out.words = await call([new Uint16Array(4)]);
    // A later part's getter shrinks or detaches an earlier part while the channel reads them.
    const changing = (change, options) => {
      const buffer = new ArrayBuffer(1 << 20, options);
      const parts = [new Uint8Array(buffer)];
      Object.defineProperty(parts, 1, { get() { change(buffer); return text("x"); }, enumerable: true });
      return call(parts);
    };
    out.shrunk = await changing((buffer) => buffer.resize(16), { maxByteLength: 1 << 21 });
    out.detached = await changing((buffer) => window.postMessage(null, "*", [buffer]));
    // A frame of the page (same origin or sandboxed) gets no function of its own. Its probe is
    // a script of the app's origin, as the page's policy runs no inline script.
    const look = (setup, name) => new Promise((ok) => {
      const frame = document.createElement("iframe");
      setup(frame);
      frame.srcdoc = `<script src="zantor://localhost/.test/globals.js"><\/script>`;
      const seen = (e) => { if (e.source === frame.contentWindow) { removeEventListener("message", seen); ok(e.data[name]); } };
      addEventListener("message", seen);
      document.body.append(frame);
    });
    out.sameOriginFrame = await look(() => {}, "__ZANTOR_BYTE_CHANNEL__");
    out.sandboxedFrame = await look((f) => { f.sandbox = "allow-scripts"; }, "__ZANTOR_BYTE_CHANNEL__");
    // The page's second function asks for a collection, answers nothing and cannot be replaced;
    // calls while one is pending change nothing, and frames get none of it either.
    const release = window.__ZANTOR_RELEASE_ENGINE_MEMORY__;
    out.release = [typeof release, release(), release(), (() => { try { window.__ZANTOR_RELEASE_ENGINE_MEMORY__ = null; } catch (e) {} return window.__ZANTOR_RELEASE_ENGINE_MEMORY__ === release; })()];
    await new Promise((ok) => setTimeout(ok, 0));
    out.released = typeof release();
    out.releaseInFrame = await look(() => {}, "__ZANTOR_RELEASE_ENGINE_MEMORY__");
    out.after = await window.__ZANTOR_INTERNALS__.invoke("read_local_binary_file", { path: "/mem/x" }).then(() => "resolved", (e) => e);
    return out;
  )js",
                   pageFile("globals.js", R"js(
    const names = ["__ZANTOR_BYTE_CHANNEL__", "__ZANTOR_RELEASE_ENGINE_MEMORY__"];
    parent.postMessage(Object.fromEntries(names.map((name) => [name, typeof window[name]])), "*");
  )js"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto& o = r.result;
  const std::string foreign = "Befehl abgelehnt: Die Nachricht kommt nicht von einer Seite der App.";
  const std::string unreadable = "Befehl abgelehnt: Die Nachricht ist kein lesbarer Befehl.";
  EXPECT_EQ(o["replaced"], true);
  // Refusals come as reply texts from the window, or as refusals of the extension itself.
  EXPECT_EQ(o["wrongToken"], (nlohmann::json{0, "[0," + nlohmann::json(foreign).dump() + "]"}));
  // Reading an unknown path would give the handler's own message, so this text shows that the
  // token is checked before the command runs. The reply is a JSON list of 0 and the message.
  EXPECT_EQ(o["noToken"], (nlohmann::json{0, "[0," + nlohmann::json(foreign).dump() + "]"}));
  EXPECT_EQ(o["noHead"], (nlohmann::json{0, "[0," + nlohmann::json(unreadable).dump() + "]"}));
  // A text in the list, bytes without a list, an empty list and 16-bit elements: the extension
  // refuses all four itself, hence the bare text with no [0, ...] around it.
  for (const char* key : {"notBytes", "notAList", "empty", "words"}) EXPECT_EQ(o[key], unreadable) << key;
  // The first part is 1048576 bytes long when the call begins and 16 once the second part has been
  // fetched. The channel has to notice the change and not send by the first length.
  EXPECT_EQ(o["shrunk"],
            "Befehl abgelehnt: Ein Datenteil wurde während des Sendens verändert; bitte erneut versuchen.");
  // Refused as well (whichever check sees it first), never taken for missing memory.
  EXPECT_EQ(o["detached"].get<std::string>().rfind("Befehl abgelehnt: ", 0), 0u) << o["detached"];
  // The frames report typeof of each name, so "undefined" is a text they sent and means that the
  // function does not exist there.
  EXPECT_EQ(o["sameOriginFrame"], "undefined");
  EXPECT_EQ(o["sandboxedFrame"], "undefined");
  // The two calls return undefined, which JSON writes as null inside a list. In an object the
  // entry would be dropped, so the page stores typeof for the later call.
  EXPECT_EQ(o["release"], (nlohmann::json{"function", nullptr, nullptr, true}));
  EXPECT_EQ(o["released"], "undefined");
  EXPECT_EQ(o["releaseInFrame"], "undefined");
  EXPECT_EQ(o["after"], "Lokale Datei wurde nicht gefunden.");
}

// Malformed messages from the page and from a sandboxed frame are each answered with a
// refusal; the window stays and its bridge still works afterwards.
TEST_F(HostTest, BadMessagesAreRefusedAndTheWindowStays) {
  // The messages are sent one at a time and each answer is awaited, so the position in page equals
  // the position in bad. framedBody() appends a NUL and two data bytes to the JSON text, which
  // fits the length of 2 that one of the messages declares.
  HostRun r = host(R"js(
    const bad = [12, null, { token: 1 }, [1, 2], "kein JSON",
      JSON.stringify({ cmd: "get_local_vault_status" }),
      JSON.stringify({ token: 7, cmd: "get_local_vault_status" }),
      JSON.stringify({ token: null, cmd: "get_local_vault_status" }),
      JSON.stringify({ token: {}, cmd: "get_local_vault_status" }),
      JSON.stringify({ token: [], cmd: "get_local_vault_status" }),
      JSON.stringify({ token: "falsch", cmd: "get_local_vault_status" }),
      JSON.stringify({ token: "\ud800", cmd: "get_local_vault_status" }),
      "\ud800", "[".repeat(100000) + "]".repeat(100000)];
    const send = (handler, message) => handler.postMessage(message).then((reply) => JSON.parse(reply)[1], (e) => "threw " + e);
    const page = [];
    for (const message of bad) page.push(await send(window.webkit.messageHandlers.zantor, message));
    // The same through the bridge's request: the JSON text, a NUL byte, the bytes.
    const framedBody = (text) => { const head = new TextEncoder().encode(text); const b = new Uint8Array(head.length + 3); b.set(head); b.set([0, 1, 2], head.length); return b; };
    const bridge = (init) => fetch("/.zantor/invoke", init).then((r) => r.text()).then((t) => JSON.parse(t)[1], (e) => "threw " + e);
    const requests = [
      await bridge({ method: "GET" }),
      await bridge({ method: "POST", body: framedBody(JSON.stringify({ token: "falsch", cmd: "get_local_vault_status", bin: { bytes: 2 } })) }),
      await bridge({ method: "POST", body: framedBody(JSON.stringify({ cmd: "get_local_vault_status" })) }),
      await bridge({ method: "POST", body: new TextEncoder().encode(JSON.stringify({ cmd: "get_local_vault_status" })) }),
      await bridge({ method: "POST" }),
    ];
    // The frame's probe, a script of the app's origin (the page's policy runs no inline script),
    // is handed the messages.
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-scripts";
    frame.srcdoc = `<script src="zantor://localhost/.test/bad-messages.js"><\/script>`;
    const framed = new Promise((ok) => addEventListener("message", (e) => e.data && e.data.framed && ok(e.data)));
    const ready = new Promise((ok) => addEventListener("message", (e) => e.data === "bereit" && ok()));
    document.body.append(frame);
    const asked = ready.then(() => { frame.contentWindow.postMessage(bad, "*"); return framed; });
    const fromFrame = await Promise.race([asked, new Promise((ok) => setTimeout(() => ok("timeout"), 40000))]);
    const after = await window.__ZANTOR_INTERNALS__.invoke("plugin:app|name", {});
    return { page, requests, fromFrame, after };
  )js",
                   pageFile("bad-messages.js", R"js(
    addEventListener("message", async (event) => {
      const bad = event.data;
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zantor;
      const out = [];
      if (handler) for (const m of bad) out.push(await handler.postMessage(m).then((r) => JSON.parse(r)[1], (e) => "threw " + e));
      const request = await fetch("zantor://localhost/.zantor/invoke", { method: "POST", body: bad[5] + "\u0000" })
        .then((r) => r.text()).then((t) => JSON.parse(t)[1], (e) => "threw " + e);
      parent.postMessage({ framed: out, reached: !!handler, request }, "*");
    });
    parent.postMessage("bereit", "*");
  )js"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string foreign = "Befehl abgelehnt: Die Nachricht kommt nicht von einer Seite der App.";
  const auto& page = r.result["page"];
  // Four positions have a text of their own below: 4, 11, 12 and 13. A message added before them
  // shifts those, and the size has to be raised with it.
  ASSERT_EQ(page.size(), 14u) << r.out;
  const std::string unreadable = "Befehl abgelehnt: Die Nachricht ist kein lesbarer Befehl.";
  // Position 4 is plain text that is no JSON. The other ten lack the right token, be it missing,
  // of the wrong type or wrong, or are no text at all, and count as foreign.
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(page[i], i == 4 ? unreadable : foreign) << i;
  // JSON.stringify writes the lone surrogate as an escape, so the message itself is valid text and
  // the bad character appears only once it has been parsed. At position 12 the surrogate stands
  // bare and the text is no JSON at all.
  EXPECT_EQ(page[11], "Befehl abgelehnt: Die Nachricht enthält ungültige Zeichen.");
  EXPECT_EQ(page[12], unreadable);
  // 100000 brackets inside one another. A parser that calls itself once per bracket could use up
  // its stack on them, so the depth has a refusal of its own.
  EXPECT_EQ(page[13], "Befehl abgelehnt: Die Nachricht ist zu tief verschachtelt.");
  // In order: a GET, a framed body with a wrong token, one with no token, a body without the NUL,
  // and an empty POST. The NUL decides between the two texts for the bodies: with it the head can
  // be read and lacks a valid token, without it there is no head to read.
  EXPECT_EQ(r.result["requests"], (nlohmann::json{foreign, foreign, foreign, unreadable, unreadable})) << r.out;
  // The page gives up on the frame after 40 s and then returns the text "timeout", which this
  // check catches before the fields are read.
  ASSERT_TRUE(r.result["fromFrame"].is_object()) << r.out;
  EXPECT_EQ(r.result["fromFrame"]["reached"], true) << "the frame can post to the bridge, so its refusals count";
  if (r.result["fromFrame"]["reached"] == true) {
    for (const auto& answer : r.result["fromFrame"]["framed"]) {
      EXPECT_TRUE(answer.is_string() && answer.get<std::string>().rfind("Befehl abgelehnt: ", 0) == 0) << answer;
    }
  }
  // A frame's request is refused or never reaches the window (a foreign origin without the token).
  const auto& request = r.result["fromFrame"]["request"];
  EXPECT_TRUE(request == foreign || (request.is_string() && request.get<std::string>().rfind("threw ", 0) == 0))
      << request;
  EXPECT_EQ(r.result["after"], "ZANTOR");
}

// localStorage survives a restart, also a write the page makes in its last save before closing.
TEST_F(HostTest, LocalStorageSurvivesARestart) {
  // The second value is written 300 ms after the close hook is called. It can be found later only
  // if the window waits for the hook's promise and the engine stores what was written during that
  // wait.
  HostRun first = host(R"js(
    localStorage.setItem("zantor-probe-v1", "erster Lauf");
    window.__ZANTOR_BEFORE_CLOSE__ = () => new Promise((ok) => setTimeout(() => {
      localStorage.setItem("zantor-last-save-v1", "beim Schließen");
      ok(true);
    }, 300));
    return true;
  )js");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // Runs in the same home folder. host() has waited for the first run and, for up to 120 s, for
  // its engine helpers, which may still write the storage files for a moment after the host has
  // ended.
  HostRun second = host(R"js(
    return [localStorage.getItem("zantor-probe-v1"), localStorage.getItem("zantor-last-save-v1")];
  )js");
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.result, (nlohmann::json{"erster Lauf", "beim Schließen"}));
  EXPECT_TRUE(fs::exists(home / ".local" / "share" / "com.zantor.desktop" / "webview"));
}

TEST_F(HostTest, AssetAddressesAnswerInsideTheScopeOnly) {
  // Four places are tried: a visible folder in the home, a folder whose name begins with a dot, a
  // file beside the home, and that same file by way of "..". All the files exist, so a 403 comes
  // from the scope and not from a missing file.
  fs::create_directories(home / "Belege");
  fs::create_directories(home / ".versteckt");
  std::ofstream(home / "Belege" / "beleg 1.txt") << "Rechnung 42";
  std::ofstream(home / ".versteckt" / "geheim.txt") << "geheim";
  fs::path outside = root / "anderes-volume.txt";
  std::ofstream(outside) << "draussen";
  std::string script = R"js(
    const z = window.__ZANTOR_INTERNALS__;
    const get = async (path, headers) => { const r = await fetch(z.convertFileSrc(path), { headers }); return [r.status, await r.text()]; };
    return {
      inside: await get(HOME + "/Belege/beleg 1.txt"),
      range: await get(HOME + "/Belege/beleg 1.txt", { Range: "bytes=9-10" }),
      hidden: await get(HOME + "/.versteckt/geheim.txt"),
      outside: await get(OUTSIDE),
      dotdot: await get(HOME + "/Belege/../../anderes-volume.txt"),
    };
  )js";
  // The paths go in front of the script as JSON text, which JavaScript reads as string constants.
  script = "const HOME = " + nlohmann::json(home.string()).dump() +
           ", OUTSIDE = " + nlohmann::json(outside.string()).dump() + ";\n" + script;
  HostRun r = host(script);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.result["inside"], (nlohmann::json{200, "Rechnung 42"}));
  // Both ends of a byte range count. "Rechnung" takes bytes 0 to 7 and the blank byte 8, so 9-10
  // is "42", and status 206 marks a part of the file.
  EXPECT_EQ(r.result["range"], (nlohmann::json{206, "42"}));
  EXPECT_EQ(r.result["hidden"], (nlohmann::json{403, ""}));
  EXPECT_EQ(r.result["outside"], (nlohmann::json{403, ""}));
  // From home/Belege two steps up lead to the test's root, where the outside file lies. The path
  // begins with the home folder, so a mere comparison of its beginning would let it through.
  EXPECT_EQ(r.result["dotdot"], (nlohmann::json{403, ""}));
}

// The PDF renderer (text layer, page drawing) and the OCR engine run inside the window from the
// embedded build: their workers, engine core and language data come over zantor://.
TEST_F(HostTest, PdfRendererAndOcrRunFromTheEmbeddedBuild) {
  // The script reads index.html for the entry script, collects the asset names in it and looks
  // into the files that contain the wanted name followed by ":()=>". If the bundler writes its
  // exports in another form, this ends in "kein Modul mit ...". The Worker class is wrapped to
  // note each worker's address, with the changing part cut off: pdf.worker.min-ab12.mjs becomes
  // pdf.worker.min.mjs.
  HostRun r = host(R"js(
    // The app's own modules, found in the build by what they export.
    const entry = (await (await fetch("/index.html")).text()).match(/src="([^"]+\.js)"/)[1];
    const names = [...new Set((await (await fetch(entry)).text()).match(/assets\/[\w.-]+\.js/g))];
    const moduleWith = async (key) => {
      for (const name of names) {
        if (!(await (await fetch("/" + name)).text()).includes(key + ":()=>")) continue;
        const found = Object.values(await import("/" + name)).find((v) => v && typeof v[key] === "function");
        if (found) return found;
      }
      throw new Error("kein Modul mit " + key);
    };
    const workers = [];
    const NativeWorker = window.Worker;
    window.Worker = class extends NativeWorker {
      constructor(url, options) {
        super(url, options);
        workers.push(String(new URL(url, location.href)).replace(/-[\w]+\.mjs$/, ".mjs"));
      }
    };
    const reader = await moduleWith("readDocumentText");
    const renderer = await moduleWith("loadPageRenderer");

    const latin1 = (s) => Uint8Array.from(s, (ch) => ch.charCodeAt(0));
    const pdf = async (objects) => {
      const parts = [latin1("%PDF-1.4\n")];
      let size = parts[0].length;
      const offsets = [];
      for (const [i, body] of objects.entries()) {
        offsets.push(size);
        for (const part of [`${i + 1} 0 obj\n`, ...[body].flat(), "\nendobj\n"]) {
          const bytes = typeof part === "string" ? latin1(part) : part;
          parts.push(bytes);
          size += bytes.length;
        }
      }
      parts.push(latin1(`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` +
        offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("") +
        `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${size}\n%%EOF\n`));
      return new Uint8Array(await new Blob(parts).arrayBuffer());
    };
    const stream = (dict, bytes) => [`<< ${dict} /Length ${bytes.length} >>\nstream\n`, bytes, "\nendstream"];
    const page = (resources) => [
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << ${resources} >> /Contents 4 0 R >>`];
    const deflate = async (bytes) => new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"))).arrayBuffer());
    const textPdf = await pdf([...page("/Font << /F1 5 0 R >>"),
      stream("/Filter /FlateDecode", await deflate(latin1("BT /F1 20 Tf 72 700 Td (Kontoauszug M\344rz 2026) Tj 0 -30 Td (12.03.2026 Miete B\374ro -850,00) Tj ET"))),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]);

    const canvas = document.createElement("canvas");
    canvas.width = 1190; canvas.height = 400;
    const context = canvas.getContext("2d");
    context.fillStyle = "#fff"; context.fillRect(0, 0, 1190, 400);
    context.fillStyle = "#000"; context.font = "48px sans-serif";
    context.fillText("Bäckerei Müller GmbH", 40, 140); context.fillText("Summe 12,50 EUR", 40, 260);
    const encoded = (type) => new Promise((ok) => canvas.toBlob(ok, type, 0.95));
    const jpeg = new Uint8Array(await (await encoded("image/jpeg")).arrayBuffer());
    const scanPdf = await pdf([...page("/XObject << /Im1 5 0 R >>"), stream("", latin1("q 595 0 0 200 0 600 cm /Im1 Do Q")),
      stream("/Type /XObject /Subtype /Image /Width 1190 /Height 400 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg)]);

    const out = {};
    const doc = await (await renderer.loadPageRenderer()).open(textPdf);
    out.layer = (await (await doc.getPage(1)).getTextContent()).items.map((item) => item.str);
    await doc.destroy();
    // As in a browser: no native text command, so the scan goes through the renderer and OCR.
    const web = { isDesktop: () => false };
    out.scan = await reader.readDocumentText(new File([scanPdf], "scan.pdf", { type: "application/pdf" }), {}, web);
    out.photo = await reader.readDocumentText(new File([await encoded("image/png")], "beleg.png", { type: "image/png" }));
    out.workers = [...new Set(workers)].sort();
    return out;
  )js");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // This PDF is built in the page with a compressed text stream. \344 and \374 are octal for ä and
  // ü in the font's encoding, so the umlauts show that the renderer applies it. Its object offsets
  // are counted in bytes, which holds because latin1() makes one byte of each character.
  EXPECT_EQ(r.result["layer"], (nlohmann::json{"Kontoauszug März 2026", "12.03.2026 Miete Büro -850,00"}));
  // The page of this PDF holds a picture and no text, so these lines can only have come from
  // character recognition on the drawn page.
  EXPECT_EQ(r.result["scan"]["text"], "Bäckerei Müller GmbH\nSumme 12,50 EUR");
  EXPECT_EQ(r.result["photo"],
            (nlohmann::json{{"text", "Bäckerei Müller GmbH\nSumme 12,50 EUR"}, {"warnings", nlohmann::json::array()}}));
  // Repeated starts are dropped and the rest is sorted, since the order in which workers start is
  // not fixed. A worker loaded from any other address would add an entry and fail the comparison.
  EXPECT_EQ(r.result["workers"],
            (nlohmann::json{"zantor://localhost/assets/pdf.worker.min.mjs", "zantor://localhost/ocr/worker.min.js"}));
}

// The shipped GTK dialogs, answered as a user would: an alert does not hold the page, a question
// answers, window.print() in a sandboxed frame prints that frame and returns, and the print
// command's dialog returns once cancelled.
TEST_F(HostTest, GtkDialogsAnswerAndPrintTheAskingFrame) {
  fs::path prints = root / "prints";
  fs::create_directories(prints);
  // The frame's script comes from the app's address and is served from a page file. The page waits
  // for the frame to load before posting, as a message sent earlier would find no listener. The
  // frame answers "gedruckt" after print(), so the answer shows that the call returned.
  HostRun r = host(R"js(
    const out = {};
    alert("Gespeichert.");
    out.afterAlert = true;
    out.confirmed = confirm("Beleg wirklich löschen?");
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-scripts allow-modals";
    frame.srcdoc = '<h1>Rechnung RE-2026-001</h1><script src="zantor://localhost/.test/print.js"><\/script>';
    document.body.prepend(frame);
    await new Promise((ok) => (frame.onload = ok));
    out.frame = await new Promise((ok) => {
      window.onmessage = (event) => ok(event.data);
      frame.contentWindow.postMessage("drucken", "*");
    });
    out.command = await window.__ZANTOR_INTERNALS__.invoke("plugin:webview|print", {});
    return out;
  )js",
                   withPageFile({"--gtk-dialogs", prints.string()}, "print.js",
                                R"js(onmessage = () => { print(); parent.postMessage("gedruckt", "*"); };)js"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.result,
            (nlohmann::json{{"afterAlert", true}, {"confirmed", true}, {"frame", "gedruckt"}, {"command", nullptr}}));
  // The alert does not hold the page, so the order in which the dialogs are answered is not fixed.
  // Both lists are in sorted order; a new entry in expected has to go in its alphabetical place.
  std::sort(r.events.begin(), r.events.end());
  std::vector<std::string> expected = {"gtk-confirm Beleg wirklich löschen?", "gtk-message Gespeichert.",
                                       "gtk-print cancelled", "gtk-print printed"};
  EXPECT_EQ(r.events, expected);
  fs::path printed = prints / "print-1.pdf";
  ASSERT_TRUE(fs::exists(printed));
  std::string text;
  // pdftotext writes to standard output because of the "-". If the tool is not installed the text
  // stays empty and the check below fails, so the machine that runs the tests needs it.
  if (FILE* p = popen(("pdftotext -q '" + printed.string() + "' -").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    pclose(p);
  }
  // The heading stands in the frame and not in the app's page, so finding it shows which of the
  // two was printed.
  EXPECT_NE(text.find("Rechnung RE-2026-001"), std::string::npos) << text;
}

// Key presses the page asks the tool for reach the focused field as typed keys: one keydown and
// one input event each, digits, a comma and an umlaut alike. After a route change the app moves
// focus to the new page's heading once that shows; on a slow machine the start page's heading
// shows while the keys are typed and takes the focus, and the key pressed then. So each key is
// pressed once the one before it was handled (released, wherever the focus was); a key the field
// did not get is pressed again after the field got the focus back. A run whose keys the engine
// dropped all the same is started again, at most three times.
TEST_F(HostTest, AskedKeyPressesTypeIntoTheFocusedField) {
  // A whole run as a function, so that it can be repeated. Each wait in the page ends quietly
  // after 1600 steps of 25 ms, about 40 s; a key that is lost for good therefore shows in the
  // counts below and not as an error of the script.
  const auto type = [&] {
    return host(R"js(
    const field = document.createElement("input");
    field.style = "position:fixed;left:20px;top:20px;width:300px;height:40px;z-index:9";
    document.body.append(field);
    const seen = { keydown: 0, input: 0, trusted: true };
    for (const type of ["keydown", "input"]) field.addEventListener(type, (e) => { seen[type] += 1; seen.trusted &&= e.isTrusted; });
    // Key releases wherever the focus was: a key counted here has been handled by the page.
    let released = 0;
    window.addEventListener("keyup", () => { released += 1; }, true);
    const until = async (check) => { for (let i = 0; i < 1600 && !check(); i++) await new Promise((ok) => setTimeout(ok, 25)); };
    webkit.messageHandlers.testHost.postMessage(JSON.stringify({ click: [40, 40] }));
    await until(() => document.activeElement === field);
    // Given back with the caret at the end (a second click would select what was typed).
    const focused = () => {
      if (document.activeElement === field) return;
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
    };
    for (const key of "12,5ä") {
      for (let attempt = 0; attempt < 3; attempt++) {
        focused();
        const before = seen.input;
        const releasedBefore = released;
        webkit.messageHandlers.testHost.postMessage(JSON.stringify({ keys: key }));
        await until(() => released > releasedBefore);
        if (seen.input > before) break;
      }
    }
    return { value: field.value, ...seen };
  )js");
  };
  HostRun r = type();
  // With the first run this makes three at most. Only a run that ended properly with a wrong
  // number of input events is repeated; a failed host is left for the check below to report.
  for (int run = 1; run < 3 && r.status == 0 && r.result["input"] != 5; ++run) r = type();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.result["value"], "12,5ä");
  // "12,5ä" has five characters. A key that reached the field but changed nothing would be pressed
  // again and raise this count above five.
  EXPECT_EQ(r.result["keydown"], 5);
  EXPECT_EQ(r.result["input"], 5);
  // isTrusted is false for events a script makes, and one such event would have turned this false,
  // so the keys came in as real input.
  EXPECT_EQ(r.result["trusted"], true);
}

// New windows the page asks for open outside the one window: a stored file in its default
// application, a web address in the browser (after a click only); a link to a stored file and the
// page's own browser downloads end in Downloads while the app's page stays.
TEST_F(HostTest, NewWindowsOpenOutsideAndDownloadsLandInDownloads) {
  fs::create_directories(home / "Belege");
  fs::create_directories(home / ".versteckt");
  std::ofstream(home / "Belege" / "beleg 1.png") << "PNG";
  std::ofstream(home / ".versteckt" / "geheim.png") << "PNG";
  // Names in Downloads already taken by links to files elsewhere: kept, never written through.
  fs::create_directories(home / "Downloads");
  // Both links point to files that do not exist. A check that follows them would take the names as
  // free, and a write would create the target in the test's root, which the end of the test looks
  // for.
  fs::create_symlink(root / "fremd-1.png", home / "Downloads" / "beleg 1.png");
  fs::create_symlink(root / "fremd-2.csv", home / "Downloads" / "Umsätze 50%.csv");
  // Clicks go through the test host at the element's position, since a click made by a script is
  // no user gesture and window.open() would be refused. place() puts each element at the same
  // fixed spot, and click() goes on after the element's own handlers have run. arrived() asks for
  // a file for about 10 s, 200 times with 50 ms between.
  std::string script = R"js(
    const z = window.__ZANTOR_INTERNALS__;
    const downloads = await z.invoke("plugin:path|resolve_directory", { directory: "Download" });
    const stored = z.convertFileSrc(HOME + "/Belege/beleg 1.png");
    const click = (element) => new Promise((ok) => {
      element.addEventListener("click", () => setTimeout(ok, 0), { once: true });
      const r = element.getBoundingClientRect();
      webkit.messageHandlers.testHost.postMessage(JSON.stringify({ click: [Math.round(r.x + 5), Math.round(r.y + 5)] }));
    });
    const place = (element) => {
      element.textContent = "Öffnen";
      element.style = "position:fixed;left:20px;top:20px;width:300px;height:60px;display:block;z-index:9";
      document.body.append(element);
      return element;
    };
    const out = { noGesture: String(window.open("https://example.org/ohne-klick", "_blank")) };
    for (const address of [stored, z.convertFileSrc(HOME + "/.versteckt/geheim.png"), "https://example.org/hilfe"]) {
      const button = place(document.createElement("button"));
      button.onclick = () => window.open(address, "_blank", "noopener");
      await click(button);
      button.remove();
    }
    const preview = place(document.createElement("a"));
    preview.href = stored + "#page=2";
    preview.target = "_blank";
    await click(preview);
    preview.remove();
    const original = place(document.createElement("a"));
    original.href = stored;
    original.download = "original.png";
    const arrived = async (name) => {
      for (let i = 0; i < 200; i++) {
        if (await z.invoke("plugin:fs|exists", { path: downloads + "/" + name })) return true;
        await new Promise((ok) => setTimeout(ok, 50));
      }
      return false;
    };
    await click(original);
    original.remove();
    out.original = await arrived("beleg 1 (2).png");
    const csv = document.createElement("a");
    csv.href = URL.createObjectURL(new Blob(["Datum;Betrag\n"], { type: "text/csv" }));
    csv.download = "Umsätze 50%.csv";
    document.body.append(csv);
    csv.click();
    out.csv = await arrived("Umsätze 50% (2).csv");
    out.page = location.href;
    return out;
  )js";
  script = "const HOME = " + nlohmann::json(home.string()).dump() + ";\n" + script;
  HostRun r = host(script);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // noGesture is the text "null", the result of a window.open() without a click. page shows that
  // neither the link to the stored file nor the download took the window away from the app.
  EXPECT_EQ(r.result, (nlohmann::json{
                          {"noGesture", "null"}, {"original", true}, {"csv", true}, {"page", "zantor://localhost/"}}));
  std::string file = (home / "Belege" / "beleg 1.png").string();
  // The file in the folder beginning with a dot is absent: it was asked for between the first two
  // entries and opened nowhere. The third entry comes from the address with #page=2, so the
  // fragment is dropped and the plain file path is opened.
  std::vector<std::string> expected = {"open " + file, "open https://example.org/hilfe", "open " + file,
                                       "reveal " + (home / "Downloads" / "beleg 1 (2).png").string()};
  EXPECT_EQ(r.events, expected);
  std::stringstream csv;
  csv << std::ifstream(home / "Downloads" / "Umsätze 50% (2).csv").rdbuf();
  EXPECT_EQ(csv.str(), "Datum;Betrag\n");
  EXPECT_FALSE(fs::exists(root / "fremd-1.png"));
  EXPECT_FALSE(fs::exists(root / "fremd-2.csv"));
  // The links must also survive as links, not be replaced by the new files, which took the names
  // with (2).
  EXPECT_TRUE(fs::is_symlink(home / "Downloads" / "beleg 1.png"));
  EXPECT_TRUE(fs::is_symlink(home / "Downloads" / "Umsätze 50%.csv"));
  for (const auto& e : fs::directory_iterator(home / "Downloads")) {
    EXPECT_NE(e.path().filename().string().rfind(".zantor-", 0), 0u) << e.path();
  }
}

// A foreign page that would send the window on to a stored file never reaches the window,
// and nothing is copied into Downloads or shown in the file manager.
TEST_F(HostTest, ARefusedStoredFileHasNoSideEffects) {
  fs::create_directories(home / "Belege");
  std::ofstream(home / "Belege" / "beleg.pdf") << "%PDF-1.7";
  // Every byte of the path except letters, digits, '-', '_' and '.' is percent-encoded, the
  // slashes too, so the whole path is one segment: /home becomes %2Fhome.
  std::string asset = "asset://localhost/";
  // Unsigned, so that bytes above 127 give table positions from 0 to 15: 0xC3 gives 12 and 3 and
  // is written %C3.
  for (unsigned char c : (home / "Belege" / "beleg.pdf").string()) {
    static const char hex[] = "0123456789ABCDEF";
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
      asset += static_cast<char>(c);
    else
      asset += {'%', hex[c >> 4], hex[c & 15]};
  }
  // A foreign page on a loopback server that sends the window on to the stored file.
  testing::LoopbackServer foreign([&](const testing::RecordedRequest&) {
    // dump() makes a quoted JavaScript string of the address. The page redirects as soon as it
    // runs, so a window that loaded it would go on to the stored file.
    return testing::httpReply(200, "<script>location.href = " + nlohmann::json(asset).dump() + "</script>",
                              "Content-Type: text/html\r\n");
  });
  // Sent before the result is given, so a result means it was tried.
  std::string script = R"js(
    location.href = FOREIGN;
    return "tried";
  )js";
  script = "const FOREIGN = " + nlohmann::json(foreign.url("/fremd.html")).dump() + ";\n" + script;
  // The result comes before the navigation could have had any effect, so the window stays open for
  // 4 s more. --log-loads gives the load events that are searched below.
  HostRun r = host(script, {"--linger-ms", "4000", "--log-loads"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.result, "tried") << r.out;
  // No load event for the foreign page: the window turned the address down itself, and the
  // redirect was not reached.
  EXPECT_EQ(std::find(r.events.begin(), r.events.end(), "load " + foreign.url("/fremd.html")), r.events.end()) << r.out;
  for (const auto& e : r.events) EXPECT_EQ(e.rfind("reveal", 0), std::string::npos) << e;
  EXPECT_FALSE(fs::exists(home / "Downloads" / "beleg.pdf"));
}

// A page process that dies is replaced: the page loads again at its address.
TEST_F(HostTest, PageComesBackAfterItsProcessDied) {
  // pushState() changes the address without loading anything. The page that replaces the dead one
  // must therefore be loaded at the current address, /umsaetze, and not at the one the window
  // opened with.
  HostRun r = host(R"js(
    history.pushState({}, "", "/umsaetze");
    return location.pathname;
  )js",
                   {"--kill-page-process"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.result, "/umsaetze");
  EXPECT_EQ(r.events, (std::vector<std::string>{"reloaded zantor://localhost/umsaetze"}));
  EXPECT_NE(r.err.find("page process ended unexpectedly; loading the page anew"), std::string::npos) << r.err;
}

// Two starts that cannot lead to a working window: an application context that cannot be created
// and a session without a display. Both must end with status 101 and give the reason on stderr.
// finish() reports death by a signal as 128 plus its number, an abort as 134 for instance, so a
// crash cannot pass for 101.
TEST_F(HostTest, StartFailuresExitWith101) {
  HostRun broken = host("return 1;", {"--broken-context"});
  EXPECT_EQ(broken.status, 101);
  EXPECT_NE(broken.err.find("Datenordner nicht lesbar\nthe generated application context failed while being created"),
            std::string::npos)
      << broken.err;
  EXPECT_EQ(broken.out.find("RESULT"), std::string::npos);

  // The last argument, false, takes DISPLAY and WAYLAND_DISPLAY out of the host's environment.
  HostRun noDisplay = host("return 1;", {}, false);
  EXPECT_EQ(noDisplay.status, 101);
  EXPECT_NE(noDisplay.err.find("error while running the application"), std::string::npos) << noDisplay.err;
}

// Dialogs in the real window are opaque, and so are the white surfaces inside them: a new account's
// first visit of the dashboard shows the storage dialog, then the tour invitation. Each takes the
// focus and makes the page behind inert; Escape answers the invitation, not the storage dialog.
TEST_F(HostTest, DialogSurfacesAreOpaqueInTheWindow) {
  // The script goes through the sign-up form to reach the dashboard. type() sets the value with
  // the prototype's own setter and then sends an input event, so that a front end which watches
  // the field notices the change. alpha() reads the computed colour: "rgb(255, 255, 255)" has
  // three numbers and counts as 1, "rgba(0, 0, 0, 0.5)" gives 0.5. until() looks once per frame
  // for at most 50 s and names the open dialogs when it gives up.
  HostRun r = host(R"js(
    const until = async (find, what) => {
      const end = Date.now() + 50000;
      for (;;) {
        const found = find();
        if (found) return found;
        if (Date.now() > end) {
          const shown = [...document.querySelectorAll('[role="dialog"]')].map((node) => node.textContent.slice(0, 80));
          throw new Error("not found: " + what + "; dialogs: " + JSON.stringify(shown));
        }
        await new Promise((ok) => requestAnimationFrame(ok));
      }
    };
    const byText = (tag, text) => [...document.querySelectorAll(tag)].find((node) => node.textContent.trim() === text);
    const type = (label, value) => {
      const field = [...document.querySelectorAll("label")].find((node) => node.textContent.trim().startsWith(label))?.querySelector("input")
        ?? document.getElementById([...document.querySelectorAll("label")].find((node) => node.textContent.trim() === label)?.htmlFor);
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      set.call(field, value);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    };
    (await until(() => byText("button", "Konto anlegen"), "Konto anlegen")).click();
    await until(() => byText("button", "Konto anlegen und starten"), "form");
    type("Firmenname", "Bäckerei Müller");
    type("E-Mail", "test@example.org");
    type("Passwort", "geheim1");
    byText("button", "Konto anlegen und starten").click();
    (await until(() => byText("button", "Code notiert, weiter zum Dashboard"), "recovery code")).click();
    const alpha = (node) => {
      const parts = getComputedStyle(node).backgroundColor.match(/[\d.]+/g).map(Number);
      return parts.length === 4 ? parts[3] : 1;
    };
    const look = (dialog) => ({
      surface: alpha(dialog),
      inside: Math.min(1, ...[...dialog.querySelectorAll(".bg-white, .bg-paper")].map(alpha)),
      blur: getComputedStyle(dialog).webkitBackdropFilter ?? getComputedStyle(dialog).backdropFilter,
    });
    // The dialog is answered once the dashboard under it has loaded, so no later check shows it anew.
    await until(() => document.querySelector('[data-workspace-loaded="true"]'), "dashboard");
    const headerInert = () => document.querySelector("[data-frame-header]").closest("[inert]") !== null;
    const escape = () => document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    const storageDialog = await until(() => document.querySelector('[role="dialog"][aria-modal="true"]'), "storage dialog");
    const storage = { ...look(storageDialog), focusInside: storageDialog.contains(document.activeElement), pageInert: headerInert() };
    escape();
    storage.afterEscape = Boolean(byText("button", "Speicherort verwenden"));
    byText("button", "Speicherort verwenden").click();
    const tourDialog = await until(() => !byText("button", "Speicherort verwenden") && document.querySelector('[role="dialog"][aria-modal="true"]'), "tour invitation");
    const tour = { ...look(tourDialog), focusInside: tourDialog.contains(document.activeElement), pageInert: headerInert() };
    escape();
    await until(() => !document.querySelector('[role="dialog"][aria-modal="true"]'), "invitation closed by Escape");
    tour.afterEscape = headerInert();
    const supports = ["inert" in HTMLElement.prototype, CSS.supports("selector(:has(a))"), CSS.supports("width: 1cqi")];
    return { storage, tour, supports };
  )js",
                   {"--timeout-ms", "150000"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* dialog : {"storage", "tour"}) {
    EXPECT_EQ(r.result[dialog]["surface"], 1) << dialog << r.out;
    // The lowest opacity among the white surfaces in the dialog, so one that is partly clear is
    // enough to fail. With no such surface the value is 1.
    EXPECT_EQ(r.result[dialog]["inside"], 1) << dialog << r.out;
    EXPECT_EQ(r.result[dialog]["blur"], "none") << dialog << r.out;
    EXPECT_EQ(r.result[dialog]["focusInside"], true) << dialog << r.out;
    EXPECT_EQ(r.result[dialog]["pageInert"], true) << dialog << r.out;
  }
  // The storage location must be chosen; the invitation closes and gives the page back.
  EXPECT_EQ(r.result["storage"]["afterEscape"], true) << r.out;
  // The two entries of this name hold different things. For the storage dialog it says that its
  // button is still there, so true means the dialog stayed open; for the invitation it says that
  // the header is still inert, so false means the page can be used again.
  EXPECT_EQ(r.result["tour"]["afterEscape"], false) << r.out;
  // The engine knows inert, :has() and container units, which the dialogs and figures rely on.
  EXPECT_EQ(r.result["supports"], (nlohmann::json{true, true, true})) << r.out;
}

#ifdef ZANTOR_TEST_HOST_REAL
// The shipped handler table behind the real bridge.
TEST_F(HostTest, ShippedHandlersAnswerThroughTheWindow) {
  // Unlike the in-memory table these handlers write a real file, in a folder of the test's home
  // that is given with each call as rootPath.
  std::string script = R"js(
    const z = window.__ZANTOR_INTERNALS__;
    const rootPath = HOME + "/Belege-Speicher";
    const status = await z.invoke("prepare_local_vault", { rootPath });
    const saved = await z.invoke("save_local_vault_file", { rootPath, receiptContext: null, id: "receipt-1-abcdef-a.pdf",
      kind: "receipt", fileName: "a.pdf", mimeType: "application/pdf", createdAt: "2026-01-01T00:00:00.000Z", bytes: [37, 80, 68, 70] });
    const back = await z.invoke("read_local_binary_file", { rootPath, path: saved.absolute_path });
    const outside = await z.invoke("read_local_binary_file", { rootPath, path: "/etc/hostname" }).then(() => "read", (e) => e);
    return { configured: status.configured, bytes: back instanceof Uint8Array, back: Array.from(back), outside };
  )js";
  script = "const HOME = " + nlohmann::json(home.string()).dump() + ";\n" + script;
  HostRun r = host(script, {}, true, ZANTOR_TEST_HOST_REAL);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.result["configured"], true);
  EXPECT_EQ(r.result["bytes"], true);
  EXPECT_EQ(r.result["back"], (nlohmann::json{37, 80, 68, 70}));
  // /etc/hostname lies outside rootPath. The text speaks of a file not found, and so does not tell
  // the page whether the path exists.
  EXPECT_EQ(r.result["outside"], "Lokale Datei wurde nicht gefunden.");
}

// The provider settings file reaches the page's storage, and a receipt request goes with its
// token to the provider, whose own failure message comes back; a token file readable by
// others is refused with a German message and sets nothing.
TEST_F(HostTest, ProviderSettingsFileReachesThePageAndTheProvider) {
  // The provider answers with status 200 and a body that reports a failure, so the message has to
  // be taken from the body; the status gives no hint of it.
  test::FakeProvider provider(R"({"ok":false,"message":"Kontingent erschöpft"})");
  const fs::path settings = home / ".config" / "zantor" / "provider.json";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << nlohmann::json{{"url", provider.url()}, {"token", "fenster-token"}}.dump();
  // Mode 0600. Under a usual umask the new file would be readable by others, and a file that holds
  // a token is then refused, as the second half shows.
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const std::string script = R"js(
    const z = window.__ZANTOR_INTERNALS__;
    // The page fills its storage from the snapshot once its scripts run.
    for (let i = 0; i < 400 && !localStorage.getItem("zantor.desktopProviderUrl"); i++) await new Promise((ok) => setTimeout(ok, 100));
    const url = localStorage.getItem("zantor.desktopProviderUrl");
    const token = localStorage.getItem("zantor.desktopProviderToken");
    const reply = await z.invoke("post_desktop_provider_request", { request: { endpointUrl: url, bearerToken: token, timeoutMs: null,
      payload: { feature: "receiptExtraction", payload: { fields: {}, files: [{ field: "file", fileName: "kontingent.pdf",
      mimeType: "application/pdf", size: 4, base64: "JVBERg==" }] } } } });
    return { url, token, reply };
  )js";
  HostRun r = host(script, {}, true, ZANTOR_TEST_HOST_REAL);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.result["url"], provider.url());
  EXPECT_EQ(r.result["token"], "fenster-token");
  EXPECT_EQ(r.result["reply"]["status"], 200);
  EXPECT_EQ(r.result["reply"]["payload"]["message"], "Kontingent erschöpft");
  // Exactly one request, so a retry would fail here; the check also guards the access to element
  // 0.
  ASSERT_EQ(provider.requests().size(), 1u);
  EXPECT_NE(provider.requests()[0].find("Bearer fenster-token"), std::string::npos);
  EXPECT_NE(provider.requests()[0].find("kontingent.pdf"), std::string::npos);
  // The token may travel to the provider but must not turn up in the host's log.
  EXPECT_EQ(r.err.find("fenster-token"), std::string::npos);

  // A fresh home with a token file that others can read.
  fs::remove_all(home);
  // The settings folder lay in the home that was just removed and is made again. The removal also
  // took the page's stored address, which would otherwise be found although the file is refused.
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << nlohmann::json{{"url", provider.url()}, {"token", "fenster-token"}}.dump();
  // Mode 0604: others_read is the one bit that differs from the accepted file.
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
                  fs::perm_options::replace);
  // The absence of a value proves nothing until the page has started, so the script first waits
  // for the accounts entry or the main element.
  HostRun refused = host(R"js(
    for (let i = 0; i < 400 && !localStorage.getItem("melkar-local-accounts-v1") && !document.querySelector("main"); i++) await new Promise((ok) => setTimeout(ok, 100));
    return localStorage.getItem("zantor.desktopProviderUrl");
  )js",
                         {}, true, ZANTOR_TEST_HOST_REAL);
  ASSERT_EQ(refused.status, 0) << refused.out << refused.err;
  EXPECT_EQ(refused.result, nullptr);
  EXPECT_NE(refused.err.find("nicht übernommen: Die Datei enthält einen Token und ist für andere Benutzer lesbar."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("fenster-token"), std::string::npos);
}

// A FIFO at the settings path never holds up the start (an open that waits for a writer would
// wait for ever; 60 s leaves room for a busy machine): the window reaches the page, the
// refusal goes to stderr in German and is shown in the window, and the data folder is free
// again once the window closed.
TEST_F(HostTest, AFifoAtTheSettingsPathDoesNotBlockTheStart) {
  const fs::path settings = home / ".config" / "zantor" / "provider.json";
  fs::create_directories(settings.parent_path());
  // Nobody writes to this FIFO, so an ordinary open for reading would block the start.
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  const std::string script = R"js(
    const shown = () => document.body && document.body.innerText.includes("wurden nicht übernommen");
    for (let i = 0; i < 400 && !shown(); i++) await new Promise((ok) => setTimeout(ok, 100));
    return shown() ? localStorage.getItem("zantor-provider-settings-notice") : "not shown";
  )js";
  const auto began = std::chrono::steady_clock::now();
  // start() and not host(), because host() waits for the process to end, while this test has to
  // watch the time itself and step in when the start hangs.
  const Started started = start(script, {}, true, ZANTOR_TEST_HOST_REAL);
  bool reached = false;
  while (!reached && std::chrono::steady_clock::now() - began < std::chrono::seconds(60)) {
    std::stringstream out;
    out << std::ifstream(started.out).rdbuf();
    reached = out.str().find("RESULT ") != std::string::npos;
    if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A host that hangs is killed, so that finish() need not wait for its own limit of 180 s.
  // finish() runs either way, as it collects the process and its output for the message below.
  if (!reached) ::kill(started.pid, SIGKILL);
  HostRun r = finish(started);
  ASSERT_TRUE(reached) << "no page within 60 s\n" << r.out << r.err;
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("nicht übernommen: Das ist keine gewöhnliche Datei."), std::string::npos) << r.err;
  ASSERT_TRUE(r.result.is_string()) << r.out;
  EXPECT_NE(r.result.get<std::string>().find("Das ist keine gewöhnliche Datei."), std::string::npos) << r.result;
  // The FIFO is still in place. A second start in the same home succeeds only if the first one let
  // go of the data folder.
  HostRun again = host("return 1;", {}, true, ZANTOR_TEST_HOST_REAL);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.result, 1);
}
#endif

}  // namespace
}  // namespace zantor
