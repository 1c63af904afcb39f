import { CircleHelp } from "lucide-react";

/** The round "Hilfe" button of a view's header that starts the view's tour. */
export function TourHelpButton({ title, onStart }: { title: string; onStart: () => void }) {
  return (
    <button
      type="button"
      title={title}
      className="inline-flex items-center gap-1 rounded-full border px-3 py-1.5"
      onClick={onStart}
    >
      <CircleHelp className="h-4 w-4" aria-hidden="true" /> Hilfe
    </button>
  );
}
