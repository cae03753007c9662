// "Tu memoria" in a tab of the real extension, its background talking to the
// built host over a temporary folder: the folder lines, a mark noted from a
// chat and counted at the next repaint, the editor's save and undo through
// the bridge, a client added, and outside names painted only as text.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { captura } from '../apoyo/captura.mjs';
import { hasta } from '../apoyo/hasta.mjs';
import { abrirExtension, ID } from '../apoyo/navegador.mjs';
import { RAIZ } from '../apoyo/pagina.mjs';

const aqui = join(RAIZ, 'pruebas/js/navegador');
const archivos = {
  'manifest.json': readFileSync(join(aqui, 'manifest-chats.json')),
  'contenido.js': readFileSync(join(aqui, 'contenido.js')),
};
const PANEL = `chrome-extension://${ID}/panel.html`;
const RARO = '<img src=x onerror=window.__xss=1>.md';
const PERFIL = '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n';

const textos = (pagina, selector) => pagina.locator(selector).allTextContents();

test('Tu memoria in a tab: folder lines, a noted mark counted, save and undo, a client, names as text', async (t) => {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  const m = casa.memoria;
  writeFileSync(join(m, 'perfil.md'), PERFIL);
  writeFileSync(join(m, 'quien-soy.md'), '# Quién soy\n\nPaisajista en Sevilla.\n');
  writeFileSync(join(m, 'aprendizajes.md'), '# Aprendizajes\n');
  writeFileSync(join(m, RARO), 'nada\n');
  mkdirSync(join(m, 'notas'));
  writeFileSync(join(m, 'notas', 'crlf.md'), '\uFEFF# Notas\r\nuna\r\n');
  writeFileSync(join(m, 'notas', 'larga.md'), Array.from({ length: 300 }, (_, i) => `Línea ${i + 1}.`).join('\n'));
  const navegador = await abrirExtension({ casa, archivos });
  alAcabar(t, () => navegador.cerrar());
  const { contexto } = navegador;
  // The saved chat page; the extension's own files as they are; anything
  // else empty, so nothing leaves the machine.
  await contexto.route('**/*', (ruta) => {
    const u = new URL(ruta.request().url());
    if (u.protocol === 'chrome-extension:') return ruta.continue();
    if (u.origin === 'https://chatgpt.com' && ruta.request().resourceType() === 'document') {
      return ruta.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: readFileSync(join(aqui, 'chatgpt.html')) });
    }
    return ruta.fulfill({ status: 204, body: '' });
  });

  // The onboarding is over, so the tab shows the usual panel.
  const panel = await contexto.newPage();
  await panel.setViewportSize({ width: 1100, height: 900 });
  await panel.goto(`chrome-extension://${ID}/manifest.json`);
  await panel.evaluate(async () => (await import('/almacen.js')).guardar('altaHecha', true));
  await panel.goto(PANEL);
  await panel.locator('#listaArchivos button').first().waitFor({ state: 'visible', timeout: 0 });
  const lineas = await textos(panel, '#contenido li');
  assert.deepEqual(lineas, [
    'perfil.md: 9' + ' palabras. Es lo que va a cada chat nuevo.',
    'aprendizajes.md: 0' + ' entradas' + '. Ahí apunta Kobrel.',
    'quien-soy.md' + ': no sale de tu carpeta, salvo en la revisión semanal.',
  ]);
  assert.equal(await panel.isHidden('#faltan'), true);
  assert.equal(await panel.isHidden('#barra'), true, 'a tab has no sidebar');
  assert.equal(await panel.isVisible('#parte-memoria'), true);

  // The odd file name is a button's text, nothing more.
  assert.ok((await textos(panel, '#listaArchivos button')).includes(RARO));
  assert.equal(await panel.locator('#listaArchivos img, img[src="x"]').count(), 0);
  assert.equal(await panel.evaluate(() => window.__xss), undefined);
  assert.equal(await panel.getAttribute(`#listaArchivos button[data-ruta="${RARO.replaceAll('"', '\\"')}"]`, 'aria-label'), 'Abrir ' + RARO);

  // A chat's answer notes a line; the next repaint counts it.
  const chat = await contexto.newPage();
  await chat.goto('https://chatgpt.com/');
  await chat.waitForFunction(() => JSON.parse(document.body.dataset.kobrel ?? '{}').listo === true, null, { timeout: 0 });
  const buzon = readFileSync(join(m, 'aprendizajes.md'), 'utf8');
  assert.match(buzon, /^# Aprendizajes\n- \*\*\d{4}-\d\d-\d\d\*\* · Prefiere té — \*"me encanta el té"\*\n$/);
  await chat.close();
  await panel.bringToFront();
  await panel.evaluate(async () => (await import('./panel.js')).pintar());
  assert.equal((await textos(panel, '#contenido li'))[1], 'aprendizajes.md: 1' + ' entrada' + '. Ahí apunta Kobrel.');

  // A long file opens at its top, the caret at its start.
  await panel.click('#listaArchivos button[data-ruta="notas/larga.md"]');
  await hasta(async () => (await panel.textContent('#nombreArchivo')) === 'larga.md');
  assert.deepEqual(await panel.$eval('#texto', (e) => [e.scrollTop, e.selectionStart, e.scrollHeight > e.clientHeight, document.activeElement === e]), [0, 0, true, true]);

  // A file with a byte-order mark and CR LF: shown plain, unchanged.
  await panel.click('#listaArchivos button[data-ruta="notas/crlf.md"]');
  await hasta(async () => (await panel.inputValue('#texto')) === '# Notas\nuna\n');
  assert.equal(await panel.textContent('#nombreArchivo'), 'crlf.md');
  assert.equal(await panel.textContent('#dondeArchivo'), 'en ' + 'notas/crlf.md');
  await panel.click('#guardarArchivo');
  await hasta(async () => (await panel.textContent('#estadoArchivo')) === 'No había nada que guardar.');

  // Unsaved changes: another file warns once; a second click opens it.
  await panel.fill('#texto', '# Notas\nuna\ndos\n');
  assert.equal(await panel.textContent('#estadoArchivo'), 'Sin guardar.');
  await panel.click('#listaArchivos button[data-ruta="aprendizajes.md"]');
  assert.equal(await panel.textContent('#estadoArchivo'), 'notas/crlf.md' + ' tiene cambios sin guardar: guárdalos, o pulsa otra vez para abrir ' + 'aprendizajes.md' + ' sin ellos.');
  assert.equal(await panel.getAttribute('#estadoArchivo', 'class'), 'mal');
  await panel.click('#listaArchivos button[data-ruta="aprendizajes.md"]');
  await hasta(async () => (await panel.textContent('#nombreArchivo')) === 'aprendizajes.md');
  assert.equal(await panel.inputValue('#texto'), buzon);
  assert.equal(readFileSync(join(m, 'notas', 'crlf.md'), 'utf8'), '\uFEFF# Notas\r\nuna\r\n', 'the dropped changes were never saved');

  // Saved through the bridge, then undone.
  const nuevo = `${buzon}- **2026-01-02** · Le gusta el mar\n`;
  await panel.fill('#texto', nuevo);
  await panel.click('#guardarArchivo');
  await hasta(async () => (await panel.textContent('#estadoArchivo')) === 'Guardado.');
  assert.equal(readFileSync(join(m, 'aprendizajes.md'), 'utf8'), nuevo);
  assert.equal(await panel.isVisible('#deshacerArchivo'), true);
  await hasta(async () => (await textos(panel, '#contenido li'))[1] === 'aprendizajes.md: 2' + ' entradas' + '. Ahí apunta Kobrel.');
  await captura(panel, 'panel-pestana-memoria.png', 'memoria');
  await panel.click('#deshacerArchivo');
  await hasta(async () => (await panel.textContent('#estadoArchivo')) === 'Deshecho: el archivo está como antes de guardar.');
  await hasta(async () => (await textos(panel, '#contenido li'))[1] === 'aprendizajes.md: 1' + ' entrada' + '. Ahí apunta Kobrel.');
  assert.equal(readFileSync(join(m, 'aprendizajes.md'), 'utf8'), buzon);
  assert.equal(await panel.inputValue('#texto'), buzon);
  assert.equal(await panel.isHidden('#deshacerArchivo'), true);

  // A client: added, its profile opened in the editor, its row unfilled.
  await panel.fill('#nombreCliente', 'Peluquería Ñandú');
  await panel.click('#formCliente button[type="submit"]');
  await hasta(async () => (await panel.textContent('#nombreArchivo')) === 'perfil-peluqueria-nandu.md');
  assert.equal(await panel.inputValue('#nombreCliente'), '');
  assert.equal(await panel.textContent('.cliente .estado'), 'perfil-peluqueria-nandu.md' + ' está sin rellenar: no sale en la «K» hasta que lo rellenes.');
  assert.equal(await panel.getAttribute('.cliente button', 'aria-label'), 'Su perfil. ' + 'Abrir el perfil de ' + 'peluqueria-nandu');
  assert.equal(await panel.locator('.cliente button').count(), 1, 'no inbox yet: only its profile');
  await captura(panel, 'panel-pestana.png');
});
