// The panel's window tests (ventana.test.mjs) once more, on the real app
// window: `kobrel-dev ventana` under the stand-in scripting host's Chromium
// mode, no fake. Tests that need the fake's own answers are not declared here;
// the one below stands in for the canvas test there: the real window runs
// the devices pages itself and the panel draws them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { abrirVentana } from '../apoyo/ventana.mjs';

process.env.KOBREL_VENTANA_REAL = '1';
await import('./ventana.test.mjs');

test('the real window\'s devices pages in a canvas of the panel', async (t) => {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  const v = await abrirVentana({
    casa,
    direccion: 'vacia.html',
    archivos: { 'vacia.html': '<!doctype html><meta charset="utf-8"><section id="caja"></section>' },
  });
  alAcabar(t, () => v.cerrar());
  await v.pagina.evaluate(async () => {
    const { abrirLienzo } = await import('./lienzo.js');
    abrirLienzo('dispositivos', document.getElementById('caja'), { pagina: 'codigo' });
  });
  await v.pagina.locator('#caja h3.titulo-lienzo').filter({ hasText: 'Tu código' }).waitFor({ timeout: 0 });
  const palabras = await v.pagina.locator('#caja ol.palabras li').count();
  assert.equal(palabras, 12);
  const lista = v.operaciones.find((o) => o.op === 'lienzo' && o.suceso?.tipo === 'lista');
  assert.deepEqual([lista.lienzo, lista.pagina], ['dispositivos', 'codigo']);
});
