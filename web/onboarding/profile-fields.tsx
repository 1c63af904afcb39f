import { countryOptions } from "../accounting/country-profiles";
import type { CompanyProfile } from "../store/types";
import { TextField } from "../ui/fields";
import { OptionChips, type ChipOption } from "../ui/option-chips";
import { filingFrequencyChoices, ibanFieldMessage, taxAdvisorSalutationOptions } from "./business-form-model";
import { businessTypeOptions } from "./signup-profile-fields";

// The fields of a business on the account page: the profile pieces of the edit form and of the
// add dialog, the tax advisor's fields and the message line beneath them.

type ProfileTextField = Exclude<
  keyof CompanyProfile,
  "country" | "businessType" | "filingFrequency" | "logoDataUrl" | "logoFileName" | "taxAdvisorSalutation"
>;

type ChipField = "businessType" | "country" | "filingFrequency";

type FormPiece = { kind: "text"; label: string; field: ProfileTextField; autoComplete?: string } | { kind: ChipField };

/** The chip rows, with the value shown while the form has none; the return period's named by the form's country. */
function chipPiece(
  kind: ChipField,
  form: Partial<CompanyProfile>,
): { label: string; options: readonly ChipOption[]; fallback: string } {
  if (kind === "businessType") return { label: "Branche", options: businessTypeOptions, fallback: "Sonstiges" };
  if (kind === "country") return { label: "Land / Steuerprofil", options: countryOptions, fallback: "DE" };
  return { ...filingFrequencyChoices(form.country), fallback: "monatlich" };
}

export const editPieces: FormPiece[] = [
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

export const addPiecesBeforeAdvisor: FormPiece[] = [
  { kind: "text", label: "Firmenname", field: "name", autoComplete: "organization" },
  { kind: "text", label: "Vorname (optional)", field: "contactFirstName", autoComplete: "given-name" },
  { kind: "text", label: "Nachname (optional)", field: "contactLastName", autoComplete: "family-name" },
  { kind: "text", label: "Kontakt-E-Mail (optional)", field: "contactEmail", autoComplete: "email" },
  { kind: "text", label: "Telefon für E-Rechnung (optional)", field: "phone", autoComplete: "tel" },
  { kind: "text", label: "Bank (optional)", field: "bankName" },
  { kind: "text", label: "IBAN für E-Rechnung (optional)", field: "iban" },
];

export const addPiecesAfterAdvisor: FormPiece[] = [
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

const advisorTextFields: [string, ProfileTextField][] = [
  ["Vorname Ansprechpartner", "taxAdvisorContactFirstName"],
  ["Nachname Ansprechpartner", "taxAdvisorContactLastName"],
  ["E-Mail", "taxAdvisorEmail"],
  ["Straße", "taxAdvisorStreet"],
  ["PLZ", "taxAdvisorPostalCode"],
  ["Ort", "taxAdvisorCity"],
];

export function ProfilePieces({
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
            <TextField
              look="compact"
              key={piece.field}
              label={piece.label}
              value={String(form[piece.field] ?? "")}
              autoComplete={piece.autoComplete}
              error={piece.field === "iban" ? ibanFieldMessage(form.iban) : undefined}
              onChange={(value) => setField(piece.field, value)}
            />
          );
        }
        const chip = chipPiece(piece.kind, form);
        return (
          <div key={piece.kind} className="sm:col-span-2">
            <OptionChips
              pills
              label={chip.label}
              options={chip.options}
              value={form[piece.kind] || chip.fallback}
              onChange={(value) => setField(piece.kind, value)}
            />
          </div>
        );
      })}
    </div>
  );
}

export function AdvisorFields({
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
      <TextField
        look="compact"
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
          <TextField
            look="compact"
            key={field}
            label={label}
            value={String(form[field] ?? "")}
            onChange={(value) => setField(field, value)}
          />
        ))}
      </div>
    </fieldset>
  );
}

export function MessageLine({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p role="status" className="rounded-2xl border border-line bg-white px-4 py-3 text-sm font-semibold text-slate-700">
      {text}
    </p>
  );
}
