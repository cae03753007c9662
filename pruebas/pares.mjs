// Peers of the JavaScript tests (node --test), with the rule of
// pruebas/pares.h: a peer that the install step provides (an npm package of a
// pruebas/*/package-lock.json, chromium, ...) must be present in CI (the
// variable CI is "true"), where a missing one fails the test with one line
// naming it; anywhere else the test is skipped, saying which peer is missing.
//
//   import { requierePar } from '../pares.mjs';
//   test('...', (t) => {
//     if (!requierePar(t, existsSync(chromium), 'chromium (apt chromium)')) return;
//     ...
//   });
//
// Returns true when the peer is there; otherwise it skips (outside CI) and
// returns false, or throws (in CI).
export const enCI = () => process.env.CI === 'true';

export function requierePar(t, hay, par) {
  if (hay) return true;
  if (enCI()) throw new Error(`par de las pruebas ausente (en CI no se salta): ${par}`);
  t.skip(`se salta por falta de un par de las pruebas: ${par}`);
  return false;
}
