import { ImagePlus } from "lucide-react";
import type { ChangeEvent } from "react";
import { countryOptions } from "../accounting/country-profiles";
import type { CompanyProfile } from "../store/types";
import { TextField } from "../ui/fields";
import { OptionChips, type ChipOption } from "../ui/option-chips";
import { filingFrequencyChoices, ibanFieldMessage } from "./business-form-model";

// The first business's data asked for when an account is created: logo, contact, bank, address,
// tax numbers, sector, country and the return period.

export const businessTypeOptions: readonly ChipOption[] = [
  "Handwerk",
  "Gastronomie",
  "Makler",
  "Dienstleistung",
  "Handel",
  "Sonstiges",
].map((value) => ({ value, label: value }));

type ProfileTextField = Exclude<
  keyof CompanyProfile,
  "country" | "businessType" | "filingFrequency" | "logoDataUrl" | "logoFileName" | "taxAdvisorSalutation"
>;

const profileFieldsBeforeChips: [string, ProfileTextField, string][] = [
  ["Firmenname", "name", "organization"],
  ["Vorname Kontaktperson", "contactFirstName", "given-name"],
  ["Nachname Kontaktperson", "contactLastName", "family-name"],
  ["Kontakt-E-Mail", "contactEmail", "email"],
  ["Telefon für E-Rechnung", "phone", "tel"],
  ["Bank optional", "bankName", "organization"],
  ["IBAN für E-Rechnung", "iban", "off"],
];

const addressFields: [string, ProfileTextField, string | undefined][] = [
  ["Straße", "street", "street-address"],
  ["PLZ", "postalCode", "postal-code"],
  ["Ort", "city", "address-level2"],
  ["Steuernummer optional", "taxNumber", undefined],
  ["USt-ID optional", "vatId", undefined],
  ["Finanzamt optional", "taxOffice", undefined],
];

export function SignupProfileFields({
  profile,
  onFieldChange,
  onChooseLogo,
}: {
  profile: CompanyProfile;
  onFieldChange: (field: keyof CompanyProfile, value: string) => void;
  onChooseLogo: (event: ChangeEvent<HTMLInputElement>) => void;
}) {
  const textField = ([label, field, autoComplete]: [string, ProfileTextField, string | undefined]) => (
    <TextField
      look="compact"
      key={field}
      label={label}
      value={String(profile[field] ?? "")}
      autoComplete={autoComplete}
      error={field === "iban" ? ibanFieldMessage(profile.iban) : undefined}
      onChange={(value) => onFieldChange(field, value)}
    />
  );
  return (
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
        <input type="file" accept="image/*" className="sr-only" onChange={onChooseLogo} />
      </label>
      {profile.logoDataUrl ? (
        <div className="flex items-center gap-3 text-sm text-slate-600">
          <img src={profile.logoDataUrl} alt="Firmenlogo" className="h-10 max-w-24 object-contain" />
          <span className="font-semibold text-slate-800">{profile.logoFileName}</span>
          <span>Logo wird im Konto gespeichert.</span>
        </div>
      ) : null}
      <div className="grid gap-3 sm:grid-cols-2">{profileFieldsBeforeChips.map(textField)}</div>
      <OptionChips
        label="Branche"
        options={businessTypeOptions}
        value={profile.businessType}
        onChange={(value) => onFieldChange("businessType", value)}
      />
      <OptionChips
        label="Land / Steuerprofil"
        options={countryOptions}
        value={profile.country}
        onChange={(value) => onFieldChange("country", value)}
      />
      <div className="grid gap-3 sm:grid-cols-3">{addressFields.map(textField)}</div>
      <OptionChips
        {...filingFrequencyChoices(profile.country)}
        value={profile.filingFrequency}
        onChange={(value) => onFieldChange("filingFrequency", value)}
      />
    </div>
  );
}
