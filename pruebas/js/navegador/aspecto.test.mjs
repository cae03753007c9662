// The page folder's look in Debian's chromium: aspecto.css with the held
// fonts under letras/ (as the program makes them, through kobrel-prueba and
// the build's font folder) loads the five faces, and every data-aspecto of
// the root gives its palette's custom properties.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

const BUILD = process.env.KOBREL_BUILD;
const prueba = (...args) => execFileSync(join(BUILD, 'kobrel-prueba'), args);
const ORIGEN = 'http://kobrel.prueba';

let navegador;
let pagina;
let paletas;

before(async () => {
  const css = prueba('css');
  paletas = JSON.parse(prueba('paletas').toString('utf8'));
  navegador = await chromium.launch({
    executablePath: process.env.KOBREL_CHROMIUM || 'chromium',
    headless: true,
    chromiumSandbox: false,
    timeout: 0,
  });
  pagina = await navegador.newPage();
  await pagina.route(`${ORIGEN}/**`, (ruta) => {
    const camino = new URL(ruta.request().url()).pathname;
    if (camino === '/') {
      return ruta.fulfill({
        contentType: 'text/html; charset=utf-8',
        body: '<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="aspecto.css"></head>' +
          '<body><p>Kobrel</p></body></html>',
      });
    }
    if (camino === '/aspecto.css') return ruta.fulfill({ contentType: 'text/css; charset=utf-8', body: css });
    const letra = camino.match(/^\/letras\/([a-z_]+\.ttf)$/);
    if (letra) return ruta.fulfill({ contentType: 'font/ttf', body: readFileSync(join(BUILD, 'letras', letra[1])) });
    return ruta.fulfill({ status: 404, body: '' });
  });
  await pagina.goto(`${ORIGEN}/`);
});

after(async () => {
  await navegador?.close();
});

test('las cinco letras se cargan', async () => {
  const caras = await pagina.evaluate(async () => {
    const pedidas = ['400 16px "Marcellus"', '400 16px "IBM Plex Sans"', '500 16px "IBM Plex Sans"',
      '400 16px "IBM Plex Mono"', '500 16px "IBM Plex Mono"'];
    for (const p of pedidas) await document.fonts.load(p, 'Kobrel ñ');
    return [...document.fonts].map((f) => `${f.family} ${f.weight} ${f.status}`).sort();
  });
  assert.deepEqual(caras, [
    'IBM Plex Mono 400 loaded', 'IBM Plex Mono 500 loaded', 'IBM Plex Sans 400 loaded',
    'IBM Plex Sans 500 loaded', 'Marcellus 400 loaded',
  ]);
});

test('cada data-aspecto da los colores de su paleta', async () => {
  const leer = (id) => pagina.evaluate((id) => {
    const raiz = document.documentElement;
    if (id === null) raiz.removeAttribute('data-aspecto');
    else raiz.setAttribute('data-aspecto', id);
    const estilo = getComputedStyle(raiz);
    const colores = {};
    for (const nombre of ['acento', 'acento-tenue', 'borde', 'boton', 'boton-pulsado', 'linea', 'mal', 'maquina',
      'maquina-fondo', 'noche', 'papel', 'sobre-boton', 'superficie', 'tinta', 'tinta-suave', 'tinta-tenue',
      'icono-acento', 'icono-noche']) {
      colores[nombre] = estilo.getPropertyValue(`--${nombre}`).trim();
    }
    return colores;
  }, id);
  const esperado = (p) => {
    const c = {};
    for (const [nombre, color] of Object.entries(p.colores)) c[nombre.replaceAll('_', '-')] = color;
    return { ...c, 'icono-acento': '#BC9E66', 'icono-noche': '#16181B' };
  };
  assert.equal(paletas.paletas.length, 4);
  for (const p of paletas.paletas) assert.deepEqual(await leer(p.id), esperado(p), p.id);
  // No palette named, or one that does not exist: the default palette.
  const deSerie = paletas.paletas.find((p) => p.id === paletas.deSerie);
  assert.deepEqual(await leer(null), esperado(deSerie));
  assert.deepEqual(await leer('azul'), esperado(deSerie));
});
