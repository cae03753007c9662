// The onboarding and "Todo listo" in a tab (the panel served to chromium,
// the extension's background stood in): the devices window asked for once,
// the last step done while the page is open, then "Ya está.", the checklist
// and the old memory sent to the Trash.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { hasta } from '../apoyo/hasta.mjs';
import { abrirPestana, estadoEnOrden } from '../apoyo/pestana.mjs';

const ESTADO = estadoEnOrden({ idioma: 'es', entradas: 1 });
const PROGRAMAS = { programas: [{ clave: 'claude-code', nombre: 'Claude Code', instalado: true, conectado: true, alDia: true, problema: '' }] };

test('in a tab: the code step asks for the devices window once; done, "Ya está." and the checklist', async (t) => {
  let activa = false;
  let enLaPapelera = false;
  const p = await abrirPestana({
    antes: (pagina) => pagina.clock.install({ time: new Date('2026-05-01T10:00:00') }),
    fondo: {
      estado: ESTADO,
      programas: PROGRAMAS,
      dispositivos: () => ({ sincronizacion: { activa, otraCarpeta: false }, resumen: 'Sincroniza con 2 dispositivos.\nÚltima vez: hace un momento.' }),
      listo: () => ({
        memoria: { existe: true, papelera: enLaPapelera, git: false, nombre: 'memoria-vieja' },
        perfilEnUnChat: { web: 'Claude', cuando: '2026-05-01T09:30:00' },
        preferencias: null,
      }),
      papelera: () => {
        enLaPapelera = true;
        return { texto: 'memoria-vieja está en la papelera.' };
      },
    },
  });
  t.after(() => p.cerrar());
  const { pagina } = p;
  await pagina.locator('#alta').waitFor({ state: 'visible', timeout: 0 });
  await pagina.clock.pauseAt(new Date('2026-05-01T10:10:00'));
  assert.equal(await pagina.textContent('#altaTitulo'), 'Tu alta, en ' + 'dos' + ' pasos');
  assert.equal(await pagina.textContent('#pasoChat .hecho-paso'), 'Tu perfil está escrito: ' + 'perfil.md, 120' + ' palabras. En cada chat nuevo, Kobrel lo pone solo.');
  assert.equal(await pagina.isVisible('#altaCodigo'), true);
  assert.equal(await pagina.isVisible('#altaConMemoria'), false, 'the profile is written: its step is done');
  const abrir = () => p.pedidos.filter((m) => m.tipo === 'abrirDispositivos');
  await hasta(() => abrir().length === 1);
  assert.deepEqual(abrir()[0], { tipo: 'abrirDispositivos', pagina: 'codigo' });

  // Repainted every 4 s while the tab is visible; the devices window is not
  // asked for again until a click.
  const estados = () => p.pedidos.filter((m) => m.tipo === 'estado').length;
  const antes = estados();
  await pagina.clock.runFor(4000);
  await hasta(() => estados() === antes + 1);
  assert.equal(abrir().length, 1);
  await pagina.click('#altaCodigo');
  await hasta(() => abrir().length === 2);

  // The code is kept elsewhere: at the next repaint the onboarding is over.
  activa = true;
  await pagina.clock.runFor(4000);
  await hasta(() => pagina.isVisible('#listo'));
  assert.equal(await pagina.isHidden('#alta'), true);
  assert.equal(await pagina.textContent('#textoListo'), 'Ya está. Abre un chat nuevo en tu IA: Kobrel pone tu perfil solo, y apunta en tu carpeta lo que aprenda de ti.');
  assert.equal(await pagina.isHidden('#botonVolverAlChat'), true);
  assert.equal(await pagina.evaluate(async () => (await import('./almacen.js')).leer('altaHecha')), true);

  await hasta(async () => (await pagina.locator('#listaTodoListo li').count()) === 4);
  assert.deepEqual(await pagina.$$eval('#listaTodoListo li', (ls) => ls.map((l) => [l.querySelector('.marca-listo').textContent, l.querySelector('.texto').textContent])), [
    ['✓', 'Tu carpeta tiene tu perfil, quién eres y lo apuntado: ' + '1' + ' entrada' + '.'],
    ['✓', 'Claude Code' + ', conectado.'],
    ['✓', 'Tu memoria se sincroniza, cifrada.'],
    ['✓', 'Tu perfil entró en un chat' + ' de ' + 'Claude ' + 'hoy a las ' + '09:30.'],
  ]);
  assert.equal(await pagina.textContent('#inicioTitulo'), 'Todo listo');
  assert.equal(await pagina.textContent('#memoriaAnteriorTexto'), 'Tu memoria anterior, ' + 'memoria-vieja' + ', está copiada en tu carpeta de Kobrel, y ya no hace falta.');
  assert.equal(await pagina.textContent('#botonPapelera'), 'Mandar ' + 'memoria-vieja' + ' a la papelera');
  await pagina.click('#botonPapelera');
  await hasta(() => pagina.isVisible('#papeleraHecho'));
  assert.equal(await pagina.textContent('#papeleraHecho'), 'memoria-vieja está en la papelera.');
  await hasta(() => pagina.isHidden('#memoriaAnterior'));
  assert.equal(await pagina.isEnabled('#botonPapelera'), true);

  // A chat button of the start part asks for a new chat on its site.
  await pagina.click('#botonesChats button:has-text("Gemini")');
  await hasta(() => p.pedidos.some((m) => m.tipo === 'abrirChat'));
  assert.deepEqual(p.pedidos.find((m) => m.tipo === 'abrirChat'), { tipo: 'abrirChat', web: 'gemini' });
});
