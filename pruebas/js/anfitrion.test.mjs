// The host switch in an extension tab: requests go to the background as
// runtime messages.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { modulo } from './apoyo/pagina.mjs';

const respuestas = [];
globalThis.chrome = {
  runtime: {
    sendMessage: async (m) => {
      const r = respuestas.shift();
      if (r instanceof Error) throw r;
      return typeof r === 'function' ? r(m) : r;
    },
  },
  tabs: { create: async ({ url }) => ({ id: url.length }) },
};
const anfitrion = await modulo('anfitrion.js');

test('in a tab: replies, failures, an unanswered request, a new tab, no pushes', async () => {
  assert.equal(anfitrion.esVentana, false);
  respuestas.push((m) => ({ eco: m.tipo }), { error: 'Esa paleta no es de Kobrel.' },
    new Error('Could not establish connection. The message port closed before a response was received.'),
    new Error('Extension context invalidated.'));
  assert.deepEqual(await anfitrion.pedir({ tipo: 'estado' }), { eco: 'estado' });
  await assert.rejects(anfitrion.pedir({ tipo: 'elegirAspecto' }), { message: 'Esa paleta no es de Kobrel.' });
  assert.equal(await anfitrion.pedir({ tipo: 'desconocido' }), undefined);
  // The browser's own failure is not shown: the panel says the extension does not answer.
  await assert.rejects(anfitrion.pedir({ tipo: 'estado' }), { message: /^La extensión de Kobrel no contesta: / });
  assert.equal(await anfitrion.abrir('https://x.y/'), 'https://x.y/'.length);
  await anfitrion.alEmpuje(() => assert.fail('no pushes in a tab'));
  await assert.rejects(anfitrion.llamar('delante'), { message: 'Eso solo lo hace la ventana de Kobrel.' });
});

test('the work in flight: each ask and each counted chain until it settles, answered or failed', async () => {
  let contestar;
  respuestas.push(() => new Promise((s) => {
    contestar = s;
  }), new Error('Extension context invalidated.'));
  const contestada = anfitrion.pedir({ tipo: 'estado' });
  const fallida = anfitrion.pedir({ tipo: 'estado' }).catch(() => 'fallo');
  let acabar;
  const cadena = anfitrion.contar(new Promise((s) => {
    acabar = s;
  }));
  const llamada = anfitrion.llamar('delante').catch(() => 'fallo');
  assert.equal(anfitrion.pendientes(), 4);
  assert.deepEqual([await fallida, await llamada], ['fallo', 'fallo']);
  assert.equal(anfitrion.pendientes(), 2);
  contestar({ eco: 1 });
  assert.deepEqual(await contestada, { eco: 1 });
  assert.equal(anfitrion.pendientes(), 1);
  acabar();
  await cadena;
  assert.equal(anfitrion.pendientes(), 0);
});
