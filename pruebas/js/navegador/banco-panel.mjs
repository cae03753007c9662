// The panel's first render in the window (not a test; it gates nothing):
//   node pruebas/js/navegador/banco-panel.mjs
// From the navigation to the end of the first repaint (the folder's block
// shown), on a folder of 50 clients through the real host, five times.
import { casaDePrueba, conCincuentaClientes } from '../apoyo/anfitrion.mjs';
import { abrirVentana } from '../apoyo/ventana.mjs';

const casa = casaDePrueba();
conCincuentaClientes(casa);

// The moment the folder's block first shows, by the page's own clock
// (milliseconds from the navigation's start).
const vigilar = (pagina) => pagina.addInitScript(() => {
  new MutationObserver((_, o) => {
    const b = document.getElementById('carpeta');
    if (b && !b.hidden) {
      globalThis.__pintado = performance.now();
      o.disconnect();
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['hidden'] });
});

for (let vuelta = 0; vuelta < 5; vuelta++) {
  const v = await abrirVentana({ casa, antes: vigilar, ventana: { ventana: { parte: 'memoria' } } });
  // The onboarding is over, as in a window opened on a set-up memory: the
  // store keeps it, and the measured render is the page's next opening.
  await v.pagina.evaluate(async () => (await import('./almacen.js')).guardar('altaHecha', true));
  await v.pagina.reload();
  await v.pagina.waitForFunction(() => globalThis.__pintado !== undefined, null, { timeout: 0 });
  const ms = await v.pagina.evaluate(() => globalThis.__pintado);
  console.log(`primer pintado del panel en la ventana, 50 clientes: ${ms.toFixed(1)} ms (objetivo < 1000 ms)`);
  await v.cerrar();
}
await casa.limpiar();
