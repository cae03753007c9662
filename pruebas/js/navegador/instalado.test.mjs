// The installed program as Chromium finds it: `kobrel instalar --sin-tienda`
// in a sandbox home writes the manifest, Chromium reads it from its profile
// folder and starts the installed copy as the extension's native host.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { appendFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { abrirConLoInstalado, instalarEnCaja } from '../apoyo/instalado.mjs';
import { LO_DEL_ASPECTO } from '../apoyo/navegador.mjs';
import { RAIZ } from '../apoyo/pagina.mjs';

const aqui = join(RAIZ, 'pruebas/js/navegador');
const archivos = {
  'manifest.json': readFileSync(join(aqui, 'manifest.json')),
  'prueba.js': readFileSync(join(aqui, 'prueba.js')),
};

let instalado;
let navegador;
before(async () => {
  instalado = instalarEnCaja();
  navegador = await abrirConLoInstalado(instalado, archivos);
});
after(async () => {
  await navegador?.cerrar();
  instalado?.limpiar();
});

test('the installer names the installed copy in the manifest', () => {
  // The install makes an empty memory folder: the memory goes there, and on
  // this computer, with no window, the templates copied by hand start it.
  assert.equal(instalado.salida, `Kobrel está instalado. Tu memoria irá en ${instalado.memoria}, que todavía está sin empezar: se empieza copiando en ella las plantillas, desde la raíz del repositorio de Kobrel: cp plantillas/perfil.md plantillas/quien-soy.md plantillas/aprendizajes.md ${instalado.memoria}/.\n`);
  assert.equal(JSON.parse(readFileSync(instalado.manifiesto, 'utf8')).path, instalado.programa);
});

// scripts/ver-panel.sh shows the panel from this folder: it holds the look.
test('the extension folder holds the look: style sheet, palettes, logo and fonts', () => {
  assert.deepEqual(LO_DEL_ASPECTO.filter((r) => !existsSync(join(navegador.extension, r))), []);
});

test('"hola" through a port and as a one-shot message', async () => {
  const r = await navegador.evaluar(async () => {
    const { Puente, NOMBRE } = globalThis.kobrel.puente;
    const p = new Puente(() => chrome.runtime.connectNative(NOMBRE));
    try {
      const h = await p.pedir('hola');
      const suelto = await chrome.runtime.sendNativeMessage(NOMBRE, { id: 'uno', op: 'hola' });
      return { carpeta: h.carpeta, existe: h.existe, suelto: { id: suelto.id, carpeta: suelto.carpeta } };
    } finally {
      p.desconectar();
    }
  });
  assert.deepEqual(r, {
    carpeta: instalado.memoria,
    existe: true,
    suelto: { id: 'uno', carpeta: instalado.memoria },
  });
});

test('a file of 1,000,000 bytes read in pieces arrives whole', async () => {
  const bytes = Buffer.alloc(1_000_000);
  for (let i = 0, x = 7; i < bytes.length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  writeFileSync(join(instalado.memoria, 'grande.bin'), bytes);
  const r = await navegador.evaluar(async () => {
    const { Puente, NOMBRE, raizDelPuente } = globalThis.kobrel.puente;
    const p = new Puente(() => chrome.runtime.connectNative(NOMBRE));
    try {
      const archivo = await raizDelPuente(p, 'memoria').getFileHandle('grande.bin');
      const datos = await (await archivo.getFile()).arrayBuffer();
      const huella = new Uint8Array(await crypto.subtle.digest('SHA-256', datos));
      return { largo: datos.byteLength, huella: [...huella].map((b) => b.toString(16).padStart(2, '0')).join('') };
    } finally {
      p.desconectar();
    }
  });
  assert.deepEqual(r, { largo: 1_000_000, huella: createHash('sha256').update(bytes).digest('hex') });
});

test('a line another process appended meanwhile stays beside the extension\'s', async () => {
  const ruta = join(instalado.memoria, 'aprendizajes.md');
  writeFileSync(ruta, '# Aprendizajes\n- **2025-01-01** · Primera\n');
  await navegador.evaluar(async () => {
    globalThis.puenteDePrueba = new globalThis.kobrel.puente.Puente(() => chrome.runtime.connectNative('com.torvanek.kobrel'));
    const archivo = await globalThis.kobrel.puente.raizDelPuente(globalThis.puenteDePrueba, 'm').getFileHandle('aprendizajes.md');
    globalThis.leido = new TextDecoder().decode(await (await archivo.getFile()).arrayBuffer());
  });
  appendFileSync(ruta, '- **2025-01-02** · Desde otro proceso\n');
  await navegador.evaluar(async () => {
    const p = globalThis.puenteDePrueba;
    const archivo = await globalThis.kobrel.puente.raizDelPuente(p, 'm').getFileHandle('aprendizajes.md');
    const w = await archivo.createWritable({ base: globalThis.leido });
    await w.write(globalThis.leido + '- **2025-01-03** · Desde la extensión\n');
    await w.close();
    p.desconectar();
  });
  const final = readFileSync(ruta, 'utf8');
  assert.match(final, /Primera\n/);
  assert.match(final, /Desde otro proceso\n/);
  assert.match(final, /Desde la extensión\n/);
});

test('a listing too big for one reply: the error names the request, and the port goes on', async () => {
  const nombre = 'n'.repeat(200);
  for (let i = 0; i < 6000; i++) writeFileSync(join(instalado.memoria, `${nombre}-${i}.md`), '');
  const r = await navegador.evaluar(async () => {
    const puerto = chrome.runtime.connectNative('com.torvanek.kobrel');
    const respuestas = [];
    const siguiente = () => new Promise((resolver) => {
      const oyente = (m) => {
        puerto.onMessage.removeListener(oyente);
        resolver(m);
      };
      puerto.onMessage.addListener(oyente);
    });
    let llega = siguiente();
    puerto.postMessage({ id: 41, op: 'listar', ruta: '' });
    respuestas.push(await llega);
    llega = siguiente();
    puerto.postMessage({ id: 42, op: 'hola' });
    respuestas.push(await llega);
    puerto.disconnect();
    return respuestas;
  });
  assert.deepEqual(r[0], { error: 'la respuesta no cabe en un mensaje', id: 41 });
  assert.equal(r[1].id, 42);
  assert.equal(r[1].carpeta, instalado.memoria);
});
