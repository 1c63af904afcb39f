import { useCallback, useMemo, useState } from "react";
import { defaultSenderProfile, loadSenderProfile, type SenderProfile } from "../documents/sender-profile";
import { useInvoicingData } from "./use-invoicing-data";
import { CustomerList } from "./customers-view";
import { DocumentsView } from "./documents-view";
import { InvoicesView } from "./invoices-view";
import { NoticeLine } from "./module-pieces";
import { isQuorvelView, quorvelViewTitles, type QuorvelView } from "./module-labels";
import { AllBusinessesOverview, OfficeDashboard } from "./office-dashboard";
import { PaymentsView } from "./payments-view";
import { QuotesView } from "./quotes-view";

// Root of the invoicing module: loads the active business's store, shows the module header
// with its notice line, and hands the store to the view of the route. It stays mounted while
// moving between the module's views, so the store is read once, not on each move.

export function ModuleHeader({ view, notice, combined }: { view: QuorvelView; notice: string; combined: boolean }) {
  return (
    <section className="apple-panel rounded-3xl border p-5" data-quorvel-header>
      <p className="text-xs font-bold uppercase tracking-wide text-basil">Angebot &amp; Rechnung</p>
      <h1 className="mt-1 text-3xl font-bold text-ink">{quorvelViewTitles[view]}</h1>
      <p className="mt-2 text-sm text-slate-600">
        {combined
          ? "Gesamtansicht über alle Betriebe. Detailarbeit in Angeboten, Rechnungen, Kunden und Zahlungen erfolgt pro Betrieb."
          : "Angebote, Rechnungen und Kunden zentral verwalten. Relevante Umsätze können anschließend in die UStVA-Auswertung einfließen."}
      </p>
      <NoticeLine text={notice} />
    </section>
  );
}

export function CombinedViewNotice({ view }: { view: QuorvelView }) {
  return (
    <section className="apple-panel rounded-3xl border p-5" data-combined-view-notice>
      <p className="text-xs font-bold uppercase tracking-wide text-basil">Alle Betriebe ausgewählt</p>
      <h2 className="mt-1 text-xl font-semibold text-ink">{quorvelViewTitles[view]} ist nur pro Betrieb verfügbar</h2>
      <p className="mt-2 text-sm text-slate-600">
        Angebote, Rechnungen, Kunden und Zahlungen werden nicht über alle Betriebe gemischt. Bitte wähle oben einen
        einzelnen Betrieb aus, damit die Daten sauber getrennt bleiben.
      </p>
      <p className="mt-4 rounded-2xl border border-basil/30 bg-basil/10 px-4 py-3 text-sm text-ink">
        Die UStVA-Gesamtansicht kann alle Betriebe zusammenfassen. Die Office-Bereiche bleiben getrennt.
      </p>
    </section>
  );
}

export function QuorvelClient({ view: requestedView }: { view: string }) {
  const view: QuorvelView = isQuorvelView(requestedView) ? requestedView : "dashboard";
  const store = useInvoicingData();
  const {
    data,
    setData,
    ready,
    businessId,
    activePeriod,
    isAllBusinesses,
    allBusinessData,
    received,
    refunded,
    storeNotice,
  } = store;
  // A notice belongs to the view that gave it: moving on shows none.
  const [given, setGiven] = useState({ view, text: "" });
  const notice = given.view === view ? given.text : "";
  const setNotice = useCallback((text: string) => setGiven({ view, text }), [view]);

  // Documents are issued in the name of the business being worked on, so the sender follows
  // a business pick made while the module is open. It is read with the render that shows the
  // store, so the view is not drawn a second time for it.
  const sender = useMemo<SenderProfile>(
    () => (ready ? loadSenderProfile(window.localStorage, businessId) : defaultSenderProfile),
    [ready, businessId],
  );

  if (!ready) {
    return (
      <div className="px-4 py-6 sm:px-6">
        <section className="apple-panel rounded-3xl border p-5 text-sm text-slate-600">Quorvel wird geladen...</section>
      </div>
    );
  }

  let body;
  if (isAllBusinesses) {
    body =
      view === "dashboard" ? (
        <AllBusinessesOverview businesses={allBusinessData} />
      ) : (
        <CombinedViewNotice view={view} />
      );
  } else if (view === "customers") {
    body = <CustomerList data={data} setData={setData} notify={setNotice} issuer={sender} />;
  } else if (view === "invoices") {
    body = (
      <InvoicesView
        data={data}
        setData={setData}
        notify={setNotice}
        sender={sender}
        activePeriod={activePeriod}
        businessId={businessId}
        refunded={refunded}
      />
    );
  } else if (view === "quotes") {
    body = <QuotesView data={data} setData={setData} notify={setNotice} sender={sender} activePeriod={activePeriod} />;
  } else if (view === "documents") {
    body = <DocumentsView data={data} setData={setData} notify={setNotice} />;
  } else if (view === "reminders") {
    body = (
      <PaymentsView
        data={data}
        setData={setData}
        notify={setNotice}
        activePeriod={activePeriod}
        sender={sender}
        businessId={businessId}
        received={received}
      />
    );
  } else {
    body = <OfficeDashboard data={data} activePeriod={activePeriod} received={received} />;
  }

  return (
    <div className="space-y-5 px-4 py-6 sm:px-6" data-quorvel-view={view}>
      <ModuleHeader view={view} notice={notice} combined={isAllBusinesses} />
      {storeNotice ? (
        <p role="alert" className="rounded-2xl border border-tomato/30 bg-tomato/10 px-4 py-3 text-sm text-ink">
          {storeNotice}
        </p>
      ) : null}
      {body}
    </div>
  );
}
