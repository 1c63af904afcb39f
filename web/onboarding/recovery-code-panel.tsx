import { KeyRound } from "lucide-react";
import { useState, type FormEvent } from "react";
import { appendAuditEntry, createAuditEntry } from "../accounting/audit-log";
import { accountDataStorageKey, hasRecoveryCode, renewRecoveryCode } from "../store/accounts";
import { readStoredAppData, writeStoredAppData } from "../store/data-store";
import type { LocalSession, WorkspaceData } from "../store/types";
import { errorText } from "../base/error-text";
import { requiredPageStorage } from "./page-storage";

// The account page's recovery code: a new one after the password, shown once; the old one no
// longer works. The change is logged in the account's data document.

function logRenewal(session: LocalSession): void {
  const storage = requiredPageStorage();
  const key = accountDataStorageKey(session.userId);
  const text = storage.getItem(key);
  const stored = readStoredAppData(storage, key);
  if (text === null || stored.error || !stored.data) return;
  const document = stored.data as WorkspaceData;
  const entry = createAuditEntry({
    businessId: document.activeBusinessId || "konto",
    periodId: document.activePeriodId || "konto",
    entityType: "account",
    entityId: session.userId,
    entityLabel: `Konto ${session.email}`,
    action: "recovery_code_renewed",
    reason: "Neuer Wiederherstellungscode erstellt; der bisherige gilt nicht mehr.",
  });
  writeStoredAppData(storage, appendAuditEntry(document, entry), key, { base: { text, document } });
}

export function RecoveryCodePanel({ session }: { session: LocalSession | null }) {
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  if (!session) return null;

  let missing = false;
  try {
    missing = !code && !hasRecoveryCode(requiredPageStorage(), session.userId);
  } catch {
    missing = false;
  }

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setMessage("");
    setCode("");
    setBusy(true);
    try {
      const result = await renewRecoveryCode(requiredPageStorage(), session.userId, password);
      if (result.error || !result.recoveryCode) {
        setMessage(result.error ?? "Der Wiederherstellungscode konnte nicht erstellt werden.");
        return;
      }
      setPassword("");
      setCode(result.recoveryCode);
      try {
        logRenewal(session);
      } catch (error) {
        setMessage(`Der neue Code gilt; der Eintrag im Änderungsprotokoll fehlt: ${errorText(error)}`);
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="rounded-3xl border border-line bg-white p-6 shadow-soft" aria-labelledby="recovery-code-title">
      <div className="flex items-center gap-2">
        <KeyRound className="h-5 w-5 text-basil" aria-hidden="true" />
        <h2 id="recovery-code-title" className="text-xl font-bold text-ink">
          Wiederherstellungscode
        </h2>
      </div>
      <p className="mt-2 max-w-3xl text-sm text-slate-600">
        Mit dem Wiederherstellungscode setzen Sie auf der Startseite ein neues Passwort. Ein neuer Code ersetzt den
        bisherigen; er wird nur einmal angezeigt.
      </p>
      {missing ? (
        <p className="mt-3 text-sm font-semibold text-amber-800">
          Für dieses Konto gibt es noch keinen Wiederherstellungscode. Erstellen Sie jetzt einen.
        </p>
      ) : null}
      <form onSubmit={(event) => void submit(event)} className="mt-4 flex flex-wrap items-end gap-3">
        <label className="grid gap-1 text-sm font-semibold text-ink">
          Passwort
          <input
            type="password"
            autoComplete="current-password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
            className="rounded-xl border border-line px-3 py-2 font-normal"
          />
        </label>
        <button
          type="submit"
          disabled={busy || !password}
          className="rounded-full bg-ink px-4 py-2 text-sm font-bold text-white hover:bg-slate-800 disabled:opacity-50"
        >
          Neuen Wiederherstellungscode erstellen
        </button>
      </form>
      {code ? (
        <div
          aria-live="polite"
          className="mt-4 rounded-2xl border border-amber-300 bg-amber-50 p-4 text-sm text-amber-900"
        >
          <p className="font-bold">Ihr neuer Wiederherstellungscode (nur jetzt sichtbar):</p>
          <p className="mt-2 font-mono text-lg tracking-wider">{code}</p>
          <p className="mt-2">Bitte notieren oder ausdrucken. Der bisherige Code gilt nicht mehr.</p>
        </div>
      ) : null}
      {message ? (
        <p role="status" className="mt-3 text-sm font-semibold text-ink">
          {message}
        </p>
      ) : null}
    </section>
  );
}
