// The extension in chromium on a saved ChatGPT page served from memory
// (nothing leaves the machine), its background talking to the real host.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { abrirExtension, ID } from '../apoyo/navegador.mjs';
import { RAIZ } from '../apoyo/pagina.mjs';

const aqui = join(RAIZ, 'pruebas/js/navegador');
const archivos = {
  'manifest.json': readFileSync(join(aqui, 'manifest-chats.json')),
  'contenido.js': readFileSync(join(aqui, 'contenido.js')),
  'panel.html': readFileSync(join(aqui, 'panel-prueba.html')),
};
// The saved pages by address; anything else is answered empty.
const PAGINAS = { '/': 'chatgpt.html', '/c/sin-app': 'chatgpt-sin-app.html' };
async function servirChats(contexto) {
  await contexto.route('**/*', (ruta) => {
    const u = new URL(ruta.request().url());
    const guardada = u.origin === 'https://chatgpt.com' && ruta.request().resourceType() === 'document' && PAGINAS[u.pathname];
    if (guardada) return ruta.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: readFileSync(join(aqui, guardada)) });
    return ruta.fulfill({ status: 204, body: '' });
  });
}
// What the test content script noted once it has gone through the answers.
async function loDicho(pagina) {
  await pagina.waitForFunction(() => JSON.parse(document.body.dataset.kobrel ?? '{}').listo === true, null, { timeout: 0 });
  return JSON.parse(await pagina.evaluate(() => document.body.dataset.kobrel));
}
const hoy = () => {
  const d = new Date();
  const dos = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${dos(d.getMonth() + 1)}-${dos(d.getDate())}`;
};

test('a new ChatGPT chat gets the profile; an answer\'s mark is noted by the app', async (t) => {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  writeFileSync(join(casa.memoria, 'perfil.md'), '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n');
  writeFileSync(join(casa.memoria, 'aprendizajes.md'), '# Aprendizajes\n');
  const navegador = await abrirExtension({ casa, archivos });
  alAcabar(t, () => navegador.cerrar());
  await servirChats(navegador.contexto);
  const pagina = await navegador.contexto.newPage();
  await pagina.goto('https://chatgpt.com/');
  const dicho = await loDicho(pagina);
  assert.equal(dicho.error, undefined);
  assert.ok((await pagina.inputValue('#prompt-textarea')).includes('Diseño jardines.'));

  const linea = `- **${hoy()}** · Prefiere té — *"me encanta el té"*`;
  assert.equal(readFileSync(join(casa.memoria, 'aprendizajes.md'), 'utf8'), `# Aprendizajes\n${linea}\n`);
  // Alone, the mark's paragraph becomes a note; beside text, it is hidden
  // (the same mark again is not noted twice).
  assert.deepEqual(dicho['respuesta-1'].notas, { 0: 'Kobrel ha apuntado: Prefiere té.' });
  assert.equal(await pagina.locator('[data-message-id="respuesta-1"] p').textContent(), 'Kobrel ha apuntado: Prefiere té.');
  assert.deepEqual(dicho['respuesta-2'].ocultar, [1]);
  assert.equal(await pagina.locator('[data-message-id="respuesta-2"] p').nth(1).isHidden(), true);

  // The same answers again (a reload): already read.
  await pagina.reload();
  const otra = await loDicho(pagina);
  assert.equal(otra['respuesta-1'].yaLeida, true);
  assert.equal(readFileSync(join(casa.memoria, 'aprendizajes.md'), 'utf8'), `# Aprendizajes\n${linea}\n`);
});

test('without the app the marks wait and the search does not run; the app back, they are saved once', async (t) => {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  writeFileSync(join(casa.memoria, 'perfil.md'), '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n');
  writeFileSync(join(casa.memoria, 'aprendizajes.md'), '# Aprendizajes\n');
  const navegador = await abrirExtension({ casa, archivos, conAnfitrion: false });
  alAcabar(t, () => navegador.cerrar());
  await servirChats(navegador.contexto);
  const chat = await navegador.contexto.newPage();
  await chat.goto('https://chatgpt.com/c/sin-app');
  const r = (await loDicho(chat))['respuesta-3'];
  assert.equal(r.falta, 'app');
  assert.deepEqual([r.esperan, r.busquedas, r.pendientes], [['Prefiere té', 'perfil.md'], 1, 2]);
  assert.deepEqual(r.ocultar, [0]);

  // The worker stopped (nothing of it kept in memory), the app installed:
  // the next ask finds it and saves what waited, told once.
  const cdp = await navegador.contexto.newCDPSession(chat);
  await cdp.send('ServiceWorker.enable');
  await cdp.send('ServiceWorker.stopAllWorkers');
  navegador.ponerAnfitrion();
  const panel = await navegador.contexto.newPage();
  await panel.goto(`chrome-extension://${ID}/panel.html`);
  const pendientes = () => panel.evaluate(() => chrome.runtime.sendMessage({ tipo: 'pendientes' }));
  const guardados = await pendientes();
  assert.deepEqual(guardados.map((g) => [g.tipo, g.ruta]), [['recordar', 'aprendizajes.md'], ['archivo', 'perfil.md']]);
  assert.deepEqual(await pendientes(), []);
  assert.equal(readFileSync(join(casa.memoria, 'aprendizajes.md'), 'utf8'), `# Aprendizajes\n- **${hoy()}** · Prefiere té — *"me encanta el té"*\n`);
  assert.match(readFileSync(join(casa.memoria, 'perfil.md'), 'utf8'), /Diseño jardines y huertos\./);
});
