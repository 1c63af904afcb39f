import type { ReactNode } from "react";

// A plain table: a header row, one row per entry, an optional action cell per row and a line
// spanning all columns while there are no rows.

export function DataTable({
  headers,
  rows,
  rowActions,
  emptyText,
}: {
  headers: readonly string[];
  rows: readonly (readonly ReactNode[])[];
  /** The last cell of a row (its buttons); its header is the last of `headers`. */
  rowActions?: (rowIndex: number) => ReactNode;
  /** Shown in place of the rows while there are none; without it the body stays empty. */
  emptyText?: string;
}) {
  return (
    <div className="overflow-x-auto">
      <table className="w-full text-left text-sm">
        <thead>
          <tr className="border-b border-slate-200 text-slate-500">
            {headers.map((header) => (
              <th key={header} className="px-3 py-2 font-medium">
                {header}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 && emptyText ? (
            <tr>
              <td colSpan={headers.length} className="px-3 py-6 text-center text-slate-500">
                {emptyText}
              </td>
            </tr>
          ) : null}
          {rows.map((row, index) => (
            <tr key={index} className="border-b border-slate-100">
              {row.map((cell, cellIndex) => (
                <td key={cellIndex} className="px-3 py-2 text-slate-900">
                  {cell}
                </td>
              ))}
              {rowActions ? <td className="whitespace-nowrap px-3 py-2">{rowActions(index)}</td> : null}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
