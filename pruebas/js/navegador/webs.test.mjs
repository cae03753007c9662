// The built-in site configuration in chromium itself: every selector is one
// the browser accepts and every pattern one it compiles.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { abrirExtension } from '../apoyo/navegador.mjs';
import { PAGINA, RAIZ } from '../apoyo/pagina.mjs';

const aqui = join(RAIZ, 'pruebas/js/navegador');

test('chromium accepts every built-in selector and pattern', async (t) => {
  const navegador = await abrirExtension({
    archivos: { 'manifest.json': readFileSync(join(aqui, 'manifest.json')), 'prueba.js': readFileSync(join(aqui, 'prueba.js')) },
  });
  t.after(() => navegador.cerrar());
  const config = JSON.parse(readFileSync(join(PAGINA, 'webs/webs.json'), 'utf8'));
  const pagina = await navegador.contexto.newPage();
  await pagina.setContent('<main><form><textarea name="prompt"></textarea></form></main>');
  const malos = await pagina.evaluate((webs) => {
    const mal = [];
    for (const [web, e] of Object.entries(webs)) {
      const selectores = [
        ...['caja', 'marco', 'respuesta', 'pregunta', 'contenidoDeRespuesta', 'contenidoDePregunta', 'codigo', 'parar'].flatMap((k) => e[k]),
        ...e.fuera, ...e.adjunto.campo, ...e.adjunto.ficha, ...e.adjunto.quitar,
      ];
      for (const s of selectores) {
        try {
          document.querySelector(s);
        } catch {
          mal.push(`${web}: ${s}`);
        }
      }
      for (const k of ['chatNuevo', 'conversacion', 'sinChat']) {
        if (k in e) {
          try {
            new RegExp(e[k]);
          } catch {
            mal.push(`${web}: ${e[k]}`);
          }
        }
      }
    }
    return mal;
  }, config.webs);
  assert.deepEqual(malos, []);
});
