// axe-core (npm, pinned in this folder's lock file) run inside a page of
// the browser tests: the critical and serious findings of the page as it
// stands, including whether every control's accessible name holds the
// text it shows.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const FUENTE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// [{id, impacto, nodos: [selector, ...]}] of the findings that matter;
// with `colores`, only the rules a change of palette can alter.
export async function fallosGraves(pagina, { colores = false } = {}) {
  if (!(await pagina.evaluate(() => Boolean(globalThis.axe)))) await pagina.evaluate(FUENTE);
  return pagina.evaluate(async (soloColores) => {
    const opciones = soloColores
      ? { resultTypes: ['violations'], runOnly: { type: 'rule', values: ['color-contrast', 'link-in-text-block'] } }
      : { resultTypes: ['violations'], rules: { 'label-content-name-mismatch': { enabled: true } } };
    const r = await globalThis.axe.run(document, opciones);
    return r.violations
      .filter((v) => v.impact === 'critical' || v.impact === 'serious')
      .map((v) => ({ id: v.id, impacto: v.impact, nodos: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary ?? ''}`.slice(0, 300)) }));
  }, colores);
}
