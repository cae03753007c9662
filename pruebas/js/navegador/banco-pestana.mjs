// The whole panel's first render in a tab of the real extension, through the
// built host, and the state record it paints from (not a test; it gates
// nothing):
//   node pruebas/js/navegador/banco-pestana.mjs
// A folder of 50 clients. The first render runs from the navigation to the
// end of the first repaint (the footer is its last step), five times; then
// "estado" is asked 20 times from the open tab.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { casaDePrueba, conCincuentaClientes } from '../apoyo/anfitrion.mjs';
import { abrirExtension, ID } from '../apoyo/navegador.mjs';
import { RAIZ } from '../apoyo/pagina.mjs';

const casa = casaDePrueba();
conCincuentaClientes(casa);

const aqui = join(RAIZ, 'pruebas/js/navegador');
const navegador = await abrirExtension({
  casa,
  archivos: {
    'manifest.json': readFileSync(join(aqui, 'manifest-chats.json')),
    'contenido.js': readFileSync(join(aqui, 'contenido.js')),
  },
});
const pagina = await navegador.contexto.newPage();
await pagina.goto(`chrome-extension://${ID}/manifest.json`);
await pagina.evaluate(async () => (await import('/almacen.js')).guardar('altaHecha', true));
// The moment the footer is first filled, by the page's own clock
// (milliseconds from the navigation's start).
await pagina.addInitScript(() => {
  new MutationObserver((_, o) => {
    if (document.getElementById('pie')?.childElementCount > 0) {
      globalThis.__pintado = performance.now();
      o.disconnect();
    }
  }).observe(document, { subtree: true, childList: true });
});
const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const veces = [];
for (let vuelta = 0; vuelta < 5; vuelta++) {
  await pagina.goto(`chrome-extension://${ID}/panel.html`);
  await pagina.waitForFunction(() => globalThis.__pintado !== undefined, null, { timeout: 0, polling: 20 });
  veces.push(await pagina.evaluate(() => globalThis.__pintado));
}
console.log(`primer pintado del panel entero en una pestaña, 50 clientes: ${veces.map((x) => x.toFixed(0)).join(', ')} ms; mediana ${mediana(veces).toFixed(0)} ms (objetivo < 2000 ms)`);

const estado = await pagina.evaluate(async () => {
  const t = [];
  for (let i = 0; i < 20; i++) {
    const a = performance.now();
    const r = await chrome.runtime.sendMessage({ tipo: 'estado' });
    t.push(performance.now() - a);
    if (r?.contenido?.clientes?.length !== 50) throw new Error(`estado sin los 50 clientes: ${JSON.stringify(r).slice(0, 200)}`);
  }
  return t;
});
console.log(`«estado» con 50 clientes: mediana ${mediana(estado).toFixed(0)} ms, máximo ${Math.max(...estado).toFixed(0)} ms (objetivo < 1500 ms)`);
await navegador.cerrar();
await casa.limpiar();
