// Benchmarks of the folder rules in chromium through the real host (not
// tests; they gate nothing):  node pruebas/js/navegador/banco.mjs
// A folder of 10,000 files in 200 folders, a dot-folder of 5,000 never
// listed and 50 clients: inventory and the panel's summary; another of
// 1,000 notes: a three-word search.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { abrirExtension } from '../apoyo/navegador.mjs';
import { RAIZ } from '../apoyo/pagina.mjs';

const aqui = join(RAIZ, 'pruebas/js/navegador');
const archivos = {
  'manifest.json': readFileSync(join(aqui, 'manifest.json')),
  'prueba.js': readFileSync(join(aqui, 'prueba.js')),
};

function poner(base, ruta, texto) {
  mkdirSync(join(base, ruta, '..'), { recursive: true });
  writeFileSync(join(base, ruta), texto);
}

const grande = casaDePrueba();
for (let c = 0; c < 200; c++) {
  for (let f = 0; f < 50; f++) poner(grande.memoria, `carpeta-${c}/nota-${f}.md`, `# Nota ${f}\nTexto de la nota.\n`);
}
for (let c = 0; c < 50; c++) for (let f = 0; f < 100; f++) poner(grande.memoria, `.oculta/d${c}/x${f}.md`, 'x\n');
poner(grande.memoria, 'perfil.md', '# Perfil\nDiseño jardines.\n');
poner(grande.memoria, 'quien-soy.md', 'Soy yo.\n');
poner(grande.memoria, 'aprendizajes.md', '- **2025-01-01** · Una nota\n'.repeat(200));
for (let c = 0; c < 50; c++) {
  poner(grande.memoria, `clientes/perfil-cliente-${c}.md`, `# Cliente ${c}\nDatos del cliente.\n`);
  poner(grande.memoria, `clientes/aprendizajes-cliente-${c}.md`, '- **2025-01-01** · Algo\n'.repeat(20));
}

const notas = casaDePrueba();
const palabras = ['café', 'reunión', 'jardín', 'factura', 'viaje', 'té', 'proyecto', 'cliente'];
for (let f = 0; f < 1000; f++) {
  const lineas = Array.from({ length: 20 }, (_, i) => `- **2025-01-${String((i % 28) + 1).padStart(2, '0')}** · ${palabras[(f + i) % 8]} y ${palabras[(f * 3 + i) % 8]} del día ${i}`);
  poner(notas.memoria, `notas/n${Math.floor(f / 50)}/nota-${f}.md`, `# Nota ${f}\n${lineas.join('\n')}\n`);
}

const navegador = await abrirExtension({ archivos, casa: grande });
const medir = (casa) => navegador.trabajador.evaluate(async (cual) => {
  const { Puente, NOMBRE, raizDelPuente } = globalThis.kobrel.puente;
  const { carpeta } = globalThis.kobrel;
  const p = new Puente(() => chrome.runtime.connectNative(NOMBRE));
  const raiz = raizDelPuente(p, 'memoria');
  const tiempos = {};
  const vez = async (nombre, hacer) => {
    const t = performance.now();
    const r = await hacer();
    tiempos[nombre] = Math.round(performance.now() - t);
    return r;
  };
  await p.pedir('hola');
  if (cual === 'grande') {
    for (let i = 0; i < 3; i++) tiempos.archivos = (await vez(`inventario ${i + 1}`, () => carpeta.inventariar(raiz))).length;
    for (let i = 0; i < 3; i++) tiempos.clientes = (await vez(`estado ${i + 1}`, () => carpeta.estado(raiz))).clientes.length;
  } else {
    for (let i = 0; i < 3; i++) tiempos.grupos = (await vez(`búsqueda de tres palabras ${i + 1}`, () => carpeta.buscar(raiz, 'café, jardín factura'))).length;
  }
  p.desconectar();
  return tiempos;
}, casa);

console.log('10.000 archivos en 200 carpetas, 50 clientes (objetivos: inventario < 1000 ms, estado < 1500 ms):');
console.log(await medir('grande'));
await navegador.cerrar();
const otro = await abrirExtension({ archivos, casa: notas });
navegador.trabajador = otro.trabajador;
console.log('1.000 notas (objetivo: < 5000 ms):');
console.log(await medir('notas'));
await otro.cerrar();
await grande.limpiar();
await notas.limpiar();

// A 10 MB inbox read and written whole through the bridge in chromium.
{
  const casa = casaDePrueba();
  const linea = '- **2025-01-01** · Una nota de prueba con algo de texto — *"sus palabras"*\n';
  writeFileSync(join(casa.memoria, 'aprendizajes.md'), linea.repeat(Math.ceil(10 * 1024 * 1024 / Buffer.byteLength(linea))));
  const n = await abrirExtension({ archivos, casa });
  console.log('10 MB por el puente en chromium (objetivo < 1000 ms cada sentido):');
  console.log(await n.trabajador.evaluate(async () => {
    const { Puente, NOMBRE, raizDelPuente } = globalThis.kobrel.puente;
    const p = new Puente(() => chrome.runtime.connectNative(NOMBRE));
    const archivo = await raizDelPuente(p, 'memoria').getFileHandle('aprendizajes.md');
    const tiempos = {};
    for (let i = 1; i <= 3; i++) {
      let t = performance.now();
      const bytes = new Uint8Array(await (await archivo.getFile()).arrayBuffer());
      tiempos[`leer ${i}`] = Math.round(performance.now() - t);
      t = performance.now();
      const w = await archivo.createWritable();
      await w.write(bytes);
      await w.close();
      tiempos[`escribir ${i}`] = Math.round(performance.now() - t);
    }
    tiempos.nativo = typeof Uint8Array.prototype.toBase64 === 'function';
    p.desconectar();
    return tiempos;
  }));
  await n.cerrar();
  await casa.limpiar();
}

// A chat start in chromium: 2,000 files and an inbox of 5,000 entries.
{
  const casa = casaDePrueba();
  for (let c = 0; c < 200; c++) for (let f = 0; f < 10; f++) poner(casa.memoria, `c${c}/n${f}.md`, `# Nota ${f}\nTexto.\n`);
  poner(casa.memoria, 'perfil.md', '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n');
  poner(casa.memoria, 'aprendizajes.md', `# Aprendizajes\n${Array.from({ length: 5000 }, (_, i) => `- **2025-01-01** · Nota número ${i} — *"dicho"*`).join('\n')}\n`);
  const n = await abrirExtension({ archivos, casa });
  console.log('"inicio" en chromium (objetivo < 500 ms en node):');
  console.log(await n.trabajador.evaluate(async () => {
    const f = globalThis.kobrel.fondo.crearFondo({ chrome });
    const emisor = { id: chrome.runtime.id, url: 'https://chatgpt.com/', tab: { id: 1 } };
    const tiempos = [];
    for (let i = 0; i < 3; i++) {
      const t = performance.now();
      const r = await new Promise((resolver) => f.escuchar({ tipo: 'inicio' }, emisor, resolver));
      if (!r.texto) return r;
      tiempos.push(Math.round(performance.now() - t));
    }
    f.puente.desconectar();
    return tiempos;
  }));
  await n.cerrar();
  await casa.limpiar();
}
