import { FolderOpen, HardDrive, LoaderCircle } from "lucide-react";
import { useId } from "react";
import type { StorageMode } from "./frame-document";
import { DialogLayer } from "../ui/modal";

// The first-start dialog that asks where documents are stored; it cannot be closed without a choice.

export interface StorageSetupDialogProps {
  mode: StorageMode;
  customPath: string;
  message: string;
  onModeChange: (mode: StorageMode) => void;
  onPathChange: (path: string) => void;
  onPickFolder: () => void;
  picking: boolean;
  onSubmit: () => void;
}

export function StorageSetupDialog({
  mode,
  customPath,
  message,
  onModeChange,
  onPathChange,
  onPickFolder,
  picking,
  onSubmit,
}: StorageSetupDialogProps) {
  const titleId = useId();
  const pathId = useId();
  const card = (active: boolean) =>
    `flex flex-1 flex-col gap-1 rounded-2xl border p-4 text-left ${active ? "border-basil bg-basil/10" : "border-line bg-white"}`;
  return (
    <DialogLayer className="fixed inset-0 z-50 flex items-center justify-center bg-ink/40 p-4 backdrop-blur-sm">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="modal-surface flex w-full max-w-2xl flex-col gap-5 rounded-3xl p-6"
      >
        <div>
          <p className="text-xs font-bold uppercase tracking-wide text-basil">Erster Start</p>
          <h2 id={titleId} className="mt-1 text-2xl font-bold text-ink">
            Speicherort einrichten
          </h2>
          <p className="mt-2 text-sm text-slate-600">
            ZANTOR speichert Belege, Kontoauszüge und Druckmappen lokal in einem Ordner deiner Wahl. Ohne Speicherort
            geht es nicht weiter.
          </p>
        </div>
        <div className="flex flex-col gap-3 sm:flex-row">
          <button
            type="button"
            aria-pressed={mode === "recommended"}
            onClick={() => onModeChange("recommended")}
            className={card(mode === "recommended")}
          >
            <span className="flex items-center gap-2 text-sm font-bold text-ink">
              <HardDrive aria-hidden="true" className="h-4 w-4 text-basil" />
              Empfohlen
            </span>
            <span className="text-sm text-slate-600">
              ZANTOR legt einen lokalen Standardordner an. Das ist der einfachste Start.
            </span>
          </button>
          <button
            type="button"
            aria-pressed={mode === "custom"}
            onClick={() => onModeChange("custom")}
            className={card(mode === "custom")}
          >
            <span className="flex items-center gap-2 text-sm font-bold text-ink">
              <FolderOpen aria-hidden="true" className="h-4 w-4 text-basil" />
              Selbst wählen
            </span>
            <span className="text-sm text-slate-600">
              Für iCloud, OneDrive oder einen eigenen Buchhaltungsordner vorbereiten.
            </span>
          </button>
        </div>
        {mode === "custom" ? (
          <div className="flex flex-col gap-2">
            <label htmlFor={pathId} className="text-sm font-semibold text-ink">
              Gewünschter Speicherordner
            </label>
            <div className="flex flex-col gap-2 sm:flex-row">
              <input
                id={pathId}
                readOnly
                value={customPath}
                onChange={(event) => onPathChange(event.target.value)}
                placeholder="Noch kein Ordner ausgewählt"
                className="apple-input min-w-0 flex-1 rounded-xl border border-line px-3 py-2 text-sm"
              />
              {/* Not disabled while the chooser is open: a disabled button loses focus, which then
                  starts over at the dialog's top instead of coming back here. */}
              <button
                type="button"
                onClick={onPickFolder}
                aria-disabled={picking || undefined}
                className="flex items-center justify-center gap-2 rounded-xl border border-line bg-white px-4 py-2 text-sm font-semibold text-ink"
              >
                {picking ? (
                  <LoaderCircle aria-hidden="true" className="h-4 w-4 animate-spin" />
                ) : (
                  <FolderOpen aria-hidden="true" className="h-4 w-4" />
                )}
                Ordner auswählen
              </button>
            </div>
            <p className="text-xs text-slate-500">
              In der Desktop-App öffnet sich hier ein echtes Fenster wie bei „Speichern unter“. Dort kannst du durch
              Ordner klicken, einen neuen Ordner anlegen und ihn auswählen.
            </p>
          </div>
        ) : null}
        {message ? (
          <p
            role="alert"
            className="rounded-xl border border-tomato/30 bg-red-50 px-3 py-2 text-sm font-semibold text-tomato"
          >
            {message}
          </p>
        ) : null}
        <div className="flex flex-col items-start gap-3 border-t border-line pt-4 sm:flex-row sm:items-center sm:justify-between">
          <p className="text-xs text-slate-500">Du kannst den Speicherort später unter Konto prüfen und erweitern.</p>
          <button
            type="button"
            onClick={onSubmit}
            className="rounded-xl bg-ink px-5 py-2.5 text-sm font-bold text-white"
          >
            Speicherort verwenden
          </button>
        </div>
      </div>
    </DialogLayer>
  );
}
