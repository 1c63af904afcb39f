import { ChevronLeft, ChevronRight } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState, type ReactNode, type RefObject } from "react";
import { monthName } from "../store/businesses";
import { firstEnteredYear, lastEnteredYear } from "../base/entered-date";
import { listKeys } from "../ui/list-keys";
import { PopoverDialog } from "../ui/modal";
import { useOutsidePress } from "./outside-press";

// The header's month picker: arrows that cross year boundaries, a month panel and a year panel.

export const firstPickerYear = firstEnteredYear;
export const lastPickerYear = lastEnteredYear;

export function shiftMonth(year: number, month: number, delta: number): { year: number; month: number } {
  const index = year * 12 + (month - 1) + delta;
  return { year: Math.floor(index / 12), month: (((index % 12) + 12) % 12) + 1 };
}

const pickerYears = Array.from({ length: lastPickerYear - firstPickerYear + 1 }, (_, index) => firstPickerYear + index);
const pickerMonths = Array.from({ length: 12 }, (_, index) => index + 1);

type Panel = "month" | "year" | null;

/** A panel under the picker with its heading and a note beside it. */
function PickerPanel({
  headingId,
  title,
  note,
  onClose,
  keep,
  children,
}: {
  headingId: string;
  title: string;
  note: string;
  onClose: () => void;
  keep: RefObject<HTMLElement | null>;
  children: ReactNode;
}) {
  return (
    <PopoverDialog
      labelledBy={headingId}
      onClose={onClose}
      keep={keep}
      className="apple-panel modal-surface absolute left-1/2 top-full z-40 mt-2 w-72 -translate-x-1/2 rounded-2xl border border-line bg-white p-3 shadow-soft"
    >
      <div className="flex items-baseline justify-between">
        <h2 id={headingId} className="text-sm font-bold text-ink">
          {title}
        </h2>
        <span className="text-xs font-semibold text-slate-500">{note}</span>
      </div>
      {children}
    </PopoverDialog>
  );
}

/** One month or year in a panel; the chosen one takes the focus when the panel opens. */
function PickerChoice({ label, chosen, onClick }: { label: string; chosen: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      data-autofocus={chosen || undefined}
      onClick={onClick}
      className={`rounded-lg px-2 py-1.5 text-sm font-semibold ${chosen ? "bg-ink text-white" : "text-ink hover:bg-paper"}`}
    >
      {label}
    </button>
  );
}

export function MonthPicker({
  year,
  month,
  onChange,
}: {
  year: number;
  month: number;
  onChange: (year: number, month: number) => void;
}) {
  const [panel, setPanel] = useState<Panel>(null);
  const ref = useRef<HTMLDivElement>(null);
  const monthHeadingId = useId();
  const yearHeadingId = useId();
  const close = useCallback(() => setPanel(null), []);
  useOutsidePress(ref, panel !== null, close);
  const yearGrid = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (panel !== "year") return;
    yearGrid.current?.querySelector<HTMLElement>('[aria-pressed="true"]')?.scrollIntoView({ block: "center" });
  }, [panel]);

  const toggle = (next: Exclude<Panel, null>) => setPanel((current) => (current === next ? null : next));
  const step = (delta: number) => {
    const target = shiftMonth(year, month, delta);
    onChange(target.year, target.month);
  };
  const choose = (nextYear: number, nextMonth: number) => {
    setPanel(null);
    onChange(nextYear, nextMonth);
  };

  const arrow = "flex h-8 w-8 items-center justify-center rounded-full text-ink hover:bg-paper";
  return (
    <div ref={ref} className="relative" data-setup-tour="period">
      <div className="flex items-center gap-1 rounded-full border border-line bg-white px-1 py-1">
        <button
          type="button"
          aria-label="Vorheriger Monat"
          title="Vorheriger Monat"
          onClick={() => step(-1)}
          className={arrow}
        >
          <ChevronLeft aria-hidden="true" className="h-4 w-4" />
        </button>
        <button
          type="button"
          aria-haspopup="dialog"
          aria-expanded={panel === "month"}
          onClick={() => toggle("month")}
          className="rounded-full px-2 py-1 text-sm font-bold text-ink hover:bg-paper"
        >
          {monthName(month)}
        </button>
        <button
          type="button"
          aria-haspopup="dialog"
          aria-expanded={panel === "year"}
          onClick={() => toggle("year")}
          className="rounded-full px-2 py-1 text-sm font-bold text-ink hover:bg-paper"
        >
          {year}
        </button>
        <button
          type="button"
          aria-label="Nächster Monat"
          title="Nächster Monat"
          onClick={() => step(1)}
          className={arrow}
        >
          <ChevronRight aria-hidden="true" className="h-4 w-4" />
        </button>
      </div>
      {panel === "month" ? (
        <PickerPanel headingId={monthHeadingId} title="Monat wählen" note={String(year)} onClose={close} keep={ref}>
          <div className="mt-3 grid grid-cols-3 gap-1" onKeyDown={listKeys(3)}>
            {pickerMonths.map((entry) => (
              <PickerChoice
                key={entry}
                label={monthName(entry)}
                chosen={entry === month}
                onClick={() => choose(year, entry)}
              />
            ))}
          </div>
        </PickerPanel>
      ) : null}
      {panel === "year" ? (
        <PickerPanel headingId={yearHeadingId} title="Jahr wählen" note="2000 bis 2999" onClose={close} keep={ref}>
          <div
            ref={yearGrid}
            className="mt-3 grid max-h-[18rem] grid-cols-4 gap-1 overflow-y-auto"
            onKeyDown={listKeys(4)}
          >
            {pickerYears.map((entry) => (
              <PickerChoice
                key={entry}
                label={String(entry)}
                chosen={entry === year}
                onClick={() => choose(entry, month)}
              />
            ))}
          </div>
        </PickerPanel>
      ) : null}
    </div>
  );
}
