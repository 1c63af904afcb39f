// The worker that reads a workbook for the import test (see workbook-report-off-thread), so that
// the window keeps drawing while the workbook is parsed and its rows are looked at.

import { workbookReportBody, type ImportTestContext } from "./import-test-report";

self.onmessage = async (event: MessageEvent<{ bytes: Uint8Array; fileName: string; context: ImportTestContext }>) => {
  try {
    self.postMessage({ body: await workbookReportBody(event.data.bytes, event.data.fileName, event.data.context) });
  } catch (error) {
    self.postMessage({ failed: error instanceof Error ? error.message : String(error) });
  }
};
