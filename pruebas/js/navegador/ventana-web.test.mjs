// The app window end to end in headless Chromium: `kobrel-prueba web` opens
// a fixture folder through the stand-in scripting host's Chromium mode, the
// test attaches to that browser, the page posts texts that the test host
// hands back through the window, a frame of another origin is not heard,
// and the folder is served with the window script's own paths and types.
import assert from 'node:assert';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import test from 'node:test';

import { chromium } from 'playwright-core';

import { hasta as esperarHasta } from '../apoyo/hasta.mjs';

const RAIZ = process.env.KOBREL_RAIZ ?? join(import.meta.dirname, '..', '..', '..');
const BUILD = process.env.KOBREL_BUILD ?? join(RAIZ, 'build');
const PRUEBA = join(BUILD, 'kobrel-prueba');

const TEXTOS = [
  'comillas "dobles" y \'simples\'',
  'barra \\ invertida \\n',
  '</script><script>alert(1)</script>',
  'sep\u2028ara\u2029dores',
  'astral 😀 𝄞',
  '{"id":1,"op":"leer","ruta":"a/b.md"}',
  'é ñ «» \u0001',
  '',
];

// Waits for `condicion`, named `paso`, but not past the window's end: a
// window that has ended fails the wait with what it said.
let terminada = null;
const hasta = (paso, condicion) => esperarHasta(condicion, {
  paso,
  parar: () => {
    if (terminada) throw new Error(`la ventana terminó (${terminada.codigo}) esperando ${paso}: ${terminada.errores}`);
  },
});

test('la ventana de la app en Chromium: mensajes, otros orígenes y archivos', async () => {
  const casa = mkdtempSync(join(tmpdir(), 'kobrel-web-'));
  const falso = join(casa, 'falso');
  const carpeta = join(casa, 'pagina');
  mkdirSync(falso);
  mkdirSync(carpeta);
  writeFileSync(join(falso, 'web-chromium'), '');
  writeFileSync(join(carpeta, 'index.html'), '<!doctype html><meta charset="utf-8"><title>x</title>' +
    '<script>window.recibidos = []; function kobrelRecibir(t) { window.recibidos.push(t); }</script>' +
    '<iframe src="http://otro.local/otro.html"></iframe>');
  writeFileSync(join(carpeta, 'otro.html'), '<!doctype html><script>' +
    'window.webkit.messageHandlers.kobrel.postMessage("de otro");</script>');
  writeFileSync(join(carpeta, 'a b.txt'), 'hola');
  writeFileSync(join(carpeta, 'a..b'), 'no');

  const entorno = { ...process.env, HOME: casa, KOBREL_FALSO: falso, KOBREL_HERRAMIENTAS: join(RAIZ, 'pruebas', 'herramientas') };
  const ventana = spawn(PRUEBA, ['web', carpeta, 'index.html'], { env: entorno, stdio: ['ignore', 'pipe', 'pipe'] });
  let salida = '';
  let errores = '';
  ventana.stdout.on('data', (d) => { salida += d; });
  ventana.stderr.on('data', (d) => { errores += d; });
  const fin = new Promise((r) => ventana.on('exit', (codigo) => {
    terminada = { codigo, errores };
    r(codigo);
  }));
  let navegador = null;
  try {
    const direccion = await hasta('la dirección de DevTools', () => existsSync(join(falso, 'chromium-devtools')) &&
      readFileSync(join(falso, 'chromium-devtools'), 'utf8').trim());
    navegador = await chromium.connectOverCDP(direccion, { timeout: 0 });
    const pagina = await hasta('la página', () => navegador.contexts().flatMap((c) => c.pages())
      .find((p) => p.url().startsWith('http://kobrel.local/')));
    console.error('esperando: el guion de la página');
    await pagina.waitForFunction(() => Array.isArray(window.recibidos), null, { timeout: 0 });

    for (const t of TEXTOS) await pagina.evaluate((x) => window.webkit.messageHandlers.kobrel.postMessage(x), t);
    console.error('esperando: los textos devueltos');
    await pagina.waitForFunction((n) => window.recibidos.length >= n, TEXTOS.length, { timeout: 0 });
    assert.deepStrictEqual(await pagina.evaluate(() => window.recibidos), TEXTOS);

    // The frame of another origin posted, and nothing of it arrived.
    await hasta('el mensaje rehusado del otro origen', () => existsSync(join(falso, 'web.log')) && readFileSync(join(falso, 'web.log'), 'utf8').includes('rehusado'));
    const lineas = salida.trim().split('\n').map((l) => JSON.parse(l));
    assert.deepStrictEqual(lineas, [{ empezar: true }, ...TEXTOS.map((t) => ({ mensaje: t }))]);
    assert.deepStrictEqual(await pagina.evaluate(() => window.recibidos.length), TEXTOS.length);

    const pedir = (ruta) => pagina.evaluate(async (r) => {
      const res = await fetch(r);
      return [res.status, res.headers.get('content-type'), await res.text()];
    }, ruta);
    assert.deepStrictEqual(await pedir('a%20b.txt'), [200, 'text/plain; charset=utf-8', 'hola']);
    assert.deepStrictEqual(await pedir('a..b'), [404, 'application/octet-stream; charset=utf-8', '']);
    assert.deepStrictEqual(await pedir('falta.JSON'), [404, 'application/json; charset=utf-8', '']);

    // Closed from another process.
    const cerrar = spawnSync(PRUEBA, ['cerrar', 'prueba-web'], { env: entorno });
    assert.strictEqual(cerrar.status, 0, String(cerrar.stderr));
    console.error('esperando: el fin de la ventana');
    assert.strictEqual(await fin, 0, errores);
  } finally {
    ventana.kill();
    if (navegador) await navegador.close().catch(() => {});
    rmSync(casa, { recursive: true, force: true });
  }
});
