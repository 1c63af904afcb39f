import { Building2, ImagePlus, Plus, Save, Trash2, X } from "lucide-react";
import type { LocalSession } from "../store/types";
import { businessDetailLine } from "./business-form-model";
import {
  addPiecesAfterAdvisor,
  addPiecesBeforeAdvisor,
  AdvisorFields,
  editPieces,
  MessageLine,
  ProfilePieces,
} from "./profile-fields";
import { useBusinessSection, type BusinessSection } from "./use-business-section";
import { DialogLayer } from "../ui/modal";

// The businesses of the signed-in local account: pick one, edit it, add or delete one.

export function BusinessManager({ session }: { session: LocalSession | null }) {
  const businessSection = useBusinessSection(session);
  const { addOpen, message } = businessSection;
  return (
    <div className="grid gap-5">
      <BusinessCards section={businessSection} />

      {businessSection.editForm ? <BusinessEditPanel section={businessSection} /> : null}

      <section className="rounded-3xl border border-line bg-paper p-5">
        <h2 className="text-sm font-bold text-ink">Hinweis zur Trennung</h2>
        <p className="mt-1 text-sm text-slate-600">
          Jeder Betrieb speichert eigene Umsätze, Kontoauszüge, Belege, Kunden, Angebote und Rechnungen. Die
          Gesamtansicht ist nur für Auswertungen gedacht, nicht für die Bearbeitung einzelner Office-Daten.
        </p>
      </section>

      {addOpen ? null : <MessageLine text={message} />}
      {addOpen ? <BusinessAddDialog section={businessSection} /> : null}
    </div>
  );
}

function BusinessCards({ section }: { section: BusinessSection }) {
  const { businesses, signedIn, selectedId, setMessage, setAddOpen, selectBusiness } = section;
  return (
    <section
      className="rounded-3xl border border-line bg-white p-5 shadow-soft"
      aria-labelledby="business-select-title"
    >
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h2 id="business-select-title" className="text-lg font-bold text-ink">
            Betrieb auswählen
          </h2>
          <p className="mt-1 text-sm text-slate-600">
            Wähle den Betrieb, dessen Daten du ansehen oder bearbeiten möchtest.
          </p>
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
              className={`flex items-start gap-3 rounded-2xl border p-4 text-left transition-colors ${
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
  );
}

function BusinessEditPanel({ section }: { section: BusinessSection }) {
  const { businesses, signedIn, setEditField, chooseLogo, saveBusiness, deleteBusiness } = section;
  const editForm = section.editForm!;
  const editIndex = businesses.findIndex((business) => business.id === editForm.id);
  const editName = String(editForm?.name ?? "").trim() || "Betrieb";
  return (
    <section className="rounded-3xl border border-line bg-white p-5 shadow-soft" aria-labelledby="business-edit-title">
      <p className="text-xs font-bold uppercase tracking-wide text-basil">Konto-Daten</p>
      <h2 id="business-edit-title" className="mt-1 text-xl font-bold text-ink">
        {`${editName} bearbeiten`}
      </h2>
      <p className="mt-1 text-sm text-slate-600">
        Diese Angaben gelten nur für den ausgewählten Betrieb und erscheinen in Angeboten, Rechnungen, Exporten und
        Auswertungen zur Umsatzsteuer.
      </p>
      <div className="mt-4 flex flex-wrap items-center gap-3">
        {editForm.logoDataUrl ? (
          <img
            src={editForm.logoDataUrl}
            alt="Firmenlogo"
            className="h-16 max-w-40 rounded-xl border border-line object-contain p-1"
          />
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
        <SaveBusinessButton disabled={!signedIn} onClick={saveBusiness} />
      </div>
    </section>
  );
}

function SaveBusinessButton({ disabled, onClick }: { disabled: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className="inline-flex items-center gap-2 rounded-full bg-ink px-4 py-2 text-sm font-bold text-white hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-40"
    >
      <Save className="h-4 w-4" aria-hidden="true" />
      Betrieb speichern
    </button>
  );
}

function BusinessAddDialog({ section }: { section: BusinessSection }) {
  const { signedIn, addForm, setAddOpen, message, setAddField, addNewBusiness } = section;
  return (
    <DialogLayer
      className="fixed inset-0 z-50 flex overflow-y-auto bg-ink/55 p-4"
      onClose={() => setAddOpen(false)}
      closeOnBackdrop={false}
    >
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
              Diese Daten trennen Kontoauszüge, Belege und Umsatzsteuer-Zahlen sauber nach Betrieb.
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
            <SaveBusinessButton disabled={!signedIn} onClick={addNewBusiness} />
          </div>
        </div>
      </div>
    </DialogLayer>
  );
}
