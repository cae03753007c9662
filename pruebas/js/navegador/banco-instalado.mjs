// Benchmark (not a test; it gates nothing):  node pruebas/js/navegador/banco-instalado.mjs
// A 16 MiB file read through Chromium's port from the installed program
// (`kobrel instalar --sin-tienda` in a sandbox home), three times.
// Target: under 2 s a read.
import { randomBytes } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { abrirConLoInstalado, instalarEnCaja } from '../apoyo/instalado.mjs';
import { RAIZ } from '../apoyo/pagina.mjs';

const aqui = join(RAIZ, 'pruebas/js/navegador');
const instalado = instalarEnCaja();
writeFileSync(join(instalado.memoria, 'grande.bin'), randomBytes(16 * 1024 * 1024));
const navegador = await abrirConLoInstalado(instalado, {
  'manifest.json': readFileSync(join(aqui, 'manifest.json')),
  'prueba.js': readFileSync(join(aqui, 'prueba.js')),
});
console.log('16 MiB leídos por el puerto de chromium desde el programa instalado (objetivo < 2000 ms):');
console.log(await navegador.evaluar(async () => {
  const { Puente, NOMBRE, raizDelPuente } = globalThis.kobrel.puente;
  const p = new Puente(() => chrome.runtime.connectNative(NOMBRE));
  const archivo = await raizDelPuente(p, 'memoria').getFileHandle('grande.bin');
  const tiempos = {};
  for (let i = 1; i <= 3; i++) {
    const t = performance.now();
    const n = (await (await archivo.getFile()).arrayBuffer()).byteLength;
    tiempos[`leer ${i}`] = `${Math.round(performance.now() - t)} ms (${n} bytes)`;
  }
  p.desconectar();
  return tiempos;
}));
await navegador.cerrar();
instalado.limpiar();
