import { alpha, decomposeColor } from '@mui/material/styles';

// A colour at a share of its own opacity: the divider is already translucent,
// so "60% of the divider" must scale its alpha rather than replace it.
export function fade(color: string, share: number): string {
  const { values, type } = decomposeColor(color);
  const own = type === 'rgba' || type === 'hsla' || type === 'color' ? (values[3] ?? 1) : 1;
  return alpha(color, own * share);
}
