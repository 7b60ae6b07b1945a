// The developer card's variable rows and the variables object they stand for.

export interface VariableRow {
  key: string;
  value: string;
}

/** Rows as typed: trimmed keys (empty ones skipped), and values read as booleans and numbers. */
export function variablesFromRows(rows: VariableRow[]): Record<string, string | number | boolean> {
  const out: Record<string, string | number | boolean> = {};
  for (const row of rows) {
    const key = row.key.trim();
    if (!key) continue;
    out[key] = typedValue(row.value.trim());
  }
  return out;
}

function typedValue(text: string): string | number | boolean {
  if (text === 'true') return true;
  if (text === 'false') return false;
  if (text === '') return '';
  const n = Number(text);
  return Number.isFinite(n) ? n : text;
}

/** Stored variables as rows: null as the empty text, everything else as text. */
export function rowsFromVariables(variables: unknown): VariableRow[] {
  if (!variables || typeof variables !== 'object' || Array.isArray(variables)) return [];
  return Object.entries(variables as Record<string, unknown>).map(([key, value]) => ({
    key,
    value: value === null || value === undefined ? '' : typeof value === 'object' ? JSON.stringify(value) : String(value),
  }));
}
