// Site configurations: the built-in one as assembled, validation and the
// choice between built-in and downloaded entries.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { modulo, PAGINA } from './apoyo/pagina.mjs';

const webs = await modulo('webs.js');
const propio = readFileSync(join(PAGINA, 'webs/webs.json'), 'utf8');
const propia = webs.leerConfiguracion(propio);

test('the assembled built-in configuration: five valid sites', () => {
  assert.equal(propia.version, 20261014162212);
  assert.equal(propia.fecha, '2026-10-14T16:22:12Z');
  assert.deepEqual(propia.malas, {});
  assert.deepEqual(Object.keys(propia.webs), ['chatgpt', 'claude', 'gemini', 'grok', 'deepseek']);
  assert.equal(propia.webs.gemini.chatNuevo, '^(/u/\\d+)?/app/?$');
  for (const [k, e] of Object.entries(propia.webs)) assert.equal(e.web, webs.NOMBRES[k]);
  assert.equal(webs.webDeOrigen('https://chat.deepseek.com'), 'deepseek');
  assert.equal(webs.webDeOrigen('https://evil.example'), null);
});

test('whole documents that are not a configuration', () => {
  const d = JSON.parse(propio);
  const casos = [
    'no es JSON', '[]', JSON.stringify({ ...d, tipo: 'otra' }), JSON.stringify({ ...d, formato: 2 }),
    JSON.stringify({ ...d, formato: '1' }), JSON.stringify({ ...d, version: -1 }), JSON.stringify({ ...d, version: 1.5 }),
    JSON.stringify({ ...d, version: 2 ** 53 }), JSON.stringify({ ...d, webs: [] }),
  ];
  for (const c of casos) assert.equal(webs.leerConfiguracion(c), null, c.slice(0, 60));
  assert.equal(webs.leerConfiguracion({ ...d, version: 0 }).version, 0);
});

test('every reason of a bad entry, in order', () => {
  const buena = propia.webs.claude;
  const casos = [
    [null, ['no es un objeto']],
    [[], ['no es un objeto']],
    [buena, []],
    [{ ...buena, identificador: [] }, []],
    [{ ...buena, web: '', chatNuevo: '(', sinChat: '', conversacion: 3 }, ['no dice qué web es', 'chatNuevo no es una expresión', 'sinChat no es una expresión', 'conversacion no es una expresión']],
    [{ ...buena, caja: [], parar: ['a', ''], fuera: 'x', identificador: [''] }, ['caja no es una cadena de selectores', 'parar no es una cadena de selectores', 'fuera no es una lista', 'identificador no es una lista']],
    [{ ...buena, escribiendo: [{ atributo: 'a' }] }, ['escribiendo no es una lista de atributos']],
    [{ ...buena, adjunto: { porDefecto: 'sí', via: 'pegar' } }, ['adjunto no dice cómo se adjunta']],
    [{ ...buena, adjunto: { porDefecto: true, via: 'campo', campo: [], ficha: [''], quitar: 'x' } }, ['adjunto.ficha no es una lista', 'adjunto.quitar no es una lista', 'adjunto.campo está vacío']],
    [{ ...buena, marco: ["form[data-x='1'"], fuera: ['a:has(b'], adjunto: { ...buena.adjunto, ficha: ['[x="y]'] } }, ["el selector form[data-x='1' no está cerrado", 'el selector a:has(b no está cerrado', 'el selector [x="y] no está cerrado']],
  ];
  for (const [e, m] of casos) assert.deepEqual(webs.motivos(e), m, JSON.stringify(e)?.slice(0, 80));
});

test('a site falls back to the built-in entry alone; an equal version is not used', () => {
  const d = JSON.parse(propio);
  const bajado = structuredClone(d);
  bajado.version = d.version + 1;
  bajado.fecha = '2026-11-01T00:00:00Z';
  delete bajado.webs.chatgpt.caja;
  bajado.webs.claude.caja = ['#nueva'];
  const bajada = webs.leerConfiguracion(JSON.stringify(bajado));
  assert.deepEqual(bajada.malas, { chatgpt: ['caja no es una cadena de selectores'] });
  const e = webs.elegir(propia, bajada);
  assert.deepEqual(e.chatgpt.configuracion, { version: d.version, fecha: d.fecha, origen: 'extension' });
  assert.deepEqual(e.chatgpt.caja, d.webs.chatgpt.caja);
  assert.deepEqual(e.claude.configuracion, { version: d.version + 1, fecha: '2026-11-01T00:00:00Z', origen: 'torvanek' });
  assert.deepEqual(e.claude.caja, ['#nueva']);
  for (const k of ['gemini', 'grok', 'deepseek']) assert.equal(e[k].configuracion.origen, 'torvanek');

  const igual = webs.leerConfiguracion(JSON.stringify({ ...bajado, version: d.version }));
  assert.ok(Object.values(webs.elegir(propia, igual)).every((x) => x.configuracion.origen === 'extension'));
  assert.deepEqual(Object.keys(webs.elegir(propia, null)), Object.keys(webs.WEBS));
});
