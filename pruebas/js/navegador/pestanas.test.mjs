// The panel as a tab and the browser's events, in chromium without the app:
// the installation opens the panel, a chat's ask finds that tab again by its
// address among the running pages, "volver" goes back to the chat. (A
// browser start is not told to an extension loaded from the command line, so
// that event is tried on the fake browser only.)
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { hasta } from '../apoyo/hasta.mjs';
import { abrirExtension, ID } from '../apoyo/navegador.mjs';
import { RAIZ } from '../apoyo/pagina.mjs';

const aqui = join(RAIZ, 'pruebas/js/navegador');
const archivos = {
  'manifest.json': readFileSync(join(aqui, 'manifest-chats.json')),
  'contenido.js': readFileSync(join(aqui, 'contenido.js')),
  'panel.html': readFileSync(join(aqui, 'panel-prueba.html')),
};
const PANEL = `chrome-extension://${ID}/panel.html`;

const panelesAbiertos = (contexto) => contexto.pages().filter((p) => p.url().startsWith(PANEL));
// The extension's store, read from one of its pages.
const delAlmacen = (pagina, clave) => pagina.evaluate(async (c) => (await import('/almacen.js')).leer(c), clave);

test('the panel in a tab: opened at installation, found again from a chat, left for the chat', async (t) => {
  const navegador = await abrirExtension({ archivos });
  t.after(() => navegador.cerrar());
  const { contexto } = navegador;
  const bienvenida = await hasta(() => panelesAbiertos(contexto).find((p) => p.url() === `${PANEL}#bienvenida`));

  await contexto.route('**/*', (ruta) => (new URL(ruta.request().url()).origin === 'https://chatgpt.com' && ruta.request().resourceType() === 'document'
    ? ruta.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: readFileSync(join(aqui, 'chatgpt.html')) })
    : ruta.fulfill({ status: 204, body: '' })));
  const chat = await contexto.newPage();
  await chat.goto('https://chatgpt.com/');
  await chat.waitForFunction(() => JSON.parse(document.body.dataset.kobrel ?? '{}').listo === true, null, { timeout: 0 });
  await chat.evaluate(() => window.postMessage({ kobrelPrueba: { tipo: 'abrirPanel', motivo: 'carpeta' }, clave: 'abrir' }, '*'));
  await chat.waitForFunction(() => 'abrir' in JSON.parse(document.body.dataset.kobrel), null, { timeout: 0 });
  assert.deepEqual(JSON.parse(await chat.evaluate(() => document.body.dataset.kobrel)).abrir, {});
  await hasta(() => bienvenida.url() === `${PANEL}#carpeta`);
  assert.equal(panelesAbiertos(contexto).length, 1, 'the open panel tab is reused, no second one');
  assert.equal(typeof (await delAlmacen(bienvenida, 'volverA')), 'number', 'the chat\'s tab is remembered');

  const cerrada = new Promise((s) => bienvenida.once('close', s));
  await bienvenida.evaluate(() => {
    chrome.runtime.sendMessage({ tipo: 'volver' }).catch(() => {});
  });
  await cerrada;
  assert.deepEqual(panelesAbiertos(contexto), []);
  assert.equal(chat.isClosed(), false);
});

test('the real panel in a tab without the app: only "Kobrel necesita su app", no sidebar', async (t) => {
  const { 'panel.html': _, ...sinPanel } = archivos;
  const navegador = await abrirExtension({ archivos: sinPanel });
  t.after(() => navegador.cerrar());
  const pagina = await navegador.contexto.newPage();
  await pagina.goto(PANEL);
  await pagina.locator('#sinApp').waitFor({ state: 'visible', timeout: 0 });
  assert.equal(await pagina.textContent('#sinApp h2'), 'Kobrel necesita su app');
  assert.equal(await pagina.isHidden('#barra'), true);
  assert.equal(await pagina.isHidden('#cargando'), true);
  assert.equal(await pagina.evaluate(() => document.documentElement.classList.contains('en-ventana')), false);
  assert.deepEqual(await pagina.evaluate(() => [...document.querySelectorAll('section.bloque')].filter((b) => !b.hidden).map((b) => b.id)), ['sinApp']);
});
