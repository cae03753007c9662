// The window and the panel of this build offer only what it does. It carries
// no extension store id, no download site, no address for health notices and
// no store of its own, so nothing may promise any of them, no control whose
// only outcome is a refusal may show, and no error line may stand once the
// page is painted. Checked on the real app window (`kobrel-dev ventana` under
// the stand-in scripting host's Chromium mode) from its onboarding through
// every part, and on the panel in a tab of the extension over the installed
// `kobrel`. Screenshots go to <build>/capturas for a person to look at.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { recorrerElAlta } from '../apoyo/alta.mjs';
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
// own, the phone app, updates and downloads. And what only an extension does,
// which this build cannot put in a browser: the «K» button, the interview
// put in the chat's box, the profile put in each chat.
const PROMESAS = [
  'Añadir a Chrome', 'Abrir otra vez la tienda', 'Se ha abierto su página en la tienda', 'desde la tienda',
  'lo baja, firmado', 'Buscar un arreglo ahora', 'le manda a Torvanek', 'almacén de Torvanek', 'Usar el de Torvanek',
  'Android', 'Google Play', 'te lo manda Torvanek', 'en su app', 'la app para el móvil', 'en el móvil, el QR nuevo',
  'Buscar una versión nueva', 'Descargar la app', 'descárgala',
  'Ya uso Kobrel en otro ordenador', 'panel de Kobrel',
];
const DE_LA_EXTENSION = [
  'con la entrevista en la caja', 'con todo en la caja', 'botón «K»', 'Escribir mi perfil', 'Poner mi perfil',
  'entra por la extensión de tu navegador', 'Tu perfil en los chats', 'Todavía no la has abierto con esta versión',
  'con tu perfil ya puesto', 'tu perfil entrará solo', 'Kobrel lo pone solo', 'Kobrel pone tu perfil solo',
  'Tu perfil todavía no ha entrado en ningún chat', 'Kobrel lo guarda en cuanto lo escribes',
];
// Controls whose only outcome here would be a refusal: the page's own, and
// the canvases' buttons by their labels.
const SOLO_FALLAN = ['#altaTienda', '#altaTiendas button', '#botonBuscarWebs', '#avisarSalud', '#botonActualizar', '#botonBajarApp'];
const SOLO_FALLAN_EN_LIENZOS = ['Usar el de Torvanek', 'Usar otro almacén', 'Abrir la tienda', 'Buscar una versión nueva'];
// The controls only an extension makes work.
const SIN_EXTENSION_NO_VAN = ['#perfilSolo', '#conBuzon', '#modos input', '#listaWebs button'];

// The visible text (with the pictures' alternative texts), the visible
// controls of the lists, the error line.
const loQueSeVe = (pagina, selectores) => pagina.evaluate(([selectores, etiquetas]) => {
  const ve = (e) => e.checkVisibility();
  const enLienzos = [...document.querySelectorAll('.lienzo button')].filter(ve).map((b) => b.textContent);
  return {
    texto: [document.body.innerText, ...[...document.querySelectorAll('img[alt]')].filter(ve).map((i) => i.alt)].join('\n'),
    controles: [...selectores.filter((s) => [...document.querySelectorAll(s)].some(ve)), ...etiquetas.filter((t) => enLienzos.includes(t))],
    error: ve(document.getElementById('error')) ? document.getElementById('error').textContent : null,
  };
}, [selectores, SOLO_FALLAN_EN_LIENZOS]);

async function revisar(pagina, donde, { promesas = PROMESAS, controles = SOLO_FALLAN } = {}) {
  const v = await loQueSeVe(pagina, controles);
  assert.deepEqual(promesas.filter((p) => v.texto.includes(p)), [], `${donde}: promises`);
  assert.deepEqual(v.controles, [], `${donde}: controls that can only fail`);
  assert.equal(v.error, null, `${donde}: the error line`);
  return v.texto;
}

test('the app window: the onboarding is finished with its own controls over a folder store, each step current in turn, and no view promises what this build does not do', async (t) => {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  sinElFabricante(casa.entorno);
  // A program the set-up offers to connect, and the folder the store goes in.
  mkdirSync(join(casa.casa, '.cursor'));
  const almacen = join(casa.dir, 'almacen');
  mkdirSync(almacen);
  const v = await abrirVentanaReal({ casa, ventana: { ventana: { parte: 'primera' } } });
  alAcabar(t, () => v.cerrar());
  const p = v.pagina;
  const sinExtension = { promesas: [...PROMESAS, ...DE_LA_EXTENSION], controles: [...SOLO_FALLAN, ...SIN_EXTENSION_NO_VAN] };
  const pasos = () => p.evaluate(() => Object.fromEntries(['pasoListo', 'pasoNavegador', 'pasoCodigo', 'pasoChat']
    .map((id) => [id, ['hecho', 'ahora', 'luego'].find((c) => document.getElementById(id).classList.contains(c))])));
  const vistos = [];
  await recorrerElAlta(p, {
    almacen,
    enCadaPaso: async (nombre) => {
      vistos.push(nombre);
      const texto = await revisar(p, `the onboarding at ${nombre}`, sinExtension);
      await captura(p, `ventana-alta-${vistos.length}-${nombre}.png`);
      if (nombre === 'listo') {
        assert.deepEqual(await pasos(), { pasoListo: 'ahora', pasoNavegador: 'hecho', pasoCodigo: 'luego', pasoChat: 'luego' });
        assert.equal(await p.textContent('#altaTitulo'), 'Tu alta, en ' + 'cuatro' + ' pasos');
        assert.ok(texto.includes('No hay una extensión de Kobrel publicada que añadir a tu navegador'), 'the browser step says why it is passed');
        assert.equal(await p.isVisible('#pasoNavegador .hecho-paso:not(.bien)'), true, 'not shown as a step done well');
      } else if (nombre === 'codigo') {
        // Joining is offered before a new code is made, and the address is
        // asked for with the forms it takes.
        assert.deepEqual(await pasos(), { pasoListo: 'hecho', pasoNavegador: 'hecho', pasoCodigo: 'ahora', pasoChat: 'luego' });
        assert.deepEqual(await p.locator('#lienzoCodigo button').allTextContents(), ['Activar en este dispositivo', 'Ya la uso en otro dispositivo']);
        assert.ok(texto.includes('Esta compilación de Kobrel no tiene un almacén propio: escribe la dirección de uno compatible con S3'), texto);
        assert.equal(await p.locator('#lienzoCodigo ol.palabras li').count(), 0, 'no words before activating is chosen');
      } else if (nombre === 'palabras') {
        // The button that activates has the address beside it.
        assert.equal(await p.locator('#lienzoCodigo ol.palabras li').count(), 12);
        assert.equal(await p.inputValue('#lienzo-dispositivos-almacen'), `carpeta:${almacen}`);
      } else if (nombre === 'fallo') {
        const aviso = await p.locator('#lienzoCodigo p', { hasText: 'No se ha podido' }).textContent();
        assert.match(aviso, /^No se ha podido: la dirección del almacén empieza por https:\/\/ .*\.$/u, 'one sentence');
      } else if (nombre === 'chat') {
        assert.deepEqual(await pasos(), { pasoListo: 'hecho', pasoNavegador: 'hecho', pasoCodigo: 'hecho', pasoChat: 'ahora' });
        assert.ok(texto.includes('Este paso acaba cuando tu perfil.md está relleno.'), texto);
        assert.ok(texto.includes(`cópialo en tu perfil.md, en tu carpeta, ${casa.memoria}, o en «Tu memoria», «Tus archivos», con «Ver todos los ajustes»`), texto);
      } else if (nombre === 'entrevista') {
        const entrevista = await p.textContent('#altaEntrevistaParaPegar');
        assert.ok(entrevista.startsWith('Esto lo añade Kobrel, la memoria que voy a llevar de un chat a otro.'), entrevista);
        assert.ok(entrevista.includes('Yo lo copiaré en mi perfil.md.'), entrevista);
        assert.equal(await p.textContent('#aviso'), 'ChatGPT' + ' se abre en tu navegador: copia la entrevista de aquí debajo con «Copiar» y pégala en la caja del chat.');
        assert.equal(await p.isVisible('#botonCopiarEntrevista'), true);
        // «Copiar» hands the interview, as shown, to the host's clipboard:
        // the stand-in keeps the last text it was given to copy.
        await p.click('#botonCopiarEntrevista');
        await p.locator('#botonCopiarEntrevista', { hasText: 'Copiado' }).waitFor({ timeout: 0 });
        assert.equal(readFileSync(join(v.falso, 'portapapeles'), 'utf8'), entrevista);
      } else if (nombre === 'hecho') {
        assert.equal(await p.isHidden('#aviso'), true, 'the notice went with its view');
        assert.ok(texto.includes('Ya está. Los programas de IA que conectes en «Tus IAs» leen tu perfil al empezar'), texto);
        assert.equal(await p.evaluate(async () => (await import('./almacen.js')).leer('altaHecha')), true);
      }
    },
  });
  assert.deepEqual(vistos, ['listo', 'codigo', 'palabras', 'fallo', 'chat', 'entrevista', 'hecho']);
  assert.equal(v.operaciones.filter((o) => o.op === 'tienda').length, 0, 'the store page is never asked for');
  assert.ok(readFileSync(join(casa.casa, '.cursor', 'mcp.json'), 'utf8').includes('kobrel'), 'the set-up connected Cursor');

  // Every part of the window, and the devices pages' way to add a device.
  for (const parte of ['inicio', 'memoria', 'ias', 'dispositivos', 'ajustes']) {
    const boton = p.locator(`#barra button.parte[data-parte="${parte}"]`);
    if (!(await boton.isVisible())) continue;
    await boton.click();
    if (parte === 'dispositivos') await p.locator('#lienzoDispositivos h3.titulo-lienzo').waitFor({ timeout: 0 });
    await quieta(p);
    const texto = await revisar(p, `the window's part ${parte}`, sinExtension);
    if (parte === 'inicio') assert.ok(texto.includes('Se abre en tu navegador, pero sin tu perfil'), 'a new chat is said to go without the profile');
    if (parte === 'ias') assert.ok(texto.includes('esta compilación no tiene extensión para las webs de chat'), texto);
    await captura(p, `ventana-${parte}.png`, parte);
    if (parte === 'dispositivos') {
      await p.locator('#lienzoDispositivos').getByRole('button', { name: 'Añadir otro dispositivo', exact: true }).click();
      await p.locator('#lienzoDispositivos h3.titulo-lienzo').filter({ hasText: 'Añadir otro dispositivo' }).waitFor({ timeout: 0 });
      await quieta(p);
      const anadir = await revisar(p, 'the page to add a device', sinExtension);
      assert.ok(anadir.includes('pulsa «Ya la uso en otro dispositivo»: está en el paso «Guarda tu código» o en «Tus dispositivos»'), anadir);
      await captura(p, 'ventana-dispositivos-anadir.png', parte);
      await p.locator('#lienzoDispositivos').getByRole('button', { name: 'Volver', exact: true }).click();
    }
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
