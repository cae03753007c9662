// Benchmarks of the extension's scripts (not tests; they gate nothing):
//   node pruebas/js/banco.mjs
// with KOBREL_PAGINA and KOBREL_PROGRAMA as the tests have them (by default
// build/pagina-prueba and build/kobrel). Prints one line per measure.
import 'fake-indexeddb/auto';

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { casaDePrueba, conectarAlAnfitrion } from './apoyo/anfitrion.mjs';
import { modulo } from './apoyo/pagina.mjs';

const { Puente, raizDelPuente } = await modulo('puente.js');
const almacen = await modulo('almacen.js');

function medir(nombre, objetivo, ms) {
  console.log(`${nombre}: ${ms.toFixed(1)} ms (objetivo < ${objetivo} ms)`);
}

// A 10 MB inbox read and written whole through the bridge and the real host.
{
  const casa = casaDePrueba();
  const linea = '- **2025-01-01** · Una nota de prueba con algo de texto — *"sus palabras"*\n';
  const contenido = linea.repeat(Math.ceil(10 * 1024 * 1024 / Buffer.byteLength(linea)));
  writeFileSync(join(casa.memoria, 'aprendizajes.md'), contenido);
  const puente = new Puente(conectarAlAnfitrion(casa));
  const raiz = raizDelPuente(puente, 'memoria');
  await puente.pedir('hola');
  const archivo = await raiz.getFileHandle('aprendizajes.md');
  for (let vuelta = 0; vuelta < 3; vuelta++) {
    let t = performance.now();
    const bytes = new Uint8Array(await (await archivo.getFile()).arrayBuffer());
    medir(`leer ${(bytes.length / 1048576).toFixed(1)} MiB por el puente`, 1000, performance.now() - t);
    t = performance.now();
    const w = await archivo.createWritable();
    await w.write(bytes);
    await w.close();
    medir(`escribir ${(bytes.length / 1048576).toFixed(1)} MiB por el puente`, 1000, performance.now() - t);
  }
  puente.desconectar();
  await casa.limpiar();
}

// A short list at 500 items in the store.
{
  await almacen.guardar('leidas', Array.from({ length: 500 }, (_, i) => `respuesta-${i}`));
  const veces = 200;
  const t = performance.now();
  for (let i = 0; i < veces; i++) await almacen.añadirALista('leidas', `nueva-${i}`, 500);
  medir('añadirALista con 500 elementos (media)', 10, (performance.now() - t) / veces);
}

// A chat start through the background and the real host: 2,000 files and
// an inbox of 5,000 entries.
{
  const { crearFondo } = await modulo('fondo.js');
  const { chromeFalso } = await import('./apoyo/chrome-falso.mjs');
  const { mkdirSync, readFileSync } = await import('node:fs');
  const casa = casaDePrueba();
  for (let c = 0; c < 200; c++) {
    mkdirSync(join(casa.memoria, `c${c}`));
    for (let f = 0; f < 10; f++) writeFileSync(join(casa.memoria, `c${c}`, `n${f}.md`), `# Nota ${f}\nTexto.\n`);
  }
  writeFileSync(join(casa.memoria, 'perfil.md'), '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n');
  writeFileSync(join(casa.memoria, 'aprendizajes.md'), `# Aprendizajes\n${Array.from({ length: 5000 }, (_, i) => `- **2025-01-01** · Nota número ${i} — *"dicho"*`).join('\n')}\n`);
  const chrome = chromeFalso();
  const { PAGINA } = await import('./apoyo/pagina.mjs');
  const fondo = crearFondo({ chrome, conectar: conectarAlAnfitrion(casa), leerRecurso: async (r) => readFileSync(join(PAGINA, r), 'utf8') });
  chrome.runtime.onMessage.addListener(fondo.escuchar);
  const emisor = { id: chrome.runtime.id, url: 'https://chatgpt.com/', tab: { id: 1 } };
  for (let vuelta = 0; vuelta < 3; vuelta++) {
    const t = performance.now();
    const r = await chrome.enviar({ tipo: 'inicio' }, emisor);
    if (!r.texto) throw new Error(JSON.stringify(r));
    medir('"inicio" con 2.000 archivos y un buzón de 5.000 entradas', 500, performance.now() - t);
  }
  fondo.puente.desconectar();
  await casa.limpiar();
}

// 100 waiting marks saved in one run through the background and the real
// host, once the app is back.
{
  const { crearFondo } = await modulo('fondo.js');
  const { chromeFalso } = await import('./apoyo/chrome-falso.mjs');
  const { readFileSync } = await import('node:fs');
  const { PAGINA } = await import('./apoyo/pagina.mjs');
  const casa = casaDePrueba();
  writeFileSync(join(casa.memoria, 'perfil.md'), '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n');
  writeFileSync(join(casa.memoria, 'aprendizajes.md'), '# Aprendizajes\n');
  const fecha = '2025-01-01';
  await almacen.guardar('pendientes', Array.from({ length: 100 }, (_, i) => ({
    id: `p${i}`, fecha, deja: [], cliente: null, revision: null,
    marca: { tipo: 'recordar', texto: `Nota número ${i}`, cita: `dicho ${i}`, deduccion: false, linea: 1 },
  })));
  const chrome = chromeFalso();
  const fondo = crearFondo({ chrome, conectar: conectarAlAnfitrion(casa), leerRecurso: async (r) => readFileSync(join(PAGINA, r), 'utf8') });
  await fondo.puente.pedir('hola');
  const t = performance.now();
  await fondo.guardarPendientes();
  medir('guardarPendientes de 100 marcas por la app', 5000, performance.now() - t);
  const quedan = (await almacen.leer('pendientes')).length;
  const lineas = readFileSync(join(casa.memoria, 'aprendizajes.md'), 'utf8').split('\n').length - 2;
  if (quedan !== 0 || lineas !== 100) throw new Error(`quedan ${quedan} marcas y hay ${lineas} líneas`);
  fondo.puente.desconectar();
  await casa.limpiar();
}
