import type { BankTransaction } from "../accounting/records";
import type { ImportBatch } from "../store/types";

// One statement import as a record of its own, and its bookings stamped with the batch.

export interface ImportBatchInput {
  periodId: string;
  source: string;
  fileName: string;
  note: string;
  createdAt?: string;
  id?: string;
}

export function createImportBatch(
  transactions: readonly BankTransaction[],
  input: ImportBatchInput,
  now: number = Date.now(),
): { batch: ImportBatch; transactions: BankTransaction[] } {
  const id = input.id ?? `import-${input.source}-${now}`;
  const stamped = transactions.map((transaction) => ({
    ...transaction,
    importBatchId: id,
    importSource: transaction.importSource ? transaction.importSource : input.source,
  }));
  const batch: ImportBatch = {
    id,
    periodId: input.periodId,
    source: input.source,
    fileName: input.fileName,
    createdAt: input.createdAt ?? new Date(now).toISOString(),
    transactionIds: stamped.map((transaction) => transaction.id),
    rowCount: stamped.length,
    note: input.note,
  };
  return { batch, transactions: stamped };
}
