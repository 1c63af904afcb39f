import { Calculator, Landmark, Receipt, ShieldCheck } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { takeAccountChangedNotice } from "../store/page-account";
import { BrandLogo, BrandMark } from "../store/brand";
import { StartAccountBox } from "./start-account-box";
import { useStartAccount } from "./use-start-account";

// The route "/": sign in, create an account with its first business, set a new password with
// the recovery code, see who is signed in, and sign out.

function Tile({ icon, label }: { icon: ReactNode; label: string }) {
  return (
    <div className="flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-3 py-3 text-sm font-semibold text-slate-700">
      {icon}
      {label}
    </div>
  );
}

export function StartPage() {
  const account = useStartAccount();
  const messageLine = useRef<HTMLParagraphElement>(null);
  const recoveryBox = useRef<HTMLDivElement>(null);
  const [changedNotice] = useState(takeAccountChangedNotice);

  // A result below the form is brought on screen when it appears.
  useEffect(() => {
    if (account.message) messageLine.current?.scrollIntoView({ block: "nearest" });
  }, [account.message]);
  useEffect(() => {
    // The code takes the focus: the form that held it is gone, and the code must be read now.
    if (account.recovery) {
      recoveryBox.current?.focus({ preventScroll: true });
      recoveryBox.current?.scrollIntoView({ block: "nearest" });
    }
  }, [account.recovery]);

  return (
    <main className="min-h-screen bg-slate-50 px-4 py-10 text-slate-900">
      <div className="mx-auto grid max-w-3xl gap-6">
        <header className="grid gap-3">
          <BrandLogo />
          <h1 className="text-2xl font-semibold">Deine Umsatzsteuer, jeden Monat im Griff.</h1>
          <p className="text-sm text-slate-600">
            Kontoauszüge, Umsätze und Belege an einem Ort sammeln. ZANTOR bereitet deine Zahlen übersichtlich für die
            Umsatzsteuer vor.
          </p>
        </header>
        <section className="grid gap-4 rounded-2xl border border-slate-200 bg-white p-5 shadow-sm">
          <div className="flex items-start gap-4 rounded-xl bg-slate-900 p-4 text-white">
            <BrandMark />
            <div>
              <p className="flex items-center gap-1 text-xs font-semibold text-slate-300">
                <ShieldCheck className="h-3.5 w-3.5" aria-hidden="true" />
                Lokale Anmeldung
              </p>
              <p className="text-lg font-semibold">Erst anmelden, dann buchen</p>
              <p className="text-sm text-slate-300">
                Die Anmeldung schützt die Ansichten von ZANTOR auf diesem Computer: Jedes Konto sieht und speichert nur
                seine eigenen Bücher.
              </p>
              <p className="mt-1 text-sm text-slate-300">
                Sie schützt nicht vor jemandem, der den Datenordner dieses Computers selbst lesen kann; die Daten liegen
                dort unverschlüsselt.
              </p>
            </div>
          </div>
          <div className="grid grid-cols-3 gap-2">
            <Tile icon={<Landmark className="h-4 w-4" aria-hidden="true" />} label="Kontoauszüge" />
            <Tile icon={<Receipt className="h-4 w-4" aria-hidden="true" />} label="Belege" />
            <Tile icon={<Calculator className="h-4 w-4" aria-hidden="true" />} label="Umsatzsteuer" />
          </div>
          {changedNotice ? (
            <p role="alert" className="rounded-lg border border-amber-300 bg-amber-50 px-3 py-2 text-sm text-amber-900">
              {changedNotice}
            </p>
          ) : null}
          <StartAccountBox account={account} recoveryBox={recoveryBox} />
          {account.message ? (
            <p ref={messageLine} role="status" className="rounded-lg bg-slate-100 px-3 py-2 text-sm text-slate-700">
              {account.message}
            </p>
          ) : null}
        </section>
      </div>
    </main>
  );
}

export default StartPage;
