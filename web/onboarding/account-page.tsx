import { CircleHelp } from "lucide-react";
import { useEffect, useState } from "react";
import { getLocalSession, restoreAccountMirror } from "../store/accounts";
import type { LocalSession } from "../store/types";
import { BusinessManager } from "./business-manager";
import { KeptDocumentsPanel } from "./kept-documents-panel";
import { RecoveryCodePanel } from "./recovery-code-panel";
import { dispatchStartSetupTour } from "./tour-state";
import { requiredPageStorage } from "./page-storage";
import { VaultFolderPanel } from "./vault-folder-panel";

// The route "/konto": the businesses of the signed-in local account (pick, edit, add, delete),
// the restart of the setup tour, in the desktop the root of the store folder, and the stored
// texts kept aside, to save as files or to restore from one.

export function AccountPage() {
  const [session, setSession] = useState<LocalSession | null>(null);

  useEffect(() => {
    let alive = true;
    void (async () => {
      try {
        await restoreAccountMirror(requiredPageStorage());
      } catch {
        // The copy is only a second line; the stored session decides.
      }
      if (!alive) return;
      try {
        setSession(getLocalSession(requiredPageStorage()));
      } catch {
        setSession(null);
      }
    })();
    return () => {
      alive = false;
    };
  }, []);

  return (
    <div className="mx-auto grid max-w-6xl gap-5 px-4 py-6 sm:px-6">
      <section className="rounded-3xl border border-line bg-white p-6 shadow-soft">
        <p className="text-xs font-bold uppercase tracking-wide text-basil">Konto</p>
        <div className="mt-1 flex flex-wrap items-start justify-between gap-3">
          <div className="max-w-3xl">
            <h1 className="text-3xl font-bold text-ink">Konto und Betriebe</h1>
            <p className="mt-2 text-sm text-slate-600">
              Hier verwaltest du die Betriebe dieses lokalen Kontos und den lokalen Dateiordner. Login, Abmelden und
              Kontowechsel laufen über den Startbildschirm.
            </p>
          </div>
          {session ? (
            <button
              type="button"
              onClick={dispatchStartSetupTour}
              className="inline-flex items-center gap-2 rounded-full border border-line px-4 py-2 text-sm font-bold text-ink hover:bg-slate-50"
            >
              <CircleHelp className="h-4 w-4" aria-hidden="true" />
              Einführung starten
            </button>
          ) : null}
        </div>
      </section>
      <BusinessManager session={session} />
      <RecoveryCodePanel session={session} />
      <VaultFolderPanel />
      <KeptDocumentsPanel session={session} />
    </div>
  );
}

export default AccountPage;
