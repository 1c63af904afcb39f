import { announce } from "../../ui/announcer";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { SalesEntry } from "../../accounting/records";
import { lastDayOfMonth } from "../../store/businesses";
import type { VatPeriod, WorkspaceData } from "../../store/types";
import { activePeriodOf, monthRecords, workspaceScope } from "../shared/scope";
import {
  defaultSalesForm,
  deleteSalesEntry,
  dayEntryDescription,
  editSalesEntry,
  previewSalesEntry,
  saveSalesForm,
  type SalesEdit,
  type SalesForm,
} from "./sales-form-model";
import type { SalesViewProps } from "./sales-view";

// The sales entry form of the sales view: the form and the entry being edited, the live
// preview, and saving, editing and deleting an entry. The form follows the document's month.

export interface SalesFormSource {
  document: WorkspaceData;
  loaded: boolean;
  currentDocument: () => WorkspaceData;
  commit: (next: WorkspaceData) => void;
  /** Shows a refusal on the status lines. */
  refuse: (message: string) => void;
  /** Clears the view's status line after a change went through. */
  clearStatus: () => void;
}

function standardRateOf(document: WorkspaceData): number {
  return workspaceScope(document).profile.standardRate;
}

export type SalesFormProps = Omit<SalesViewProps, "rates" | "status">;

export function useSalesForm(source: SalesFormSource): {
  props: SalesFormProps;
  /** A month picked in the frame: the form starts over for it unless an entry is being edited. */
  followPickedPeriod: (period: VatPeriod) => void;
  /** An empty form for the active month, no entry being edited. */
  reset: () => void;
} {
  const { document, loaded, currentDocument, commit, refuse, clearStatus } = source;
  // Before the load the document is a stand-in: the form starts from the default month then.
  const [form, setForm] = useState<SalesForm>(() =>
    defaultSalesForm(loaded ? activePeriodOf(document) : null, standardRateOf(document)),
  );
  const [edit, setEdit] = useState<SalesEdit | null>(null);
  const editRef = useRef<SalesEdit | null>(null);
  editRef.current = edit;

  // The form follows the loaded document's month.
  useEffect(() => {
    if (loaded) setForm(defaultSalesForm(activePeriodOf(currentDocument()), standardRateOf(currentDocument())));
  }, [loaded, currentDocument]);

  const followPickedPeriod = useCallback(
    (period: VatPeriod) => {
      if (!editRef.current) setForm(defaultSalesForm(period, standardRateOf(currentDocument())));
    },
    [currentDocument],
  );

  const activePeriodId = workspaceScope(document).activePeriod.id;
  const preview = useMemo(() => previewSalesEntry(document, form, edit), [document, form, edit]);
  const entries = useMemo(
    () => monthRecords({ salesEntries: document.salesEntries }, activePeriodId).salesEntries,
    [document.salesEntries, activePeriodId],
  );
  const reset = useCallback(
    (period = workspaceScope(currentDocument()).activePeriod) => {
      setEdit(null);
      setForm(defaultSalesForm(period, standardRateOf(currentDocument())));
    },
    [currentDocument],
  );

  const props: SalesFormProps = {
    entries,
    form,
    edit,
    preview,
    onFormChange: (patch: Partial<SalesForm>) => setForm((current) => ({ ...current, ...patch })),
    onChooseEntryType: (entryType: "month" | "day") => {
      const period = workspaceScope(currentDocument()).activePeriod;
      setForm((current) =>
        entryType === "month"
          ? {
              ...current,
              entryType,
              date: lastDayOfMonth(period.year, period.month),
              description: `Monatsumsatz ${period.label}`,
            }
          : { ...current, entryType, description: dayEntryDescription },
      );
    },
    onSave: () => {
      const result = saveSalesForm(currentDocument(), form, edit);
      if (result.error !== undefined) return void refuse(result.error);
      commit(result.document);
      clearStatus();
      announce(edit ? "Umsatz geändert und gespeichert." : "Umsatz gespeichert.");
      reset(result.target);
    },
    onCancel: () => reset(),
    onEdit: (entry: SalesEntry) => {
      const next = editSalesEntry(entry);
      setEdit(next.edit);
      setForm(next.form);
      setTimeout(() => {
        window.document.getElementById("umsatz-formular")?.scrollIntoView({ behavior: "smooth", block: "start" });
      }, 50);
    },
    onDelete: (entry: SalesEntry) => {
      const result = deleteSalesEntry(currentDocument(), entry.id);
      if (result.error !== undefined) return void refuse(result.error);
      commit(result.document);
      clearStatus();
      announce("Umsatz gelöscht.");
      if (editRef.current?.id === entry.id) reset();
    },
  };
  return { props, followPickedPeriod, reset: () => reset() };
}
