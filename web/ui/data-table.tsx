import type { ReactNode, TableHTMLAttributes } from "react";

// The tables of the views: a header row, one row per entry, an optional action cell per row and a
// line spanning all columns while there are no rows. The plain look (the workspace) brings its own
// scrolling frame and draws each row from its cells or with `renderRow`; the module look
// (invoicing) has upper-case headers and a minimum width, sits in the caller's frame and draws
// each row with `renderRow`; the list look (the workspace's long lists) sits in the caller's
// frame, draws each row with `renderRow` and is denser with `dense` (small text, headers on one
// line).

/** Attributes of the table element, e.g. a `data-` name the page tests find it by. */
type TableAttributes = TableHTMLAttributes<HTMLTableElement> & {
  [key: `data-${string}`]: string | boolean | undefined;
};

/** Rows before and after `rows`, e.g. the spacers of a row window standing for rows not rendered. */
type WindowedRows<T> = {
  rows: readonly T[];
  renderRow: (row: T, index: number) => ReactNode;
  before?: ReactNode;
  after?: ReactNode;
};

type PlainTableProps<T> = { look?: "plain" } & (
  | {
      rows: readonly (readonly ReactNode[])[];
      /** The last cell of a row (its buttons); its header is the last of `headers`. */
      rowActions?: (rowIndex: number) => ReactNode;
      renderRow?: undefined;
    }
  | { rows: readonly T[]; renderRow: (row: T, index: number) => ReactNode; rowActions?: undefined }
);

type ModuleTableProps<T> = {
  look: "module";
  /** A Tailwind minimum width, e.g. "min-w-[40rem]". */
  minWidth: string;
  /** The first column starts at the frame's edge: header cells are spaced on the right only, the last not at all. */
  flush?: boolean;
} & WindowedRows<T>;

type ListTableProps<T> = { look: "list"; dense?: boolean } & WindowedRows<T>;

export function DataTable<T>(
  props: { headers: readonly string[]; emptyText?: string; label?: string; tableProps?: TableAttributes } & (
    PlainTableProps<T> | ModuleTableProps<T> | ListTableProps<T>
  ),
) {
  const { headers, emptyText, tableProps } = props;
  const emptyRow =
    props.rows.length === 0 && emptyText ? (
      <tr>
        <td colSpan={headers.length} className="px-3 py-6 text-center text-slate-500">
          {emptyText}
        </td>
      </tr>
    ) : null;
  if (props.look === "module" || props.look === "list") {
    const list = props.look === "list";
    const dense = list && Boolean(props.dense);
    const headerRow = list ? (dense ? "border-b border-slate-200 text-slate-500" : "border-b text-slate-500") : "";
    const flush = props.look === "module" && Boolean(props.flush);
    const headerCell = (index: number) =>
      list
        ? `${dense ? "whitespace-nowrap " : ""}px-2 py-2 font-medium`
        : !flush
          ? "px-3 py-2"
          : index === headers.length - 1
            ? "py-2"
            : "py-2 pr-3";
    return (
      <table
        {...tableProps}
        className={
          list ? `w-full text-left ${dense ? "text-xs" : "text-sm"}` : `w-full ${props.minWidth} text-left text-sm`
        }
      >
        <thead className={list ? undefined : "text-xs uppercase tracking-wide text-slate-500"}>
          <tr className={headerRow || undefined}>
            {headers.map((header, index) => (
              <th key={header} className={headerCell(index)}>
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
  return (
    // A frame that scrolls sideways can be reached and scrolled from the keyboard.
    <div className="overflow-x-auto" tabIndex={0} role="region" aria-label={props.label ?? "Tabelle"}>
      <table {...tableProps} className="w-full text-left text-sm">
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
          {props.renderRow
            ? props.rows.map(props.renderRow)
            : props.rows.map((row, index) => (
                <tr key={index} className="border-b border-slate-100">
                  {row.map((cell, cellIndex) => (
                    <td key={cellIndex} className="px-3 py-2 text-slate-900">
                      {cell}
                    </td>
                  ))}
                  {props.rowActions ? <td className="whitespace-nowrap px-3 py-2">{props.rowActions(index)}</td> : null}
                </tr>
              ))}
        </tbody>
      </table>
    </div>
  );
}
