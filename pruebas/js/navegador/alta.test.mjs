// The start page and the onboarding in the app window's page (the web view's
// channel stood in by chromium, the bridge answered by the real host, the
// window's operations by a fake) with the page's clock under the test's hand.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { hasta } from '../apoyo/hasta.mjs';
import { BUILD } from '../apoyo/pagina.mjs';
import { abrirVentana } from '../apoyo/ventana.mjs';

const CAPTURAS = join(BUILD, 'capturas');
const reloj = (p) => p.clock.install({ time: new Date('2026-05-01T10:00:00') });

async function ventanaDe(t, opciones) {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  const v = await abrirVentana({ casa, antes: reloj, ...opciones });
  alAcabar(t, () => v.cerrar());
  return v;
}
const clases = (v) => v.pagina.evaluate(() => Object.fromEntries(['pasoListo', 'pasoNavegador', 'pasoCodigo', 'pasoChat']
  .map((id) => [id, document.getElementById(id).hidden ? 'oculto' : ['hecho', 'ahora', 'luego'].find((c) => document.getElementById(id).classList.contains(c))])));
const pedidas = (v, op) => v.operaciones.filter((o) => o.op === op);

test('a window opened at installation: four steps, the set-up canvas, then the store page once', async (t) => {
  const v = await ventanaDe(t, {
    ventana: {
      ventana: { parte: 'primera', sistema: 'darwin', tienda: true },
      listoHay: { algo: true },
      extension: {},
      tienda: (m) => ({ navegador: m.navegador ?? 'Edge', navegadores: ['Chrome', 'Edge'], otro: 'Firefox' }),
    },
  });
  await v.pagina.locator('#alta').waitFor({ state: 'visible', timeout: 0 });
  await v.pagina.clock.pauseAt(new Date('2026-05-01T10:10:00'));
  assert.equal(await v.pagina.textContent('#altaTitulo'), 'Tu alta, en ' + 'cuatro' + ' pasos');
  assert.deepEqual(await clases(v), { pasoListo: 'ahora', pasoNavegador: 'luego', pasoCodigo: 'luego', pasoChat: 'luego' });
  assert.equal(await v.pagina.isHidden('#barra'), true);
  assert.deepEqual(await v.pagina.evaluate(() => [...document.querySelectorAll('section.bloque')].filter((b) => !b.hidden).map((b) => b.id)), ['alta']);
  assert.equal(await v.pagina.isVisible('#pasoListo .ahora-paso'), true);
  assert.equal(await v.pagina.isHidden('#pasoCodigo .ahora-paso'), true);
  const lienzo = await hasta(() => v.operaciones.find((o) => o.op === 'lienzo' && o.lienzo === 'listo'));
  assert.deepEqual(lienzo.suceso, { tipo: 'lista' });
  assert.equal(await v.pagina.textContent('#altaVolver'), 'Si cierras esta ventana, el alta sigue donde estaba: vuelve con «Kobrel», ' + 'en Aplicaciones' + '.');
  assert.equal(await v.pagina.textContent('#altaEntrevistaTexto'), 'Kobrel escribe tu perfil con una entrevista de siete preguntas, en la IA que uses. Elige cuál: se abre un chat nuevo con la entrevista en la caja, y solo tienes que enviarla y contestar.', 'the new folder\'s quien-soy.md is not filled in');
  assert.equal(await v.pagina.isHidden('#altaConMemoria'), true);
  assert.equal(pedidas(v, 'tienda').length, 0, 'the set-up comes first');
  mkdirSync(CAPTURAS, { recursive: true });
  await v.pagina.screenshot({ path: join(CAPTURAS, 'panel-ventana-alta.png'), fullPage: true });

  // The set-up canvas ends: its step stays, done, and the title keeps
  // counting it; the store page opens by itself, once.
  await v.empujar({ empuje: 'lienzo', lienzo: 'listo', mensaje: { tipo: 'cerrar' } });
  await hasta(async () => (await clases(v)).pasoListo === 'hecho');
  assert.deepEqual(await clases(v), { pasoListo: 'hecho', pasoNavegador: 'ahora', pasoCodigo: 'luego', pasoChat: 'luego' });
  assert.equal(await v.pagina.textContent('#altaTitulo'), 'Tu alta, en ' + 'cuatro' + ' pasos');
  assert.equal(await v.pagina.textContent('#pasoListo .hecho-paso'), 'Hecho: Kobrel está listo en tu ordenador.');
  await hasta(() => pedidas(v, 'tienda').length >= 1);
  assert.equal(pedidas(v, 'tienda').length, 1);
  assert.equal(pedidas(v, 'tienda')[0].navegador, undefined);
  await hasta(async () => (await v.pagina.locator('#altaTiendas button').count()) === 2);
  assert.equal(await v.pagina.textContent('#altaNavegadorTexto'), 'Kobrel se pone en tus chats con su extensión, en el navegador donde usas ChatGPT o la IA que uses. Se ha abierto su página en la tienda, en ' + 'Edge' + ': pulsa «Añadir a Chrome» y, en el aviso, «Añadir extensión». Esta ventana sigue sola en cuanto la extensión esté puesta.');
  assert.equal(await v.pagina.isVisible('#altaNavegadorEdge'), true);
  assert.equal(await v.pagina.textContent('#altaNavegadorOtro'), 'Kobrel no funciona en ' + 'Firefox' + ': tus chats con la IA tienen que ser en Chrome o en Edge.');
  assert.deepEqual(await v.pagina.locator('#altaTiendas button').allTextContents(), ['Abrir la tienda en ' + 'Chrome', 'Abrir la tienda en ' + 'Edge']);

  // Every 4 s the onboarding is painted again; the store is not asked again
  // and the set-up assistant was asked once. A repaint asks the bridge "hola"
  // first, then the window twice for the extension (the state, then the
  // steps); the repaints before these may still be asking, and one repaint's
  // asks may fall between another's, so the counts are waited for as at
  // least so many, never as one exact figure a poll may step over.
  const holas = () => v.enviados.filter((t) => JSON.parse(t).op === 'hola').length;
  const [h, e] = [holas(), pedidas(v, 'extension').length];
  await v.pagina.clock.runFor(4000);
  await hasta(() => holas() >= h + 1 && pedidas(v, 'extension').length >= e + 2);
  await v.pagina.clock.runFor(4000);
  await hasta(() => holas() >= h + 2 && pedidas(v, 'extension').length >= e + 4);
  assert.equal(holas(), h + 2, 'one repaint every 4 s');
  assert.equal(pedidas(v, 'tienda').length, 1);
  assert.equal(pedidas(v, 'listoHay').length, 1);
  await v.pagina.click('#altaTiendas button >> nth=0');
  await hasta(() => pedidas(v, 'tienda').length >= 2);
  assert.deepEqual(pedidas(v, 'tienda').map((o) => o.navegador), [undefined, 'Chrome']);
});

test('a window not opened at installation, the extension known: two steps; then the usual panel', async (t) => {
  const v = await ventanaDe(t, { ventana: { ventana: { sistema: 'darwin' }, extension: { contacto: { version: '0.20.0' } } } });
  await v.pagina.locator('#alta').waitFor({ state: 'visible', timeout: 0 });
  await v.pagina.clock.pauseAt(new Date('2026-05-01T10:10:00'));
  assert.equal(await v.pagina.textContent('#altaTitulo'), 'Tu alta, en ' + 'dos' + ' pasos');
  assert.deepEqual(await clases(v), { pasoListo: 'oculto', pasoNavegador: 'oculto', pasoCodigo: 'ahora', pasoChat: 'luego' });
  const lienzo = await hasta(() => v.operaciones.find((o) => o.op === 'lienzo' && o.lienzo === 'dispositivos'));
  assert.deepEqual([lienzo.pagina ?? '', lienzo.cerrar], ['', true], 'the devices pages start where this computer does');
  assert.equal(pedidas(v, 'tienda').length, 0);
  assert.equal(pedidas(v, 'listoHay').length, 0);

  // "Ver todos los ajustes": the usual panel for this page's life.
  await v.pagina.click('#altaAjustes');
  await hasta(() => v.pagina.isVisible('#barra'));
  assert.equal(await v.pagina.isHidden('#alta'), true);
  assert.equal(await v.pagina.isVisible('#parte-inicio'), true);
  await hasta(async () => (await v.pagina.locator('#listaTodoListo li').count()) > 0);
  assert.equal(await v.pagina.textContent('#inicioTitulo'), 'Lo que falta');
  const filas = await v.pagina.locator('#listaTodoListo li .texto').allTextContents();
  assert.equal(filas[0], 'A tu carpeta le falta algo: lo dice «Tu carpeta», en «Tu memoria».');
  assert.ok(filas.includes('Este ordenador no sincroniza tu memoria: si pierdes este ordenador, la pierdes.'), filas.join('\n'));
  assert.deepEqual(await v.pagina.locator('#botonesChats button').allTextContents(), ['ChatGPT', 'Claude', 'Gemini', 'Grok', 'DeepSeek']);
  mkdirSync(CAPTURAS, { recursive: true });
  await v.pagina.screenshot({ path: join(CAPTURAS, 'panel-ventana-inicio.png'), fullPage: true });
  await v.pagina.click('#barra [data-parte="memoria"]');
  await hasta(() => v.pagina.isVisible('#parte-memoria'));
  await v.pagina.screenshot({ path: join(CAPTURAS, 'panel-ventana-memoria.png'), fullPage: true });
  await v.pagina.clock.runFor(4000);
  assert.equal(await v.pagina.isHidden('#alta'), true, 'the 4 s repaint leaves the usual panel alone');
});
