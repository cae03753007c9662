// The panel as a person sees and hears it, in every palette: axe-core finds
// nothing critical or serious in any part, in a tab (its background stood
// in: the onboarding, the usual panel, the page without the app) and in the
// app window's shim (each part of the sidebar); at 400 px the rows keep
// their text readable and the choices of each chat site stand beside its
// name; the marks, fonts and colours the look asks for.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { fallosGraves } from '../apoyo/axe.mjs';
import { hasta } from '../apoyo/hasta.mjs';
import { PROGRAMA_DE_PRUEBA } from '../apoyo/pagina.mjs';
import { abrirPestana, estadoEnOrden } from '../apoyo/pestana.mjs';
import { abrirVentana } from '../apoyo/ventana.mjs';

const PALETAS = JSON.parse(execFileSync(PROGRAMA_DE_PRUEBA, ['paletas']).toString('utf8')).paletas.map((p) => p.id);
const PARTES = ['inicio', 'memoria', 'ias', 'dispositivos', 'ajustes'];

const ESTADO = estadoEnOrden({ idioma: 'es', entradas: 3 });
ESTADO.contenido.clientes = [
  { nombre: 'acme', ruta: 'perfil-acme.md', palabras: 40, buzon: { ruta: 'aprendizajes-acme.md', entradas: 1 } },
  { nombre: 'jardines-del-sur', ruta: 'perfil-jardines-del-sur.md', sinRellenar: true },
];
const PROGRAMAS = {
  programas: [
    { clave: 'codex', nombre: 'Codex', instalado: true, conectado: true, alDia: false, problema: '' },
    { clave: 'cursor', nombre: 'Cursor', instalado: true, conectado: false, alDia: false, problema: 'su configuración no se puede leer' },
    { clave: 'claude-desktop', nombre: 'Claude Desktop', instalado: true, conectado: true, alDia: true, problema: '' },
  ],
  preferencias: 'Empieza siempre por Kobrel.',
  cowork: 'Usa la carpeta de Kobrel.',
  coworkPendiente: false,
};
const WEBS = {
  webs: { chatgpt: { nombre: 'ChatGPT', configuracion: { origen: 'extension' } }, claude: { nombre: 'Claude', configuracion: { origen: 'extension' } } },
  salud: { chatgpt: { estado: 'bien' }, claude: { estado: 'apagada', desde: '2026-04-30T10:00:00Z', que: 'caja', huella: 'main>div.caja' } },
  app: null,
  malas: {},
  propia: { version: 0, fecha: null },
};

const enPaleta = (pagina, id) => pagina.evaluate((x) => {
  document.documentElement.dataset.aspecto = x;
}, id);

// Every rule in the first palette; in the others, the rules of colour.
async function sinFallosEnCadaPaleta(pagina, donde) {
  for (const [i, id] of PALETAS.entries()) {
    await enPaleta(pagina, id);
    console.error(`axe: ${donde}, ${id}`);
    assert.deepEqual(await fallosGraves(pagina, { colores: i > 0 }), [], `${donde}, ${id}`);
  }
}

test('in a tab: no serious finding in the onboarding, the usual panel or the page without the app; the rows, marks and look at 400 px', async (t) => {
  let estado = ESTADO;
  const p = await abrirPestana({
    fondo: {
      estado: () => estado,
      dispositivos: () => ({ sincronizacion: { activa: false }, resumen: 'Sincroniza con 2 dispositivos.' }),
      programas: PROGRAMAS,
      lasWebs: WEBS,
      archivos: { carpeta: 'memoria', rutas: ['perfil.md', 'quien-soy.md', 'aprendizajes.md', 'perfil-acme.md'] },
      listo: { memoria: { existe: true, papelera: false, git: false, nombre: 'memoria-vieja' }, obsidian: { instalado: false }, perfilEnUnChat: null, preferencias: null },
      elegirAspecto: (m) => ({ aspecto: m.aspecto ?? 'pizarra' }),
    },
  });
  alAcabar(t, () => p.cerrar());
  const pagina = p.pagina;
  await pagina.setViewportSize({ width: 1280, height: 800 });
  await pagina.locator('#alta').waitFor({ state: 'visible', timeout: 0 });
  await pagina.locator('#paletas label.paleta').first().waitFor({ state: 'attached', timeout: 0 });
  await sinFallosEnCadaPaleta(pagina, 'the onboarding in a tab');

  await pagina.click('#altaAjustes');
  await pagina.locator('#listaTodoListo > li').first().waitFor({ timeout: 0 });
  await pagina.locator('#listaProgramas > li').first().waitFor({ timeout: 0 });
  await pagina.locator('#listaWebs > li').first().waitFor({ timeout: 0 });
  await sinFallosEnCadaPaleta(pagina, 'the usual panel in a tab at 1280 px');

  // A pending line of "Todo listo" carries a mark that shows; the first row
  // has no line above it.
  const filas = await pagina.$$eval('#listaTodoListo > li', (ls) => ls.map((li) => {
    const m = li.querySelector('.marca-listo');
    return { marca: m.textContent, tamano: parseFloat(getComputedStyle(m).fontSize), borde: getComputedStyle(li).borderTopWidth };
  }));
  assert.ok(filas.some((f) => f.marca === '✓') && filas.some((f) => f.marca !== '✓'), JSON.stringify(filas));
  for (const f of filas) {
    assert.notEqual(f.marca, '·');
    assert.ok(f.tamano >= 15, 'the mark is at least as big as the text');
  }
  assert.equal(filas[0].borde, '0px');

  // The look: mono labels of the choices, check boxes and radios in the
  // palette's accent, palette cards with their names level and dots ringed.
  for (const id of PALETAS) {
    await enPaleta(pagina, id);
    const look = await pagina.evaluate(() => {
      const acento = getComputedStyle(document.documentElement).getPropertyValue('--acento').trim();
      const hex = (c) => `#${c.match(/\d+/g).slice(0, 3).map((n) => Number(n).toString(16).padStart(2, '0')).join('')}`.toUpperCase();
      const tarjetas = [...document.querySelectorAll('#paletas label.paleta')];
      return {
        acento,
        casillas: [...document.querySelectorAll('input[type="checkbox"], #modos input, #idioma input')].map((e) => hex(getComputedStyle(e).accentColor)),
        letras: [...document.querySelectorAll('#modos label, #idioma label, #altaConMemoria label')].map((e) => getComputedStyle(e).fontFamily.split(',')[0]),
        nombres: tarjetas.map((c) => Math.round(c.querySelector('.nombre').getBoundingClientRect().top - c.getBoundingClientRect().top)),
        puntos: [...document.querySelectorAll('#paletas .punto')].map((d) => getComputedStyle(d).borderTopWidth),
      };
    });
    assert.ok(look.casillas.length > 10);
    for (const c of look.casillas) assert.equal(c, look.acento, id);
    for (const f of look.letras) assert.equal(f, '"IBM Plex Mono"');
    assert.equal(new Set(look.nombres).size, 1, `the names of the cards stand level: ${look.nombres}`);
    for (const b of look.puntos) assert.equal(b, '1px');
  }

  // At 400 px: no text block of a row narrower than 160 px, the buttons
  // under the text; each site's second choice beside its name.
  await pagina.setViewportSize({ width: 400, height: 800 });
  await enPaleta(pagina, 'pizarra');
  const estrechos = await pagina.$$eval('ul.filas > li', (ls) => ls.flatMap((li) => [...li.children]
    .filter((e) => e.textContent.trim() && !e.matches('button, .botones, .marca-listo') && e.getClientRects().length)
    .map((e) => [e.textContent.slice(0, 40), Math.round(e.getBoundingClientRect().width)])
    .filter(([, ancho]) => ancho < 160)));
  assert.deepEqual(estrechos, []);
  const modos = await pagina.$$eval('#modos fieldset', (fs) => fs.map((f) => {
    const nombre = f.querySelector('.web').getBoundingClientRect();
    return [...f.querySelectorAll('label')].every((l) => l.getBoundingClientRect().left >= nombre.right - 1);
  }));
  assert.deepEqual(modos, modos.map(() => true));
  await sinFallosEnCadaPaleta(pagina, 'the usual panel in a tab at 400 px');

  estado = { sinApp: true };
  await pagina.evaluate(async () => (await import('./panel.js')).pintar());
  await pagina.locator('#sinApp').waitFor({ state: 'visible', timeout: 0 });
  await sinFallosEnCadaPaleta(pagina, 'the page without the app');
});

test('in the window: no serious finding in any part, in every palette; the devices part has one heading', async (t) => {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  const v = await abrirVentana({ casa, ventana: { ventana: { sistema: 'darwin' }, extension: { contacto: { version: '0.20.0' } } } });
  alAcabar(t, () => v.cerrar());
  await v.pagina.setViewportSize({ width: 1280, height: 800 });
  await v.pagina.waitForFunction(() => document.querySelector('#cargando').hidden, null, { timeout: 0 });
  await v.pagina.evaluate(async () => {
    await (await import('./almacen.js')).guardar('altaHecha', true);
    await (await import('./panel.js')).pintar();
  });
  await v.pagina.locator('#listaArchivos button').first().waitFor({ state: 'attached', timeout: 0 });
  await v.pagina.evaluate(async () => {
    const p = await import('./panel.js');
    await p.abrirArchivo('perfil.md');
  });
  for (const parte of PARTES) {
    await v.pagina.evaluate(async (x) => (await import('./panel.js')).ir(x), parte);
    if (parte === 'dispositivos') {
      await hasta(() => v.operaciones.some((o) => o.op === 'lienzo' && o.lienzo === 'dispositivos'));
      await v.empujar({ empuje: 'lienzo', lienzo: 'dispositivos', mensaje: { tipo: 'pagina', elementos: [
        { tipo: 'titulo', texto: 'Tus dispositivos' },
        { tipo: 'texto', texto: 'Este dispositivo no sincroniza.' },
        { tipo: 'caja', id: 'almacen', texto: '' },
        { tipo: 'casilla', id: 'otro', texto: 'Usar otro almacén' },
        { tipo: 'botones', botones: [{ id: 'activar', texto: 'Empezar a sincronizar' }] },
      ] } });
      await v.pagina.locator('#lienzoDispositivos button').waitFor({ timeout: 0 });
      const titulos = await v.pagina.$$eval('#parte-dispositivos :is(h1, h2, h3)', (hs) => hs.filter((h) => h.getClientRects().length).map((h) => h.textContent));
      assert.deepEqual(titulos, ['Tus dispositivos']);
    }
    assert.equal(await v.pagina.isVisible(`#parte-${parte}`), true, parte);
    await sinFallosEnCadaPaleta(v.pagina, `the part ${parte} in the window`);
  }
});
