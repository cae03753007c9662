// The rule of pruebas/pares.sh for a peer that a test of a node:test file
// needs (an outside program, or a trick the machine may refuse, such as
// dropping to the user nobody): in CI (CI is "true") a missing one fails the
// test, naming it; anywhere else the test is skipped, and once node has
// ended pruebas/js/ejecutar.sh reports the file as skipped with the line
// that names the peer, which scripts/probar.sh lists.
import { appendFileSync } from 'node:fs';

export function faltaPar(t, par) {
  if (process.env.CI === 'true') throw new Error(`par de las pruebas ausente (en CI no se salta): ${par}`);
  const lista = process.env.KOBREL_PARES_QUE_FALTAN;
  if (lista) appendFileSync(lista, `${par.replace(/\s+/g, ' ')}\n`);
  t.skip(`se salta por falta de un par de las pruebas: ${par}`);
}
