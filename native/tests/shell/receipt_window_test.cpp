// A receipt uploaded through the page of the real window, read by a provider on 127.0.0.1 that
// answers the gross only: the page text of the PDF keeps its lines, and the local reading of
// them completes net, VAT and the split per rate.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_provider.h"
#include "host_runner.h"

namespace zantor {
namespace {
namespace fs = std::filesystem;
using host_runner::HostRun;

// Waits on conditions, never on time alone; signs in with a document of one German business.
const std::string kReceiptPrelude = host_runner::pageUntil(60000) + R"js(
const userId = "local-test-1";
const dataKey = "melkar-local-account-data-v1:" + userId;
)js";

// A one-page PDF with a text layer, one text line per entry (Helvetica, ASCII only).
const char* const kTextPdf = R"js(
const textPdf = (lines) => {
  const escape = (text) => text.replace(/[\\()]/g, (c) => "\\" + c);
  const content = "BT /F1 11 Tf 14 TL 50 780 Td " + lines.map((line) => `(${escape(line)}) Tj T*`).join(" ") + " ET";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((object, index) => {
    offsets.push(out.length);
    out += `${index + 1} 0 obj\n${object}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` + offsets.map((at) => `${String(at).padStart(10, "0")} 00000 n \n`).join("");
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new Uint8Array([...out].map((c) => c.charCodeAt(0)));
};
// A list of the stored document, read from the parts its head names.
const storedList = (name) => {
  const head = JSON.parse(localStorage.getItem(dataKey));
  return head.storedParts.lists[name].groups.flatMap((group) =>
    group.chunks.flatMap(([key]) => JSON.parse(localStorage.getItem(dataKey + ":part:" + key))));
};
)js";

// Each test sets the provider's address, starts the host once to store an account and starts it
// again to upload. Both starts go through run() and share the fixture's home folder, which is how
// the second finds what the first saved.
class ReceiptWindowTest : public host_runner::HostRunner {
 protected:
  HostRun run(const std::string& script) {
    // The prelude and the PDF helpers are put before every script, because each start has a fresh
    // page in which until, dataKey, textPdf and storedList must be declared again.
    HostRun r = host(std::string(kReceiptPrelude) + kTextPdf + script, {}, true, ZANTOR_TEST_HOST_REAL);
    // A fatal assertion can't be used in a function that returns a value, so a failed run is noted
    // and its result still handed back; the callers check the list's size before they read from
    // it.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }
  // The provider the desktop reads its address from, readable by the owner only.
  void useProvider(const std::string& url) {
    const fs::path settings = home / ".config" / "zantor" / "provider.json";
    // An output stream does not create missing folders, so without this the settings would
    // silently not be written.
    fs::create_directories(settings.parent_path());
    // The unnamed stream closes at the end of the statement, so the content is on file before the
    // permissions are changed.
    std::ofstream(settings) << nlohmann::json{{"url", url}}.dump();
    // Replacing sets exactly these two bits and so drops the group and other rights that the
    // process's default mask may have left.
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  }
  // A first start that stores the shop's account with its business and open March.
  void storeAccount() {
    // Waits for the page's close hook before writing, then calls that hook itself and throws if it
    // does not confirm, so a lost save fails here and not in the upload. The ids must agree across
    // the entries: the session, the active account and dataKey share userId, and the active
    // business and period name the ones listed. Receipts start empty, so a later list of one holds
    // just the upload.
    run(R"js(
    await until(() => typeof window.__ZANTOR_BEFORE_CLOSE__ === "function", "Spiegel");
    const at = "2026-01-01T00:00:00.000Z";
    const company = { name: "Laden Lindenfeld", country: "DE", businessType: "Einzelhandel", filingFrequency: "monatlich" };
    localStorage.setItem("melkar-local-accounts-v1", JSON.stringify([{ id: userId, email: "laden@example.test", displayName: "Laden", passwordHash: "x", createdAt: at }]));
    localStorage.setItem("melkar-local-session-v1", JSON.stringify({ userId, email: "laden@example.test", displayName: "Laden", signedInAt: at }));
    localStorage.setItem("melkar-local-active-account-v1", userId);
    localStorage.setItem("zantor-setup-tour-v1:" + userId, JSON.stringify({ status: "dismissed", updatedAt: at }));
    localStorage.setItem(dataKey, JSON.stringify({
      activeBusinessId: "business-default", activePeriodId: "2026-03", company, businesses: [{ ...company, id: "business-default" }],
      periods: [{ id: "2026-03", businessId: "business-default", businessName: company.name, label: "2026-03", year: 2026, month: 3, status: "open" }],
      salesEntries: [], bankTransactions: [], receipts: [], menuSplits: [], importBatches: [], auditLog: [],
      localVault: { status: "configured", mode: "recommended", displayPath: "Belege", configuredAt: at, note: "" } }));
    if (!(await window.__ZANTOR_BEFORE_CLOSE__())) throw new Error("nicht gespeichert");
    return true;
  )js");
  }
};

#ifdef ZANTOR_TEST_HOST_REAL
TEST_F(ReceiptWindowTest, RailTicketReadByAGrossOnlyProviderAddsUpPerRate) {
  // The answer holds nothing but the gross, so supplier, date, number and VAT expected below can't
  // come from the provider.
  test::FakeProvider provider(R"({"ok":true,"provider":"openai","extraction":{"grossAmount":124.8}})");
  useProvider(provider.url());

  // First start: the account with its business and month is stored.
  storeAccount();

  // Second start: "Belege hochladen" with the ticket as a text PDF.
  HostRun upload = run(R"js(
    await until(() => localStorage.getItem("zantor.desktopProviderUrl"), "Provider-Einstellung");
    await until(() => location.pathname === "/" && document.querySelector("main"), "Startseite");
    history.pushState({}, "", "/belege");
    dispatchEvent(new PopStateEvent("popstate"));
    const input = await until(() => document.querySelector('[data-workspace-loaded="true"]') && document.querySelector("[data-receipt-upload]"), "Belege");
    const bytes = textPdf(["Fernbahn Nord AG", "Fahrkarte Lindenfeld - Kesselbach", "Rechnungsdatum 02.03.2026",
      "Rechnungsnummer FN-2026-88812", "Summe 124,80 EUR", "MwSt D 7% 119,90 EUR MwSt: 7,84 EUR", "MwSt D 19% 4,90 EUR MwSt: 0,78 EUR"]);
    const files = new DataTransfer();
    files.items.add(new File([bytes], "fahrkarte.pdf", { type: "application/pdf" }));
    input.files = files.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    const banner = await until(() => {
      const found = document.querySelector('[data-job-banner="receipt-upload"]');
      return found && /done|failed/.test(found.getAttribute("data-job-status") ?? "") ? found : null;
    }, "Upload-Meldung");
    return { banner: banner.textContent, receipts: storedList("receipts") };
  )js");
  // The list is read from the stored parts and not from the screen, so it shows what was saved.
  // The size is asserted first because the next line takes the first entry.
  ASSERT_EQ(upload.result["receipts"].size(), 1u) << upload.out;
  const nlohmann::json& receipt = upload.result["receipts"][0];
  EXPECT_EQ(receipt["supplier"], "Fernbahn Nord AG");
  // Printed day first as 02.03.2026 and stored year first; it lies in the open period 2026-03.
  EXPECT_EQ(receipt["invoiceDate"], "2026-03-02");
  EXPECT_EQ(receipt["invoiceNumber"], "FN-2026-88812");
  EXPECT_EQ(receipt["grossAmount"], 124.8);
  EXPECT_EQ(receipt["netAmount"], 116.18);
  EXPECT_EQ(receipt["vatAmount"], 8.62);
  // Two rates on one receipt leave no single number to store, so the amounts per rate are in
  // vatSplit.
  EXPECT_EQ(receipt["vatRate"], "mixed");
  // The first amount on a rate line is taken as gross, not net: 119.90 + 4.90 makes the printed
  // total of 124.80.
  EXPECT_EQ(receipt["vatSplit"]["gross7"], 119.9);
  EXPECT_EQ(receipt["vatSplit"]["vat7"], 7.84);
  EXPECT_EQ(receipt["vatSplit"]["gross19"], 4.9);
  EXPECT_EQ(receipt["vatSplit"]["vat19"], 0.78);
  EXPECT_EQ(receipt["status"], "new");
  EXPECT_EQ(receipt["note"], "");
  // The business and month in the message come from the account stored by the first start.
  EXPECT_NE(upload.result["banner"].get<std::string>().find("1 Beleg(e) in Laden Lindenfeld, März 2026 gespeichert."),
            std::string::npos)
      << upload.result["banner"];
  // The provider was asked once, with the page's lines as the hint (JSON-escaped in the request).
  const std::vector<std::string> requests = provider.requests();
  // Asserted before the request is read by index, and it also rules out a second request for the
  // same upload.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("fahrkarte.pdf"), std::string::npos);
  // In a raw literal the backslash and the n stay two characters, as they stand in the JSON body.
  // Finding them between the lines shows that the line breaks of the PDF survived, which keeps
  // each rate next to its own amounts.
  EXPECT_NE(requests[0].find(R"(Summe 124,80 EUR\nMwSt D 7% 119,90 EUR MwSt: 7,84 EUR\nMwSt D 19% 4,90 EUR)"),
            std::string::npos)
      << requests[0].substr(0, 2000);
}

// A supplier's credit correction, read by a provider that answers its printed positive amounts:
// stored negative, so that it lowers Kz 66, and held with its doubt until the user confirms it.
TEST_F(ReceiptWindowTest, CreditCorrectionReadByAPositiveProviderIsStoredNegativeAndHeld) {
  // The answer is consistent in itself, 55.88 + 10.62 = 66.50, but has no sign. That this is a
  // credit can be learned only from the heading "Rechnungskorrektur / Gutschrift" in the page
  // text.
  test::FakeProvider provider(
      R"({"ok":true,"provider":"openai","extraction":{"supplier":"Buerobedarf Lindner GmbH","grossAmount":66.5,"netAmount":55.88,"vatAmount":10.62,"vatRate":19}})");
  // Has to precede the upload's start, whose script waits until the provider's address has reached
  // the page's storage.
  useProvider(provider.url());

  storeAccount();

  // The script changes the route without a reload by pushing the address and sending popstate. A
  // file input takes a FileList, which is why the file goes through a DataTransfer, and the change
  // event bubbles so that handlers further up see it. The wait ends on "failed" as well as "done",
  // so a failed upload shows in the checks below instead of running into the time limit.
  HostRun upload = run(R"js(
    await until(() => localStorage.getItem("zantor.desktopProviderUrl"), "Provider-Einstellung");
    await until(() => location.pathname === "/" && document.querySelector("main"), "Startseite");
    history.pushState({}, "", "/belege");
    dispatchEvent(new PopStateEvent("popstate"));
    const input = await until(() => document.querySelector('[data-workspace-loaded="true"]') && document.querySelector("[data-receipt-upload]"), "Belege");
    const bytes = textPdf(["Buerobedarf Lindner GmbH", "Rechnungskorrektur / Gutschrift Nr. GS-2026-55", "Datum 12.03.2026",
      "Nettobetrag 55,88 EUR", "USt 19 % 10,62 EUR", "Gesamtbetrag 66,50 EUR"]);
    const files = new DataTransfer();
    files.items.add(new File([bytes], "gutschrift.pdf", { type: "application/pdf" }));
    input.files = files.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    await until(() => {
      const found = document.querySelector('[data-job-banner="receipt-upload"]');
      return found && /done|failed/.test(found.getAttribute("data-job-status") ?? "") ? found : null;
    }, "Upload-Meldung");
    return { receipts: storedList("receipts") };
  )js");
  ASSERT_EQ(upload.result["receipts"].size(), 1u) << upload.out;
  const nlohmann::json& receipt = upload.result["receipts"][0];
  // All three amounts change sign together, so the sum still holds: -55.88 + -10.62 = -66.50.
  EXPECT_EQ(receipt["grossAmount"], -66.5);
  EXPECT_EQ(receipt["netAmount"], -55.88);
  EXPECT_EQ(receipt["vatAmount"], -10.62);
  // The status is the same as for the undisputed ticket; what marks this receipt is its list of
  // doubts.
  EXPECT_EQ(receipt["status"], "new");
  // Must be fatal: receipt is a const reference, and reading an absent key through one is not
  // defined in this JSON library.
  ASSERT_TRUE(receipt.contains("doubts")) << receipt.dump();
  EXPECT_NE(receipt["doubts"][0].get<std::string>().find("Als Gutschrift gelesen"), std::string::npos)
      << receipt.dump();
}
#endif

}  // namespace
}  // namespace zantor
