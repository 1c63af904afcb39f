import { KeyRound, LogIn, LogOut, UserPlus } from "lucide-react";
import type { FormEvent, RefObject } from "react";
import { Link } from "react-router-dom";
import { TextField } from "../ui/fields";
import { SignupProfileFields } from "./signup-profile-fields";
import type { StartAccount, StartMode } from "./use-start-account";

// The account box of the start page: the recovery code shown once, the check in progress, who is
// signed in, or the form of the chosen mode with the local accounts to pick from.

const mainButtonLabels: Record<StartMode, string> = {
  signin: "Einloggen und Dashboard öffnen",
  signup: "Konto anlegen und starten",
  reset: "Passwort speichern und einloggen",
};

export function StartAccountBox({
  account,
  recoveryBox,
}: {
  account: StartAccount;
  recoveryBox: RefObject<HTMLDivElement | null>;
}) {
  const { recovery, session } = account;
  if (recovery) {
    return (
      <div
        ref={recoveryBox}
        role="region"
        aria-labelledby="start-recovery-title"
        tabIndex={-1}
        className="grid gap-3 rounded-xl border border-amber-300 bg-amber-50 p-4 outline-none focus-visible:ring-2 focus-visible:ring-amber-500"
        data-testid="recovery-code"
      >
        <div id="start-recovery-title" className="flex items-center gap-2 text-sm font-semibold text-amber-900">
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
          onClick={account.openDashboard}
          className="rounded-lg bg-slate-900 px-4 py-2 text-sm font-semibold text-white hover:bg-slate-800"
        >
          Code notiert, weiter zum Dashboard
        </button>
      </div>
    );
  }
  if (session) {
    return (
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
            onClick={account.signOut}
            className="inline-flex items-center gap-2 rounded-lg border border-slate-200 px-4 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-50"
          >
            <LogOut className="h-4 w-4" aria-hidden="true" />
            Abmelden
          </button>
        </div>
      </div>
    );
  }
  return <StartForm account={account} />;
}

function StartForm({ account }: { account: StartAccount }) {
  const { mode, setMode, busy, accounts } = account;
  const tab = (value: StartMode, label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={mode === value}
      onClick={() => setMode(value)}
      className={`flex-1 rounded-lg px-3 py-2 text-sm font-semibold transition-colors ${
        mode === value ? "bg-slate-900 text-white" : "text-slate-600 hover:bg-slate-100"
      }`}
    >
      {label}
    </button>
  );
  // A form, so Enter in a field submits as the main button does.
  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!busy) account.submit();
  };
  return (
    <form className="grid gap-4" noValidate onSubmit={submit}>
      <div className="flex gap-1 rounded-xl bg-slate-50 p-1" role="tablist">
        {tab("signin", "Einloggen")}
        {tab("signup", "Konto anlegen")}
        {tab("reset", "Passwort neu")}
      </div>

      {mode === "signup" ? (
        <SignupProfileFields
          profile={account.profile}
          onFieldChange={account.setField}
          onChooseLogo={account.chooseLogo}
        />
      ) : null}

      <TextField
        look="compact"
        label="E-Mail"
        name="start-email"
        type="email"
        autoComplete="username"
        value={account.email}
        onChange={account.setEmail}
        inputRef={account.emailInput}
      />
      {mode === "reset" ? (
        <TextField
          look="compact"
          label="Wiederherstellungscode"
          name="start-recovery-code"
          autoComplete="off"
          value={account.recoveryInput}
          onChange={account.setRecoveryInput}
        />
      ) : null}
      <TextField
        look="compact"
        label={mode === "reset" ? "Neues Passwort" : "Passwort"}
        name="start-password"
        type="password"
        autoComplete={mode === "signin" ? "current-password" : "new-password"}
        value={account.password}
        onChange={account.setPassword}
        inputRef={account.passwordInput}
      />
      <button
        type="submit"
        disabled={busy}
        aria-busy={busy}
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
          <p>
            Du brauchst dafür den zuletzt angezeigten Wiederherstellungscode: den beim Anlegen des Kontos, nach dem
            letzten Zurücksetzen oder unter „Konto“ neu erstellten.
          </p>
        </div>
      ) : null}
      {accounts.length > 0 ? (
        <div className="grid gap-2 rounded-xl border border-slate-200 p-3">
          <p className="text-xs font-semibold text-slate-500">Vorhandene Konten</p>
          <div className="flex flex-wrap gap-2">
            {accounts.map((entry) => (
              <button
                key={entry.id}
                type="button"
                onClick={() => account.pickAccount(entry)}
                className="rounded-lg border border-slate-200 px-3 py-1.5 text-sm text-slate-700 hover:bg-slate-50"
              >
                {entry.displayName}
              </button>
            ))}
          </div>
        </div>
      ) : null}
    </form>
  );
}
