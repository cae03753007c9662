// The bridge client: the channel over a fake port with faked timers, the
// folder and file handles, and the same over the real host.
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { mock, test } from 'node:test';

import { alAcabar } from './apoyo/al-acabar.mjs';
import { casaDePrueba, conectarAlAnfitrion } from './apoyo/anfitrion.mjs';
import { modulo } from './apoyo/pagina.mjs';
import { conectarFalso } from './apoyo/puerto-falso.mjs';

const { LECTURAS, Puente, aBase64, deBase64, raizDelPuente } = await modulo('puente.js');

const texto = new TextDecoder();
const bytes = (s) => new TextEncoder().encode(s);
// Timers of the test's own making only: the waits and idle closes of
// requests left pending never fire nor keep the test running.
const sinRelojes = (t) => t.mock.timers.enable({ apis: ['setTimeout'] });
const fallo = (name, message, motivo) => (e) => {
  assert.equal(e.name, name);
  assert.equal(e.message, message);
  if (motivo !== undefined) assert.equal(e.motivo, motivo);
  return true;
};

test('requests are numbered across reconnections and matched to replies', async (t) => {
  sinRelojes(t);
  const conectar = conectarFalso();
  const p = new Puente(conectar);
  const a = p.pedir('listar', { ruta: 'x', id: 99, op: 'otra' });
  const b = p.pedir('hola');
  const [puerto] = conectar.puertos;
  assert.deepEqual(puerto.enviados, [{ id: 1, op: 'listar', ruta: 'x' }, { id: 2, op: 'hola' }]);
  puerto.responder({ id: 7, version: 'no es mía' });
  puerto.responder({ id: 2, version: '0.20.0' });
  puerto.responder({ id: 1, error: 'x no está en tu carpeta.', nombre: 'NotFoundError' });
  assert.deepEqual(await b, { id: 2, version: '0.20.0' });
  await assert.rejects(a, fallo('NotFoundError', 'x no está en tu carpeta.'));

  const c = p.pedir('leer');
  puerto.responder({ id: 3, error: 'algo falla' });
  await assert.rejects(c, fallo('Error', 'algo falla'));

  const d = p.pedir('hola');
  puerto.caer('Native host has exited.');
  await assert.rejects(d, fallo('AppCerrada', 'La app de Kobrel se ha cerrado.', 'Native host has exited.'));
  p.pedir('hola').catch(() => {});
  assert.equal(conectar.puertos.length, 2);
  assert.deepEqual(conectar.puertos[1].enviados, [{ id: 5, op: 'hola' }]);
});

test('a request with two keys that differ only in case is never sent', async (t) => {
  sinRelojes(t);
  const conectar = conectarFalso();
  const p = new Puente(conectar);
  await assert.rejects(p.pedir('leer', { ruta: 'perfil.md', OP: 'borrar' }), fallo('Error',
    'la petición lleva dos claves que solo se distinguen por las mayúsculas, «op» y «OP», y no sé cuál vale'));
  assert.equal(conectar.puertos.length, 0);
});

test('a vanished host: every pending request fails at once with the same reason', async (t) => {
  sinRelojes(t);
  const casos = [
    ['Native host has exited.', 'AppCerrada', 'La app de Kobrel se ha cerrado.'],
    ['Specified native messaging host not found.', 'SinApp', 'La app de Kobrel no está instalada.'],
    ['Access to the specified native messaging host is forbidden.', 'SinApp', 'La app de Kobrel no está instalada.'],
    ['Error when communicating with the native messaging host.', 'AppCerrada', 'La app de Kobrel se ha cerrado.'],
  ];
  for (const [motivo, nombre, mensaje] of casos) {
    const conectar = conectarFalso();
    const p = new Puente(conectar);
    const dos = [p.pedir('hola'), p.pedir('listar', { ruta: '' })];
    conectar.puertos[0].caer(motivo);
    for (const r of dos) await assert.rejects(r, fallo(nombre, mensaje, motivo));
  }
  // Without the port's own error, the browser's last error says why.
  globalThis.chrome = { runtime: { lastError: { message: 'Specified native messaging host not found.' } } };
  try {
    const conectar = conectarFalso();
    const p = new Puente(conectar);
    const r = p.pedir('hola');
    conectar.puertos[0].onDisconnect.lanzar();
    await assert.rejects(r, fallo('SinApp', 'La app de Kobrel no está instalada.'));
  } finally {
    delete globalThis.chrome;
  }
});

test('a port that cannot be opened or written to', async (t) => {
  sinRelojes(t);
  const p = new Puente(() => {
    throw new Error('Invalid native messaging host name specified.');
  });
  await assert.rejects(p.pedir('hola'),
    fallo('AppCerrada', 'No llego a la app de Kobrel.', 'Invalid native messaging host name specified.'));
  const conectar = conectarFalso();
  const q = new Puente(conectar);
  q.pedir('hola').catch(() => {});
  conectar.puertos[0].fallarAlEnviar = 'Attempting to use a disconnected port object';
  await assert.rejects(q.pedir('hola'), fallo('AppCerrada', 'No llego a la app de Kobrel.', 'Attempting to use a disconnected port object'));
  q.pedir('hola').catch(() => {});
  assert.equal(conectar.puertos.length, 2, 'the broken port is dropped');
});

test('reply time-out, late reply and idle close', async (t) => {
  sinRelojes(t);
  const conectar = conectarFalso();
  const p = new Puente(conectar);
  const r = p.pedir('hola');
  const [puerto] = conectar.puertos;
  t.mock.timers.tick(29999);
  puerto.responder({ id: 99 });
  t.mock.timers.tick(1);
  await assert.rejects(r, fallo('AppCerrada', 'La app de Kobrel no contesta.'));
  puerto.responder({ id: 1, version: 'tarde' });  // dropped

  // Idle: closed 30 s after the time-out; a request at 29 s keeps it open
  // until 30 s after its own reply.
  t.mock.timers.tick(29000);
  assert.equal(puerto.desconectado, false);
  const s = p.pedir('hola');
  t.mock.timers.tick(5000);
  puerto.responder({ id: 2 });
  await s;
  t.mock.timers.tick(29999);
  assert.equal(puerto.desconectado, false);
  t.mock.timers.tick(1);
  assert.equal(puerto.desconectado, true);
  p.pedir('hola').catch(() => {});
  assert.equal(conectar.puertos.length, 2);

  // Nothing closes while a request waits; custom waits are used.
  const c2 = conectarFalso();
  const q = new Puente(c2, { espera: 100, cerrar: 50 });
  const a = q.pedir('a');
  const b = q.pedir('b');
  c2.puertos[0].responder({ id: 1 });
  await a;
  t.mock.timers.tick(99);
  assert.equal(c2.puertos[0].desconectado, false);
  t.mock.timers.tick(1);
  await assert.rejects(b, fallo('AppCerrada', 'La app de Kobrel no contesta.'));
  t.mock.timers.tick(50);
  assert.equal(c2.puertos[0].desconectado, true);
});

test('base64: RFC 4648 vectors and every byte through the slices', () => {
  const vectores = [['', ''], ['f', 'Zg=='], ['fo', 'Zm8='], ['foo', 'Zm9v'], ['foob', 'Zm9vYg=='], ['fooba', 'Zm9vYmE='], ['foobar', 'Zm9vYmFy']];
  for (const [claro, cifrado] of vectores) {
    assert.equal(aBase64(bytes(claro)), cifrado);
    assert.equal(texto.decode(deBase64(cifrado)), claro);
  }
  const grande = new Uint8Array(3 * 0x8000 + 7).map((_, i) => (i * 7919) % 256);
  assert.equal(aBase64(grande), Buffer.from(grande).toString('base64'));
  assert.deepEqual(deBase64(aBase64(grande)), grande);
});

// A fake app over a map of files, as the host answers.
function appEnMemoria(archivos, trozo = 4) {
  return (m) => {
    if (m.op === 'listar') return { entradas: [{ nombre: 'clientes', carpeta: true }, { nombre: 'perfil.md', carpeta: false }] };
    if (m.op === 'leer') {
      const d = archivos.get(m.ruta);
      return { datos: aBase64(d.subarray(m.desde, m.desde + trozo)), total: d.length };
    }
    if (m.op === 'escribir') {
      archivos.set(m.ruta, deBase64(m.datos));
      return {};
    }
    return {};
  };
}

test('folder and file handles: paths, chunks and the writer', async (t) => {
  sinRelojes(t);
  const archivos = new Map([['perfil.md', bytes('\uFEFFhola\r\n')], ['vacio.md', new Uint8Array(0)]]);
  const conectar = conectarFalso(appEnMemoria(archivos));
  const raiz = raizDelPuente(new Puente(conectar), 'Memoria');
  assert.equal(raiz.name, 'Memoria');
  assert.equal(raiz.kind, 'directory');
  assert.equal(await raiz.queryPermission({ mode: 'readwrite' }), 'granted');
  const entradas = [];
  for await (const e of raiz.values()) entradas.push(e);
  assert.deepEqual(entradas.map((e) => [e.kind, e.name]), [['directory', 'clientes'], ['file', 'perfil.md']]);
  await entradas[0].getFileHandle('acme.md', { create: true });
  await entradas[0].getFileHandle('b.md');
  await entradas[0].removeEntry('c.md');
  await raiz.apuntar('- **2025-01-01** · x');
  await raiz.deshacerApunte('aprendizajes.md', '- **2025-01-01** · x');
  const enviados = conectar.puertos[0].enviados.map(({ id, ...m }) => m);
  assert.deepEqual(enviados.slice(0, 6), [
    { op: 'listar', ruta: '' },
    { op: 'crear', ruta: 'clientes/acme.md' },
    { op: 'existe', ruta: 'clientes/b.md' },
    { op: 'borrar', ruta: 'clientes/c.md' },
    { op: 'apuntar', linea: '- **2025-01-01** · x', cliente: '' },
    { op: 'deshacerApunte', ruta: 'aprendizajes.md', linea: '- **2025-01-01** · x' },
  ]);

  // Read in chunks up to "total"; the byte-order mark and CR LF arrive as they are.
  const perfil = await raiz.getFileHandle('perfil.md');
  const f = await perfil.getFile();
  assert.equal(f.size, 9);
  assert.deepEqual(new Uint8Array(await f.arrayBuffer()), bytes('\uFEFFhola\r\n'));
  assert.equal(conectar.puertos[0].enviados.filter((m) => m.op === 'leer').length, 3);
  const vacio = await (await raiz.getFileHandle('vacio.md')).getFile();
  assert.equal(vacio.size, 0);

  // Nothing is sent before close; then the whole buffer at once.
  const antes = conectar.puertos[0].enviados.length;
  const w = await perfil.createWritable();
  await w.write('abc');
  await w.seek(1);
  await w.write(new Uint8Array([0x5a]));
  await w.truncate(10);
  await w.seek(5);
  await w.write(new Uint8Array([0x21]).buffer);
  assert.equal(conectar.puertos[0].enviados.length, antes);
  await w.close();
  assert.deepEqual(archivos.get('perfil.md'), new Uint8Array([0x61, 0x5a, 0x63, 0, 0, 0x21]));

  const k = await perfil.createWritable({ keepExistingData: true });
  await k.truncate(2);
  await k.seek(3);
  await k.write('!');
  await k.close();
  assert.deepEqual(archivos.get('perfil.md'), new Uint8Array([0x61, 0x5a, 0, 0x21]));
});

test('a file that changes while it is read is read again from 0, up to a bound', async (t) => {
  sinRelojes(t);
  const archivos = new Map([['aprendizajes.md', bytes('uno\ndos\n')]]);
  const app = appEnMemoria(archivos);
  // What happens before each read past 0: the app refuses the chunk, or
  // a line is appended (so "total" moves).
  let cambios = [];
  const conectar = conectarFalso((m) => {
    if (m.op === 'leer' && !archivos.has(m.ruta)) return { error: `${m.ruta} no está en tu carpeta.`, nombre: 'NotFoundError' };
    if (m.op === 'leer' && m.desde > 0 && cambios.length > 0) {
      if (cambios.shift() === 'fallo') return { error: `${m.ruta} ha cambiado mientras lo leías`, nombre: 'ArchivoCambiado' };
      archivos.set(m.ruta, bytes(`${texto.decode(archivos.get(m.ruta))}más\n`));
    }
    return app(m);
  });
  const raiz = raizDelPuente(new Puente(conectar), 'M');
  const archivo = await raiz.getFileHandle('aprendizajes.md');
  const desdes = () => conectar.puertos[0].enviados.filter((m) => m.op === 'leer').map((m) => m.desde);

  cambios = ['fallo', 'crece'];
  const f = await archivo.getFile();
  assert.equal(texto.decode(await f.arrayBuffer()), 'uno\ndos\nmás\n');
  assert.deepEqual(desdes(), [0, 4, 0, 4, 0, 4, 8, 12]);

  // Changing at every read: the change goes to the caller, also through a
  // writer that keeps the file's data; nothing is written.
  const leidas = desdes().length;
  const cambiado = fallo('ArchivoCambiado', 'aprendizajes.md no deja de cambiar mientras lo leo. Vuelve a intentarlo en un momento.');
  cambios = Array(LECTURAS).fill('fallo');
  await assert.rejects(archivo.getFile(), cambiado);
  assert.equal(desdes().length - leidas, 2 * LECTURAS);
  cambios = Array(LECTURAS).fill('crece');
  await assert.rejects(archivo.createWritable({ keepExistingData: true }), cambiado);
  assert.equal(conectar.puertos[0].enviados.filter((m) => m.op === 'escribir').length, 0);

  // Any other failure is not a change: it goes to the caller at once.
  const otra = await raiz.getFileHandle('otro.md');
  await assert.rejects(otra.getFile(), { name: 'NotFoundError' });
  assert.equal(conectar.puertos[0].enviados.filter((m) => m.op === 'leer' && m.ruta === 'otro.md').length, 1);
});

test('a base is sent only when given; an empty one is sent empty', async (t) => {
  sinRelojes(t);
  const conectar = conectarFalso(() => ({}));
  const archivo = await raizDelPuente(new Puente(conectar), 'M').getFileHandle('aprendizajes.md');
  for (const base of [undefined, '', 'línea\n']) {
    const w = await archivo.createWritable(base === undefined ? {} : { base });
    await w.write('x');
    await w.close();
  }
  const escritos = conectar.puertos[0].enviados.filter((m) => m.op === 'escribir');
  assert.equal('base' in escritos[0], false);
  assert.equal(escritos[1].base, '');
  assert.equal(escritos[2].base, aBase64(bytes('línea\n')));
});

test('real host: chunks, creation, bases and a host that dies', async (t) => {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  const conectar = conectarAlAnfitrion(casa);
  const ops = [];
  const contado = () => {
    const p = conectar();
    const enviar = p.postMessage.bind(p);
    p.postMessage = (m) => {
      ops.push(m.op);
      enviar(m);
    };
    return p;
  };
  const puente = new Puente(contado);
  const raiz = raizDelPuente(puente, 'memoria');

  const hola = await puente.pedir('hola', { extension: '0.20.0' });
  assert.equal(hola.carpeta, casa.memoria);
  assert.equal(hola.existe, true);

  for (const [largo, lecturas] of [[0, 1], [524288, 1], [524289, 2]]) {
    const datos = Buffer.alloc(largo, 'ñ');
    writeFileSync(join(casa.memoria, 'grande.md'), datos);
    ops.length = 0;
    const f = await (await raiz.getFileHandle('grande.md')).getFile();
    assert.equal(f.size, largo);
    assert.ok(Buffer.from(await f.arrayBuffer()).equals(datos));
    assert.equal(ops.filter((o) => o === 'leer').length, lecturas, `${largo} bytes`);
  }

  writeFileSync(join(casa.memoria, 'perfil.md'), 'mío\n');
  await raiz.getFileHandle('perfil.md', { create: true });
  assert.equal(readFileSync(join(casa.memoria, 'perfil.md'), 'utf8'), 'mío\n');
  await assert.rejects(raiz.getFileHandle('nada.md'), { name: 'NotFoundError' });

  // An empty base over an inbox this connection never read: both sides'
  // lines stay. Without a base, and never read here, the same: an inbox is
  // never replaced blindly, so no note appended elsewhere is lost.
  const buzon = join(casa.memoria, 'aprendizajes.md');
  writeFileSync(buzon, '# Aprendizajes\n- **2025-01-01** · De otro sitio\n');
  const puentes = [new Puente(conectarAlAnfitrion(casa)), new Puente(conectarAlAnfitrion(casa))];
  alAcabar(t, () => puentes.forEach((p) => p.desconectar()));
  const otra = raizDelPuente(puentes[0], 'memoria');
  const w = await (await otra.getFileHandle('aprendizajes.md')).createWritable({ base: '' });
  await w.write('# Aprendizajes\n- **2025-01-02** · Desde el chat\n');
  await w.close();
  assert.equal(readFileSync(buzon, 'utf8'),
    '# Aprendizajes\n- **2025-01-01** · De otro sitio\n- **2025-01-02** · Desde el chat\n');
  const tercera = raizDelPuente(puentes[1], 'memoria');
  const s = await (await tercera.getFileHandle('aprendizajes.md')).createWritable();
  await s.write('# Aprendizajes\n- **2025-01-03** · Otra vez\n');
  await s.close();
  assert.equal(readFileSync(buzon, 'utf8'),
    '# Aprendizajes\n- **2025-01-01** · De otro sitio\n- **2025-01-02** · Desde el chat\n- **2025-01-03** · Otra vez\n');

  // Two requests in flight when the host dies: both fail with one reason;
  // a third starts a new host. The host is stopped first so that neither
  // request can be answered.
  const proceso = conectar.puertos.at(-1).proceso;
  proceso.kill('SIGSTOP');
  const dos = [puente.pedir('hola'), puente.pedir('listar', { ruta: '' })];
  proceso.kill('SIGKILL');
  const motivos = [];
  for (const r of dos) await assert.rejects(r, (e) => motivos.push(e.motivo) && fallo('AppCerrada', 'La app de Kobrel se ha cerrado.')(e));
  assert.deepEqual(motivos, ['Native host has exited.', 'Native host has exited.']);
  assert.equal((await puente.pedir('hola')).existe, true);
  assert.equal(conectar.puertos.length, 2);
  puente.desconectar();
});
