import { useCallback, useState } from "react";
import type { StatusLines } from "./workspace-context";

// The workspace's status lines: one per area, and a refusal that shows on all of them.

const initialStatusLines: StatusLines = {
  statementStatus: "Noch keine Datei ausgelesen.",
  receiptBatchStatus: "Noch kein automatischer Abgleich gestartet.",
  receiptEditorStatus: "",
  receiptReadingStatus: "Noch kein Beleg ausgelesen.",
  exportStatus: "",
  viewStatus: "",
};

function allStatusLines(message: string): StatusLines {
  return {
    statementStatus: message,
    receiptBatchStatus: message,
    receiptEditorStatus: message,
    receiptReadingStatus: message,
    exportStatus: message,
    viewStatus: message,
  };
}

export function useStatusLines(): {
  status: StatusLines;
  setStatusLine: (key: keyof StatusLines, message: string) => void;
  /** Every line as at the start, but for the ones given (a running job's message). */
  startOver: (kept: Partial<StatusLines>) => void;
  /** Shows the sentence on every line; answers false, so a guard can return it. */
  refuse: (message: string) => false;
} {
  const [status, setStatus] = useState<StatusLines>(initialStatusLines);
  const setStatusLine = useCallback((key: keyof StatusLines, message: string) => {
    setStatus((current) => ({ ...current, [key]: message }));
  }, []);
  const refuse = useCallback((message: string): false => {
    setStatus(allStatusLines(message));
    return false;
  }, []);
  const startOver = useCallback((kept: Partial<StatusLines>) => setStatus({ ...initialStatusLines, ...kept }), []);
  return { status, setStatusLine, startOver, refuse };
}
