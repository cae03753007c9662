// The window and the panel of this build offer only what it does. It carries
// no extension store id, no download site, no address for health notices and
// no store of its own, so nothing may promise any of them, no control whose
// only outcome is a refusal may show, and no error line may stand once the
// page is painted. Checked on the real app window (`kobrel-dev ventana` under
// the stand-in scripting host's Chromium mode) from its onboarding through
// every part, and on the panel in a tab of the extension over the installed
// `kobrel`. Screenshots go to <build>/capturas for a person to look at.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { casaDePrueba, sinElFabricante } from '../apoyo/anfitrion.mjs';
import { captura } from '../apoyo/captura.mjs';
import { hasta } from '../apoyo/hasta.mjs';
import { abrirConLoInstalado, instalarEnCaja } from '../apoyo/instalado.mjs';
import { ID } from '../apoyo/navegador.mjs';
import { RAIZ } from '../apoyo/pagina.mjs';
import { quieta } from '../apoyo/quieta.mjs';
import { abrirVentanaReal } from '../apoyo/ventana-real.mjs';

// What only a build with the maker's services does: the extension's store
// page, fixes of the sites' configuration, health notices, a store of its
// own, the phone app, updates and downloads.
const PROMESAS = [
  'Añadir a Chrome', 'Abrir otra vez la tienda', 'Se ha abierto su página en la tienda', 'desde la tienda',
  'lo baja, firmado', 'Buscar un arreglo ahora', 'le manda a Torvanek', 'almacén de Torvanek', 'Usar el de Torvanek',
  'Android', 'Google Play', 'te lo manda Torvanek', 'en su app', 'para el móvil', 'en el móvil, el QR nuevo',
  'Buscar una versión nueva', 'Descargar la app', 'descárgala',
];
// Controls whose only outcome here would be a refusal.
const SOLO_FALLAN = ['#altaTienda', '#altaTiendas button', '#botonBuscarWebs', '#avisarSalud', '#botonActualizar', '#botonBajarApp'];

// The visible text (with the pictures' alternative texts), the visible
// controls of SOLO_FALLAN, the error line.
const loQueSeVe = (pagina) => pagina.evaluate((selectores) => {
  const ve = (e) => e.checkVisibility();
  return {
    texto: [document.body.innerText, ...[...document.querySelectorAll('img[alt]')].filter(ve).map((i) => i.alt)].join('\n'),
    controles: selectores.filter((s) => [...document.querySelectorAll(s)].some(ve)),
    error: ve(document.getElementById('error')) ? document.getElementById('error').textContent : null,
  };
}, SOLO_FALLAN);

async function revisar(pagina, donde, promesas = PROMESAS) {
  const v = await loQueSeVe(pagina);
  assert.deepEqual(promesas.filter((p) => v.texto.includes(p)), [], `${donde}: promises`);
  assert.deepEqual(v.controles, [], `${donde}: controls that can only fail`);
  assert.equal(v.error, null, `${donde}: the error line`);
  return v.texto;
}

test('the app window: the browser step says there is no extension to add and holds nothing back, and no part promises the maker\'s services', async (t) => {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  sinElFabricante(casa.entorno);
  const v = await abrirVentanaReal({ casa });
  alAcabar(t, () => v.cerrar());
  const p = v.pagina;
  // The browser step is passed, saying why; the onboarding goes on past it.
  await p.locator('#pasoNavegador.hecho').waitFor({ timeout: 0 });
  await p.locator('#pasoCodigo.ahora').waitFor({ timeout: 0 });
  // Beyond the onboarding's next repaint of its own, when the store page
  // would have opened by itself: each repaint asks the window twice for the
  // extension's report (the state, then the steps, where the store would
  // open), so a third ask is the repaint after that one, a period later.
  const informes = () => v.operaciones.filter((o) => o.op === 'extension').length;
  const antes = informes();
  await hasta(() => informes() >= antes + 3);
  await quieta(p);
  const texto = await revisar(p, 'the onboarding');
  assert.ok(texto.includes('No hay una extensión de Kobrel publicada que añadir a tu navegador'), 'the browser step says why it cannot be done');
  assert.ok(texto.includes('«Ver todos los ajustes»'), 'and where the AI programs are connected');
  assert.equal(await p.isVisible('#pasoNavegador .hecho-paso:not(.bien)'), true, 'not shown as a step done well');
  assert.equal(await p.isVisible('#altaAjustes'), true);
  assert.equal(v.operaciones.filter((o) => o.op === 'tienda').length, 0, 'the store page is never asked for');
  await captura(p, 'ventana-alta.png');

  await p.click('#altaAjustes');
  await p.locator('#barra').waitFor({ timeout: 0 });
  for (const parte of ['inicio', 'memoria', 'ias', 'dispositivos', 'ajustes']) {
    const boton = p.locator(`#barra button.parte[data-parte="${parte}"]`);
    if (!(await boton.isVisible())) continue;
    await boton.click();
    if (parte === 'dispositivos') await p.locator('#lienzoDispositivos h3.titulo-lienzo').waitFor({ timeout: 0 });
    await quieta(p);
    // No extension has talked to this app: nothing puts the profile in a web chat.
    const texto = await revisar(p, `the window's part ${parte}`, [...PROMESAS, 'con tu perfil ya puesto', 'tu perfil entrará solo']);
    if (parte === 'inicio') assert.ok(texto.includes('Se abre en tu navegador, pero sin tu perfil'), 'a new chat is said to go without the profile');
    await captura(p, `ventana-${parte}.png`, parte);
  }
});

test('the panel in a tab over the installed program: no part promises the maker\'s services', async (t) => {
  const instalado = instalarEnCaja();
  alAcabar(t, instalado.limpiar);
  const manifiesto = { ...JSON.parse(readFileSync(join(RAIZ, 'pruebas/js/navegador/manifest.json'), 'utf8')), background: { service_worker: 'fondo.js', type: 'module' } };
  const navegador = await abrirConLoInstalado(instalado, { 'manifest.json': JSON.stringify(manifiesto) });
  alAcabar(t, () => navegador.cerrar());
  const p = await navegador.contexto.newPage();
  await p.setViewportSize({ width: 1100, height: 900 });
  // The onboarding is taken as done, so the panel shows its parts.
  await p.goto(`chrome-extension://${ID}/manifest.json`);
  await p.evaluate(async () => (await import('/almacen.js')).guardar('altaHecha', true));
  await p.goto(`chrome-extension://${ID}/panel.html`);
  await hasta(() => p.evaluate(() => !document.getElementById('webs').hidden && !document.getElementById('avisos').hidden));
  await quieta(p);
  const texto = await revisar(p, 'the panel in a tab');
  for (const frase of ['Esta compilación de Kobrel no baja arreglos', 'Esta compilación de Kobrel no manda avisos a Torvanek', 'Esta compilación de Kobrel no tiene un almacén propio']) {
    assert.ok(texto.includes(frase), `the panel says: ${frase}`);
  }
});
