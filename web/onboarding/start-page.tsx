import {
  Calculator,
  ImagePlus,
  KeyRound,
  Landmark,
  Loader2,
  LogIn,
  LogOut,
  Receipt,
  ShieldCheck,
  UserPlus,
} from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent, type ReactNode } from "react";
import { Link, useNavigate } from "react-router-dom";
import { prepareLogo } from "../files/logo-images";
import { countryOptions } from "../accounting/country-profiles";
import {
  accountDataStorageKey,
  getLocalSession,
  listLocalAccounts,
  registerLocalAccount,
  resetLocalPassword,
  restoreAccountMirror,
  saveAccountMirror,
  signInLocalAccount,
  signOutLocalAccount,
} from "../store/accounts";
import { BrandLogo, BrandMark } from "../store/brand";
import { createEmptyCompanyProfile, createInitialWorkspaceData, normalizeCompanyProfile } from "../store/company";
import { writeStoredAppData } from "../store/data-store";
import type { CompanyProfile, LocalAccount, LocalSession } from "../store/types";
import { migrateStoredLogos } from "./logo-migration";
import { TextField } from "../ui/fields";
import { OptionChips, type ChipOption } from "../ui/option-chips";

// The route "/": sign in, create an account with its first business, set a new password with
// the recovery code, see who is signed in, and sign out.

type Mode = "signin" | "signup" | "reset";

export const businessTypeOptions: readonly ChipOption[] = [
  "Handwerk",
  "Gastronomie",
  "Makler",
  "Dienstleistung",
  "Handel",
  "Sonstiges",
].map((value) => ({ value, label: value }));

export const filingFrequencyOptions: readonly ChipOption[] = [
  { value: "monatlich", label: "Monatlich", description: "für laufende UStVA" },
  { value: "vierteljaehrlich", label: "Vierteljährlich", description: "für Quartalsmeldung" },
  { value: "jaehrlich", label: "Jährlich", description: "für kleine Betriebe" },
];

export const companyNameMissingMessage = "Bitte mindestens den Firmennamen eintragen.";
export const signedOutMessage = "Du bist abgemeldet. Bitte einloggen, bevor du die Buchhaltung öffnest.";
export const pickAccountMessage = "Passwort eingeben und einloggen.";

const mainButtonLabels: Record<Mode, string> = {
  signin: "Einloggen und Dashboard öffnen",
  signup: "Konto anlegen und starten",
  reset: "Passwort speichern und einloggen",
};

type TextField = Exclude<
  keyof CompanyProfile,
  "country" | "businessType" | "filingFrequency" | "logoDataUrl" | "logoFileName" | "taxAdvisorSalutation"
>;

const profileFieldsBeforeChips: [string, TextField, string][] = [
  ["Firmenname", "name", "organization"],
  ["Vorname Kontaktperson", "contactFirstName", "given-name"],
  ["Nachname Kontaktperson", "contactLastName", "family-name"],
  ["Kontakt-E-Mail", "contactEmail", "email"],
  ["Telefon für E-Rechnung", "phone", "tel"],
  ["Bank optional", "bankName", "organization"],
  ["IBAN für E-Rechnung", "iban", "off"],
];

const addressFields: [string, TextField, string | undefined][] = [
  ["Straße", "street", "street-address"],
  ["PLZ", "postalCode", "postal-code"],
  ["Ort", "city", "address-level2"],
  ["Steuernummer optional", "taxNumber", undefined],
  ["USt-ID optional", "vatId", undefined],
  ["Finanzamt optional", "taxOffice", undefined],
];

interface RecoveryNotice {
  code: string;
  afterReset: boolean;
}

function pageStorage(): Storage {
  return window.localStorage;
}

function readSignInState(): { session: LocalSession | null; accounts: LocalAccount[] } {
  try {
    const storage = pageStorage();
    return { session: getLocalSession(storage), accounts: listLocalAccounts(storage) };
  } catch {
    return { session: null, accounts: [] };
  }
}

function Tile({ icon, label }: { icon: ReactNode; label: string }) {
  return (
    <div className="flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-3 py-3 text-sm font-semibold text-slate-700">
      {icon}
      {label}
    </div>
  );
}

export function StartPage() {
  const navigate = useNavigate();
  const [mode, setMode] = useState<Mode>("signin");
  const [session, setSession] = useState<LocalSession | null>(null);
  const [accounts, setAccounts] = useState<LocalAccount[]>([]);
  const [loading, setLoading] = useState(true);
  const [message, setMessage] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [recoveryInput, setRecoveryInput] = useState("");
  const [profile, setProfile] = useState<CompanyProfile>(() => createEmptyCompanyProfile());
  const [busy, setBusy] = useState(false);
  const [recovery, setRecovery] = useState<RecoveryNotice | null>(null);
  const migrationStarted = useRef(false);
  const mounted = useRef(true);
  const emailInput = useRef<HTMLInputElement>(null);
  const passwordInput = useRef<HTMLInputElement>(null);
  const messageLine = useRef<HTMLParagraphElement>(null);
  const recoveryBox = useRef<HTMLDivElement>(null);

  // A result below the form is brought on screen when it appears.
  useEffect(() => {
    if (message) messageLine.current?.scrollIntoView({ block: "nearest" });
  }, [message]);
  useEffect(() => {
    if (recovery) recoveryBox.current?.scrollIntoView({ block: "nearest" });
  }, [recovery]);

  useEffect(() => {
    mounted.current = true;
    const apply = () => {
      if (!mounted.current) return;
      const state = readSignInState();
      setSession(state.session);
      setAccounts(state.accounts);
      setLoading(false);
    };
    apply();
    if (!migrationStarted.current) {
      migrationStarted.current = true;
      try {
        void migrateStoredLogos(pageStorage()).catch(() => undefined);
      } catch {
        // No storage: nothing to migrate.
      }
    }
    void (async () => {
      try {
        await restoreAccountMirror(pageStorage());
      } catch {
        // The copy is only a second line.
      }
      apply();
    })();
    return () => {
      mounted.current = false;
    };
  }, []);

  const setField = (field: keyof CompanyProfile, value: string) =>
    setProfile((current) => ({ ...current, [field]: value }));

  const reloadAccounts = () => setAccounts(readSignInState().accounts);

  async function submit() {
    if (busy) return;
    setMessage("");
    const typedEmail = emailInput.current?.value ?? email;
    const typedPassword = passwordInput.current?.value ?? password;
    const typedName = profile.name ?? "";
    const cleaned = normalizeCompanyProfile(profile, typedName || "Mein Betrieb");
    if (mode === "signup" && !typedName.trim()) {
      setMessage(companyNameMissingMessage);
      return;
    }
    setBusy(true);
    try {
      const storage = pageStorage();
      let result: { session?: LocalSession; recoveryCode?: string; error?: string };
      if (mode === "signin") result = await signInLocalAccount(storage, typedEmail, typedPassword);
      else if (mode === "reset") result = await resetLocalPassword(storage, typedEmail, recoveryInput, typedPassword);
      else result = await registerLocalAccount(storage, typedEmail, typedPassword, typedName);
      if (!mounted.current) return;
      if (result.error || !result.session) {
        setMessage(result.error ?? "");
        return;
      }
      if (mode === "signup") {
        writeStoredAppData(storage, createInitialWorkspaceData(cleaned), accountDataStorageKey(result.session.userId));
      }
      setSession(result.session);
      reloadAccounts();
      void saveAccountMirror(storage);
      if (result.recoveryCode) {
        setRecoveryInput("");
        setRecovery({ code: result.recoveryCode, afterReset: mode === "reset" });
        return;
      }
      navigate("/dashboard");
    } catch (error) {
      if (mounted.current) setMessage(error instanceof Error ? error.message : String(error));
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  async function signOut() {
    setRecovery(null);
    try {
      await signOutLocalAccount(pageStorage());
    } catch {
      // Key-value storage already holds the signed-out state.
    }
    if (!mounted.current) return;
    setSession(null);
    reloadAccounts();
    setMessage(signedOutMessage);
  }

  async function chooseLogo(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    try {
      const logoDataUrl = await prepareLogo(file);
      if (mounted.current) setProfile((current) => ({ ...current, logoDataUrl, logoFileName: file.name }));
    } catch {
      // A logo that cannot be prepared is simply not set.
    }
  }

  function pickAccount(account: LocalAccount) {
    setMode("signin");
    setEmail(account.email);
    setMessage(pickAccountMessage);
  }

  const tab = (value: Mode, label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={mode === value}
      onClick={() => setMode(value)}
      className={`flex-1 rounded-lg px-3 py-2 text-sm font-semibold transition ${
        mode === value ? "bg-slate-900 text-white" : "text-slate-600 hover:bg-slate-100"
      }`}
    >
      {label}
    </button>
  );

  let accountBox: ReactNode;
  if (recovery) {
    accountBox = (
      <div
        ref={recoveryBox}
        className="grid gap-3 rounded-xl border border-amber-300 bg-amber-50 p-4"
        data-testid="recovery-code"
      >
        <div className="flex items-center gap-2 text-sm font-semibold text-amber-900">
          <KeyRound className="h-4 w-4" aria-hidden="true" />
          {recovery.afterReset ? "Dein neuer Wiederherstellungscode" : "Dein Wiederherstellungscode"}
        </div>
        <p className="select-all rounded-lg bg-white px-3 py-2 text-center font-mono text-lg font-semibold tracking-wider text-slate-900">
          {recovery.code}
        </p>
        <p className="text-sm text-amber-900">
          Schreibe diesen Code auf und bewahre ihn sicher auf. Du brauchst ihn, wenn du dein Passwort vergessen hast und
          neu setzen willst. Er wird nur dieses eine Mal angezeigt.
        </p>
        <button
          type="button"
          onClick={() => navigate("/dashboard")}
          className="rounded-lg bg-slate-900 px-4 py-2 text-sm font-semibold text-white hover:bg-slate-800"
        >
          Code notiert, weiter zum Dashboard
        </button>
      </div>
    );
  } else if (loading) {
    accountBox = (
      <div className="flex items-center gap-2 text-sm text-slate-600">
        <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
        Konto wird geprüft...
      </div>
    );
  } else if (session) {
    accountBox = (
      <div className="grid gap-3" data-testid="signed-in">
        <div>
          <p className="text-xs font-semibold text-slate-500">Eingeloggt als</p>
          <p className="text-sm font-semibold text-slate-900">{`${session.displayName} · ${session.email}`}</p>
        </div>
        <div className="flex flex-wrap gap-2">
          <Link
            to="/dashboard"
            className="rounded-lg bg-slate-900 px-4 py-2 text-sm font-semibold text-white hover:bg-slate-800"
          >
            Dashboard öffnen
          </Link>
          <button
            type="button"
            onClick={() => void signOut()}
            className="inline-flex items-center gap-2 rounded-lg border border-slate-200 px-4 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-50"
          >
            <LogOut className="h-4 w-4" aria-hidden="true" />
            Abmelden
          </button>
        </div>
      </div>
    );
  } else {
    accountBox = (
      <div className="grid gap-4">
        <div className="flex gap-1 rounded-xl bg-slate-50 p-1" role="tablist">
          {tab("signin", "Einloggen")}
          {tab("signup", "Konto anlegen")}
          {tab("reset", "Passwort neu")}
        </div>

        {mode === "signup" ? (
          <div className="grid gap-3 rounded-xl border border-slate-200 p-4">
            <div>
              <p className="text-xs font-semibold uppercase tracking-wide text-slate-500">Ersteinrichtung</p>
              <h2 className="text-base font-semibold text-slate-900">Betriebsdaten anlegen</h2>
              <p className="text-sm text-slate-600">
                Diese Daten nutzt ZANTOR später für Konto, Rechnungen, Angebote und Auswertungen.
              </p>
            </div>
            <label className="inline-flex w-fit cursor-pointer items-center gap-2 rounded-lg border border-slate-200 px-3 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-50">
              <ImagePlus className="h-4 w-4" aria-hidden="true" />
              Logo hochladen
              <input type="file" accept="image/*" className="sr-only" onChange={(event) => void chooseLogo(event)} />
            </label>
            {profile.logoDataUrl ? (
              <div className="flex items-center gap-3 text-sm text-slate-600">
                <img src={profile.logoDataUrl} alt="Firmenlogo" className="h-10 max-w-24 object-contain" />
                <span className="font-semibold text-slate-800">{profile.logoFileName}</span>
                <span>Logo wird im Konto gespeichert.</span>
              </div>
            ) : null}
            <div className="grid gap-3 sm:grid-cols-2">
              {profileFieldsBeforeChips.map(([label, field, autoComplete]) => (
                <TextField
                  look="compact"
                  key={field}
                  label={label}
                  value={String(profile[field] ?? "")}
                  autoComplete={autoComplete}
                  onChange={(value) => setField(field, value)}
                />
              ))}
            </div>
            <OptionChips
              label="Branche"
              options={businessTypeOptions}
              value={profile.businessType}
              onChange={(value) => setField("businessType", value)}
            />
            <OptionChips
              label="Land / Steuerprofil"
              options={countryOptions}
              value={profile.country}
              onChange={(value) => setField("country", value)}
            />
            <div className="grid gap-3 sm:grid-cols-3">
              {addressFields.map(([label, field, autoComplete]) => (
                <TextField
                  look="compact"
                  key={field}
                  label={label}
                  value={String(profile[field] ?? "")}
                  autoComplete={autoComplete}
                  onChange={(value) => setField(field, value)}
                />
              ))}
            </div>
            <OptionChips
              label="UStVA-Zeitraum"
              options={filingFrequencyOptions}
              value={profile.filingFrequency}
              onChange={(value) => setField("filingFrequency", value)}
            />
          </div>
        ) : null}

        <TextField
          look="compact"
          label="E-Mail"
          name="start-email"
          type="email"
          autoComplete="username"
          value={email}
          onChange={setEmail}
          inputRef={emailInput}
        />
        {mode === "reset" ? (
          <TextField
            look="compact"
            label="Wiederherstellungscode"
            name="start-recovery-code"
            autoComplete="off"
            value={recoveryInput}
            onChange={setRecoveryInput}
          />
        ) : null}
        <TextField
          look="compact"
          label={mode === "reset" ? "Neues Passwort" : "Passwort"}
          name="start-password"
          type="password"
          autoComplete={mode === "signin" ? "current-password" : "new-password"}
          value={password}
          onChange={setPassword}
          inputRef={passwordInput}
        />
        <button
          type="button"
          disabled={busy}
          aria-busy={busy}
          onClick={() => void submit()}
          className="inline-flex items-center justify-center gap-2 rounded-lg bg-slate-900 px-4 py-2.5 text-sm font-semibold text-white hover:bg-slate-800 disabled:opacity-60"
        >
          {mode === "signin" ? (
            <LogIn className="h-4 w-4" aria-hidden="true" />
          ) : (
            <UserPlus className="h-4 w-4" aria-hidden="true" />
          )}
          {mainButtonLabels[mode]}
        </button>
        {mode === "reset" ? (
          <div className="grid gap-1 text-xs text-slate-500">
            <p>Setzt nur das Passwort für dieses Konto neu. Deine gespeicherten ZANTOR-Daten bleiben erhalten.</p>
            <p>Du brauchst dafür den Wiederherstellungscode, der beim Anlegen des Kontos angezeigt wurde.</p>
          </div>
        ) : null}
        {accounts.length > 0 ? (
          <div className="grid gap-2 rounded-xl border border-slate-200 p-3">
            <p className="text-xs font-semibold text-slate-500">Vorhandene Konten</p>
            <div className="flex flex-wrap gap-2">
              {accounts.map((account) => (
                <button
                  key={account.id}
                  type="button"
                  onClick={() => pickAccount(account)}
                  className="rounded-lg border border-slate-200 px-3 py-1.5 text-sm text-slate-700 hover:bg-slate-50"
                >
                  {account.displayName}
                </button>
              ))}
            </div>
          </div>
        ) : null}
      </div>
    );
  }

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
                Geschützter Einstieg
              </p>
              <p className="text-lg font-semibold">Erst anmelden, dann buchen</p>
              <p className="text-sm text-slate-300">
                Dashboard, Belege und Kontoauszüge sind erst nach Login erreichbar.
              </p>
            </div>
          </div>
          <div className="grid grid-cols-3 gap-2">
            <Tile icon={<Landmark className="h-4 w-4" aria-hidden="true" />} label="Kontoauszüge" />
            <Tile icon={<Receipt className="h-4 w-4" aria-hidden="true" />} label="Belege" />
            <Tile icon={<Calculator className="h-4 w-4" aria-hidden="true" />} label="UStVA" />
          </div>
          {accountBox}
          {message ? (
            <p ref={messageLine} role="status" className="rounded-lg bg-slate-100 px-3 py-2 text-sm text-slate-700">
              {message}
            </p>
          ) : null}
        </section>
      </div>
    </main>
  );
}

export default StartPage;
