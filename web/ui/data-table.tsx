import type { ReactNode } from "react";

// The tables of the views: a header row, one row per entry, an optional action cell per row and a
// line spanning all columns while there are no rows. The plain look (the workspace) brings its own
// scrolling frame and draws each row from its cells; the module look (invoicing) has upper-case
// headers and a minimum width, sits in the caller's frame and draws each row with `renderRow`.

type PlainTableProps = {
  look?: "plain";
  rows: readonly (readonly ReactNode[])[];
  /** The last cell of a row (its buttons); its header is the last of `headers`. */
  rowActions?: (rowIndex: number) => ReactNode;
};

type ModuleTableProps<T> = {
  look: "module";
  rows: readonly T[];
  renderRow: (row: T, index: number) => ReactNode;
  /** A Tailwind minimum width, e.g. "min-w-[40rem]". */
  minWidth: string;
  /** Rows before and after `rows`, e.g. the spacers of a row window standing for rows not rendered. */
  before?: ReactNode;
  after?: ReactNode;
  /** The first column starts at the frame's edge: header cells are spaced on the right only, the last not at all. */
  flush?: boolean;
};

export function DataTable<T>(
  props: { headers: readonly string[]; emptyText?: string; label?: string } & (PlainTableProps | ModuleTableProps<T>),
) {
  const { headers, emptyText } = props;
  const emptyRow =
    props.rows.length === 0 && emptyText ? (
      <tr>
        <td colSpan={headers.length} className="px-3 py-6 text-center text-slate-500">
          {emptyText}
        </td>
      </tr>
    ) : null;
  if (props.look === "module") {
    return (
      <table className={`w-full ${props.minWidth} text-left text-sm`}>
        <thead className="text-xs uppercase tracking-wide text-slate-500">
          <tr>
            {headers.map((header, index) => (
              <th
                key={header}
                className={!props.flush ? "px-3 py-2" : index === headers.length - 1 ? "py-2" : "py-2 pr-3"}
              >
                {header}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {emptyRow ?? (
            <>
              {props.before}
              {props.rows.map(props.renderRow)}
              {props.after}
            </>
          )}
        </tbody>
      </table>
    );
  }
  const { rowActions } = props;
  return (
    // A frame that scrolls sideways can be reached and scrolled from the keyboard.
    <div className="overflow-x-auto" tabIndex={0} role="region" aria-label={props.label ?? "Tabelle"}>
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
          {emptyRow}
          {props.rows.map((row, index) => (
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
