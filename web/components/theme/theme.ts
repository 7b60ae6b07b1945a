import { alpha, createTheme, type Theme } from '@mui/material/styles';
import { brand, gray, orange, red } from './palette';
import { interLatin } from './inter';

export type ThemeMode = 'light' | 'dark';

const rem = (px: number) => `${px / 16}rem`;
const dateHint = (dark: boolean) => (dark ? gray[500] : gray[400]);

export function createAppTheme(mode: ThemeMode): Theme {
  const dark = mode === 'dark';
  const surfaceBorder = dark ? alpha(gray[800], 0.35) : alpha(gray[200], 0.9);
  const surfaceShadow = dark ? '0 12px 34px rgba(0, 0, 0, 0.35)' : '0 10px 30px rgba(16, 24, 40, 0.08)';

  return createTheme({
    palette: {
      mode,
      primary: { light: brand[300], main: brand[500], dark: brand[700], contrastText: '#ffffff' },
      success: { light: brand[300], main: brand[500], dark: brand[700], contrastText: '#ffffff' },
      info: dark
        ? { light: brand[200], main: brand[400], dark: brand[600] }
        : { light: brand[100], main: brand[300], dark: brand[600] },
      warning: dark
        ? { light: orange[400], main: orange[500], dark: orange[700] }
        : { light: orange[300], main: orange[400], dark: orange[800] },
      error: dark
        ? { light: red[400], main: red[500], dark: red[700] }
        : { light: red[300], main: red[400], dark: red[800] },
      grey: gray,
      background: dark
        ? { default: gray[900], paper: gray[800] }
        : { default: 'hsl(220, 60%, 97%)', paper: '#ffffff' },
      text: dark
        ? { primary: gray[50], secondary: gray[400] }
        : { primary: gray[800], secondary: gray[600] },
    },
    typography: {
      fontFamily: interLatin.style.fontFamily,
      h1: { fontSize: rem(48), fontWeight: 600 },
      h2: { fontSize: rem(36) },
      h3: { fontSize: rem(30) },
      h4: { fontSize: rem(24) },
      h5: { fontSize: rem(20) },
      h6: { fontSize: rem(18) },
      subtitle1: { fontSize: rem(18) },
      subtitle2: { fontSize: rem(14), fontWeight: 500 },
      body1: { fontSize: rem(14) },
      body2: { fontSize: rem(14) },
      caption: { fontSize: rem(12) },
    },
    shape: { borderRadius: 6 },
    components: {
      MuiButtonBase: {
        defaultProps: { disableRipple: true },
        styleOverrides: {
          root: {
            '&.Mui-focusVisible': {
              outline: `3px solid ${alpha(brand[500], 0.5)}`,
              outlineOffset: '2px',
            },
          },
        },
      },
      MuiButton: {
        defaultProps: { disableElevation: true },
        styleOverrides: {
          root: { borderRadius: 8, fontWeight: 600, textTransform: 'none', boxShadow: 'none' },
        },
      },
      MuiIconButton: { styleOverrides: { root: { borderRadius: 8 } } },
      MuiInputBase: {
        styleOverrides: {
          // WebKit draws today's date in an empty date box; while it holds no date and has no
          // focus it shows nothing, and while it is typed in, the unfinished date as a hint.
          input: {
            '&[type="date"][value=""], &[type="datetime-local"][value=""]': {
              color: dateHint(dark),
              '&:not(:focus)': { color: 'transparent' },
            },
          },
        },
      },
      MuiTextField: { defaultProps: { variant: 'filled' } },
      MuiSelect: { defaultProps: { variant: 'filled' } },
      MuiFormControl: { defaultProps: { variant: 'filled' } },
      MuiAlert: { styleOverrides: { root: { borderRadius: 10 } } },
      MuiDialog: {
        styleOverrides: {
          paper: ({ theme }) => ({ borderRadius: 10, border: `1px solid ${theme.palette.divider}` }),
        },
      },
      MuiPaper: {
        defaultProps: { elevation: 0 },
        styleOverrides: {
          root: { borderRadius: 6, border: `1px solid ${surfaceBorder}`, boxShadow: surfaceShadow },
        },
      },
      MuiCard: {
        defaultProps: { elevation: 0 },
        styleOverrides: {
          root: { display: 'flex', flexDirection: 'column', padding: 16, gap: 16 },
        },
      },
      MuiCardHeader: { styleOverrides: { root: { padding: 0 } } },
      MuiCardContent: { styleOverrides: { root: { padding: 0, '&:last-child': { paddingBottom: 0 } } } },
      MuiCardActions: { styleOverrides: { root: { padding: 0 } } },
    },
  });
}
