// The wait for a settled panel (apoyo/quieta.mjs) rests on the page's own
// count of its work in flight, not on how long the page looks the same: in
// the app window's page, with the window's reply to the start-up held back,
// or with a canvas whose first page the program has not sent, the page is
// not settled however many frames it paints; once the answer comes, the
// wait ends with it painted. The held answers are the fake window's.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { hasta } from '../apoyo/hasta.mjs';
import { quieta } from '../apoyo/quieta.mjs';
import { abrirVentana, enLaVentanaReal } from '../apoyo/ventana.mjs';

const conLaFalsa = enLaVentanaReal() ? () => {} : test;

async function ventanaDe(t, ventana) {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  const v = await abrirVentana({ casa, ventana });
  alAcabar(t, () => v.cerrar());
  return v;
}

// Whether the wait `espera` has not ended after 120 frames painted by the
// page (some two seconds): long past a page that looks the same in three
// looks 300 ms apart.
async function sigue(pagina, espera) {
  let acabada = false;
  espera.finally(() => {
    acabada = true;
  }).catch(() => {});
  await pagina.evaluate(async () => {
    for (let i = 0; i < 120; i++) await new Promise(requestAnimationFrame);
  });
  return !acabada;
}

conLaFalsa('the window\'s reply to the start-up held back: not settled until it comes, then painted', async (t) => {
  let soltar;
  const retenida = new Promise((s) => {
    soltar = s;
  });
  const v = await ventanaDe(t, { ventana: async () => (await retenida, { sistema: 'darwin' }) });
  const espera = quieta(v.pagina);
  assert.equal(await sigue(v.pagina, espera), true, 'settled with the start-up unanswered');
  assert.equal(await v.pagina.isVisible('#cargando'), true);
  soltar();
  // Past its start the page is the onboarding, whose code step opens a
  // canvas: settled only once the program sends that canvas its page.
  await hasta(() => v.operaciones.some((o) => o.op === 'lienzo' && o.lienzo === 'dispositivos'));
  assert.equal(await sigue(v.pagina, espera), true, 'settled with the code step\'s canvas unanswered');
  await v.empujar({ empuje: 'lienzo', lienzo: 'dispositivos', mensaje: { tipo: 'pagina', elementos: [{ tipo: 'texto', texto: 'Tu código.' }] } });
  await espera;
  assert.equal(await v.pagina.isHidden('#cargando'), true, 'the page painted past its start');
  assert.equal(await v.pagina.textContent('#lienzoCodigo'), 'Tu código.');
});

conLaFalsa('a canvas without its first page: not settled until the program sends it, then painted', async (t) => {
  const v = await ventanaDe(t, { ventana: { parte: 'primera', sistema: 'darwin' }, listoHay: { algo: true }, extension: {} });
  await hasta(() => v.operaciones.some((o) => o.op === 'lienzo' && o.lienzo === 'listo'));
  const espera = quieta(v.pagina);
  assert.equal(await sigue(v.pagina, espera), true, 'settled with «Un momento…» in the canvas');
  await v.empujar({ empuje: 'lienzo', lienzo: 'listo', mensaje: { tipo: 'pagina', elementos: [{ tipo: 'texto', texto: 'Tu carpeta está lista.' }] } });
  await espera;
  assert.equal(await v.pagina.textContent('#lienzoListo'), 'Tu carpeta está lista.');
});
