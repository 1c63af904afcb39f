// The real window under Xvfb: a file or foreign document sent to the top of the window never
// replaces the app's page, its script never runs, and closing still saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "../provider/loopback_server.h"
#include "host_runner.h"

namespace zantor {
namespace {
namespace fs = std::filesystem;

using NavigationWindowTest = host_runner::HostRunner;

TEST_F(NavigationWindowTest, DroppedLinkedAndRedirectedDocumentsNeverReplaceTheApp) {
  // Declared before the server because the server's handler holds a reference to it and must not
  // outlive it. Being atomic, it can be counted up on a server thread while the test's thread
  // reads it.
  std::atomic<int> spied{0};
  testing::LoopbackServer spy([&](const testing::RecordedRequest&) {
    ++spied;
    // The foreign page carries a script of its own, so running it would add a second request to
    // the one that fetched the page.
    return testing::httpReply(200, "<script>fetch('/gelesen')</script>", "Content-Type: text/html\r\n");
  });
  // JSON dumping turns the address into a quoted JavaScript string. The same beacon goes into the
  // HTML file, the data: document and the blob, so a script run from one of these shows up as a
  // request for /skript.
  const std::string beacon = "<script>fetch(" + nlohmann::json(spy.url("/skript")).dump() + ")</script>";
  fs::create_directories(home / "Downloads");
  const fs::path html = home / "Downloads" / "rechnung.html";
  std::ofstream(html) << "<title>ZANTOR</title><form>Sitzung abgelaufen – Bitte Passwort erneut eingeben</form>"
                      << beacon;
  const fs::path pdf = home / "Downloads" / "beleg.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

  // Six navigations are tried from inside the page, 200 ms apart so that each can take effect
  // before the next. If one replaced the page, this script would end with it and never return its
  // result. The close hook is swapped for one that opens a recognisable address, which leaves a
  // trace in the events when closing calls it.
  std::string script = R"js(
    const z = window.__ZANTOR_INTERNALS__;
    window.__ZANTOR_BEFORE_CLOSE__ = async () => {
      await z.invoke("plugin:opener|open_url", { url: "https://example.org/gespeichert" });
      return true;
    };
    const foreignHtml = "<title>ZANTOR</title>" + BEACON;
    const blob = URL.createObjectURL(new Blob([foreignHtml], { type: "text/html" }));
    const link = document.createElement("a");
    link.href = "file://" + PDF;
    document.body.append(link);
    // What a drop, a link or a redirect would send to the top of the window, one after another.
    const tries = [
      () => { location.href = "file://" + HTML; },
      () => link.click(),
      () => { location.href = "data:text/html," + encodeURIComponent(foreignHtml); },
      () => { location.href = blob; },
      () => { location.href = SPY; },
      () => { location.replace("file://" + HTML); },
    ];
    // Made before the result is given, so a result means every one was tried (and the page stayed).
    let made = 0;
    for (const attempt of tries) {
      attempt();
      made += 1;
      await new Promise((ok) => setTimeout(ok, 200));
    }
    return { href: location.href, made };
  )js";
  // The constants go in front because the script reads them as it runs; dumping them as JSON keeps
  // quotes and backslashes in a path from breaking the script.
  script = "const HTML = " + nlohmann::json(html.string()).dump() + ", PDF = " + nlohmann::json(pdf.string()).dump() +
           ", SPY = " + nlohmann::json(spy.url("/fremd.html")).dump() + ", BEACON = " + nlohmann::json(beacon).dump() +
           ";\n" + script;
  host_runner::HostRun r = host(script, {"--linger-ms", "3000", "--log-loads"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Still the app's page (its router has meanwhile sent index.html on to "/").
  EXPECT_EQ(r.result.value("made", 0), 6) << r.out;
  // rfind with position 0 looks at the start only, so 0 means the address begins with the app's
  // origin and npos means it does not.
  EXPECT_EQ(r.result.value("href", "").rfind("zantor://localhost/", 0), 0u) << r.out;
  for (const auto& e : r.events)
    EXPECT_TRUE(e.rfind("load ", 0) != 0 || e.rfind("load zantor://localhost/", 0) == 0) << "shown: " << e;
  // The handler counts requests for whatever path, so zero covers both the beacon's /skript and
  // the direct visit to /fremd.html.
  EXPECT_EQ(spied.load(), 0) << "a foreign document's script ran or a foreign page was fetched";
  // The window closed through the page's last save.
  EXPECT_NE(std::find(r.events.begin(), r.events.end(), "open https://example.org/gespeichert"), r.events.end())
      << r.out << r.err;
}

}  // namespace
}  // namespace zantor
