import { CircleCheck, LoaderCircle, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useSyncExternalStore, type ReactNode } from "react";
import { isJobFinished, type BackgroundJob, type JobSlot } from "../store/background-job";
import {
  paymentMatchJobSlot,
  receiptMatchJobSlot,
  receiptUploadJobSlot,
  statementImportJobSlot,
} from "../store/job-slots";

// The banners of the four job slots below the frame's header, until the user closes them, the
// business changes or what they report is settled.

type Titles = { progress: string; done: string; failed: string; nothingDone?: string };

interface BannerKind {
  key: string;
  slot: JobSlot;
  titles: Titles;
  closeLabel: string;
  badges: (job: BackgroundJob) => string[];
  lines: (job: BackgroundJob) => { text: string; light?: boolean; fileName?: boolean }[];
  /** A finished job that achieved nothing: shown like a failure, under `titles.nothingDone`. */
  nothingDone?: (job: BackgroundJob) => boolean;
}

function present(value: number | undefined): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function stepOrMessage(job: BackgroundJob): string {
  return job.step || job.message;
}

export const bannerKinds: BannerKind[] = [
  {
    key: "statement-import",
    slot: statementImportJobSlot,
    titles: {
      progress: "Kontoauszuganalyse läuft",
      done: "Kontoauszug importiert",
      failed: "Kontoauszug nicht importiert",
    },
    closeLabel: "Importmeldung schließen",
    badges: (job) => (present(job.rowCount) ? [`${job.rowCount} Buchungen`] : []),
    lines: (job) => [...(job.fileName ? [{ text: job.fileName, fileName: true }] : []), { text: stepOrMessage(job) }],
  },
  {
    key: "receipt-upload",
    slot: receiptUploadJobSlot,
    titles: {
      progress: "Belege werden hochgeladen",
      done: "Belege gespeichert",
      failed: "Beleg-Upload nicht abgeschlossen",
      nothingDone: "Belege nicht ausgelesen",
    },
    closeLabel: "Beleg-Upload-Meldung schließen",
    nothingDone: (job) =>
      present(job.unreadCount) && present(job.totalCount) && job.totalCount > 0 && job.unreadCount >= job.totalCount,
    badges: (job) => [
      `${job.savedCount ?? 0} / ${job.totalCount ?? 0} Belege`,
      ...(present(job.warningCount) && job.warningCount > 0 ? [`${job.warningCount} Hinweis(e)`] : []),
    ],
    lines: (job) => [
      { text: stepOrMessage(job) },
      ...(job.step && job.message && job.step !== job.message ? [{ text: job.message, light: true }] : []),
    ],
  },
  {
    key: "receipt-match",
    slot: receiptMatchJobSlot,
    titles: {
      progress: "Belege werden zugeordnet",
      done: "Belege zugeordnet",
      failed: "Belegzuordnung nicht abgeschlossen",
    },
    closeLabel: "Belegzuordnung-Meldung schließen",
    badges: (job) => (present(job.matchCount) ? [`${job.matchCount} Treffer`] : []),
    lines: (job) => [{ text: stepOrMessage(job) }],
  },
  {
    key: "payment-match",
    slot: paymentMatchJobSlot,
    titles: {
      progress: "Zahlungseingänge werden geprüft",
      done: "Zahlungseingänge geprüft",
      failed: "Zahlungsabgleich fehlgeschlagen",
    },
    closeLabel: "Zahlungsabgleich-Meldung schließen",
    badges: (job) => (present(job.matchCount) ? [`${job.matchCount} Treffer`] : []),
    lines: (job) => [
      ...(job.fileName ? [{ text: job.fileName, fileName: true }] : []),
      { text: job.message },
      ...(job.step && job.step !== job.message ? [{ text: job.step, light: true }] : []),
    ],
  },
];

function useSlot(slot: JobSlot): BackgroundJob | null {
  return useSyncExternalStore(
    (onChange) => slot.subscribe(() => onChange()),
    slot.current,
    () => null,
  );
}

function titleOf(titles: Titles, job: BackgroundJob, nothingDone: boolean): string {
  if (job.status === "done") return nothingDone && titles.nothingDone ? titles.nothingDone : titles.done;
  if (job.status === "failed") return titles.failed;
  return titles.progress;
}

function JobBanner({ kind, job }: { kind: BannerKind; job: BackgroundJob }) {
  const nothingDone = job.status === "done" && (kind.nothingDone?.(job) ?? false);
  const failed = job.status === "failed" || nothingDone;
  const done = job.status === "done" && !nothingDone;
  let icon: ReactNode = <LoaderCircle aria-hidden="true" className="h-5 w-5 shrink-0 animate-spin text-basil" />;
  let tone = "border-basil/30 bg-basil/10";
  if (done) {
    icon = <CircleCheck aria-hidden="true" className="h-5 w-5 shrink-0 text-emerald-600" />;
    tone = "border-emerald-200 bg-emerald-50";
  } else if (failed) {
    icon = <TriangleAlert aria-hidden="true" className="h-5 w-5 shrink-0 text-tomato" />;
    tone = "border-tomato/30 bg-red-50";
  }
  const lines = kind.lines(job).filter((line) => line.text);
  return (
    <div
      role={failed ? "alert" : "status"}
      data-job-banner={kind.key}
      data-job-status={job.status}
      className={`flex items-start gap-3 rounded-2xl border px-4 py-3 ${tone}`}
    >
      {icon}
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-2">
          <p className="text-sm font-bold text-ink">{titleOf(kind.titles, job, nothingDone)}</p>
          {kind.badges(job).map((badge) => (
            <span key={badge} className="rounded-full bg-white px-2 py-0.5 text-xs font-semibold text-ink">
              {badge}
            </span>
          ))}
        </div>
        {lines.map((line, index) => (
          <p
            key={index}
            className={`text-sm ${line.fileName ? "truncate font-semibold text-ink" : line.light ? "text-slate-500" : "text-slate-700"}`}
          >
            {line.text}
          </p>
        ))}
      </div>
      {isJobFinished(job) ? (
        <button
          type="button"
          aria-label={kind.closeLabel}
          onClick={() => kind.slot.dismiss()}
          className="shrink-0 rounded-full border border-line bg-white px-3 py-1 text-xs font-bold text-ink"
        >
          OK
        </button>
      ) : null}
    </div>
  );
}

function SlotBanner({ kind }: { kind: BannerKind }) {
  const job = useSlot(kind.slot);
  return job ? <JobBanner kind={kind} job={job} /> : null;
}

/** One banner per filled slot: statement import, receipt upload, receipt match, payment match. */
export function JobBanners({ businessId }: { businessId: string }) {
  // A finished job's report belongs to the business it ran for: another business ends it.
  const shownFor = useRef(businessId);
  useEffect(() => {
    if (shownFor.current === businessId) return;
    shownFor.current = businessId;
    for (const kind of bannerKinds) if (isJobFinished(kind.slot.current())) kind.slot.dismiss();
  }, [businessId]);
  return (
    <div data-job-banners className="no-print flex flex-col gap-2 empty:hidden px-4 pt-3 sm:px-6">
      {bannerKinds.map((kind) => (
        <SlotBanner key={kind.key} kind={kind} />
      ))}
    </div>
  );
}
