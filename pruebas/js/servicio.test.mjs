// The panel's folder services: the caller's write queue and undo store, what
// is missing passed through, the undo sentences.
import 'fake-indexeddb/auto';

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { IDBFactory } from 'fake-indexeddb';

import { modulo, RAIZ } from './apoyo/pagina.mjs';
import { RaizEnMemoria } from './apoyo/raiz-en-memoria.mjs';

const servicio = await modulo('servicio.js');
const almacen = await modulo('almacen.js');

// The caller's means: a write queue that counts its jobs, the store's undo
// operations and the package's own files.
function medios() {
  globalThis.indexedDB = new IDBFactory();
  let cola = Promise.resolve();
  const m = {
    trabajos: 0,
    enOrden(trabajo) {
      m.trabajos++;
      const r = cola.then(trabajo, trabajo);
      cola = r.catch(() => {});
      return r;
    },
    paraDeshacer: almacen.paraDeshacer,
    deshacer: almacen.deshacer,
    olvidarDeshacer: almacen.olvidarDeshacer,
    recurso: async (ruta) => readFileSync(join(RAIZ, ruta), 'utf8'),
  };
  return m;
}

test('with something missing the services give it back untouched', async () => {
  const m = medios();
  const faltas = [{ falta: 'app' }, { falta: 'carpeta' }, { falta: 'permiso' }, { falta: 'carpeta', noEsta: true, ruta: '/x' }];
  for (const acceso of faltas) {
    assert.equal(await servicio.archivos(acceso), acceso);
    assert.equal(await servicio.leerArchivo(acceso, { ruta: 'a.md' }), acceso);
    assert.equal(await servicio.guardarArchivo(acceso, { ruta: 'a.md', contenido: '', abierto: '' }, m), acceso);
    assert.equal(await servicio.añadirCliente(acceso, { nombre: 'x' }, m), acceso);
    assert.equal(await servicio.preparar(acceso, {}, m), acceso);
  }
  assert.equal(m.trabajos, 0);
});

test('an edit is saved in the queue with its undo; undoing restores and forgets it', async () => {
  const m = medios();
  const raiz = new RaizEnMemoria({ 'perfil.md': 'uno\n' }, 'Memoria');
  const acceso = { raiz };
  assert.deepEqual(await servicio.archivos(acceso), { carpeta: 'Memoria', rutas: ['perfil.md'] });
  assert.deepEqual(await servicio.guardarArchivo(acceso, { ruta: 'perfil.md', contenido: 'uno\n', abierto: 'uno\n' }, m), { ruta: 'perfil.md', igual: true });
  const r = await servicio.guardarArchivo(acceso, { ruta: 'perfil.md', contenido: 'dos', abierto: 'uno\n' }, m);
  assert.deepEqual(r, { ruta: 'perfil.md', deshacer: 1, texto: 'dos' });
  assert.deepEqual(await almacen.deshacer(1), { tipo: 'archivo', ruta: 'perfil.md', antes: 'uno\n', despues: 'dos', cuando: (await almacen.deshacer(1)).cuando });

  // A failed undo keeps its record; a done one forgets it.
  raiz.poner('perfil.md', 'tres');
  await assert.rejects(servicio.deshacer(acceso, { id: 1 }, m), { message: 'perfil.md ha cambiado desde que Kobrel lo guardó, y no lo toco.' });
  raiz.poner('perfil.md', 'dos');
  assert.deepEqual(await servicio.deshacer(acceso, { id: 1 }, m), { ruta: 'perfil.md' });
  assert.equal(raiz.texto('perfil.md'), 'uno\n');
  await assert.rejects(servicio.deshacer(acceso, { id: 1 }, m), { message: 'Eso ya no se puede deshacer.' });
  assert.equal(m.trabajos, 4);
});

test('an undo without the folder says why', async () => {
  const m = medios();
  const n = await almacen.paraDeshacer({ tipo: 'apunte', ruta: 'aprendizajes.md', linea: 'x' });
  const casos = [
    [{ falta: 'carpeta', noEsta: true, ruta: '/Users/ana/Memoria' }, 'No se puede deshacer: no encuentro tu carpeta en /Users/ana/Memoria.'],
    [{ falta: 'app' }, 'No se puede deshacer: Kobrel necesita su app, y no la encuentra.'],
    [{ falta: 'carpeta' }, 'No se puede deshacer: Kobrel todavía no tiene tu carpeta.'],
    [{ falta: 'permiso' }, 'No se puede deshacer: Kobrel necesita que le des permiso otra vez para tu carpeta, en su panel.'],
    [{ falta: 'otra cosa' }, 'No se puede deshacer: otra cosa.'],
  ];
  for (const [acceso, texto] of casos) await assert.rejects(servicio.deshacer(acceso, { id: n }, m), { message: texto });
  assert.ok(await almacen.deshacer(n));
  const raiz = new RaizEnMemoria({ 'aprendizajes.md': '# A\nx\n' });
  assert.deepEqual(await servicio.deshacer({ raiz }, { id: n }, m), { ruta: 'aprendizajes.md' });
  assert.equal(raiz.texto('aprendizajes.md'), '# A\n');
  assert.equal(await almacen.deshacer(n), undefined);
});

test('an empty folder is a new memory: prepared, then summed up', async () => {
  const m = medios();
  const raiz = new RaizEnMemoria({ '.obsidian/app.json': '{}' });
  const r = await servicio.contenido(raiz, m);
  assert.deepEqual(r.creados, servicio.PLANTILLAS);
  assert.equal(r.contenido.archivos, 3);
  assert.equal(r.contenido.perfil.sinRellenar, true);
  assert.deepEqual(await servicio.contenido(raiz, m), { contenido: r.contenido });
  await assert.rejects(servicio.añadirCliente({ raiz }, {}, m), { message: 'El nombre de un cliente lleva alguna letra o algún número.' });
  assert.deepEqual(await servicio.añadirCliente({ raiz }, { nombre: 'Acme' }, m), { nombre: 'acme', ruta: 'perfil-acme.md' });
  assert.deepEqual(await servicio.preparar({ raiz }, {}, m), { creados: [] });
});
