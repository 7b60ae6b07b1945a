'use client';

// A table that keeps only the rows in view (and a few around them) in the document, so a
// list of thousands renders and scrolls as fast as a list of ten. The page keeps the whole
// list: it searches, filters, sorts and selects over all rows and hands the result in.
import { forwardRef, memo, useMemo, useState, type CSSProperties, type HTMLAttributes, type ReactNode } from 'react';
import Paper from '@mui/material/Paper';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell, { type TableCellProps } from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import { TableVirtuoso, type TableComponents } from 'react-virtuoso';
import { sameRecord } from '@/lib/records/common';
import { RowCell, useRowCellLooks, type RowCellLook } from './rowParts';

type CellStyle = Record<string, unknown>;

export interface VirtualColumn<T> {
  /** Unique among the columns. */
  key: string;
  label: ReactNode;
  align?: TableCellProps['align'];
  /** "checkbox" for a column of row boxes, in the header and in every row. */
  padding?: TableCellProps['padding'];
  /** Cell style of the column (an sx object), in the header and in every row. */
  sx?: CellStyle;
  render: (row: T, index: number) => ReactNode;
}

export interface VirtualTableProps<T> {
  rows: readonly T[];
  columns: readonly VirtualColumn<T>[];
  rowKey: (row: T, index: number) => string;
  /** Attributes of a row's <tr> (data-* for tests, a selected state, a click handler). */
  rowProps?: (row: T, index: number) => HTMLAttributes<HTMLTableRowElement> & Record<`data-${string}`, string>;
  /** Shown in place of the rows when there are none. */
  empty?: ReactNode;
  /** The tallest the table grows before it scrolls, in pixels. */
  maxHeight?: number;
  /** Header cell style shared by every column. */
  headSx?: CellStyle;
  size?: 'small' | 'medium';
  /** Attributes of the scrolling box, e.g. data-testid. */
  scrollerProps?: Record<`data-${string}`, string>;
  /** The table sits in a card of its own (default), or flat in the card around it. */
  flat?: boolean;
}

/** A first guess of a row's height until the rows in view are measured. */
const ROW_GUESS = { small: 37, medium: 53 } as const;
const HEAD_GUESS = { small: 38, medium: 57 } as const;

interface Context<T> {
  rowProps?: VirtualTableProps<T>['rowProps'];
  scrollerProps?: VirtualTableProps<T>['scrollerProps'];
  size: 'small' | 'medium';
  flat: boolean;
}

function components<T>(): TableComponents<T, Context<T>> {
  return {
    Scroller: forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement> & { context?: Context<T> }>(function Scroller(
      { context, ...props },
      ref,
    ) {
      return <TableContainer component={context?.flat ? 'div' : Paper} {...props} {...context?.scrollerProps} ref={ref} />;
    }),
    Table: ({ context, ...props }) => (
      <Table {...props} size={context?.size} sx={{ borderCollapse: 'separate', tableLayout: 'auto' }} />
    ),
    TableHead: forwardRef<HTMLTableSectionElement>(function Head(props, ref) {
      return <TableHead {...props} ref={ref} />;
    }),
    TableRow: ({ item, context, ...props }) => {
      const index = Number((props as { 'data-index'?: number })['data-index'] ?? 0);
      return <TableRow hover {...props} {...context?.rowProps?.(item, index)} />;
    },
    TableBody: forwardRef<HTMLTableSectionElement>(function Body(props, ref) {
      return <TableBody {...props} ref={ref} />;
    }),
    // The space of the rows out of view, kept out of what the page reads.
    FillerRow: ({ height }) => (
      <tr aria-hidden data-filler="">
        <td colSpan={99} style={{ height, padding: 0, border: 0 }} />
      </tr>
    ),
  };
}

export default function VirtualTable<T>({
  rows,
  columns,
  rowKey,
  rowProps,
  empty,
  maxHeight = 640,
  headSx,
  size = 'small',
  scrollerProps,
  flat = false,
}: VirtualTableProps<T>) {
  const parts = useMemo(() => components<T>(), []);
  const [measured, setMeasured] = useState<number | null>(null);
  const context = useMemo(() => ({ rowProps, scrollerProps, size, flat }), [rowProps, scrollerProps, size, flat]);
  const looks = useRowCellLooks(columns, size);

  const head = () => (
    <TableRow>
      {columns.map((c) => (
        <TableCell key={c.key} align={c.align} padding={c.padding} sx={{ backgroundColor: 'background.paper', ...headSx, ...c.sx }}>
          {c.label}
        </TableCell>
      ))}
    </TableRow>
  );

  if (rows.length === 0) {
    return (
      <TableContainer component={flat ? 'div' : Paper} {...scrollerProps}>
        <Table size={size}>
          <TableHead>{head()}</TableHead>
          <TableBody>
            <TableRow>
              <TableCell colSpan={columns.length}>{empty}</TableCell>
            </TableRow>
          </TableBody>
        </Table>
      </TableContainer>
    );
  }

  // As tall as the head and the rows need, up to maxHeight; the measured height (the list's
  // total, its fixed head included) replaces the guess.
  const content = measured ?? HEAD_GUESS[size] + rows.length * ROW_GUESS[size];
  const height = Math.min(maxHeight, content + 2);
  const style: CSSProperties = { height };
  // Once the rows fill maxHeight a new measure changes nothing: no render for it.
  const onHeight = (h: number) => {
    if (Math.min(maxHeight, h + 2) !== height) setMeasured(h);
  };

  return (
    <TableVirtuoso<T, Context<T>>
      style={style}
      data={rows as T[]}
      context={context}
      components={parts}
      computeItemKey={(index, row) => rowKey(row, index)}
      fixedHeaderContent={head}
      totalListHeightChanged={onHeight}
      // The guess lets the first render hold every row in view, instead of one row measured first.
      defaultItemHeight={ROW_GUESS[size]}
      // The rows that fill the box are rendered with the data, without waiting a frame for the box to be measured.
      initialItemCount={Math.min(rows.length, Math.ceil(maxHeight / ROW_GUESS[size]))}
      increaseViewportBy={{ top: 200, bottom: 400 }}
      itemContent={(index, row) => <RowCells row={row} index={index} columns={columns as readonly VirtualColumn<unknown>[]} looks={looks} />}
    />
  );
}

interface CellsProps {
  row: unknown;
  index: number;
  columns: readonly VirtualColumn<unknown>[];
  looks: readonly RowCellLook[];
}

// A row's cells, drawn again only when its record, its place or the columns changed: a new
// answer brings every record anew, most often as it was.
const RowCells = memo(
  function RowCells({ row, index, columns, looks }: CellsProps) {
    return columns.map((c, i) => (
      <RowCell key={c.key} look={looks[i]}>
        {c.render(row, index)}
      </RowCell>
    ));
  },
  (a, b) => a.index === b.index && a.columns === b.columns && a.looks === b.looks && sameRecord(a.row as object, b.row as object),
);
