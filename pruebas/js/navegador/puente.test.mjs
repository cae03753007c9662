// The bridge client inside chromium, through the browser's own native
// messaging: the real host answers "hola"; without its manifest, "SinApp".
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { abrirExtension } from '../apoyo/navegador.mjs';
import { RAIZ } from '../apoyo/pagina.mjs';

const aqui = join(RAIZ, 'pruebas/js/navegador');
const archivos = {
  'manifest.json': readFileSync(join(aqui, 'manifest.json')),
  'prueba.js': readFileSync(join(aqui, 'prueba.js')),
};

const hola = (navegador) => navegador.evaluar(async () => {
  const { Puente, NOMBRE } = globalThis.kobrel.puente;
  const p = new Puente(() => chrome.runtime.connectNative(NOMBRE));
  try {
    const r = await p.pedir('hola', { extension: chrome.runtime.getManifest().version });
    return { version: r.version, existe: r.existe, carpeta: r.carpeta };
  } catch (e) {
    return { name: e.name, message: e.message, motivo: e.motivo };
  } finally {
    p.desconectar();
  }
});

test('"hola" through the browser reaches the real host', async (t) => {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  const navegador = await abrirExtension({ archivos, casa });
  alAcabar(t, () => navegador.cerrar());
  assert.deepEqual(await hola(navegador), { version: '0.20.0', existe: true, carpeta: casa.memoria });
});

test('without the host manifest: "SinApp", with the browser\'s reason', async (t) => {
  const navegador = await abrirExtension({ archivos });
  alAcabar(t, () => navegador.cerrar());
  const r = await hola(navegador);
  assert.equal(r.name, 'SinApp');
  assert.equal(r.message, 'La app de Kobrel no está instalada.');
  assert.match(r.motivo, /not found/i);
});
