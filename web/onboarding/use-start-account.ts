import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { useNavigate } from "react-router-dom";
import { errorText } from "../base/error-text";
import { logoReadFailedMessage, prepareLogo } from "../files/logo-images";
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
import { createEmptyCompanyProfile, createInitialWorkspaceData, normalizeCompanyProfile } from "../store/company";
import { writeStoredAppData } from "../store/data-store";
import type { CompanyProfile, LocalAccount, LocalSession } from "../store/types";
import { profileRefusal } from "./business-form-model";
import { migrateStoredLogos } from "./logo-migration";
import { requiredPageStorage } from "./page-storage";

// The start page's account: who is signed in, the local accounts, the form of the chosen mode
// (sign in, create an account with its first business, new password with the recovery code),
// its message line, and the recovery code shown once after creating or resetting.

export type StartMode = "signin" | "signup" | "reset";

export const companyNameMissingMessage = "Bitte mindestens den Firmennamen eintragen.";
export const signedOutMessage = "Du bist abgemeldet. Bitte einloggen, bevor du die Buchhaltung öffnest.";
export const pickAccountMessage = "Passwort eingeben und einloggen.";

/** A failure without words of its own, per mode. */
const submitFailedMessages: Record<StartMode, string> = {
  signin: "Einloggen ist fehlgeschlagen. Bitte noch einmal versuchen.",
  signup: "Das Konto konnte nicht angelegt werden. Bitte noch einmal versuchen.",
  reset: "Das Passwort konnte nicht neu gesetzt werden. Bitte noch einmal versuchen.",
};

export interface RecoveryNotice {
  code: string;
  afterReset: boolean;
}

function readSignInState(): { session: LocalSession | null; accounts: LocalAccount[] } {
  try {
    const storage = requiredPageStorage();
    return { session: getLocalSession(storage), accounts: listLocalAccounts(storage) };
  } catch {
    return { session: null, accounts: [] };
  }
}

export function useStartAccount() {
  const navigate = useNavigate();
  const [mode, setMode] = useState<StartMode>("signin");
  // Read in the first render: the storage is there once the page shows, so the first frame
  // already has who is signed in.
  const [signIn] = useState(readSignInState);
  const [session, setSession] = useState<LocalSession | null>(signIn.session);
  const [accounts, setAccounts] = useState<LocalAccount[]>(signIn.accounts);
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

  useEffect(() => {
    mounted.current = true;
    const apply = () => {
      if (!mounted.current) return;
      const state = readSignInState();
      setSession(state.session);
      setAccounts(state.accounts);
    };
    if (!migrationStarted.current) {
      migrationStarted.current = true;
      try {
        void migrateStoredLogos(requiredPageStorage()).catch(() => undefined);
      } catch {
        // No storage: nothing to migrate.
      }
    }
    void (async () => {
      try {
        await restoreAccountMirror(requiredPageStorage());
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
    const refusal = mode === "signup" ? profileRefusal(profile) : undefined;
    if (refusal) {
      setMessage(refusal);
      return;
    }
    setBusy(true);
    try {
      const storage = requiredPageStorage();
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
      if (mounted.current) setMessage(errorText(error, submitFailedMessages[mode]));
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  async function signOut() {
    setRecovery(null);
    try {
      await signOutLocalAccount(requiredPageStorage());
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
    } catch (error) {
      // A logo that cannot be prepared is not set, and the form says why.
      if (mounted.current) setMessage(errorText(error, logoReadFailedMessage));
    }
  }

  function pickAccount(account: LocalAccount) {
    setMode("signin");
    setEmail(account.email);
    setMessage(pickAccountMessage);
  }

  return {
    mode,
    setMode,
    session,
    accounts,
    message,
    email,
    setEmail,
    password,
    setPassword,
    recoveryInput,
    setRecoveryInput,
    profile,
    setField,
    busy,
    recovery,
    emailInput,
    passwordInput,
    submit: () => void submit(),
    signOut: () => void signOut(),
    chooseLogo: (event: ChangeEvent<HTMLInputElement>) => void chooseLogo(event),
    pickAccount,
    openDashboard: () => navigate("/dashboard"),
  };
}

export type StartAccount = ReturnType<typeof useStartAccount>;
