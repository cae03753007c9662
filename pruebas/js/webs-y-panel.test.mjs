// The background's site configurations, health reports and notices, the
// report to the app, forwards, fonts and palettes, over a fake app.
import 'fake-indexeddb/auto';

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, test } from 'node:test';

import { IDBFactory } from 'fake-indexeddb';

import { chromeFalso } from './apoyo/chrome-falso.mjs';
import { modulo, PAGINA } from './apoyo/pagina.mjs';
import { conectarFalso } from './apoyo/puerto-falso.mjs';

const { crearFondo } = await modulo('fondo.js');
const almacen = await modulo('almacen.js');
const propio = readFileSync(join(PAGINA, 'webs/webs.json'), 'utf8');
const ASPECTO = JSON.stringify({ deSerie: 'claro', paletas: [{ id: 'claro' }, { id: 'noche' }] });
const leerRecurso = async (ruta) => (ruta === 'aspecto.json' ? ASPECTO : readFileSync(join(PAGINA, ruta), 'utf8'));

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

const ID = 'faipgfdoeicgigekhnbcbemgofanjapp';
const chat = (url = 'https://gemini.google.com/app') => ({ id: ID, url, tab: { id: 1 } });
const panel = { id: ID, url: `chrome-extension://${ID}/panel.html` };

// A background over a fake app that answers as `app` says and records what
// it was asked; the clock and the timers are the test's.
function conApp(t, app = {}) {
  const pedidas = [];
  const conectar = conectarFalso((m) => {
    pedidas.push(m);
    const r = app[m.op];
    if (typeof r === 'function') return r(m);
    return r ?? (m.op === 'hola' ? { version: '0.20.0', carpeta: '' } : {});
  });
  const reloj = { ahora: 1_000_000 };
  const programados = [];
  const chrome = chromeFalso();
  const fondo = crearFondo({
    chrome, conectar, leerRecurso, ahora: () => reloj.ahora,
    leerBytes: async (ruta) => new TextEncoder().encode(`bytes de ${ruta}`),
    programar: (f, ms) => programados.push({ f, en: reloj.ahora + ms }),
  });
  chrome.runtime.onMessage.addListener(fondo.escuchar);
  t.after(() => fondo.puente.desconectar());
  // Runs the timers due by now.
  const correr = async () => {
    for (const p of programados.splice(0).filter((x) => x.en <= reloj.ahora)) await p.f();
  };
  const ops = (op) => pedidas.filter((m) => m.op === op);
  return { fondo, reloj, pedidas, ops, correr, programados, chrome, enviar: (m, s = chat()) => chrome.enviar(m, s) };
}

// Lets the background's own work in the background run until `cond` holds.
async function hasta(cond) {
  for (let i = 0; i < 5000 && !(await cond()); i++) await new Promise((r) => setImmediate(r));
}

const bajada = (cambio) => {
  const d = JSON.parse(propio);
  cambio(d);
  return { webs: { version: d.version, contenido: JSON.stringify(d), buscada: 'ayer', error: '' } };
};

test('site entries: asked from the app at most every 10 minutes, only a newer download kept', async (t) => {
  let version = 0;
  const { enviar, ops, reloj } = conApp(t, { webs: () => bajada((d) => { d.version += version; d.webs.gemini.caja = ['#caja-nueva']; }) });
  const v0 = JSON.parse(propio).version;
  const e = await enviar({ tipo: 'estrategias' });
  assert.equal(e.web, 'Gemini');
  await hasta(async () => (await almacen.leer('websBajada'))?.version === v0);
  await enviar({ tipo: 'estrategias' });
  assert.equal(ops('webs').length, 1, 'twice within 10 minutes: one ask');
  assert.deepEqual(ops('webs')[0], { id: ops('webs')[0].id, op: 'webs', prisa: false, ya: false });
  assert.equal((await enviar({ tipo: 'estrategias' })).configuracion.origen, 'extension', 'a download as old as the built-in one is not used');

  reloj.ahora += 31 * 1000;
  const s = await enviar({ tipo: 'salud', estado: 'apagada', que: 'caja', huella: 'h1' });
  assert.equal(s.configuracion, 'extension');
  await hasta(async () => ops('webs').length === 2);
  assert.deepEqual(ops('webs')[1].prisa, true);
  await hasta(async () => false);
  assert.equal((await almacen.leer('websBajada')).version, v0, 'the same version again is not stored');

  version = 1;
  reloj.ahora += 31 * 1000;
  await enviar({ tipo: 'salud', estado: 'apagada', que: 'caja', huella: 'h1' });
  await hasta(async () => (await almacen.leer('websBajada'))?.version === v0 + 1);
  const nueva = await enviar({ tipo: 'estrategias' });
  assert.deepEqual([nueva.caja, nueva.configuracion.origen], [['#caja-nueva'], 'torvanek']);
  assert.deepEqual((await enviar({ tipo: 'lasWebs' }, panel)).webs.gemini, { nombre: 'Gemini', configuracion: nueva.configuracion });
  const antes = ops('webs').length;
  const vista = await enviar({ tipo: 'buscarWebs' }, panel);
  assert.equal(ops('webs').length, antes + 1);
  assert.deepEqual([vista.app, vista.malas, vista.propia.version], [{ buscada: 'ayer', error: '' }, {}, JSON.parse(propio).version]);
});

test('health: "desde" kept for the same trouble; notices only with consent, once per thing and version', async (t) => {
  let avisar = false;
  const { enviar, ops, reloj } = conApp(t, {
    hola: () => ({ version: '0.20.0', carpeta: '', preferencias: { guardadas: true, avisarSalud: avisar } }),
  });
  const espera = () => hasta(async () => false).then(() => {});
  await enviar({ tipo: 'salud', estado: 'apagada', que: 'caja', huella: 'h1' });
  const primera = (await almacen.leer('salud')).gemini;
  reloj.ahora += 1000;
  await enviar({ tipo: 'salud', estado: 'apagada', que: 'caja' });
  await espera();
  assert.deepEqual((await almacen.leer('salud')).gemini, primera);
  assert.equal(ops('aviso').length, 0, 'notices are off');

  avisar = true;
  await enviar({ tipo: 'salud', estado: 'apagada', que: 'caja', huella: 'h2' });
  await espera();
  await enviar({ tipo: 'salud', estado: 'apagada', que: 'caja', huella: 'h2' });
  await espera();
  assert.equal(ops('aviso').length, 1);
  assert.deepEqual(ops('aviso')[0].aviso, { web: 'gemini', que: 'caja', configuracion: JSON.parse(propio).version, extension: '0.20.0', huella: 'h2' });
  reloj.ahora += 1000;
  await enviar({ tipo: 'salud', estado: 'apagada', que: 'respuesta', huella: 'h3' });
  await espera();
  assert.equal(ops('aviso').length, 2);
  assert.equal((await almacen.leer('salud')).gemini.desde, reloj.ahora, 'another trouble restarts it');
  await enviar({ tipo: 'salud', estado: 'bien' });
  assert.deepEqual((await almacen.leer('salud')).gemini, { estado: 'bien', desde: reloj.ahora, huella: 'h3', version: JSON.parse(propio).version });
});

test('ten health reports in two seconds make one report to the app', async (t) => {
  const { enviar, ops, reloj, correr } = conApp(t);
  for (let i = 0; i < 10; i++) {
    await enviar({ tipo: 'salud', estado: 'bien' });
    reloj.ahora += 150;
  }
  reloj.ahora += 2000;
  await correr();
  assert.equal(ops('informe').length, 1);
  const informe = ops('informe')[0].informe;
  assert.deepEqual(Object.keys(informe), ['version', 'webs', 'perfilEnUnChat', 'preferenciasVistas', 'pendientes']);
  assert.equal(informe.webs.salud.gemini.estado, 'bien');
});

test('fonts and palettes', async (t) => {
  const { enviar, ops } = conApp(t, { hola: { version: '0.20.0', carpeta: '', preferencias: { guardadas: true, aspecto: 'noche' } } });
  for (const archivo of ['../x.ttf', 'X.ttf', 'a/b.ttf', 'plex_sans.otf', 'OFL.txt']) {
    assert.deepEqual(await enviar({ tipo: 'letra', archivo }), { error: 'Esa no es una letra de Kobrel.' }, archivo);
  }
  assert.deepEqual(await enviar({ tipo: 'letra', archivo: 'plex_sans.ttf' }), { base64: btoa('bytes de letras/plex_sans.ttf') });
  assert.deepEqual(await enviar({ tipo: 'aspecto' }, panel), { aspecto: 'noche' });
  assert.deepEqual(await enviar({ tipo: 'elegirAspecto', aspecto: 'rosa' }, panel), { error: 'Esa paleta no es de Kobrel.' });
  assert.deepEqual(await enviar({ tipo: 'elegirAspecto' }, panel), { aspecto: 'noche' });
  assert.deepEqual(ops('aspecto').map((m) => m.aspecto), ['noche']);
  assert.deepEqual(await enviar({ tipo: 'elegirAspecto', aspecto: 'claro' }, panel), { aspecto: 'claro' });
  assert.equal(await almacen.leer('aspecto'), 'claro');
});

test('forwards to the app keep its failures; the set-up report adds the extension\'s', async (t) => {
  const { enviar, ops } = conApp(t, {
    programas: { programas: [] },
    listo: { error: 'el puente no sabe hacer «listo»' },
    dispositivos: { error: 'esta app todavía no sincroniza' },
  });
  await almacen.guardar('idioma', 'en');
  assert.deepEqual(await enviar({ tipo: 'programas' }, panel), { programas: [] });
  assert.equal(ops('programas')[0].idioma, 'en');
  assert.deepEqual(await enviar({ tipo: 'dispositivos' }, panel), { error: 'esta app todavía no sincroniza' });
  await enviar({ tipo: 'abrirDispositivos' }, panel);
  await enviar({ tipo: 'abrirDispositivos', pagina: 'codigo' }, panel);
  assert.deepEqual(ops('abrirDispositivos').map(({ id, ...m }) => m), [{ op: 'abrirDispositivos' }, { op: 'abrirDispositivos', pagina: 'codigo' }]);
  assert.deepEqual(await enviar({ tipo: 'listo' }, panel), { sinListo: true, error: 'el puente no sabe hacer «listo»', perfilEnUnChat: null, preferencias: null });
  assert.deepEqual(await enviar({ tipo: 'estado' }, panel), { idioma: 'en', arranques: [], pendientes: 0, app: { version: '0.20.0', actualizacion: null, elegir: undefined, bajaWebs: false, mandaAvisos: false, almacenDeSiempre: false } });
  assert.equal(await enviar({ tipo: 'programas' }, chat()), 'sin respuesta');
});

test('Claude\'s preferences: asked in one tab for a quarter of an hour', async (t) => {
  const { enviar, reloj } = conApp(t);
  assert.deepEqual(await enviar({ tipo: 'ponerPreferencias' }, panel), {});
  const tab = (await almacen.leer('preferenciasPedidas')).pestaña;
  const ajustes = { id: ID, url: 'https://claude.ai/settings/profile', tab: { id: tab } };
  reloj.ahora += 14 * 60 * 1000;
  const r = await enviar({ tipo: 'preferencias' }, ajustes);
  assert.equal(r.pedidas, true);
  assert.ok(r.texto.length > 20 && !r.texto.includes('<!--'));
  assert.equal((await enviar({ tipo: 'preferencias' }, ajustes)).pedidas, false, 'once');
});

test('the panel: the app\'s window, else a tab, and back to the chat', async (t) => {
  let ventana = true;
  const { enviar, ops, correr, reloj, chrome, programados } = conApp(t, { ventana: () => (ventana ? {} : { error: 'el puente no sabe hacer «ventana»' }) });
  const panelEn = (motivo) => `chrome-extension://${ID}/panel.html${motivo ? `#${motivo}` : ''}`;
  assert.deepEqual(await enviar({ tipo: 'abrirPanel', motivo: 'bienvenida' }, chat()), {});
  assert.deepEqual(chrome.llamadas, []);

  // An app that cannot open its window: the panel as a tab, the chat remembered.
  ventana = false;
  await enviar({ tipo: 'abrirPanel', motivo: 'carpeta' }, chat());
  assert.deepEqual(ops('ventana').map((m) => m.parte), ['primera', 'memoria']);
  assert.equal(await almacen.leer('volverA'), 1);
  assert.deepEqual(chrome.llamadas, [['tabs.create', { url: panelEn('carpeta') }]]);
  chrome.contextos.push({ contextType: 'TAB', tabId: 100, documentUrl: panelEn('carpeta') }, { contextType: 'TAB', tabId: 5, documentUrl: 'https://chatgpt.com/' });
  chrome.llamadas.length = 0;
  await enviar({ tipo: 'abrirPanel' }, panel);
  assert.deepEqual(chrome.llamadas, [['tabs.update', 100, { url: panelEn(''), active: true }], ['windows.update', 9, { focused: true }]]);

  // Leave and come back: panel tabs closed, a second later one opened in place.
  chrome.llamadas.length = 0;
  const salir = enviar({ tipo: 'salirYVolver' }, { ...panel, tab: { id: 100, index: 3, windowId: 9 } });
  await hasta(async () => programados.length > 0);
  assert.deepEqual(chrome.llamadas, [['tabs.remove', 100]]);
  reloj.ahora += 1000;
  await correr();
  await salir;
  assert.deepEqual(chrome.llamadas.at(-1), ['tabs.create', { url: panelEn('guardar'), index: 3, windowId: 9 }]);

  chrome.llamadas.length = 0;
  await enviar({ tipo: 'volver' }, { ...panel, tab: { id: 100 } });
  assert.deepEqual(chrome.llamadas, [['tabs.update', 1, { active: true }], ['windows.update', 9, { focused: true }], ['tabs.remove', 100]]);
  assert.equal(await almacen.leer('volverA'), undefined);
  assert.deepEqual(await enviar({ tipo: 'abrirChat', web: 'grok' }, panel), {});
  assert.deepEqual(await enviar({ tipo: 'abrirChat', web: 'bing' }, panel), { error: 'Kobrel no conoce esa web.' });
});

test('a browser start forgets the tabs\' clients and, without the app, records the permission', async (t) => {
  const { fondo } = conApp(t, { hola: () => ({ error: 'x', nombre: 'SinApp' }) });
  await almacen.guardar('clientePorPestaña', { 1: 'acme' });
  await fondo.alArrancar();
  assert.equal(await almacen.leer('clientePorPestaña'), undefined);
  assert.deepEqual((await almacen.leer('arranques')).map((a) => a.permiso), ['sin carpeta']);
});
