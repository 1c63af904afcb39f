import { Building2, CircleHelp, FolderOpen, ImagePlus, Plus, Save, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ChangeEvent } from "react";
import { countryOptions } from "../accounting/country-profiles";
import { getVaultRoot, isDesktopApp, openVaultFolder } from "../files/file-repository";
import { removeInvoicingData } from "../invoicing/store";
import { accountDataStorageKey, getLocalSession, restoreAccountMirror } from "../store/accounts";
import { listBusinesses, normalizeWorkspaceData, notifyBusinessSelectionChanged } from "../store/businesses";
import { prepareLogo } from "../store/company";
import { defaultDataStorageKey, readStoredAppData, writeStoredAppData } from "../store/data-store";
import type { Business, CompanyProfile, LocalSession, StoredAppDataResult, WorkspaceData } from "../store/types";
import {
  accountFilingFrequencyOptions,
  addBusinessToDocument,
  addedMessageSuffix,
  businessDetailLine,
  businessFormDefaults,
  defaultBusinessName,
  deleteBusinessFromDocument,
  deleteConfirmationText,
  deletedMessageSuffix,
  documentForChange,
  editFormFromBusiness,
  nameMissingMessage,
  saveBusinessInDocument,
  savedMessageSuffix,
  sectionDocumentFrom,
  taxAdvisorSalutationOptions,
  writeFailedMessage,
  type SectionDocument,
} from "./business-form";
import { demoWorkspaceData } from "./demo-data";
import { OptionChips } from "../ui/option-chips";
import { businessTypeOptions } from "./start-page";
import { TextField } from "../ui/fields";
import { dispatchStartSetupTour } from "./tour-state";

// The route "/konto": the businesses of the signed-in local account (pick, edit, add, delete),
// the restart of the setup tour and, in the desktop, the root of the store folder.

type TextField = Exclude<
  keyof CompanyProfile,
  "country" | "businessType" | "filingFrequency" | "logoDataUrl" | "logoFileName" | "taxAdvisorSalutation"
>;

type FormPiece =
  | { kind: "text"; label: string; field: TextField; autoComplete?: string }
  | { kind: "businessType" | "country" | "filingFrequency" };

const editPieces: FormPiece[] = [
  { kind: "text", label: "Firmenname", field: "name", autoComplete: "organization" },
  { kind: "businessType" },
  { kind: "country" },
  { kind: "text", label: "Vorname Kontaktperson", field: "contactFirstName", autoComplete: "given-name" },
  { kind: "text", label: "Nachname Kontaktperson", field: "contactLastName", autoComplete: "family-name" },
  { kind: "text", label: "Kontakt-E-Mail", field: "contactEmail", autoComplete: "email" },
  { kind: "text", label: "Telefon für E-Rechnung", field: "phone", autoComplete: "tel" },
  { kind: "text", label: "Bank (optional)", field: "bankName" },
  { kind: "text", label: "IBAN für E-Rechnung", field: "iban" },
  { kind: "text", label: "Straße", field: "street", autoComplete: "street-address" },
  { kind: "text", label: "PLZ", field: "postalCode", autoComplete: "postal-code" },
  { kind: "text", label: "Ort", field: "city", autoComplete: "address-level2" },
  { kind: "text", label: "Steuernummer (optional)", field: "taxNumber" },
  { kind: "text", label: "USt-ID (optional)", field: "vatId" },
  { kind: "text", label: "Finanzamt (optional)", field: "taxOffice" },
  { kind: "filingFrequency" },
];

const addPiecesBeforeAdvisor: FormPiece[] = [
  { kind: "text", label: "Firmenname", field: "name", autoComplete: "organization" },
  { kind: "text", label: "Vorname (optional)", field: "contactFirstName", autoComplete: "given-name" },
  { kind: "text", label: "Nachname (optional)", field: "contactLastName", autoComplete: "family-name" },
  { kind: "text", label: "Kontakt-E-Mail (optional)", field: "contactEmail", autoComplete: "email" },
  { kind: "text", label: "Telefon für E-Rechnung (optional)", field: "phone", autoComplete: "tel" },
  { kind: "text", label: "Bank (optional)", field: "bankName" },
  { kind: "text", label: "IBAN für E-Rechnung (optional)", field: "iban" },
];

const addPiecesAfterAdvisor: FormPiece[] = [
  { kind: "businessType" },
  { kind: "country" },
  { kind: "text", label: "Straße", field: "street", autoComplete: "street-address" },
  { kind: "text", label: "PLZ", field: "postalCode", autoComplete: "postal-code" },
  { kind: "text", label: "Ort", field: "city", autoComplete: "address-level2" },
  { kind: "text", label: "Steuernummer (optional)", field: "taxNumber" },
  { kind: "text", label: "USt-ID (optional)", field: "vatId" },
  { kind: "text", label: "Finanzamt (optional)", field: "taxOffice" },
  { kind: "filingFrequency" },
];

const advisorTextFields: [string, TextField][] = [
  ["Vorname Ansprechpartner", "taxAdvisorContactFirstName"],
  ["Nachname Ansprechpartner", "taxAdvisorContactLastName"],
  ["E-Mail", "taxAdvisorEmail"],
  ["Straße", "taxAdvisorStreet"],
  ["PLZ", "taxAdvisorPostalCode"],
  ["Ort", "taxAdvisorCity"],
];

const logoNotImageMessage = "Bitte eine Bilddatei (zum Beispiel PNG, JPG oder WebP) als Logo wählen.";
const noVaultRootMessage =
  "Noch kein Hauptordner eingerichtet. Bitte auf dem Startbildschirm den ZANTOR-Dateiordner auswählen.";
const vaultOpenFailedPrefix = "Dateiordner konnte nicht geöffnet werden: ";
const vaultUnreachableMessage = "Der gespeicherte Ordner ist nicht erreichbar.";

function pageStorage(): Storage {
  return window.localStorage;
}

function failureText(error: unknown): string {
  if (error instanceof Error && error.message.trim()) return error.message.trim();
  if (typeof error === "string" && error.trim()) return error.trim();
  return "";
}

function readDataKey(key: string): StoredAppDataResult {
  try {
    return readStoredAppData(pageStorage(), key);
  } catch (error) {
    return { error: `Lokale Daten konnten nicht gelesen werden${failureText(error) ? `: ${failureText(error)}` : "."}` };
  }
}

function placeholderBusiness(): Business {
  return { ...businessFormDefaults, id: "", name: defaultBusinessName } as Business;
}

function ProfilePieces({
  pieces,
  form,
  setField,
}: {
  pieces: FormPiece[];
  form: Partial<CompanyProfile>;
  setField: (field: keyof CompanyProfile, value: string) => void;
}) {
  return (
    <div className="grid gap-3 sm:grid-cols-2">
      {pieces.map((piece) => {
        if (piece.kind === "text") {
          return (
            <TextField look="compact"
              key={piece.field}
              label={piece.label}
              value={String(form[piece.field] ?? "")}
              autoComplete={piece.autoComplete}
              onChange={(value) => setField(piece.field, value)}
            />
          );
        }
        if (piece.kind === "businessType") {
          return (
            <div key="businessType" className="sm:col-span-2">
              <OptionChips
                pills
                label="Branche"
                options={businessTypeOptions}
                value={form.businessType || "Sonstiges"}
                onChange={(value) => setField("businessType", value)}
              />
            </div>
          );
        }
        if (piece.kind === "country") {
          return (
            <div key="country" className="sm:col-span-2">
              <OptionChips
                pills
                label="Land / Steuerprofil"
                options={countryOptions}
                value={form.country || "DE"}
                onChange={(value) => setField("country", value)}
              />
            </div>
          );
        }
        return (
          <div key="filingFrequency" className="sm:col-span-2">
            <OptionChips
              pills
              label="UStVA-Zeitraum"
              options={accountFilingFrequencyOptions}
              value={form.filingFrequency || "monatlich"}
              onChange={(value) => setField("filingFrequency", value)}
            />
          </div>
        );
      })}
    </div>
  );
}

function AdvisorFields({
  title,
  form,
  setField,
}: {
  title: string;
  form: Partial<CompanyProfile>;
  setField: (field: keyof CompanyProfile, value: string) => void;
}) {
  return (
    <fieldset className="grid gap-3 rounded-2xl border border-line p-4">
      <legend className="px-1 text-sm font-bold text-ink">{title}</legend>
      <TextField look="compact"
        label="Kanzlei / Name"
        value={String(form.taxAdvisorName ?? "")}
        onChange={(value) => setField("taxAdvisorName", value)}
      />
      <OptionChips
        pills
        label="Anrede"
        options={taxAdvisorSalutationOptions}
        value={form.taxAdvisorSalutation || "neutral"}
        onChange={(value) => setField("taxAdvisorSalutation", value)}
      />
      <div className="grid gap-3 sm:grid-cols-2">
        {advisorTextFields.map(([label, field]) => (
          <TextField look="compact" key={field} label={label} value={String(form[field] ?? "")} onChange={(value) => setField(field, value)} />
        ))}
      </div>
    </fieldset>
  );
}

function MessageLine({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p role="status" className="rounded-2xl border border-line bg-white px-4 py-3 text-sm font-semibold text-slate-700">
      {text}
    </p>
  );
}

export function BusinessManager({ session }: { session: LocalSession | null }) {
  const dataKey = session ? accountDataStorageKey(session.userId) : defaultDataStorageKey;
  const [section, setSection] = useState<SectionDocument | null>(null);
  const [selectedId, setSelectedId] = useState("");
  const [editForm, setEditForm] = useState<Business | null>(null);
  const [addForm, setAddForm] = useState<CompanyProfile>(() => ({ ...businessFormDefaults }));
  const [addOpen, setAddOpen] = useState(false);
  const [message, setMessage] = useState("");
  const selectedRef = useRef("");
  selectedRef.current = selectedId;
  const editIdRef = useRef<string | null>(null);
  editIdRef.current = editForm ? editForm.id : null;

  // Loading: on mount and whenever the data key changes.
  useEffect(() => {
    const loaded = sectionDocumentFrom(readDataKey(dataKey), demoWorkspaceData);
    const businesses = listBusinesses(loaded.data);
    const selected = businesses.find((business) => business.id === selectedRef.current) ?? businesses[0];
    const edited = businesses.find((business) => business.id === editIdRef.current) ?? businesses[0];
    setSection(loaded);
    setSelectedId(selected?.id ?? "");
    setEditForm(edited ? editFormFromBusiness(edited) : null);
    setMessage(loaded.notice);
  }, [dataKey]);

  const businesses = section ? listBusinesses(section.data) : [];
  const signedIn = Boolean(session);

  const commitBusinessData = useCallback(
    (next: WorkspaceData, selectId: string): boolean => {
      const normalized = normalizeWorkspaceData(next);
      try {
        writeStoredAppData(pageStorage(), normalized, dataKey);
      } catch (error) {
        const reason = failureText(error);
        setMessage(`${writeFailedMessage}${reason ? `: ${reason}` : "."} Deine Eingaben bleiben erhalten.`);
        return false;
      }
      const list = listBusinesses(normalized);
      const selected = list.find((business) => business.id === selectId) ?? list[0];
      setSection({ data: normalized, source: "stored", notice: "" });
      setSelectedId(selected?.id ?? "");
      setEditForm(selected ? editFormFromBusiness(selected) : null);
      notifyBusinessSelectionChanged();
      return true;
    },
    [dataKey],
  );

  const baseForChange = (): WorkspaceData | null => {
    if (!section) return null;
    const base = documentForChange(readDataKey(dataKey), section, demoWorkspaceData);
    if ("error" in base) {
      setMessage(base.error);
      return null;
    }
    return base.data;
  };

  const selectBusiness = (business: Business) => {
    setSelectedId(business.id);
    setEditForm(editFormFromBusiness(business));
    setMessage("");
  };

  const setEditField = (field: keyof CompanyProfile, value: string) => {
    setEditForm((current) => ({ ...(current ?? (businesses[0] ? editFormFromBusiness(businesses[0]) : placeholderBusiness())), [field]: value }));
  };

  const setAddField = (field: keyof CompanyProfile, value: string) => {
    setAddForm((current) => ({ ...current, [field]: value }));
  };

  async function chooseLogo(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    if (!file.type.startsWith("image/")) {
      setMessage(logoNotImageMessage);
      return;
    }
    const formId = editIdRef.current;
    try {
      const logoDataUrl = await prepareLogo(file);
      setEditForm((current) =>
        current && current.id === formId ? { ...current, logoDataUrl, logoFileName: file.name } : current,
      );
    } catch {
      // A logo that cannot be prepared leaves the form as it is.
    }
  }

  const saveBusiness = () => {
    if (!section || !editForm || !signedIn) return;
    setMessage("");
    const base = baseForChange();
    if (!base) return;
    const change = saveBusinessInDocument(base, editForm);
    if (change.error !== undefined) {
      setMessage(change.error);
      return;
    }
    if (commitBusinessData(change.data, change.business.id)) setMessage(`${change.business.name}${savedMessageSuffix}`);
  };

  const deleteBusiness = () => {
    if (!section || !editForm || !signedIn) return;
    const business = businesses.find((entry) => entry.id === editForm.id);
    const name = business?.name ?? editForm.name ?? "";
    if (!window.confirm(deleteConfirmationText(name))) return;
    setMessage("");
    const base = baseForChange();
    if (!base) return;
    const change = deleteBusinessFromDocument(base, editForm.id);
    if (change.error !== undefined) {
      setMessage(change.error);
      return;
    }
    // The document is written first: a refused write keeps the business with its invoicing data.
    if (!commitBusinessData(change.data, "")) return;
    try {
      removeInvoicingData(pageStorage(), change.business.id);
    } catch (error) {
      console.warn("Office-Daten des gelöschten Betriebs konnten nicht entfernt werden:", error);
    }
    setMessage(`${change.business.name}${deletedMessageSuffix}`);
  };

  const addNewBusiness = () => {
    if (!section || !signedIn) return;
    if (!String(addForm.name ?? "").trim()) {
      setMessage(nameMissingMessage);
      return;
    }
    setMessage("");
    const base = baseForChange();
    if (!base) return;
    const change = addBusinessToDocument(base, addForm);
    if (change.error !== undefined) {
      setMessage(change.error);
      return;
    }
    if (!commitBusinessData(change.data, change.business.id)) return;
    setAddForm({ ...businessFormDefaults });
    setAddOpen(false);
    setMessage(`${change.business.name}${addedMessageSuffix}`);
  };

  const editIndex = editForm ? businesses.findIndex((business) => business.id === editForm.id) : -1;
  const editName = String(editForm?.name ?? "").trim() || "Betrieb";

  return (
    <div className="grid gap-5">
      <section className="rounded-3xl border border-line bg-white p-5 shadow-soft" aria-labelledby="business-select-title">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div>
            <h2 id="business-select-title" className="text-lg font-bold text-ink">
              Betrieb auswählen
            </h2>
            <p className="mt-1 text-sm text-slate-600">Wähle den Betrieb, dessen Daten du ansehen oder bearbeiten möchtest.</p>
          </div>
          <button
            type="button"
            disabled={!signedIn}
            title={signedIn ? "Betrieb anlegen" : "Bitte zuerst lokales Konto aktivieren"}
            onClick={() => {
              setMessage("");
              setAddOpen(true);
            }}
            className="inline-flex items-center gap-2 rounded-full bg-ink px-4 py-2 text-sm font-bold text-white hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-40"
          >
            <Plus className="h-4 w-4" aria-hidden="true" />
            Betrieb anlegen
          </button>
        </div>
        <div className="mt-4 grid gap-3 sm:grid-cols-2 xl:grid-cols-3" data-business-cards>
          {businesses.map((business) => {
            const selected = business.id === selectedId;
            return (
              <button
                key={business.id}
                type="button"
                aria-pressed={selected}
                data-business-card={business.id}
                onClick={() => selectBusiness(business)}
                className={`flex items-start gap-3 rounded-2xl border p-4 text-left transition ${
                  selected ? "border-ink bg-ink text-white" : "border-line bg-white text-ink hover:border-slate-400"
                }`}
              >
                <Building2 className="mt-0.5 h-5 w-5 shrink-0" aria-hidden="true" />
                <span className="min-w-0">
                  <span className="block truncate font-bold">{business.name}</span>
                  <span className={`block truncate text-xs ${selected ? "text-slate-300" : "text-slate-500"}`}>
                    {businessDetailLine(business)}
                  </span>
                </span>
              </button>
            );
          })}
        </div>
      </section>

      {editForm ? (
        <section className="rounded-3xl border border-line bg-white p-5 shadow-soft" aria-labelledby="business-edit-title">
          <p className="text-xs font-bold uppercase tracking-wide text-basil">Konto-Daten</p>
          <h2 id="business-edit-title" className="mt-1 text-xl font-bold text-ink">
            {`${editName} bearbeiten`}
          </h2>
          <p className="mt-1 text-sm text-slate-600">
            Diese Angaben gelten nur für den ausgewählten Betrieb und erscheinen in Angeboten, Rechnungen, Exporten und
            UStVA-Auswertungen.
          </p>
          <div className="mt-4 flex flex-wrap items-center gap-3">
            {editForm.logoDataUrl ? (
              <img src={editForm.logoDataUrl} alt="Firmenlogo" className="h-16 max-w-40 rounded-xl border border-line object-contain p-1" />
            ) : (
              <div className="flex h-16 w-16 items-center justify-center rounded-xl border border-dashed border-line text-xs font-semibold text-slate-500">
                Logo
              </div>
            )}
            <label className="inline-flex cursor-pointer items-center gap-2 rounded-full border border-line px-3 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-50">
              <ImagePlus className="h-4 w-4" aria-hidden="true" />
              Logo ändern
              <input type="file" accept="image/*" className="sr-only" onChange={(event) => void chooseLogo(event)} />
            </label>
          </div>
          <div className="mt-5 grid gap-5">
            <ProfilePieces pieces={editPieces} form={editForm} setField={setEditField} />
            <AdvisorFields title="Steuerberaterdaten (optional)" form={editForm} setField={setEditField} />
          </div>
          <div className="mt-5 flex flex-wrap justify-end gap-2">
            {editIndex > 0 ? (
              <button
                type="button"
                disabled={!signedIn}
                onClick={deleteBusiness}
                className="inline-flex items-center gap-2 rounded-full border border-tomato/40 px-4 py-2 text-sm font-bold text-tomato hover:bg-tomato/5 disabled:cursor-not-allowed disabled:opacity-40"
              >
                <Trash2 className="h-4 w-4" aria-hidden="true" />
                Betrieb löschen
              </button>
            ) : null}
            <button
              type="button"
              disabled={!signedIn}
              onClick={saveBusiness}
              className="inline-flex items-center gap-2 rounded-full bg-ink px-4 py-2 text-sm font-bold text-white hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-40"
            >
              <Save className="h-4 w-4" aria-hidden="true" />
              Betrieb speichern
            </button>
          </div>
        </section>
      ) : null}

      <section className="rounded-3xl border border-line bg-paper p-5">
        <h2 className="text-sm font-bold text-ink">Hinweis zur Trennung</h2>
        <p className="mt-1 text-sm text-slate-600">
          Jeder Betrieb speichert eigene Umsätze, Kontoauszüge, Belege, Kunden, Angebote und Rechnungen. Die Gesamtansicht ist
          nur für Auswertungen gedacht, nicht für die Bearbeitung einzelner Office-Daten.
        </p>
      </section>

      {addOpen ? null : <MessageLine text={message} />}

      {addOpen ? (
        <div className="fixed inset-0 z-50 flex overflow-y-auto bg-ink/55 p-4">
          <div
            role="dialog"
            aria-modal="true"
            aria-labelledby="business-add-title"
            className="modal-surface m-auto w-full max-w-3xl rounded-3xl border border-line bg-white p-6 shadow-soft"
          >
            <div className="flex items-start justify-between gap-3">
              <div>
                <h2 id="business-add-title" className="text-xl font-bold text-ink">
                  Betrieb anlegen
                </h2>
                <p className="mt-1 text-sm text-slate-600">
                  Diese Daten trennen Kontoauszüge, Belege und UStVA-Zahlen sauber nach Betrieb.
                </p>
              </div>
              <button
                type="button"
                aria-label="Schließen"
                title="Schließen"
                onClick={() => setAddOpen(false)}
                className="rounded-full p-1 text-slate-500 hover:bg-slate-100 hover:text-ink"
              >
                <X className="h-5 w-5" aria-hidden="true" />
              </button>
            </div>
            <div className="mt-5 grid gap-5">
              <ProfilePieces pieces={addPiecesBeforeAdvisor} form={addForm} setField={setAddField} />
              <AdvisorFields title="Steuerberater (optional)" form={addForm} setField={setAddField} />
              <ProfilePieces pieces={addPiecesAfterAdvisor} form={addForm} setField={setAddField} />
            </div>
            <div className="mt-5 grid gap-3">
              <MessageLine text={message} />
              <div className="flex flex-wrap justify-end gap-2">
                <button
                  type="button"
                  onClick={() => setAddOpen(false)}
                  className="rounded-full border border-line px-4 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-50"
                >
                  Abbrechen
                </button>
                <button
                  type="button"
                  disabled={!signedIn}
                  onClick={addNewBusiness}
                  className="inline-flex items-center gap-2 rounded-full bg-ink px-4 py-2 text-sm font-bold text-white hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-40"
                >
                  <Save className="h-4 w-4" aria-hidden="true" />
                  Betrieb speichern
                </button>
              </div>
            </div>
          </div>
        </div>
      ) : null}
    </div>
  );
}

function readVaultRoot(): string | undefined {
  try {
    return getVaultRoot();
  } catch {
    return undefined;
  }
}

export function VaultFolderPanel() {
  const [desktop, setDesktop] = useState(false);
  const [root, setRoot] = useState<string | undefined>(undefined);
  const [message, setMessage] = useState("");
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const inDesktop = isDesktopApp();
    setDesktop(inDesktop);
    if (inDesktop) setRoot(readVaultRoot());
    return () => {
      mounted.current = false;
    };
  }, []);

  if (!desktop) return null;

  const openFolder = async () => {
    setMessage("");
    const current = readVaultRoot();
    setRoot(current);
    if (!current) {
      setMessage(noVaultRootMessage);
      return;
    }
    try {
      const opened = await openVaultFolder();
      if (mounted.current && !opened) setMessage(noVaultRootMessage);
    } catch (error) {
      if (mounted.current) setMessage(`${vaultOpenFailedPrefix}${failureText(error) || vaultUnreachableMessage}`);
    }
  };

  return (
    <section className="rounded-3xl border border-line bg-white p-5 shadow-soft" aria-labelledby="vault-folder-title">
      <p className="text-xs font-bold uppercase tracking-wide text-basil">Lokaler Dateiordner</p>
      <h2 id="vault-folder-title" className="mt-1 text-lg font-bold text-ink">
        Hauptordner der Betriebsablage
      </h2>
      <p className="mt-1 text-sm text-slate-600">
        Das ist der Startordner der lokalen ZANTOR-Ablage. Darunter legt die App die Dateien pro Betrieb, Jahr und Monat ab:
        Belege, Eingangsordner, verarbeitete Dateien, Kontoauszüge, Logos und Office-Dokumente. Es wird nichts automatisch in
        eine Cloud hochgeladen.
      </p>
      {root ? (
        <p data-vault-root className="mt-3 break-all rounded-2xl border border-line bg-paper px-4 py-3 font-mono text-sm text-ink">
          {root}
        </p>
      ) : null}
      <button
        type="button"
        onClick={() => void openFolder()}
        className="mt-4 inline-flex items-center gap-2 rounded-full border border-line px-4 py-2 text-sm font-bold text-ink hover:bg-slate-50"
      >
        <FolderOpen className="h-4 w-4" aria-hidden="true" />
        Dateiordner öffnen
      </button>
      {message ? (
        <p role="status" className="mt-3 text-sm font-semibold text-slate-700">
          {message}
        </p>
      ) : null}
    </section>
  );
}

export function CloudAccountClient() {
  const [session, setSession] = useState<LocalSession | null>(null);

  useEffect(() => {
    let alive = true;
    void (async () => {
      try {
        await restoreAccountMirror(pageStorage());
      } catch {
        // The copy is only a second line; the stored session decides.
      }
      if (!alive) return;
      try {
        setSession(getLocalSession(pageStorage()));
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
      <VaultFolderPanel />
    </div>
  );
}

export default CloudAccountClient;
