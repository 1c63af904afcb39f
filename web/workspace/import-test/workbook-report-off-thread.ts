import { workbookReportBody, type ImportTestContext, type ReportBody } from "./import-test-report";

/**
 * `workbookReportBody` in a worker, so that only the small report comes to the page; in place
 * where no worker starts or its script fails (the read is bounded, so it holds the page for a
 * moment at most).
 */
export function readWorkbookOffThread(
  bytes: Uint8Array,
  fileName: string,
  context: ImportTestContext,
): Promise<ReportBody> {
  if (typeof Worker === "undefined") return workbookReportBody(bytes, fileName, context);
  return new Promise((resolve, reject) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL("./workbook-report-worker.ts", import.meta.url), { type: "module" });
    } catch {
      resolve(workbookReportBody(bytes, fileName, context));
      return;
    }
    const inPlace = () => {
      worker.terminate();
      resolve(workbookReportBody(bytes, fileName, context));
    };
    worker.onmessage = (event: MessageEvent<{ body?: ReportBody; failed?: string }>) => {
      worker.terminate();
      if (event.data.body) resolve(event.data.body);
      else reject(new Error(event.data.failed));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      inPlace();
    };
    worker.onmessageerror = inPlace;
    worker.postMessage({ bytes, fileName, context });
  });
}
