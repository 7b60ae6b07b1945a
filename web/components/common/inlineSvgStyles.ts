// The image capture (html-to-image) writes each element's computed style onto its copy, except
// inside an <svg>, which it copies as plain markup: a chart's paints that come from style sheets
// (area fills with their opacity, grid and axis strokes) would be lost from the image. They are
// written onto the chart's elements for the capture, and the returned function takes them off.
const SVG_PAINT = [
  'fill',
  'fill-opacity',
  'stroke',
  'stroke-width',
  'stroke-opacity',
  'stroke-dasharray',
  'stroke-linecap',
  'stroke-linejoin',
  'opacity',
  'visibility',
  'display',
  'font-family',
  'font-size',
  'font-weight',
  'text-anchor',
  'dominant-baseline',
] as const;

export function inlineSvgStyles(root: Element): () => void {
  const saved: [SVGElement, string | null][] = [];
  for (const el of root.querySelectorAll('svg *')) {
    if (!(el instanceof SVGElement)) continue;
    const computed = getComputedStyle(el);
    saved.push([el, el.getAttribute('style')]);
    for (const name of SVG_PAINT) el.style.setProperty(name, computed.getPropertyValue(name));
  }
  return () => {
    for (const [el, style] of saved) {
      if (style === null) el.removeAttribute('style');
      else el.setAttribute('style', style);
    }
  };
}
