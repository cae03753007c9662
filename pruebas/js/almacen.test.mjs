// The extension's local store over fake-indexeddb, which ends a transaction
// as a browser does when its code waits for anything.
import 'fake-indexeddb/auto';

import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';

import { IDBFactory } from 'fake-indexeddb';

import { modulo } from './apoyo/pagina.mjs';

const almacen = await modulo('almacen.js');

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

// The database is closed after every operation: deleting it is not blocked.
function borrarBase() {
  return new Promise((resolver, rechazar) => {
    const r = indexedDB.deleteDatabase('kobrel');
    r.onblocked = () => rechazar(new Error('la base sigue abierta'));
    r.onsuccess = resolver;
  });
}

test('keys: read, store, replace, remove', async () => {
  assert.equal(await almacen.leer('modos'), undefined);
  await almacen.guardar('modos', { chatgpt: 'caja' });
  await almacen.guardar('idioma', 'en');
  await almacen.guardar('modos', { claude: 'adjunto', lista: [1, null, true] });
  assert.deepEqual(await almacen.leer('modos'), { claude: 'adjunto', lista: [1, null, true] });
  await almacen.borrar('modos');
  assert.equal(await almacen.leer('modos'), undefined);
  assert.equal(await almacen.leer('idioma'), 'en');
  await borrarBase();
});

test('cambiar: one transaction; nothing returned stores nothing', async () => {
  await almacen.guardar('n', 1);
  assert.deepEqual(await almacen.cambiar('n', (v) => v + 1), { antes: 1, despues: 2 });
  assert.deepEqual(await almacen.cambiar('n', () => undefined), { antes: 2, despues: 2 });
  assert.deepEqual(await almacen.cambiar('nuevo', (v) => (v === undefined ? null : 'x')), { antes: undefined, despues: null });
  assert.equal(await almacen.leer('nuevo'), null);

  // A change that waits, or fails, stores nothing and rejects.
  await assert.rejects(almacen.cambiar('n', async (v) => v + 10));
  await assert.rejects(almacen.cambiar('n', () => {
    throw new Error('no');
  }), { message: 'no' });
  assert.equal(await almacen.leer('n'), 2);
  await borrarBase();
});

test('añadirALista keeps the last items and says which fell off', async () => {
  await almacen.guardar('l', ['a', 'b', 'c']);
  assert.deepEqual(await almacen.añadirALista('l', 'd', 3), { lista: ['b', 'c', 'd'], fuera: ['a'] });
  assert.deepEqual(await almacen.añadirALista('vacia', { x: 1 }, 3), { lista: [{ x: 1 }], fuera: [] });
  await almacen.guardar('rota', 'no es una lista');
  assert.deepEqual(await almacen.añadirALista('rota', 1, 2), { lista: [1], fuera: [] });

  // Concurrent callers (two tabs) lose nothing.
  await Promise.all(Array.from({ length: 20 }, (_, i) => almacen.añadirALista('todas', i, 100)));
  assert.deepEqual((await almacen.leer('todas')).sort((a, b) => a - b), Array.from({ length: 20 }, (_, i) => i));
  await borrarBase();
});

test('undo records: numbered, stamped, the last 50 kept, numbers never reused', async (t) => {
  t.mock.timers.enable({ apis: ['Date'], now: 1_700_000_000_000 });
  const numeros = [];
  for (let i = 0; i < 60; i++) numeros.push(await almacen.paraDeshacer({ tipo: 'apunte', ruta: 'aprendizajes.md', linea: `l${i}` }));
  assert.deepEqual(numeros, Array.from({ length: 60 }, (_, i) => i + 1));
  assert.equal(await almacen.deshacer(10), undefined);
  assert.deepEqual(await almacen.deshacer(11), { tipo: 'apunte', ruta: 'aprendizajes.md', linea: 'l10', cuando: 1_700_000_000_000 });
  await almacen.olvidarDeshacer(60);
  assert.equal(await almacen.deshacer(60), undefined);
  assert.equal(await almacen.paraDeshacer({ tipo: 'archivo', ruta: 'perfil.md', antes: 'a', despues: 'b' }), 61);
  assert.equal((await almacen.deshacer(61)).despues, 'b');
  await borrarBase();
});
