import type { Customer } from "../invoicing/records";
import { NumberField, TextField } from "../ui/fields";
import { cityForPostalCode } from "./customers-model";
import { ContactNameFields } from "./customers-view";

// A new customer entered with the invoice; an existing one is chosen with `CustomerPicker`.

export function NewCustomerFields({
  customer,
  onChange,
  onPaymentTerms,
}: {
  customer: Customer;
  onChange: (next: (current: Customer) => Customer) => void;
  /** The new customer's payment terms, which the invoice takes on as well. */
  onPaymentTerms: (days: number) => void;
}) {
  const field = (name: keyof Customer) => (value: string) => onChange((current) => ({ ...current, [name]: value }));
  const changePostalCode = (postalCode: string) => {
    onChange((current) => {
      const found = cityForPostalCode(postalCode);
      return { ...current, postalCode, city: found && !current.city.trim() ? found : current.city };
    });
  };
  return (
    <div className="mt-3 grid gap-3 sm:grid-cols-2" data-new-customer-form>
      <TextField label="Firma / Name" value={customer.companyName} onChange={field("companyName")} />
      <div className="sm:col-span-2">
        <ContactNameFields contactName={customer.contactName} onChange={field("contactName")} />
      </div>
      <TextField label="E-Mail" type="email" value={customer.email} onChange={field("email")} />
      <TextField label="Straße" value={customer.street} onChange={field("street")} />
      <TextField label="PLZ" value={customer.postalCode} onChange={changePostalCode} />
      <TextField label="Ort" value={customer.city} onChange={field("city")} />
      <TextField label="Land" value={customer.country} onChange={field("country")} />
      <TextField label="USt-ID / Steuernummer optional" value={customer.vatId ?? ""} onChange={field("vatId")} />
      <TextField
        label="Leitweg-ID / Buyer Reference optional"
        value={customer.buyerReference}
        onChange={field("buyerReference")}
      />
      <NumberField
        label="Zahlungsziel Kunde"
        unit="Tage"
        value={customer.paymentTermsDays}
        onChange={(paymentTermsDays) => {
          onChange((current) => ({ ...current, paymentTermsDays }));
          onPaymentTerms(paymentTermsDays);
        }}
      />
    </div>
  );
}
