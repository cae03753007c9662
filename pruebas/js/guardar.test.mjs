// Answers reported by the chat pages: marks carried to the folder through
// the real host, waiting while the app is away and saved later by
// themselves; clients, sent texts and sends per conversation.
import 'fake-indexeddb/auto';

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, appendFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { beforeEach, test } from 'node:test';

import { IDBFactory } from 'fake-indexeddb';

import { casaDePrueba, conectarAlAnfitrion } from './apoyo/anfitrion.mjs';
import { chromeFalso } from './apoyo/chrome-falso.mjs';
import { modulo, PAGINA } from './apoyo/pagina.mjs';
import { PuertoFalso } from './apoyo/puerto-falso.mjs';

const { crearFondo } = await modulo('fondo.js');
const almacen = await modulo('almacen.js');
const leerRecurso = async (ruta) => readFileSync(join(PAGINA, ruta), 'utf8');

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

const ID = 'faipgfdoeicgigekhnbcbemgofanjapp';
const chat = (tab = 1, url = 'https://chatgpt.com/c/1') => ({ id: ID, url, tab: { id: tab } });
const panel = { id: ID, url: `chrome-extension://${ID}/panel.html` };
const LLENO = '# Perfil\n\n## A qué me dedico\nDiseño jardines.\n';
const HOY = '2025-03-10';

// A background whose app is the real host over a temporary folder, or
// missing while `hay.app` is false.
function fondoCon(t, archivos = {}) {
  const casa = casaDePrueba();
  for (const [ruta, texto] of Object.entries(archivos)) {
    mkdirSync(dirname(join(casa.memoria, ruta)), { recursive: true });
    writeFileSync(join(casa.memoria, ruta), texto);
  }
  const hay = { app: true, abiertos: 0 };
  const real = conectarAlAnfitrion(casa);
  const conectar = () => {
    if (hay.app) {
      hay.abiertos++;
      return real();
    }
    const p = new PuertoFalso();
    p.postMessage = () => queueMicrotask(() => p.caer('Specified native messaging host not found.'));
    return p;
  };
  const chrome = chromeFalso();
  const reloj = { ahora: Date.parse(`${HOY}T12:00:00`) };
  const fondo = crearFondo({ chrome, conectar, ahora: () => reloj.ahora, leerRecurso });
  chrome.runtime.onMessage.addListener(fondo.escuchar);
  t.after(() => {
    fondo.puente.desconectar();
    return casa.limpiar();
  });
  const buzon = () => readFileSync(join(casa.memoria, 'aprendizajes.md'), 'utf8');
  return { casa, hay, reloj, fondo, buzon, enviar: (m, s = chat()) => chrome.enviar(m, s) };
}

const respuesta = (texto, extra = {}) => ({ tipo: 'respuesta', final: true, bloques: [{ texto }], chat: 'chatgpt:/c/1', ...extra });
// A file mark as a page reports it: the mark's paragraph, then the code block.
const conArchivo = (antes, contenido, extra = {}) => ({ ...respuesta('', extra), bloques: [{ texto: antes }, { texto: contenido, codigo: true }] });

test('a note is saved once, with its undo, and the answer shows what happened', async (t) => {
  const { enviar, buzon } = fondoCon(t, { 'perfil.md': LLENO, 'aprendizajes.md': '# A\n' });
  const marca = 'kobrel: recordar | Prefiere té | "me encanta el té"';
  const r = await enviar(respuesta(`Claro.\n\n${marca}`, { id: 'r1', bloques: [{ texto: 'Claro.' }, { texto: marca }] }));
  assert.deepEqual(r.ocultar, [1]);
  assert.deepEqual(r.errores, []);
  assert.equal(r.hechos[0].ruta, 'aprendizajes.md');
  assert.equal(buzon(), `# A\n- **${HOY}** · Prefiere té — *"me encanta el té"*\n`);
  assert.deepEqual(await almacen.deshacer(r.hechos[0].deshacer), { tipo: 'apunte', ruta: 'aprendizajes.md', linea: `- **${HOY}** · Prefiere té — *"me encanta el té"*`, cuando: (await almacen.deshacer(r.hechos[0].deshacer)).cuando });
  const otra = await enviar(respuesta(marca, { id: 'r1' }));
  assert.equal(otra.yaLeida, true);
  const sola = await enviar(respuesta(marca, { id: 'r2' }));
  assert.deepEqual(sola.notas, { 0: 'Ya estaba apuntado: Prefiere té.' });
  const escribiendo = await enviar({ ...respuesta(marca, { id: 'r3' }), final: false });
  assert.deepEqual(escribiendo, { ocultar: [], notas: { 0: 'La IA ha pedido apuntar: Prefiere té.' } });
  assert.deepEqual((await enviar(respuesta('kobrel recordar | x', { id: 'r4' }))).errores, ['Detrás de «kobrel» van dos puntos: kobrel: recordar | …']);
});

test('without the app marks wait, searches do not run; back, they are saved once by themselves', async (t) => {
  const { enviar, hay, reloj, buzon, fondo } = fondoCon(t, { 'perfil.md': LLENO, 'aprendizajes.md': '# A\n' });
  hay.app = false;
  const marcas = 'kobrel: recordar | Prefiere té | "me encanta el té"\nkobrel: buscar | café\nkobrel: archivo | perfil.md';
  const r = await enviar(conArchivo(marcas, '# Perfil\nNuevo perfil.\n', { id: 'a', textos: ['entrevista'] }));
  assert.equal(r.falta, 'app');
  assert.deepEqual([r.esperan, r.busquedas, r.pendientes, r.tope, r.hechos], [['Prefiere té', 'perfil.md'], 1, 2, 100, []]);
  assert.deepEqual(r.ocultar, [0]);
  const solo = await enviar(respuesta('kobrel: recordar | Otra | "sí"\nkobrel: buscar | té'));
  assert.deepEqual(solo.notas, { 0: 'Kobrel lo apuntará en cuanto pueda: Otra. · Kobrel no ha podido buscar «té» en tu carpeta.' });
  await almacen.cambiar('pendientes', (l) => l.slice(0, 2));

  reloj.ahora += 24 * 3600 * 1000;
  hay.app = true;
  const guardados = await enviar({ tipo: 'pendientes' }, panel);
  assert.deepEqual(guardados.map((g) => [g.tipo, g.ruta]), [['recordar', 'aprendizajes.md'], ['archivo', 'perfil.md']]);
  assert.equal(buzon(), `# A\n- **${HOY}** · Prefiere té — *"me encanta el té"*\n`, 'saved with the day it was written');
  assert.deepEqual(await enviar({ tipo: 'pendientes' }, panel), []);
  assert.deepEqual(await almacen.leer('pendientes'), []);
  await fondo.guardarPendientes();
});

test('the 101st waiting mark pushes the oldest out and says which', async (t) => {
  const { enviar, hay } = fondoCon(t);
  hay.app = false;
  await almacen.guardar('pendientes', Array.from({ length: 100 }, (_, i) => ({ id: `v${i}`, marca: { tipo: 'recordar', texto: `Vieja ${i}` } })));
  const r = await enviar(respuesta('kobrel: recordar | Nueva | "sí"'));
  assert.deepEqual([r.tiradas, r.pendientes], [['Vieja 0'], 100]);
});

test('the app closing after the first of three marks: the rest wait, asked once', async (t) => {
  const pedidas = [];
  const chrome = chromeFalso();
  let puerto;
  const conectar = () => {
    puerto = new PuertoFalso();
    puerto.postMessage = (m) => {
      pedidas.push(m.op);
      queueMicrotask(() => {
        if (m.op === 'hola') puerto.responder({ id: m.id, carpeta: '/m', existe: true, nombre: 'm' });
        else if (m.op === 'apuntar' && pedidas.filter((o) => o === 'apuntar').length === 1) puerto.responder({ id: m.id, ruta: 'aprendizajes.md', linea: m.linea });
        else puerto.caer('Native host has exited.');
      });
    };
    return puerto;
  };
  const fondo = crearFondo({ chrome, conectar, leerRecurso });
  const r = await new Promise((s) => fondo.escuchar(respuesta('kobrel: recordar | Uno | "1"\nkobrel: recordar | Dos | "2"\nkobrel: buscar | tres\nkobrel: recordar | Cuatro | "4"'), chat(), s));
  assert.equal(r.hechos[0].ruta, 'aprendizajes.md');
  assert.deepEqual(r.hechos.slice(1), [
    { tipo: 'recordar', texto: 'Dos', espera: true, motivo: 'La app de Kobrel se ha cerrado.' },
    { tipo: 'buscar', palabras: 'tres', error: 'La app de Kobrel se ha cerrado.' },
    { tipo: 'recordar', texto: 'Cuatro', espera: true, motivo: 'La app de Kobrel se ha cerrado.' },
  ]);
  assert.equal(pedidas.filter((o) => o === 'apuntar').length, 2);
  assert.deepEqual((await almacen.leer('pendientes')).map((p) => p.marca.texto), ['Dos', 'Cuatro']);
});

test('a waiting inbox from a weekly review is saved later against that review', async (t) => {
  const { enviar, hay, buzon, casa, fondo, reloj } = fondoCon(t, {
    'perfil.md': LLENO, 'quien-soy.md': 'Q\n', 'aprendizajes.md': '# A\n- **2025-01-01** · Viejo\n- **2025-01-02** · Repetido\n- **2025-01-03** · Repetido\n',
  });
  await enviar({ tipo: 'consolidacion' }, chat(7));
  await enviar({ tipo: 'guardarTextosDelChat', chat: 'chatgpt:/c/9', textos: ['consolidacion'] }, chat(7));
  hay.app = false;
  fondo.puente.desconectar();
  const devuelto = '# A\n- **2025-01-01** · Viejo\n- **2025-01-03** · Repetido\n';
  const r = await enviar(conArchivo('kobrel: archivo | aprendizajes.md', devuelto, { chat: 'chatgpt:/c/9' }), chat(7, 'https://chatgpt.com/c/9'));
  assert.deepEqual(r.esperan, ['aprendizajes.md']);
  assert.ok((await almacen.leer('pendientes'))[0].revision);
  appendFileSync(join(casa.memoria, 'aprendizajes.md'), '- **2025-03-10** · Entretanto\n');
  hay.app = true;
  reloj.ahora += 6000;
  const [h] = await enviar({ tipo: 'pendientes' }, panel);
  assert.equal(h.ruta, 'aprendizajes.md');
  assert.equal(buzon(), '# A\n- **2025-01-01** · Viejo\n- **2025-01-03** · Repetido\n- **2025-03-10** · Entretanto\n');
  assert.equal(await almacen.leer('revisionHecha'), undefined, 'only an answer of the review itself marks it done');
});

test('which files a chat may return', async (t) => {
  const { enviar } = fondoCon(t, { 'perfil.md': LLENO, 'quien-soy.md': 'Q\n', 'aprendizajes.md': '# A\n' });
  const consolidacion = (await enviar({ tipo: 'firmas' })).consolidacion;
  const r = await enviar(conArchivo('kobrel: archivo | perfil.md', '# Perfil\nOtro.\n', { inicios: [`${consolidacion} 2025-03-10 y toca…`] }), chat(1, 'https://claude.ai/chat/1'));
  assert.equal(r.hechos[0].ruta, 'perfil.md');
  assert.equal(r.hechos[0].chatNuevo, 'https://claude.ai/new');
  const otro = await enviar(conArchivo('kobrel: archivo | notas.md', 'x\n'));
  assert.deepEqual(otro.hechos, [{ tipo: 'archivo', nombre: 'notas.md', ignorado: true }]);
  assert.deepEqual(otro.ocultar, [0]);
  const buzon = await enviar(conArchivo('kobrel: archivo | aprendizajes.md', '# A\n- **2025-03-01** · Nuevo\n', { textos: ['consolidacion'] }));
  assert.ok(buzon.hechos[0].deshacer);
  assert.equal(await almacen.leer('revisionHecha'), HOY);
});

test('clients of tabs and conversations; sends that wait for their answer', async (t) => {
  const { enviar, reloj } = fondoCon(t);
  assert.deepEqual(await enviar({ tipo: 'clienteDe' }, chat(3)), { cliente: null });
  assert.deepEqual(await enviar({ tipo: 'elegirCliente', cliente: 'acme' }, chat(3)), {});
  assert.deepEqual(await enviar({ tipo: 'clienteDe' }, chat(3)), { cliente: 'acme' });
  assert.deepEqual(await enviar({ tipo: 'clienteDe', chat: 'c:1' }, chat(3)), { cliente: null });
  assert.deepEqual(await enviar({ tipo: 'clienteDe', chat: 'c:1', propuesto: { cliente: 'acme' } }, chat(3)), { cliente: 'acme' });
  assert.deepEqual(await enviar({ tipo: 'clienteDe', chat: 'c:1', propuesto: { cliente: 'otro' } }, chat(3)), { cliente: 'acme' });
  await enviar({ tipo: 'elegirCliente', chat: 'c:1' }, chat(3));
  assert.deepEqual(await enviar({ tipo: 'clienteDe', chat: 'c:1' }, chat(3)), { cliente: null });

  await enviar({ tipo: 'guardarTextosDelChat', chat: 'c:1', textos: ['entrevista'] });
  await enviar({ tipo: 'guardarTextosDelChat', chat: 'c:1', textos: ['consolidacion', 'entrevista'] });
  assert.deepEqual(await enviar({ tipo: 'textosDelChat', chat: 'c:1' }), ['entrevista', 'consolidacion']);

  await enviar({ tipo: 'apuntarEnvio', chat: 'c:1' });
  reloj.ahora += 29 * 60 * 1000;
  assert.deepEqual(await enviar({ tipo: 'envioPendiente', chat: 'c:1' }), { pendiente: true });
  reloj.ahora += 2 * 60 * 1000;
  assert.deepEqual(await enviar({ tipo: 'envioPendiente', chat: 'c:1' }), { pendiente: false });
  await enviar({ tipo: 'apuntarEnvio', chat: 'c:1' });
  await enviar(respuesta('Hola.', { chat: 'c:1' }));
  assert.deepEqual(await enviar({ tipo: 'envioPendiente', chat: 'c:1' }), { pendiente: false }, 'a finished answer forgets its send');
});
