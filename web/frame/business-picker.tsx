import { Building2, Check, ChevronDown } from "lucide-react";
import { useCallback, useId, useRef, useState } from "react";
import { allBusinessesId } from "../store/businesses";
import type { Business } from "../store/types";
import { useOutsidePress } from "./outside-press";
import { listKeys } from "../ui/list-keys";
import { PopoverDialog } from "../ui/modal";

// The header's business picker: one business, or all businesses together.

export const allBusinessesChoice = "Alle Betriebe zusammen";

/** A business's stored name; empty when it is none or no text. */
function nameOf(business: Business | undefined): string {
  return typeof business?.name === "string" ? business.name : "";
}

export function businessPickerLabel(activeBusinessId: string, businesses: Business[]): string {
  if (activeBusinessId === allBusinessesId) return "Alle Betriebe";
  return nameOf(businesses.find((business) => business.id === activeBusinessId)) || nameOf(businesses[0]) || "Betrieb";
}

export function businessDetailLine(business: Business): string {
  const parts = [business.businessType, business.city].map((part) => String(part ?? "").trim()).filter(Boolean);
  return parts.length > 0 ? parts.join(" · ") : "Betriebsdaten";
}

export function BusinessPicker({
  activeBusinessId,
  businesses,
  onChange,
}: {
  activeBusinessId: string;
  businesses: Business[];
  onChange: (businessId: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const headingId = useId();
  const close = useCallback(() => setOpen(false), []);
  useOutsidePress(ref, open, close);
  const label = businessPickerLabel(activeBusinessId, businesses);

  const choose = (id: string) => {
    setOpen(false);
    onChange(id);
  };

  const choices: { id: string; name: string; detail?: string }[] = [
    ...(businesses.length > 1 ? [{ id: allBusinessesId, name: allBusinessesChoice }] : []),
    ...businesses.map((business) => ({
      id: business.id,
      name: nameOf(business) || "Betrieb",
      detail: businessDetailLine(business),
    })),
  ];

  return (
    <div ref={ref} className="relative" data-setup-tour="business">
      <button
        type="button"
        title={label}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen((value) => !value)}
        className="flex max-w-[18rem] items-center gap-2 rounded-full border border-line bg-white px-3 py-1.5 text-left"
      >
        <Building2 aria-hidden="true" className="h-4 w-4 shrink-0 text-basil" />
        <span className="flex min-w-0 flex-col leading-tight">
          <span className="text-[0.65rem] font-semibold uppercase tracking-wide text-slate-500">Betrieb</span>
          <span className="truncate text-sm font-bold text-ink">{label}</span>
        </span>
        <ChevronDown
          aria-hidden="true"
          className={`h-4 w-4 shrink-0 transition-transform ${open ? "rotate-180" : ""}`}
        />
      </button>
      {open ? (
        <PopoverDialog
          labelledBy={headingId}
          onClose={close}
          keep={ref}
          className="apple-panel modal-surface absolute left-0 top-full z-40 mt-2 w-[24rem] max-w-[92vw] rounded-2xl border border-line bg-white p-3 shadow-soft"
        >
          <h2 id={headingId} className="text-sm font-bold text-ink">
            Betrieb wählen
          </h2>
          <p className="mt-1 text-xs text-slate-500">Neue Betriebe legst du im Konto unter Zusatzbetriebe an.</p>
          <ul className="mt-3 flex flex-col gap-1" onKeyDown={listKeys()}>
            {choices.map((choice) => {
              const active = choice.id === activeBusinessId;
              return (
                <li key={choice.id}>
                  <button
                    type="button"
                    aria-pressed={active}
                    data-autofocus={active || undefined}
                    onClick={() => choose(choice.id)}
                    className={`flex w-full items-center gap-3 rounded-xl border px-3 py-2 text-left ${
                      active ? "border-basil bg-basil/10" : "border-transparent hover:bg-paper"
                    }`}
                  >
                    <span className="flex min-w-0 flex-1 flex-col">
                      <span className="truncate text-sm font-semibold text-ink">{choice.name}</span>
                      {choice.detail ? <span className="truncate text-xs text-slate-500">{choice.detail}</span> : null}
                    </span>
                    {active ? <Check aria-hidden="true" className="h-4 w-4 shrink-0 text-basil" /> : null}
                  </button>
                </li>
              );
            })}
          </ul>
        </PopoverDialog>
      ) : null}
    </div>
  );
}
