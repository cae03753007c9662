// What the panel says when an action fails, where the person is looking: in
// a tab of the real extension, its background talking to the built host,
// each failure is made for real and its sentence must stand inside the
// viewport, uncovered, at 1280×800 and at 400×800; the editor's "Sin
// guardar." carries the reason, and the next action takes the line away.
//
// The host runs as the user "nobody" (setpriv), so that a folder without
// write permission refuses it even when the tests run as root.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, chownSync, readdirSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { baseParaNadie, casaDePrueba } from '../apoyo/anfitrion.mjs';
import { hasta } from '../apoyo/hasta.mjs';
import { abrirExtension, ID } from '../apoyo/navegador.mjs';
import { PROGRAMA, RAIZ } from '../apoyo/pagina.mjs';
import { faltaPar } from '../apoyo/pares.mjs';

const aqui = join(RAIZ, 'pruebas/js/navegador');
const NADIE = 65534;
const PERFIL = '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n';
const BUZON = '# Aprendizajes\n';

function deNadie(ruta) {
  chownSync(ruta, NADIE, NADIE);
  if (statSync(ruta).isDirectory()) for (const n of readdirSync(ruta)) deNadie(join(ruta, n));
}

// Where the error line stands: its text, whether it is wholly inside the
// viewport, whether what is drawn at its middle is the line itself, what it
// covers there (anything drawn under it but its own ancestors), and how far
// below the control whose action failed it begins.
const lineaDeError = (pagina, control) => pagina.evaluate((sel) => {
  const e = document.getElementById('error');
  const r = e.getBoundingClientRect();
  const c = document.querySelector(sel).getBoundingClientRect();
  const x = (r.left + r.right) / 2;
  const y = (r.top + r.bottom) / 2;
  const encima = document.elementFromPoint(x, y);
  return {
    texto: e.hidden ? null : e.textContent,
    dentro: !e.hidden && r.height > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth,
    encima: Boolean(encima && e.contains(encima)),
    tapa: document.elementsFromPoint(x, y).filter((o) => !o.contains(e) && !e.contains(o)).map((o) => o.id || o.tagName),
    distancia: Math.round(r.top - c.bottom),
    donde: `${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}×${Math.round(r.height)} in ${innerWidth}×${innerHeight}`,
  };
}, control);

test('every failure of the memory part is read right under the control that failed, covering nothing, in a tab at 1280 and at 400 px', async (t) => {
  try {
    execFileSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'true']);
  } catch {
    faltaPar(t, 'setpriv que pueda pasar al usuario nobody (apt util-linux, y ser root)');
    return;
  }
  if (baseParaNadie() === null) {
    faltaPar(t, 'una carpeta temporal a la que llegue nobody (TMPDIR o /tmp)');
    return;
  }
  const casa = casaDePrueba({ paraNadie: true });
  alAcabar(t, casa.limpiar);
  const m = casa.memoria;
  writeFileSync(join(m, 'perfil.md'), PERFIL);
  writeFileSync(join(m, 'quien-soy.md'), '# Quién soy\n\nPaisajista en Sevilla.\n');
  writeFileSync(join(m, 'aprendizajes.md'), BUZON);
  writeFileSync(join(m, 'perfil-acme.md'), '# Acme\n\nUna empresa de riego.\n');
  const comoNadie = join(casa.dir, 'como-nadie');
  writeFileSync(comoNadie, `#!/bin/sh\nexec setpriv --reuid=${NADIE} --regid=${NADIE} --clear-groups '${PROGRAMA.replaceAll("'", "'\\''")}' "$@"\n`);
  chmodSync(comoNadie, 0o755);
  deNadie(casa.dir);
  const navegador = await abrirExtension({
    casa,
    programa: comoNadie,
    archivos: { 'manifest.json': readFileSync(join(aqui, 'manifest-chats.json')), 'contenido.js': readFileSync(join(aqui, 'contenido.js')) },
  });
  alAcabar(t, () => navegador.cerrar());
  // The installation opens the panel's welcome in a tab of its own, once
  // the app has said it has no window: that tab is the panel used here. A
  // page of the test's own, opened before it, would go to the background
  // when it came, and every click there would wait seconds for a frame.
  const panel = await hasta(() => navegador.contexto.pages().find((p) => p.url() === `chrome-extension://${ID}/panel.html#bienvenida`));
  await panel.goto(`chrome-extension://${ID}/manifest.json`);
  await panel.evaluate(async () => (await import('/almacen.js')).guardar('altaHecha', true));
  await panel.goto(`chrome-extension://${ID}/panel.html`);
  // The start-up's repaint ends with the footer: until then parts still
  // paint above and below the memory part, and would move the line.
  await hasta(async () => (await panel.textContent('#pie')) !== '');

  const soloLectura = (si) => chmodSync(m, si ? 0o555 : 0o755);
  // Opens `ruta`, which is not the file open: its name in the editor is the
  // sign that this read, and no earlier one, has come back.
  const abrir = async (ruta) => {
    await panel.click(`#listaArchivos button[data-ruta="${ruta}"]`);
    await hasta(async () => (await panel.textContent('#nombreArchivo')) === ruta && (await panel.isEnabled('#texto')));
  };
  // Waits until the rows of `lista` are painted anew after `accion`: a
  // repaint still on its way would move the line after it was measured.
  const repintada = async (lista, accion) => {
    await panel.evaluate((sel) => document.querySelector(sel).firstElementChild?.setAttribute('data-antes', ''), lista);
    await accion();
    await hasta(() => panel.evaluate((sel) => !document.querySelector(sel).querySelector(':scope > [data-antes]'), lista));
  };
  const guardarCon = async (ruta, texto) => {
    await abrir(ruta);
    await panel.fill('#texto', texto);
    await panel.click('#guardarArchivo');
  };
  const añadir = async (nombre) => {
    await panel.fill('#nombreCliente', nombre);
    await panel.click('#formCliente button[type="submit"]');
  };
  // Each case makes its failure and gives back the sentence it expects, the
  // control that failed and, for a failure in the editor, the file's text as
  // opened (`editor`).
  const casos = [
    ['a save in a folder without write permission', async () => {
      soloLectura(true);
      await guardarCon('perfil.md', `${PERFIL}Riego por goteo.\n`);
      // The host's sentence, shown as one: a capital letter and a final period.
      return { patron: /^No he podido guardar perfil\.md: .*(permiso|solo lectura).*\.$/, editor: PERFIL, control: '#guardarArchivo', despues: () => soloLectura(false) };
    }],
    ['a save of a file changed on disk since it was opened', async () => {
      await abrir('perfil.md');
      await panel.fill('#texto', `${PERFIL}Poda en invierno.\n`);
      writeFileSync(join(m, 'perfil.md'), `${PERFIL}Cambiado por otro programa.\n`);
      await panel.click('#guardarArchivo');
      return { patron: /^perfil\.md ha cambiado desde que lo abriste\./, editor: PERFIL, control: '#guardarArchivo' };
    }],
    ['a save the folder rules refuse', async () => {
      await guardarCon('aprendizajes.md', `${BUZON}- **2026-02-30** · Le gusta el mar\n`);
      return { patron: /^No lo guardo: la carpeta dejaría de valer\./, editor: BUZON, control: '#guardarArchivo' };
    }],
    ['a save after the folder was removed', async () => {
      await abrir('perfil.md');
      await panel.fill('#texto', `${PERFIL}Sin carpeta.\n`);
      renameSync(m, `${m}-ida`);
      await panel.click('#guardarArchivo');
      return { patron: /carpeta/, editor: PERFIL, control: '#guardarArchivo', despues: () => renameSync(`${m}-ida`, m) };
    }],
    ['an undo of a save the file has moved on from', async () => {
      // A save repaints the clients' rows once it is done.
      await repintada('#listaClientes', () => guardarCon('perfil.md', `${PERFIL}Guardado desde el panel.\n`));
      assert.equal(await panel.textContent('#estadoArchivo'), 'Guardado.');
      writeFileSync(join(m, 'perfil.md'), `${PERFIL}Y otro programa después.\n`);
      await panel.click('#deshacerArchivo');
      return { patron: /^perfil\.md ha cambiado desde que Kobrel lo guardó, y no lo toco\.$/, control: '#deshacerArchivo' };
    }],
    ['a new client in a folder without write permission', async () => {
      soloLectura(true);
      await añadir('Jardines del Sur');
      return { patron: /^No he podido crear perfil-jardines-del-sur\.md: no tienes permiso\.$/, control: '#formCliente', despues: () => soloLectura(false) };
    }],
    ['a client that is there already', async () => {
      await añadir('ACME');
      return { patron: /^Ya tienes un cliente «acme»: perfil-acme\.md\.$/, control: '#formCliente' };
    }],
    ['a client name without letters or numbers', async () => {
      await añadir('¡¡!!');
      return { patron: /^El nombre de un cliente lleva alguna letra o algún número\.$/, control: '#formCliente' };
    }],
  ];

  for (const [ancho, alto] of [[1280, 800], [400, 800]]) {
    await panel.setViewportSize({ width: ancho, height: alto });
    for (const [nombre, hacer] of casos) {
      const { patron, editor, control, despues } = await hacer();
      try {
        await panel.locator('#error').waitFor({ state: 'visible', timeout: 0 });
        const l = await lineaDeError(panel, control);
        assert.match(l.texto, patron, `${nombre} at ${ancho} px`);
        assert.equal(l.dentro, true, `${nombre} at ${ancho} px: the line is inside the viewport, not at ${l.donde}`);
        assert.equal(l.encima, true, `${nombre} at ${ancho} px: nothing covers the line`);
        assert.deepEqual(l.tapa, [], `${nombre} at ${ancho} px: the line covers nothing`);
        assert.ok(l.distancia >= 0 && l.distancia <= 60, `${nombre} at ${ancho} px: the line begins right under ${control}, not ${l.distancia} px from it`);
        if (editor) assert.equal(await panel.textContent('#estadoArchivo'), `Sin guardar. ${l.texto}`, `${nombre}: the editor says why`);
      } finally {
        await despues?.();
      }
      // The next action takes the line away: the editor given back its text
      // as opened, another file opens at one click.
      if (editor) {
        await panel.fill('#texto', editor);
        assert.equal(await panel.textContent('#estadoArchivo'), '', `${nombre}: the text as opened has nothing to save`);
      }
      await abrir((await panel.textContent('#nombreArchivo')) === 'quien-soy.md' ? 'perfil-acme.md' : 'quien-soy.md');
      assert.equal(await panel.isHidden('#error'), true, `${nombre}: gone at the next action`);
      writeFileSync(join(m, 'perfil.md'), PERFIL);
    }
  }
  assert.equal(readFileSync(join(m, 'aprendizajes.md'), 'utf8'), BUZON, 'a refused save wrote nothing');
});
