// The app window of the development program in headless Chromium, through
// the stand-in scripting host's Chromium mode: a fixture page put in the
// window's page folder stands in for the panel, and the replies to its
// window request and its bridge request reach its `kobrelRecibir`.
import assert from 'node:assert';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import test from 'node:test';

import { chromium } from 'playwright-core';

import { vigilar } from '../apoyo/vigilar.mjs';

const RAIZ = process.env.KOBREL_RAIZ ?? join(import.meta.dirname, '..', '..', '..');
const BUILD = process.env.KOBREL_BUILD ?? join(RAIZ, 'build');


test('la ventana de kobrel-dev contesta a la página por kobrelRecibir', async () => {
  const casa = mkdtempSync(join(tmpdir(), 'kobrel-ventana-'));
  const falso = join(casa, 'falso');
  const ajustes = join(casa, 'ajustes');
  mkdirSync(falso);
  mkdirSync(ajustes);
  writeFileSync(join(falso, 'web-chromium'), '');
  const entorno = {
    ...process.env,
    HOME: casa,
    KOBREL_AJUSTES: join(ajustes, 'ajustes.json'),
    KOBREL_FALSO: falso,
    KOBREL_HERRAMIENTAS: join(RAIZ, 'pruebas', 'herramientas'),
    KOBREL_SIN_ACTUALIZAR: '1',
  };
  const ventana = spawn(join(BUILD, 'kobrel-dev'), ['ventana', 'memoria'], { env: entorno, stdio: ['ignore', 'ignore', 'pipe'] });
  let errores = '';
  ventana.stderr.on('data', (d) => { errores += d; });
  const fin = new Promise((r) => ventana.on('exit', (codigo) => r(codigo)));
  const hasta = vigilar(ventana, 'kobrel-dev ventana');
  let navegador = null;
  try {
    const direccion = await hasta(() => existsSync(join(falso, 'chromium-devtools')) &&
      readFileSync(join(falso, 'chromium-devtools'), 'utf8').trim());
    navegador = await chromium.connectOverCDP(direccion, { timeout: 0 });
    const pagina = await hasta(() => navegador.contexts().flatMap((c) => c.pages())
      .find((p) => p.url().startsWith('http://kobrel.local/')));
    assert.match(pagina.url(), /\/panel\.html#ventana$/);

    writeFileSync(join(ajustes, 'ventana', 'pagina', 'prueba.html'), '<!doctype html><meta charset="utf-8">' +
      '<script>window.recibidos = []; function kobrelRecibir(t) { window.recibidos.push(JSON.parse(t)); }</script>');
    await pagina.goto('http://kobrel.local/prueba.html');
    await pagina.waitForFunction(() => Array.isArray(window.recibidos), null, { timeout: 0 });
    await pagina.evaluate(() => {
      window.webkit.messageHandlers.kobrel.postMessage('{"id":"v1","op":"ventana"}');
      window.webkit.messageHandlers.kobrel.postMessage('{"id":"p1","op":"hola"}');
    });
    const respuestas = await hasta(() => pagina.evaluate(() => {
      const v = window.recibidos.find((r) => r.id === 'v1');
      const p = window.recibidos.find((r) => r.id === 'p1');
      return v && p ? { v, p } : null;
    }));
    assert.deepStrictEqual(Object.keys(respuestas.v), ['desarrollo', 'id', 'pagina', 'parte', 'sistema', 'tienda', 'version']);
    assert.strictEqual(respuestas.v.parte, 'memoria');
    assert.strictEqual(respuestas.v.sistema, 'darwin');
    assert.strictEqual(respuestas.v.desarrollo, true);
    assert.strictEqual(respuestas.p.version, respuestas.v.version);
    assert.deepStrictEqual(respuestas.p.preferencias, { avisarSalud: true, guardadas: false });

    // The page closes the window: its reply, then the program ends with 0.
    await pagina.evaluate(() => window.webkit.messageHandlers.kobrel.postMessage('{"id":"v2","op":"cerrar"}'));
    assert.strictEqual(await fin, 0, errores);
  } finally {
    ventana.kill();
    if (navegador) await navegador.close().catch(() => {});
    rmSync(casa, { recursive: true, force: true });
  }
});
