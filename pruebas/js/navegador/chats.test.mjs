// The extension in chromium on a saved ChatGPT page served from memory
// (nothing leaves the machine), its background talking to the real host.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { abrirExtension } from '../apoyo/navegador.mjs';
import { RAIZ } from '../apoyo/pagina.mjs';

const aqui = join(RAIZ, 'pruebas/js/navegador');
const hoy = () => {
  const d = new Date();
  const dos = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${dos(d.getMonth() + 1)}-${dos(d.getDate())}`;
};

test('a new ChatGPT chat gets the profile; an answer\'s mark is noted by the app', async (t) => {
  const casa = casaDePrueba();
  t.after(casa.limpiar);
  writeFileSync(join(casa.memoria, 'perfil.md'), '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n');
  writeFileSync(join(casa.memoria, 'aprendizajes.md'), '# Aprendizajes\n');
  const navegador = await abrirExtension({
    casa,
    archivos: {
      'manifest.json': readFileSync(join(aqui, 'manifest-chats.json')),
      'contenido.js': readFileSync(join(aqui, 'contenido.js')),
    },
  });
  t.after(() => navegador.cerrar());
  const html = readFileSync(join(aqui, 'chatgpt.html'), 'utf8');
  await navegador.contexto.route('**/*', (ruta) => {
    const u = new URL(ruta.request().url());
    if (u.origin === 'https://chatgpt.com' && ruta.request().resourceType() === 'document') {
      return ruta.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html });
    }
    return ruta.fulfill({ status: 204, body: '' });
  });
  const pagina = await navegador.contexto.newPage();
  await pagina.goto('https://chatgpt.com/');
  await pagina.waitForFunction(() => JSON.parse(document.body.dataset.kobrel ?? '{}').listo === true, null, { timeout: 0 });
  const dicho = JSON.parse(await pagina.evaluate(() => document.body.dataset.kobrel));
  assert.equal(dicho.error, undefined);
  assert.ok((await pagina.inputValue('#prompt-textarea')).includes('Diseño jardines.'));

  const linea = `- **${hoy()}** · Prefiere té — *"me encanta el té"*`;
  assert.equal(readFileSync(join(casa.memoria, 'aprendizajes.md'), 'utf8'), `# Aprendizajes\n${linea}\n`);
  // Beside text, the mark's paragraph is hidden; alone, a note shows.
  assert.deepEqual(dicho['respuesta-1'].ocultar, [1]);
  assert.equal(await pagina.locator('[data-message-id="respuesta-1"] p').nth(1).isHidden(), true);
  assert.deepEqual(dicho['respuesta-2'].notas, { 0: 'Ya estaba apuntado: Prefiere té.' });

  // The same answers again (a reload): already read.
  await pagina.reload();
  await pagina.waitForFunction(() => JSON.parse(document.body.dataset.kobrel ?? '{}').listo === true, null, { timeout: 0 });
  const otra = JSON.parse(await pagina.evaluate(() => document.body.dataset.kobrel));
  assert.equal(otra['respuesta-1'].yaLeida, true);
  assert.equal(readFileSync(join(casa.memoria, 'aprendizajes.md'), 'utf8'), `# Aprendizajes\n${linea}\n`);
});
