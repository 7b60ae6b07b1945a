'use client';

import { cloneElement, memo, useMemo, type ReactElement, type ReactNode } from 'react';
import { css, type SerializedStyles } from '@emotion/react';
import { styled, useTheme, type Theme } from '@mui/material/styles';

export type RowChipColour = 'default' | 'primary' | 'secondary' | 'error' | 'info' | 'success' | 'warning';
export type RowChipVariant = 'filled' | 'outlined';

interface Props {
  label: ReactNode;
  color?: RowChipColour;
  variant?: RowChipVariant;
  /** An icon element before the label, styled as the chip's icon. */
  icon?: ReactElement<{ className?: string }>;
}

const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

/**
 * A small chip's styles as MUI's Chip writes them for the theme, without a click or delete: the
 * root, its label and its icon. Made once for each theme, colour and variant, so that a row draws
 * its chip with styles already made.
 */
function rowChipCss(theme: Theme, color: RowChipColour, variant: RowChipVariant): SerializedStyles {
  const light = theme.palette.mode === 'light';
  const palette = color === 'default' ? null : theme.palette[color];
  const outlined = variant === 'outlined';
  const colours = outlined
    ? {
        color: palette ? palette.main : theme.palette.text.primary,
        backgroundColor: 'transparent',
        border: palette ? `1px solid ${theme.alpha(palette.main, 0.7)}` : `1px solid ${light ? theme.palette.grey[400] : theme.palette.grey[700]}`,
      }
    : {
        color: palette ? palette.contrastText : theme.palette.text.primary,
        backgroundColor: palette ? palette.main : theme.palette.action.selected,
        border: 0,
      };
  return css({
    maxWidth: '100%',
    fontFamily: theme.typography.fontFamily,
    fontSize: theme.typography.pxToRem(13),
    display: 'inline-flex',
    alignItems: 'center',
    justifyContent: 'center',
    height: 24,
    lineHeight: 1.5,
    borderRadius: 16,
    whiteSpace: 'nowrap',
    transition: theme.transitions.create(['background-color', 'box-shadow']),
    cursor: 'unset',
    outline: 0,
    textDecoration: 'none',
    padding: 0,
    verticalAlign: 'middle',
    boxSizing: 'border-box',
    ...colours,
    '& .MuiChip-icon': {
      fontSize: 18,
      marginLeft: outlined ? 2 : 4,
      marginRight: -4,
      color: palette ? 'inherit' : light ? theme.palette.grey[700] : theme.palette.grey[300],
    },
    '& .MuiChip-label': {
      overflow: 'hidden',
      textOverflow: 'ellipsis',
      paddingLeft: outlined ? 7 : 8,
      paddingRight: outlined ? 7 : 8,
      whiteSpace: 'nowrap',
    },
  });
}

const made = new WeakMap<Theme, Map<string, SerializedStyles>>();

// The styles of a row part for the theme, made the first time the theme asks for them: a part
// drawn with styles already made costs emotion no more than a look-up.
function lookOf(theme: Theme, key: string, make: (theme: Theme) => SerializedStyles): SerializedStyles {
  let looks = made.get(theme);
  if (!looks) made.set(theme, (looks = new Map()));
  let look = looks.get(key);
  if (!look) looks.set(key, (look = make(theme)));
  return look;
}

const Root = styled('div', { shouldForwardProp: (prop) => prop !== 'look', skipSx: true })<{ look: SerializedStyles }>(({ look }) => look);

/**
 * A table row's small chip: the look, the classes and the text of MUI's `<Chip size="small">`
 * for a status, a source or a kind, drawn at a fraction of its cost (a list of 25 rows draws 50 of
 * them each time it changes).
 */
export const RowChip = memo(function RowChip({ label, color = 'default', variant = 'filled', icon }: Props) {
  const look = lookOf(useTheme(), `chip ${color} ${variant}`, (theme) => rowChipCss(theme, color, variant));
  return (
    <Root look={look} className={`MuiChip-root MuiChip-${variant} MuiChip-sizeSmall MuiChip-color${capital(color)}`}>
      {icon && cloneElement(icon, { className: 'MuiChip-icon' })}
      <span className="MuiChip-label">{label}</span>
    </Root>
  );
});

const lineCss = (theme: Theme) =>
  css({
    display: 'flex',
    flexDirection: 'row',
    alignItems: 'center',
    '& > :not(style):not(style)': { margin: 0 },
    '& > :not(style) ~ :not(style)': { marginLeft: theme.spacing(1) },
  });

/** An icon and its words side by side in a cell, as `<Stack direction="row" spacing={1} sx={{ alignItems: 'center' }}>` lays them. */
export function RowLine({ children }: { children: ReactNode }) {
  return (
    <Root look={lookOf(useTheme(), 'line', lineCss)} className="MuiStack-root">
      {children}
    </Root>
  );
}

export interface RowCellColumn {
  align?: 'inherit' | 'left' | 'center' | 'right' | 'justify';
  padding?: 'normal' | 'checkbox' | 'none';
  /** The column's own style (an sx object), after the cell's. */
  sx?: object;
}

/** The classes and styles of a body cell of a table of `size`, as MUI's TableCell writes them for the theme. */
export function rowCellLook(theme: Theme, { align = 'inherit', padding = 'normal', sx }: RowCellColumn, size: 'small' | 'medium') {
  const divider = theme.palette.mode === 'light' ? theme.lighten(theme.alpha(theme.palette.divider, 1), 0.88) : theme.darken(theme.alpha(theme.palette.divider, 1), 0.68);
  const small = size === 'small';
  const cell: Record<string, unknown> = {
      ...(theme.typography.body2 as object),
      display: 'table-cell',
      verticalAlign: 'inherit',
      borderBottom: `1px solid
    ${divider}`,
      textAlign: 'left',
      padding: small ? '6px 16px' : 16,
      color: theme.palette.text.primary,
      ...(small && { '&.MuiTableCell-paddingCheckbox': { width: 24, padding: '0 12px 0 16px', '& > *': { padding: 0 } } }),
      ...(padding === 'checkbox' && { width: 48, padding: '0 0 0 4px' }),
      ...(padding === 'none' && { padding: 0 }),
      ...(align === 'right' ? { textAlign: 'right', flexDirection: 'row-reverse' } : align !== 'inherit' && { textAlign: align }),
  };
  const look = css([cell, sx ? (theme.unstable_sx as (sx: object) => object)(sx) : {}] as never);
  const classes = ['MuiTableCell-root', 'MuiTableCell-body'];
  if (align !== 'inherit') classes.push(`MuiTableCell-align${capital(align)}`);
  if (padding !== 'normal') classes.push(`MuiTableCell-padding${capital(padding)}`);
  classes.push(`MuiTableCell-size${capital(size)}`);
  return { look, className: classes.join(' ') };
}

export type RowCellLook = ReturnType<typeof rowCellLook>;

/** The looks of the body cells of `columns`, made again only with the columns or the theme. */
export function useRowCellLooks(columns: readonly RowCellColumn[], size: 'small' | 'medium'): readonly RowCellLook[] {
  const theme = useTheme();
  return useMemo(() => columns.map((c) => rowCellLook(theme, c, size)), [theme, columns, size]);
}


const CellRoot = styled('td', { shouldForwardProp: (prop) => prop !== 'look', skipSx: true })<{ look: SerializedStyles }>(({ look }) => look);

/**
 * A table row's body cell: the look and the classes of MUI's `<TableCell>` in a table's body, with
 * the column's style, at a fraction of its cost (a list of 25 rows of 7 columns draws 175).
 */
export function RowCell({ look, children }: { look: RowCellLook; children?: ReactNode }) {
  return (
    <CellRoot look={look.look} className={look.className}>
      {children}
    </CellRoot>
  );
}

type ButtonColour = 'default' | 'inherit' | RowChipColour;

// The theme's own styles of a component's root, where it gives them as an object or a function.
function themeRoot(theme: Theme, name: 'MuiButtonBase' | 'MuiIconButton'): Record<string, unknown> {
  const root = (theme.components?.[name]?.styleOverrides as { root?: unknown } | undefined)?.root;
  const styles = typeof root === 'function' ? root({ theme, ownerState: {} }) : root;
  return styles && typeof styles === 'object' ? (styles as Record<string, unknown>) : {};
}

/**
 * A small icon button's styles as MUI's ButtonBase and IconButton write them for the theme, with
 * the theme's own; the focus ring that MUI sets with its focus-visible class follows the
 * browser's own `:focus-visible`.
 */
function rowIconButtonCss(theme: Theme, color: ButtonColour): SerializedStyles {
  const base = themeRoot(theme, 'MuiButtonBase');
  const ring = base['&.Mui-focusVisible'];
  const palette = color === 'default' || color === 'inherit' ? null : theme.palette[color];
  const parts: Record<string, unknown>[] = [
    {
      display: 'inline-flex',
      alignItems: 'center',
      justifyContent: 'center',
      position: 'relative',
      boxSizing: 'border-box',
      WebkitTapHighlightColor: 'transparent',
      backgroundColor: 'transparent',
      outline: 0,
      border: 0,
      margin: 0,
      borderRadius: 0,
      padding: 0,
      cursor: 'pointer',
      userSelect: 'none',
      verticalAlign: 'middle',
      MozAppearance: 'none',
      WebkitAppearance: 'none',
      textDecoration: 'none',
      color: 'inherit',
      '&::-moz-focus-inner': { borderStyle: 'none' },
      '&.Mui-disabled': { pointerEvents: 'none', cursor: 'default' },
      '@media print': { colorAdjust: 'exact' },
    },
    base,
    ring ? { '&:focus-visible': ring } : {},
    {
      textAlign: 'center',
      flex: '0 0 auto',
      fontSize: theme.typography.pxToRem(24),
      padding: 8,
      borderRadius: '50%',
      color: theme.palette.action.active,
      transition: theme.transitions.create('background-color', { duration: theme.transitions.duration.shortest }),
      '--IconButton-hoverBg': theme.alpha(theme.palette.action.active, theme.palette.action.hoverOpacity),
      '&:hover': { backgroundColor: 'var(--IconButton-hoverBg)', '@media (hover: none)': { backgroundColor: 'transparent' } },
    },
    color === 'inherit' ? { color: 'inherit' } : {},
    palette ? { color: palette.main, '--IconButton-hoverBg': theme.alpha(palette.main, theme.palette.action.hoverOpacity) } : {},
    { padding: 5, fontSize: theme.typography.pxToRem(18), '&.Mui-disabled': { backgroundColor: 'transparent', color: theme.palette.action.disabled } },
    themeRoot(theme, 'MuiIconButton'),
  ];
  return css(parts as never);
}

const ButtonRoot = styled('button', { shouldForwardProp: (prop) => prop !== 'look', skipSx: true })<{ look: SerializedStyles }>(({ look }) => look);

interface IconButtonProps {
  /** The button's words: its accessible name and its tooltip in a table's row hints. */
  hint: string;
  color?: ButtonColour;
  onClick?: () => void;
  children?: ReactNode;
}

/**
 * A table row's small icon button: the look, the classes and the keyboard focus of MUI's
 * `<IconButton size="small">` (without its ripple, which the theme leaves out), drawn at a fraction
 * of its cost; its words are its name and, under the table's row hints, its tooltip.
 */
export const RowIconButton = memo(function RowIconButton({ hint, color = 'default', onClick, children }: IconButtonProps) {
  const look = lookOf(useTheme(), `button ${color}`, (theme) => rowIconButtonCss(theme, color));
  const colour = color === 'default' ? '' : ` MuiIconButton-color${capital(color)}`;
  return (
    <ButtonRoot type="button" look={look} className={`MuiButtonBase-root MuiIconButton-root${colour} MuiIconButton-sizeSmall`} aria-label={hint} data-hint={hint} onClick={onClick}>
      {children}
    </ButtonRoot>
  );
});
