// The panel's page as the app window runs it: the web view's channel
// stood in by chromium, the bridge requests answered by the real host, the
// window's own operations by a fake.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { hasta } from '../apoyo/hasta.mjs';
import { BUILD } from '../apoyo/pagina.mjs';
import { abrirVentana, enLaVentanaReal } from '../apoyo/ventana.mjs';

// A page of the folder with the panel's look and one container, for the
// back end and the canvas alone.
const VACIA = '<!doctype html><meta charset="utf-8"><title>vacía</title><link rel="stylesheet" href="aspecto.css">'
  + '<link rel="stylesheet" href="panel.css"><main id="principal"><section id="caja" class="bloque lienzo"></section></main>';
const CAPTURAS = join(BUILD, 'capturas');

function conCasa(t, opciones = {}) {
  const casa = casaDePrueba(opciones);
  alAcabar(t, casa.limpiar);
  return casa;
}
async function ventanaDe(t, opciones) {
  const v = await abrirVentana(opciones);
  alAcabar(t, () => v.cerrar());
  return v;
}
const ids = (v) => v.enviados.map((e) => JSON.parse(e).id);
// Tests that need the fake window's own answers: they belong to the run on
// the fake alone, and the run on the real window (ventana-real.test.mjs)
// does not declare them. Each says why beside it.
const conLaFalsa = (_porque) => (enLaVentanaReal() ? () => {} : test);

conLaFalsa('its "cerrar" would close the real window')('window requests are v1, v2; the bridge\'s first is p1 and its client sees 1', async (t) => {
  const casa = conCasa(t);
  const v = await ventanaDe(t, { casa, direccion: 'vacia.html', archivos: { 'vacia.html': VACIA } });
  const r = await v.pagina.evaluate(async () => {
    const ventana = await import('./ventana.js');
    const [a, b] = await Promise.all([ventana.llamar('delante'), ventana.llamar('cerrar', { op: 'otra', id: 'x' })]);
    const hola = await ventana.puente.pedir('hola');
    return { a, b, id: hola.id, version: hola.version };
  });
  assert.deepEqual(ids(v), ['v1', 'v2', 'p1']);
  assert.deepEqual(v.operaciones.map((o) => o.op), ['delante', 'cerrar'], '"id" and "op" win over the caller\'s keys');
  assert.equal(r.id, 1);
  assert.equal(r.version, '0.20.0');
  for (const e of v.enviados) assert.equal(typeof e, 'string');
});

conLaFalsa('a refusal by name and a request never answered')('replies by id: a push with an id is a push; an unknown id is dropped; errors keep their name', async (t) => {
  const casa = conCasa(t);
  const v = await ventanaDe(t, {
    casa,
    direccion: 'vacia.html',
    archivos: { 'vacia.html': VACIA },
    ventana: { tienda: { error: 'No hay tienda.', nombre: 'SinTienda' }, abrir: null },
  });
  await v.pagina.evaluate(async () => {
    const ventana = await import('./ventana.js');
    globalThis.empujes = [];
    ventana.alEmpuje((m) => globalThis.empujes.push(m));
    globalThis.abierta = ventana.llamar('abrir', { direccion: 'https://x' }).then(() => 'contestada');
  });
  await v.empujar({ empuje: 'aviso', texto: 'hola', id: 'v1' });
  await v.empujar({ id: 'v99', raro: true });
  const r = await v.pagina.evaluate(async () => {
    const ventana = await import('./ventana.js');
    const fallo = await ventana.llamar('tienda', { navegador: 'chrome' }).catch((e) => [e.name, e.message]);
    const sigue = await Promise.race([globalThis.abierta, new Promise((s) => setTimeout(() => s('esperando'), 0))]);
    return { empujes: globalThis.empujes, fallo, sigue };
  });
  assert.deepEqual(r.empujes, [{ empuje: 'aviso', texto: 'hola', id: 'v1' }]);
  assert.deepEqual(r.fallo, ['SinTienda', 'No hay tienda.']);
  assert.equal(r.sigue, 'esperando', 'the push did not answer v1');
});

test('the services: chat settings, the language, an unknown type, what the extension told the app', async (t) => {
  const casa = conCasa(t);
  const informe = { perfilEnUnChat: '2026-05-01T10:00:00Z', preferenciasVistas: '2026-05-02T10:00:00Z', pendientes: 3, webs: { webs: {}, salud: {}, app: null, malas: {}, propia: { version: 7, fecha: null } } };
  const v = await ventanaDe(t, {
    casa,
    direccion: 'vacia.html',
    archivos: { 'vacia.html': VACIA },
    ventana: { extension: { contacto: { version: '0.20.0' }, informe } },
    preferencias: { guardadas: false, avisarSalud: true },
  });
  const r = await v.pagina.evaluate(async () => {
    const { atender, puente } = await import('./ventana.js');
    const sinNada = (await puente.pedir('hola')).preferencias;
    const ajustes = await atender({ tipo: 'ajustes' });
    const idioma = await atender({ tipo: 'idioma', idioma: 'fr' });
    const hola = await (await import('./ventana.js')).puente.pedir('hola');
    const cambiados = await atender({ tipo: 'guardarAjustes', conBuzon: false, modos: { grok: 'caja' } });
    return {
      sinNada, ajustes, idioma, prefs: hola.preferencias, cambiados,
      raro: await atender({ tipo: 'volar' }),
      listo: await atender({ tipo: 'listo' }),
      webs: await atender({ tipo: 'lasWebs' }),
      estado: await atender({ tipo: 'estado' }),
    };
  });
  assert.deepEqual(r.sinNada, { guardadas: false, avisarSalud: true });
  assert.deepEqual(r.ajustes, {
    perfilSolo: true, conBuzon: true, avisarSalud: true,
    modos: { chatgpt: 'caja', claude: 'adjunto', gemini: 'adjunto', grok: 'adjunto', deepseek: 'adjunto' },
  });
  assert.deepEqual(r.idioma, {});
  assert.equal(r.prefs.idioma, 'es');
  assert.equal(r.cambiados.conBuzon, false);
  assert.equal(r.cambiados.perfilSolo, true, 'keys left unset are not sent');
  assert.equal(r.cambiados.modos.grok, 'caja');
  assert.deepEqual(r.raro, { error: 'La ventana de Kobrel no sabe hacer «volar».' });
  assert.equal(r.listo.perfilEnUnChat, informe.perfilEnUnChat);
  assert.equal(r.listo.preferencias, informe.preferenciasVistas);
  assert.deepEqual(r.webs, informe.webs);
  assert.equal(r.estado.pendientes, 3);
  const preferencias = v.enviados.map((e) => JSON.parse(e)).filter((m) => m.op === 'preferencias').map((m) => m.preferencias);
  assert.deepEqual(preferencias, [{ idioma: 'es' }, { conBuzon: false, modos: { grok: 'caja' } }]);
});

test('"estado": an empty folder gets its starter files once; a removed one shows its path', async (t) => {
  const casa = conCasa(t);
  const v = await ventanaDe(t, { casa, direccion: 'vacia.html', archivos: { 'vacia.html': VACIA } });
  const [uno, dos, webs] = await v.pagina.evaluate(async () => {
    const { atender } = await import('./ventana.js');
    return [await atender({ tipo: 'estado' }), await atender({ tipo: 'estado' }), await atender({ tipo: 'lasWebs' })];
  });
  assert.deepEqual(webs.webs.grok, { nombre: 'Grok', configuracion: { origen: 'extension' } }, 'without a report, the built-in sites');
  assert.deepEqual(Object.keys(webs.webs), ['chatgpt', 'claude', 'gemini', 'grok', 'deepseek']);
  assert.deepEqual(uno.creados?.sort(), ['aprendizajes.md', 'perfil.md', 'quien-soy.md']);
  assert.equal(dos.creados, undefined);
  assert.equal(uno.permiso, 'granted');
  assert.equal(uno.ruta, casa.memoria);
  assert.deepEqual(uno.arranques, []);
  assert.equal(uno.pendientes, 0);
  assert.deepEqual(readdirSync(casa.memoria).filter((n) => !n.startsWith('.')).sort(), ['aprendizajes.md', 'perfil.md', 'quien-soy.md']);

  rmSync(casa.memoria, { recursive: true });
  const tres = await v.pagina.evaluate(async () => (await import('./ventana.js')).atender({ tipo: 'estado' }));
  assert.equal(tres.permiso, 'noEsta');
  assert.equal(tres.ruta, casa.memoria);
  assert.equal(tres.contenido, undefined);
});

test('the panel in the window: a folder gone shows its path as text, never as markup', async (t) => {
  const casa = conCasa(t);
  const rara = join(casa.dir, '<img src=x onerror=window.__xss=1>');
  writeFileSync(casa.ajustes, JSON.stringify({ carpeta: rara }));
  const v = await ventanaDe(t, { casa, ventana: { ventana: { parte: 'memoria', sistema: 'mac' }, extension: { error: 'nada' } } });
  await v.pagina.locator('#noEsta').waitFor({ state: 'visible', timeout: 0 });
  assert.equal(await v.pagina.textContent('#noEsta h2'), 'No encuentro tu carpeta');
  assert.equal(await v.pagina.textContent('#noEsta [data-ruta]'), rara);
  assert.equal(await v.pagina.evaluate(() => window.__xss), undefined);
  assert.equal(await v.pagina.locator('#noEsta img').count(), 0);
  assert.equal(await v.pagina.isHidden('#barra'), true, 'a full-page block hides the sidebar');
  mkdirSync(CAPTURAS, { recursive: true });
  await v.pagina.screenshot({ path: join(CAPTURAS, 'panel-ventana-noesta.png'), fullPage: true });

  // The folder back: the sidebar shows, the window's part is current.
  mkdirSync(rara);
  // The onboarding is over (it would take the whole page).
  await v.pagina.evaluate(async () => (await import('./almacen.js')).guardar('altaHecha', true));
  await v.pagina.evaluate(async () => (await import('./panel.js')).pintar());
  await v.pagina.locator('#barra').waitFor({ state: 'visible', timeout: 0 });
  assert.equal(await v.pagina.getAttribute('#barra [data-parte="memoria"]', 'aria-current'), 'page');
  assert.equal(await v.pagina.isVisible('#parte-memoria'), true);
  assert.equal(await v.pagina.isHidden('#parte-inicio'), true);
  assert.equal(await v.pagina.evaluate(() => document.documentElement.classList.contains('en-ventana')), true);
  await v.pagina.screenshot({ path: join(CAPTURAS, 'panel-ventana.png'), fullPage: true });

  // The window's pushes: go to a part, show a notice.
  await v.empujar({ empuje: 'ir', parte: 'ajustes' });
  await v.pagina.locator('#parte-ajustes').waitFor({ state: 'visible', timeout: 0 });
  assert.equal(await v.pagina.getAttribute('#barra [data-parte="ajustes"]', 'aria-current'), 'page');
  assert.equal(await v.pagina.isHidden('#parte-memoria'), true);
  await v.empujar({ empuje: 'aviso', texto: 'Tu memoria se ha copiado.' });
  assert.equal(await v.pagina.textContent('#aviso'), 'Tu memoria se ha copiado.');
  assert.equal(await v.pagina.isVisible('#aviso'), true);
});

test('notices: one at 0 s and another at 4 s stay until 10 s', async (t) => {
  const casa = conCasa(t);
  const v = await ventanaDe(t, { casa, antes: (p) => p.clock.install({ time: new Date('2026-05-01T10:00:00') }) });
  // From here the page's clock moves only when told.
  await v.pagina.clock.pauseAt(new Date('2026-05-01T10:01:00'));
  const aviso = (texto) => v.pagina.evaluate(async (x) => (await import('./panel.js')).aviso(x), texto);
  await aviso('uno');
  await v.pagina.clock.runFor(4000);
  await aviso('dos');
  await v.pagina.clock.runFor(5900);
  assert.equal(await v.pagina.isVisible('#aviso'), true, 'at 9.9 s');
  assert.equal(await v.pagina.textContent('#aviso'), 'dos');
  await v.pagina.clock.runFor(300);
  assert.equal(await v.pagina.isHidden('#aviso'), true, 'at 10.2 s');
});

test('the panel\'s own helpers: dates, lists, the permission sentence', async (t) => {
  const casa = conCasa(t);
  const v = await ventanaDe(t, { casa });
  const r = await v.pagina.evaluate(async () => {
    const p = await import('./panel.js');
    return {
      fecha: p.fecha(new Date(2026, 0, 5, 9, 7)),
      listas: [[], ['a'], ['a', 'b'], ['a', 'b', 'c']].map((l) => p.enumerar(l)),
      permisos: [0, 1, 2].map((n) => p.textoDelPermiso(n)),
    };
  });
  assert.equal(r.fecha, '05/01/2026, 09:07');
  assert.deepEqual(r.listas, ['', 'a', 'a y b', 'a, b y c']);
  assert.deepEqual(r.permisos, ['Permiso dado.', 'Permiso dado. Kobrel ha guardado lo que esperaba.', 'Permiso dado. Kobrel ha guardado las 2 cosas que esperaban.']);
});

conLaFalsa('the real window draws its own canvases')('a canvas: boxes, the busy notice, the main button on Return, pushes for other canvases ignored', async (t) => {
  const casa = conCasa(t);
  const v = await ventanaDe(t, { casa, direccion: 'vacia.html', archivos: { 'vacia.html': VACIA } });
  await v.pagina.evaluate(async () => {
    const { abrirLienzo } = await import('./lienzo.js');
    await import('./ventana.js');
    globalThis.fin = abrirLienzo('listo', document.getElementById('caja'), { pagina: 'inicio' }).then(() => 'acabado');
  });
  assert.equal(await v.pagina.textContent('#caja'), 'Un momento…');
  const pagina = (elementos, extra = {}) => v.empujar({ empuje: 'lienzo', lienzo: 'listo', mensaje: { tipo: 'pagina', elementos, ...extra } });
  const PALABRAS = ['uno', 'dos', 'tres', 'cuatro', 'cinco', 'seis', 'siete', 'ocho', 'nueve', 'diez', 'once', 'doce'];
  await pagina([
    { tipo: 'titulo', texto: 'Tu código' },
    { tipo: 'texto', texto: '  Resumen  ', resumen: true },
    { tipo: 'palabras', palabras: PALABRAS },
    { tipo: 'caja', id: 'alta', lineas: 20 },
    { tipo: 'caja', id: 'leer', soloLeer: true, texto: '<b>x</b>' },
    { tipo: 'caja', id: 'palabras', texto: 'hola' },
    { tipo: 'casilla', id: 'si', texto: 'Sí', marcado: true },
    { tipo: 'paso', texto: 'Copiar', estado: 'hecho' },
    { tipo: 'rara' },
    { tipo: 'botones', botones: [{ id: 'vale', texto: 'Vale' }, { id: 'no', texto: 'No' }] },
  ], { foco: 'palabras' });
  const r = await v.pagina.evaluate(() => {
    const q = (s) => document.querySelector(s);
    return {
      filas: q('#lienzo-listo-alta').rows,
      leer: [q('#lienzo-listo-leer').tagName, q('#lienzo-listo-leer').rows, q('#lienzo-listo-leer').readOnly, q('#lienzo-listo-leer').value],
      una: [q('#lienzo-listo-palabras').tagName, q('#lienzo-listo-palabras').getAttribute('aria-label')],
      foco: document.activeElement?.id,
      resumen: q('.resumen').textContent,
      palabras: [...document.querySelectorAll('ol.palabras li')].map((li) => li.textContent),
      paso: q('p.paso').textContent,
      piezas: q('#caja').children.length,
    };
  });
  assert.equal(r.filas, 16);
  assert.deepEqual(r.leer, ['TEXTAREA', 4, true, '<b>x</b>']);
  assert.deepEqual(r.una, ['INPUT', 'Las 12 palabras']);
  assert.equal(r.foco, 'lienzo-listo-palabras');
  assert.equal(r.resumen, 'Resumen');
  assert.equal(r.palabras[11], '12doce');
  assert.equal(r.paso, '✓Copiar');
  assert.equal(r.piezas, 9, 'an unknown kind is skipped');
  mkdirSync(CAPTURAS, { recursive: true });
  await v.pagina.screenshot({ path: join(CAPTURAS, 'lienzo-palabras.png'), fullPage: true });
  assert.equal(await v.pagina.evaluate(() => JSON.stringify(localStorage) + JSON.stringify(sessionStorage)), '{}{}', 'the words are stored nowhere');

  await v.pagina.fill('#lienzo-listo-alta', 'escrito');
  await v.pagina.press('#lienzo-listo-palabras', 'Enter');
  const boton = () => v.operaciones.filter((o) => o.op === 'lienzo' && o.suceso?.tipo === 'boton');
  await hasta(() => boton().length === 1);
  assert.deepEqual(boton()[0].suceso, { tipo: 'boton', id: 'vale', cajas: { alta: 'escrito', leer: '<b>x</b>', palabras: 'hola' }, casillas: { si: true } });
  assert.deepEqual(v.operaciones[0], { lienzo: 'listo', pagina: 'inicio', cerrar: false, suceso: { tipo: 'lista' }, id: 'v1', op: 'lienzo' });

  // Busy: everything disabled and the notice; a second replaces its text.
  for (const texto of ['Copiando…', 'Subiendo…']) await v.empujar({ empuje: 'lienzo', lienzo: 'listo', mensaje: { tipo: 'ocupado', texto } });
  const ocupado = await v.pagina.evaluate(() => ({
    apagados: [...document.querySelectorAll('#caja button, #caja input, #caja textarea')].every((e) => e.disabled),
    avisos: [...document.querySelectorAll('#caja p.ocupado')].map((p) => [p.className, p.textContent, p.getAttribute('role')]),
  }));
  assert.deepEqual(ocupado, { apagados: true, avisos: [['ocupado maquina', 'Subiendo…', 'status']] });
  await v.empujar({ empuje: 'lienzo', lienzo: 'dispositivos', mensaje: { tipo: 'cerrar' } });
  await pagina([{ tipo: 'caja', id: 'sola' }]);
  await v.pagina.press('#lienzo-listo-sola', 'Enter');
  await v.empujar({ empuje: 'lienzo', lienzo: 'listo', mensaje: { tipo: 'cerrar' } });
  assert.equal(await v.pagina.evaluate(() => globalThis.fin), 'acabado');
  assert.equal(boton().length, 1, 'Return without buttons presses nothing');

  // The devices canvas moved to another container: the first one ends and
  // the program is asked again with the new first page; a summary record
  // for a page without one changes nothing.
  const fin = await v.pagina.evaluate(async () => {
    const { abrirLienzo } = await import('./lienzo.js');
    const otra = document.createElement('section');
    document.body.append(otra);
    const primera = abrirLienzo('dispositivos', document.getElementById('caja'));
    const segunda = abrirLienzo('dispositivos', document.getElementById('caja'));
    abrirLienzo('dispositivos', otra, { pagina: 'nuevo' });
    return [primera === segunda, await primera.then(() => 'acabada')];
  });
  assert.deepEqual(fin, [true, 'acabada']);
  const listas = v.operaciones.filter((o) => o.lienzo === 'dispositivos' && o.suceso?.tipo === 'lista').map((o) => o.pagina);
  assert.deepEqual(listas, ['', 'nuevo']);
  await v.empujar({ empuje: 'lienzo', lienzo: 'dispositivos', mensaje: { tipo: 'resumen', texto: 'x' } });
  assert.equal(await v.pagina.evaluate(() => document.body.lastElementChild.textContent), 'Un momento…');
});
