// Stand-ins for the views of the workspace, the invoicing module and the account page while
// those views are not part of the build: the route's German page title inside the frame. Each
// route page imports exactly one of them under the real component's name.

const workspaceTitles: Record<string, string> = {
  dashboard: "UStVA-Dashboard",
  months: "Monate",
  sales: "Umsätze",
  bank: "Kontoauszüge",
  receipts: "Belege",
  matching: "Matching",
  ustva: "UStVA",
  closing: "Abschluss",
  export: "Export",
  importTest: "Import-Test",
};

const invoicingTitles: Record<string, string> = {
  dashboard: "Office-Dashboard",
  quotes: "Angebote",
  invoices: "Rechnungen",
  customers: "Kunden",
  reminders: "Zahlungen",
};

function PageTitle({ title, area }: { title: string; area: string }) {
  return (
    <section className="px-4 py-6 sm:px-6">
      <p className="text-xs font-bold uppercase tracking-wide text-basil">{area}</p>
      <h1 className="mt-1 text-3xl font-bold text-ink">{title}</h1>
      <p className="mt-3 text-sm text-slate-500">Diese Ansicht wird vorbereitet.</p>
    </section>
  );
}

export function UstvaClient({ view }: { view: string }) {
  return <PageTitle area="UStVA" title={workspaceTitles[view] ?? "UStVA"} />;
}

export function QuorvelClient({ view }: { view: string }) {
  return <PageTitle area="Angebot & Rechnung" title={invoicingTitles[view] ?? "Office-Dashboard"} />;
}

export function CloudAccountClient() {
  return <PageTitle area="App" title="Konto" />;
}
