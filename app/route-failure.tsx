import { useEffect } from "react";
import { Link, useRouteError } from "react-router-dom";

// Shown in place of a page (inside the frame) or of the frame itself when it failed to draw,
// as happens when a stored entry has a form the page does not expect. Drawing writes nothing,
// so the stored data is as it was; the account page can save it as a file.

export const routeFailureTitle = "Diese Seite konnte nicht angezeigt werden.";
export const routeFailureText =
  "Beim Anzeigen ist ein Fehler aufgetreten, etwa weil ein gespeicherter Eintrag eine unerwartete Form hat. Es wurde nichts geändert oder gelöscht. Unter „Konto“ im Bereich „Beiseitegelegte Datenstände“ können Sie den Datenstand als Datei sichern.";

export default function RouteFailure() {
  const error = useRouteError();
  useEffect(() => {
    console.error(error);
  }, [error]);
  return (
    <div role="alert" className="mx-auto max-w-xl p-6">
      <div className="apple-panel rounded-3xl border border-line bg-white p-8 shadow-soft">
        <h1 className="text-xl font-bold text-ink">{routeFailureTitle}</h1>
        <p className="mt-2 text-sm text-slate-600">{routeFailureText}</p>
        <div className="mt-5 flex flex-wrap gap-3">
          <Link to="/konto" className="inline-flex rounded-xl bg-ink px-5 py-2.5 text-sm font-bold text-white">
            Zum Konto
          </Link>
          <button
            type="button"
            className="inline-flex rounded-xl border border-line px-5 py-2.5 text-sm font-bold text-ink"
            onClick={() => window.location.reload()}
          >
            Neu laden
          </button>
        </div>
      </div>
    </div>
  );
}
