// The background over a fake browser, fake-indexeddb and, for the folder,
// the real host.
import 'fake-indexeddb/auto';

import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { beforeEach, test } from 'node:test';

import { IDBFactory } from 'fake-indexeddb';

import { casaDePrueba, conectarAlAnfitrion } from './apoyo/anfitrion.mjs';
import { chromeFalso } from './apoyo/chrome-falso.mjs';
import { modulo, PAGINA } from './apoyo/pagina.mjs';
import { conectarFalso } from './apoyo/puerto-falso.mjs';

const { crearFondo, ID_DESARROLLO } = await modulo('fondo.js');
const { firma } = await modulo('respuestas.js');
const almacen = await modulo('almacen.js');
const leerRecurso = async (ruta) => readFileSync(join(PAGINA, ruta), 'utf8');

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

const ID = 'faipgfdoeicgigekhnbcbemgofanjapp';
const chat = (tab = 1, url = 'https://chatgpt.com/') => ({ id: ID, url, tab: { id: tab } });
const panel = { id: ID, url: `chrome-extension://${ID}/panel.html` };
const LLENO = '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n';

// A background over a temporary memory folder served by the real host.
function conCarpeta(t, archivos = {}) {
  const casa = casaDePrueba();
  for (const [ruta, texto] of Object.entries(archivos)) {
    mkdirSync(dirname(join(casa.memoria, ruta)), { recursive: true });
    writeFileSync(join(casa.memoria, ruta), texto);
  }
  const chrome = chromeFalso();
  const reloj = { ahora: Date.parse('2025-03-10T12:00:00') };
  const fondo = crearFondo({ chrome, conectar: conectarAlAnfitrion(casa), ahora: () => reloj.ahora, leerRecurso });
  chrome.runtime.onMessage.addListener(fondo.escuchar);
  t.after(() => {
    fondo.puente.desconectar();
    return casa.limpiar();
  });
  return { casa, chrome, reloj, fondo, enviar: (m, s = chat()) => chrome.enviar(m, s) };
}

test('importing registers the listener only when the browser is there', async () => {
  assert.equal(globalThis.chrome, undefined);
  globalThis.chrome = chromeFalso();
  try {
    await import(`${pathToFileURL(join(PAGINA, 'fondo.js')).href}?con-navegador`);
    assert.equal(await globalThis.chrome.enviar({ tipo: 'otra' }, panel), 'sin respuesta');
    assert.deepEqual(Object.keys(await globalThis.chrome.enviar({ tipo: 'firmas' }, chat())), ['error']);
  } finally {
    delete globalThis.chrome;
  }
});

test('who may ask what: panel requests only from the extension\'s own pages', async (t) => {
  const { enviar } = conCarpeta(t, { 'perfil.md': LLENO });
  assert.equal(await enviar({ tipo: 'leerArchivo', ruta: 'perfil.md' }, chat()), 'sin respuesta');
  assert.equal(await enviar({ tipo: 'leerArchivo', ruta: 'perfil.md' }, { id: 'otra', url: `chrome-extension://otra/panel.html` }), 'sin respuesta');
  assert.equal(await enviar({ tipo: 'noExiste' }, panel), 'sin respuesta');
  assert.deepEqual(await enviar({ tipo: 'leerArchivo', ruta: 'perfil.md' }, panel), { ruta: 'perfil.md', texto: LLENO });
  assert.deepEqual(await enviar({ tipo: 'leerArchivo', ruta: 'nada.md' }, panel), { error: 'nada.md no está en tu carpeta.' });
});

test('a chat starts: the instructions with the profile and the last entries', async (t) => {
  const { enviar } = conCarpeta(t, {
    'perfil.md': LLENO,
    'aprendizajes.md': '# A\n- **2025-03-08** · Le gusta el té — *"mucho"*\n',
    'perfil-acme.md': '# Acme\nCliente de jardines.\n',
  });
  const instrucciones = readFileSync(join(PAGINA, 'protocolo/instrucciones.es.md'), 'utf8');
  const r = await enviar({ tipo: 'inicio' });
  assert.equal(r.clase, 'instrucciones');
  assert.ok(r.texto.startsWith(firma(instrucciones)), r.texto);
  assert.ok(r.texto.includes('Diseño jardines.') && r.texto.includes('Le gusta el té'), r.texto);
  assert.equal(r.archivo.nombre, 'kobrel-perfil.md');
  assert.ok(r.archivo.contenido.endsWith('\n') && r.archivo.contenido.includes('Diseño jardines.'));
  assert.equal(r.modo, 'caja');
  assert.equal(r.automatico, true);
  assert.equal(r.firmasCaja[0], firma(instrucciones));
  assert.equal(r.revision, false);
  assert.equal((await almacen.leer('perfilEnUnChat')).web, 'ChatGPT');

  const c = await enviar({ tipo: 'inicio', cliente: 'Acme' }, chat(1, 'https://claude.ai/new'));
  assert.ok(c.texto.includes('Cliente de jardines.'), c.texto);
  assert.equal(c.modo, 'adjunto');
  assert.equal('revision' in c, false);
  assert.deepEqual(await enviar({ tipo: 'inicio', cliente: 'Otro' }), { error: 'No hay ningún cliente «Otro» en tu carpeta: un cliente es un archivo perfil-<nombre>.md.' });

  // Without the inbox; with an inbox that cannot be read.
  assert.ok(!(await enviar({ tipo: 'guardarAjustes', conBuzon: false, perfilSolo: 'no' }, panel)).conBuzon);
  assert.ok(!(await enviar({ tipo: 'instrucciones' })).texto.includes('Le gusta el té'));
});

test('an unreadable inbox leaves the entries out and says why; an unfilled client fails', async (t) => {
  const { enviar } = conCarpeta(t, {
    'perfil.md': LLENO,
    'aprendizajes.md': Buffer.from([0x2d, 0xff, 0x0a]),
    'perfil-acme.md': '# Acme\n- **Rol:**\n',
  });
  const r = await enviar({ tipo: 'inicio' });
  assert.equal(r.sinApuntado, 'aprendizajes.md no está en UTF-8: ábrelo y guárdalo como UTF-8.');
  assert.ok(r.texto.includes('Diseño jardines.'));
  assert.deepEqual(await enviar({ tipo: 'instrucciones', cliente: 'acme' }), {
    error: 'el perfil de tu cliente «acme», perfil-acme.md, está sin rellenar. Rellénalo en Kobrel, en «Tu memoria», «Tus clientes», o elige otro con la «K».',
  });
});

test('without a profile two tabs at once: the interview is offered on one', async (t) => {
  const { enviar, reloj } = conCarpeta(t, { 'perfil.md': '# Perfil\n## Rol\n' });
  const dos = await Promise.all([enviar({ tipo: 'inicio' }, chat(1)), enviar({ tipo: 'inicio' }, chat(2))]);
  assert.deepEqual(dos.filter((r) => r.avisar).length, 1);
  assert.ok(dos.every((r) => r.sinPerfil));
  assert.deepEqual(await enviar({ tipo: 'inicio' }, chat(3)), { sinPerfil: true });
  reloj.ahora += 24 * 3600 * 1000;
  assert.deepEqual(await enviar({ tipo: 'inicio' }, chat(3)), { sinPerfil: true, avisar: true });
});

test('an interview asked from the panel is honoured once in its tab, within 30 minutes', async (t) => {
  const { enviar, reloj, chrome } = conCarpeta(t, { 'quien-soy.md': 'Soy paisajista.\n' });
  assert.deepEqual(await enviar({ tipo: 'empezarEntrevista', web: 'claude', conMemoria: true }, panel), {});
  assert.deepEqual(await enviar({ tipo: 'empezarEntrevista', web: 'gemini' }, panel), {});
  assert.deepEqual(await enviar({ tipo: 'empezarEntrevista', web: 'otra' }, panel), { error: 'Kobrel no conoce esa web.' });
  assert.deepEqual(chrome.pestañas.map((p) => p.url), ['https://claude.ai/new', 'https://gemini.google.com/app']);
  const [a, b] = chrome.pestañas;
  assert.deepEqual(await enviar({ tipo: 'inicio' }, chat(a.id, 'https://claude.ai/new')), { sinPerfil: true, entrevista: true, conMemoria: true });
  // Consumed; the interview it started counts as today's offer.
  assert.deepEqual(await enviar({ tipo: 'inicio' }, chat(a.id, 'https://claude.ai/new')), { sinPerfil: true });
  reloj.ahora += 31 * 60 * 1000;
  assert.deepEqual(await enviar({ tipo: 'inicio' }, chat(b.id, 'https://gemini.google.com/app')), { sinPerfil: true });

  const e = await enviar({ tipo: 'entrevistaConMemoria' }, chat(a.id, 'https://claude.ai/new'));
  assert.equal(e.clase, 'entrevistaConMemoria');
  assert.ok(e.texto.endsWith('Mi archivo, quien-soy.md:\n\nSoy paisajista.'), e.texto);
  assert.equal((await enviar({ tipo: 'entrevista' })).adjunto, 'kobrel-perfil.md');
});

test('the weekly review: its text, due once a day, postponed, its registry', async (t) => {
  const { enviar, fondo, reloj } = conCarpeta(t, {
    'perfil.md': LLENO,
    'quien-soy.md': 'Soy yo.\n',
    'aprendizajes.md': '# A\n- **2025-03-01** · Le gusta el té — *"mucho"*\n',
  });
  assert.equal((await enviar({ tipo: 'inicio' })).revision, true);
  assert.equal((await enviar({ tipo: 'inicio' })).revision, false, 'once a day');
  reloj.ahora += 24 * 3600 * 1000;
  assert.deepEqual(await enviar({ tipo: 'aplazarRevision' }), {});
  assert.equal((await enviar({ tipo: 'inicio' })).revision, false, 'postponed');

  const r = await enviar({ tipo: 'consolidacion' }, chat(7));
  assert.equal(r.clase, 'consolidacion');
  assert.ok(r.texto.includes('Hoy es 2025-03-11') && r.texto.includes('=== aprendizajes.md ===\n# A\n- **2025-03-01**'), r.texto);
  const revision = await fondo.laRevision('APRENDIZAJES.md', { tab: 7 });
  assert.equal(revision.base, '# A\n- **2025-03-01** · Le gusta el té — *"mucho"*\n');
  assert.equal(await fondo.laRevision('perfil.md', { tab: 7 }), null);
  await fondo.atarRevision(7, 'chatgpt:/c/1');
  assert.equal((await fondo.laRevision('aprendizajes.md', { chat: 'chatgpt:/c/1' })).numero, revision.numero);
  await fondo.rebasarRevision(revision.numero, 'nueva');
  assert.equal((await fondo.laRevision('aprendizajes.md', { numero: revision.numero })).base, 'nueva');

  const firmas = await enviar({ tipo: 'firmas' });
  assert.deepEqual(Object.keys(firmas), ['entrevista', 'entrevistaConMemoria', 'consolidacion', 'consolidacionCliente']);
  assert.ok(r.texto.startsWith(firmas.consolidacion));
});

test('review numbers: unique within a millisecond, the 10 newest kept, 7 days at most', async (t) => {
  const { fondo, reloj } = conCarpeta(t);
  const a = await fondo.abrirRevision('aprendizajes.md', 'a', 1);
  const b = await fondo.abrirRevision('aprendizajes.md', 'b', 2);
  assert.notEqual(a, b);
  assert.equal(Number(b), Number(a) + 1);
  await fondo.atarRevision(1, 'chat-a');
  for (let i = 0; i < 9; i++) await fondo.abrirRevision('aprendizajes.md', `x${i}`);
  const r = await almacen.leer('revisiones');
  assert.equal(Object.keys(r.porId).length, 10);
  assert.equal(r.porId[a], undefined);
  assert.deepEqual([r.porPestaña, r.porChat], [{ 2: b }, {}]);
  assert.equal(await fondo.laRevision('aprendizajes.md', { chat: 'chat-a' }), null);
  reloj.ahora += 7 * 24 * 3600 * 1000 + 1;
  await fondo.abrirRevision('aprendizajes.md', 'nueva');
  assert.equal(Object.keys((await almacen.leer('revisiones')).porId).length, 1);
});

test('no app: remembered for 5 seconds; the store copy needs it, the development copy has its folder', async () => {
  const conectar = conectarFalso();
  const chrome = chromeFalso();
  const reloj = { ahora: 1_000_000 };
  const fondo = crearFondo({ chrome, conectar, ahora: () => reloj.ahora, leerRecurso });
  chrome.runtime.onMessage.addListener(fondo.escuchar);
  const r = chrome.enviar({ tipo: 'inicio' }, chat());
  await new Promise((s) => setImmediate(s));
  conectar.puertos[0].caer('Specified native messaging host not found.');
  assert.deepEqual(await r, { falta: 'app', pendientes: 0 });
  reloj.ahora += 4999;
  await almacen.guardar('pendientes', [{}, {}]);
  assert.deepEqual(await chrome.enviar({ tipo: 'situacion' }, chat()), { falta: 'app', pendientes: 2 });
  assert.equal(conectar.puertos.length, 1, 'no second host within 5 s');

  // The store copy needs the app even with a folder handle stored; the
  // development copy without the app uses the one it keeps.
  await almacen.guardar('carpeta', { name: 'Memoria', kind: 'directory' });
  reloj.ahora += 2;
  assert.deepEqual(await fondo.carpetaAbierta(null), { falta: 'app' });
  const dev = crearFondo({ chrome: chromeFalso({ id: ID_DESARROLLO }), conectar, ahora: () => reloj.ahora, leerRecurso });
  await almacen.borrar('carpeta');
  assert.deepEqual(await dev.carpetaAbierta(null), { falta: 'carpeta' });
});

test('preferences: the app\'s when it keeps them, the local ones handed over once', async () => {
  const dadas = [];
  let guardadas = false;
  const conectar = conectarFalso((m) => {
    if (m.op === 'hola') return { version: '0.20.0', carpeta: '', existe: false, preferencias: guardadas ? { guardadas: true, avisarSalud: true, modos: { claude: 'caja' }, idioma: 'en' } : { guardadas: false, avisarSalud: true } };
    if (m.op === 'preferencias') {
      dadas.push(m.preferencias);
      return {};
    }
    return {};
  });
  const chrome = chromeFalso();
  const fondo = crearFondo({ chrome, conectar, leerRecurso });
  chrome.runtime.onMessage.addListener(fondo.escuchar);
  await almacen.guardar('conBuzon', false);
  await almacen.guardar('idioma', 'en');
  const local = await chrome.enviar({ tipo: 'ajustes' }, panel);
  assert.deepEqual(local, { perfilSolo: true, conBuzon: false, avisarSalud: false, modos: { chatgpt: 'caja', claude: 'adjunto', gemini: 'adjunto', grok: 'adjunto', deepseek: 'adjunto' } });
  await fondo.pasarPreferencias();
  assert.deepEqual(dadas[0], { conBuzon: false, idioma: 'en', perfilSolo: true });

  guardadas = true;
  dadas.length = 0;
  assert.deepEqual((await chrome.enviar({ tipo: 'ajustes' }, panel)).modos.claude, 'caja');
  const r = await chrome.enviar({ tipo: 'guardarAjustes', perfilSolo: false, avisarSalud: 'sí', modos: { gemini: 'caja', otra: 'caja', grok: 'raro' } }, panel);
  assert.equal(r.avisarSalud, true, 'the app\'s');
  assert.deepEqual(dadas, [{ perfilSolo: false, modos: { gemini: 'caja' } }]);
  assert.equal(await almacen.leer('perfilSolo'), false);
  assert.deepEqual(await chrome.enviar({ tipo: 'idioma', idioma: 'fr' }, panel), {});
  assert.equal(await almacen.leer('idioma'), 'es');
  assert.deepEqual(dadas.at(-1), { idioma: 'es' });
  assert.equal(await fondo.idioma(), 'en', 'the app\'s language wins');
  fondo.puente.desconectar();
});

test('the app\'s errand, once; a site whose review is off', async (t) => {
  let encargo = { tipo: 'entrevista', conMemoria: true };
  const conectar = conectarFalso((m) => {
    if (m.op === 'hola') return { version: '0.20.0', carpeta: '' };
    if (m.op === 'encargo') {
      if (m.web !== 'claude') return {};
      const r = encargo;
      encargo = {};
      return r;
    }
    return { error: 'el puente no sabe hacer «x»' };
  });
  const fondo = crearFondo({ chrome: chromeFalso(), conectar, leerRecurso });
  t.after(() => fondo.puente.desconectar());
  assert.equal(await fondo.encargoDeLaApp('gemini'), null);
  assert.deepEqual(await fondo.encargoDeLaApp('claude'), { tipo: 'entrevista', conMemoria: true, id: conectar.puertos[0].enviados.at(-1).id });
  assert.equal(await fondo.encargoDeLaApp('claude'), null);
  assert.equal(await fondo.encargoDeLaApp(null), null);

  // A newer downloaded configuration switches the review off on Grok.
  const propio = JSON.parse(readFileSync(join(PAGINA, 'webs/webs.json'), 'utf8'));
  propio.version += 1;
  propio.webs.grok.revision = false;
  await almacen.guardar('websBajada', { version: propio.version, contenido: JSON.stringify(propio) });
  assert.equal(await fondo.conRevision('grok'), false);
  assert.equal(await fondo.conRevision('claude'), true);
  const { enviar } = conCarpeta(t, { 'perfil.md': LLENO, 'quien-soy.md': 'Q\n', 'aprendizajes.md': '' });
  assert.deepEqual(await enviar({ tipo: 'consolidacion' }, chat(1, 'https://grok.com/')), { error: 'la revisión semanal no está disponible en Grok por ahora: hazla en otra de tus IAs.' });
});
