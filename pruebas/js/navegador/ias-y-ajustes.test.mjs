// The panel's parts "Tus IAs", "Tus dispositivos" and "Ajustes": in a tab
// whose background is stood in (every reply chosen here), and in the app
// window's shim (bridge requests to the real host, window operations from a
// fake). Clocks are chromium's fake clock, never waited on.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { alAcabar } from '../apoyo/al-acabar.mjs';
import { casaDePrueba } from '../apoyo/anfitrion.mjs';
import { captura } from '../apoyo/captura.mjs';
import { hasta } from '../apoyo/hasta.mjs';
import { abrirPestana, estadoEnOrden } from '../apoyo/pestana.mjs';
import { abrirVentana } from '../apoyo/ventana.mjs';

const ESTADO = estadoEnOrden({ idioma: 'en', entradas: 3 });
const SINCRONIZA = { sincronizacion: { activa: true, carpeta: '/home/ana/memoria', otraCarpeta: false }, resumen: 'Sincroniza con 2 dispositivos.\nÚltima vez: hace un momento.' };
const PROGRAMAS = {
  programas: [
    { clave: 'claude-code', nombre: 'Claude Code', instalado: true, conectado: true, alDia: true, problema: '' },
    { clave: 'codex', nombre: 'Codex', instalado: true, conectado: true, alDia: false, problema: '' },
    { clave: 'cursor', nombre: 'Cursor', instalado: true, conectado: false, alDia: false, problema: 'su configuración no se puede leer' },
    { clave: 'claude-desktop', nombre: 'Claude Desktop', instalado: false, conectado: false, alDia: false, problema: '' },
    { clave: 'cowork', nombre: 'Cowork', instalado: true, conectado: false, alDia: false, problema: 'Claude Desktop no puede instalar plugins' },
  ],
  preferencias: 'Empieza siempre por Kobrel.',
  cowork: 'Usa la carpeta de Kobrel.',
  coworkPendiente: false,
};

async function pestanaDe(t, opciones) {
  const p = await abrirPestana(opciones);
  alAcabar(t, () => p.cerrar());
  return p;
}
async function ventanaDe(t, opciones) {
  const casa = casaDePrueba();
  alAcabar(t, casa.limpiar);
  const v = await abrirVentana({ casa, ...opciones });
  alAcabar(t, () => v.cerrar());
  return v;
}
const panel = (pagina, f, x) => pagina.evaluate(async ([g, y]) => (0, eval)(g)(await import('./panel.js'), y), [f.toString(), x]);
const filas = (pagina, lista) => pagina.$$eval(`#${lista} > li`, (ls) => ls.map((li) => ({
  clave: li.dataset.programa ?? li.dataset.web,
  estado: li.querySelector('.estado').textContent,
  clase: li.querySelector('.estado').className,
  botones: [...li.querySelectorAll('button')].map((b) => `${b.textContent}${b.disabled ? ' (apagado)' : ''}`),
})));

test('the pure rules: versions, the old extension, the configuration line, program lines, backups, the app line, browser starts', async (t) => {
  const p = await pestanaDe(t, { fondo: { estado: { sinApp: true } } });
  await p.pagina.locator('#sinApp').waitFor({ state: 'visible', timeout: 0 });
  const r = await panel(p.pagina, (m) => {
    const local = (...a) => new Date(...a).toISOString();
    const sinDescarga = { chatgpt: { nombre: 'ChatGPT', configuracion: { origen: 'extension' } } };
    const bajada = { chatgpt: { nombre: 'ChatGPT', configuracion: { origen: 'extension' } }, claude: { nombre: 'Claude', configuracion: { origen: 'torvanek', version: 20261014162212, fecha: local(2026, 9, 14, 18, 22) } } };
    return {
      anterior: [['0.18.9', '0.19.0'], ['0.19.0', '0.19.0'], ['0.19.0-beta', '0.19.0'], ['0.19.1-2', '0.19.0'], ['1.2', '1.2.0'], ['1.2', '1.2.1'], ['0.x.5', '0.0.5'], ['0.9.0', '0.10.0'], ['10.0.0', '9.9.9']].map(([a, b]) => m.anterior(a, b)),
      vieja: [{ version: '0.18.9' }, {}, { version: '0.19.0' }, { version: '0.19.0-beta' }, null].map((c) => m.textoDeLaExtensionVieja(c, true)),
      viejaSinTienda: [{ version: '0.18.9' }, { version: '0.19.0' }].map((c) => m.textoDeLaExtensionVieja(c, false)),
      configuracion: [
        m.textoDeLaConfiguracion({ webs: sinDescarga, propia: { version: 0 } }),
        m.textoDeLaConfiguracion({ webs: sinDescarga, propia: { version: 7 }, app: { buscada: local(2026, 4, 2, 9, 5), error: 'no hay red' } }),
        m.textoDeLaConfiguracion({ webs: bajada, propia: { version: 7 }, app: { buscada: local(2026, 4, 2, 9, 5), error: null } }),
      ],
      webs: [
        m.lineaDeLaWeb('chatgpt', { webs: bajada, salud: { chatgpt: { estado: 'apagada', desde: local(2026, 4, 3, 8, 0), que: 'caja,respuestas' } }, malas: { chatgpt: {} } }),
        m.lineaDeLaWeb('chatgpt', { webs: bajada, salud: { chatgpt: { estado: 'bien' } }, malas: {} }),
        m.lineaDeLaWeb('claude', { webs: bajada, salud: {}, malas: {} }),
        m.lineaDeLaWeb('chatgpt', { webs: sinDescarga, salud: {}, malas: {} }),
      ],
      hecho: [
        m.textoHecho('Codex ya tiene Kobrel.', { copias: ['/h/copias/codex-2026-05-01/config.toml', '/h/copias/codex-2026-05-01/AGENTS.md'] }),
        m.textoHecho('Cursor ya tiene Kobrel.', { copias: ['C:\\copias\\cursor\\mcp.json', '/h/otra/x.json', 'C:\\copias\\cursor\\reglas.md'] }),
        m.textoHecho('Cursor ya no tiene Kobrel.', { copias: [] }),
      ],
      app: [
        m.lineaDeLaApp({ version: '0.20.0', actualizacion: null }),
        m.lineaDeLaApp({ version: '0.20.0', actualizacion: { lista: '0.21.0', error: 'x' } }),
        m.lineaDeLaApp({ version: '0.20.0', actualizacion: { error: 'no hay red', buscada: local(2026, 4, 1) } }),
        m.lineaDeLaApp({ version: '0.20.0', actualizacion: { buscada: local(2026, 4, 1, 7, 3) } }),
        m.lineaDeLaApp({ version: '0.20.0', actualizacion: { publicada: '0.20.0' } }),
      ],
      arranques: [
        m.lineasDeArranques([]),
        m.lineasDeArranques([
          { cuando: local(2026, 4, 1, 9, 0), permiso: 'granted' },
          { cuando: local(2026, 4, 3, 9, 0), permiso: 'algo raro' },
          { cuando: local(2026, 4, 2, 9, 0), permiso: 'prompt' },
          { cuando: local(2026, 3, 30, 9, 0), permiso: 'sin carpeta' },
          { cuando: local(2026, 3, 29, 9, 0), permiso: 'denied' },
        ]),
      ],
    };
  });
  assert.deepEqual(r.anterior, [true, false, false, false, false, true, false, true, false]);
  const vieja = 'de antes de esta ventana: hasta que se ponga al día sola desde la tienda, lo que cambies aquí de los chats no le llega, y sigue con lo que tenía.';
  assert.deepEqual(r.vieja, [`La extensión de tu navegador es la 0.18.9, ${vieja}`, `La extensión de tu navegador es ${vieja}`, '', '', '']);
  // A build without the extension's store page sends nobody to the store.
  assert.deepEqual(r.viejaSinTienda, ['La extensión de tu navegador es la 0.18.9, de antes de esta ventana: lo que cambies aquí de los chats no le llega, y sigue con lo que tenía, porque no hay una extensión de Kobrel publicada en la tienda que la ponga al día sola.', '']);
  assert.deepEqual(r.configuracion, [
    'Usa la configuración que trae la extensión.',
    'Usa la configuración que trae la extensión, la nº 7. La app preguntó por una nueva el 02/05/2026, 09:05, y no pudo: no hay red',
    'Usa la configuración nº 20261014162212, del 14/10/2026, 18:22, firmada por Torvanek y bajada por la app. La app preguntó por una nueva el 02/05/2026, 09:05.',
  ]);
  assert.deepEqual(r.webs, [
    ['Memoria apagada desde el 03/05/2026, 08:00: no encuentra la caja de texto ni las respuestas. La configuración bajada no vale para esta web: usa la de la extensión.', 'mal'],
    ['Funciona. Usa la configuración de la extensión.', 'bien'],
    ['Todavía no la has abierto con esta versión de Kobrel.', ''],
    ['Todavía no la has abierto con esta versión de Kobrel.', ''],
  ]);
  assert.deepEqual(r.hecho, [
    'Codex ya tiene Kobrel. Las copias de cómo estaban sus archivos están en /h/copias/codex-2026-05-01.',
    'Cursor ya tiene Kobrel. Las copias de cómo estaban sus archivos están en C:\\copias\\cursor y /h/otra.',
    'Cursor ya no tiene Kobrel.',
  ]);
  assert.deepEqual(r.app, [
    ['Kobrel 0.20.0: esta compilación no se actualiza sola.', ''],
    ['Kobrel 0.20.0. La 0.21.0 ya está bajada: entra la próxima vez que se abra Kobrel.', 'bien'],
    ['Kobrel 0.20.0. La última vez no pudo mirar si hay una versión nueva: no hay red', 'mal'],
    ['Kobrel 0.20.0, al día. Lo miró el 01/05/2026, 07:03.', 'bien'],
    ['Kobrel 0.20.0.', ''],
  ]);
  assert.deepEqual(r.arranques, [
    [['Todavía no ha arrancado con Kobrel instalado. Cierra el navegador del todo y vuelve a abrirlo.', '']],
    [
      ['03/05/2026, 09:00: algo raro.', ''],
      ['02/05/2026, 09:00: había que darlo otra vez.', 'mal'],
      ['01/05/2026, 09:00: el permiso seguía dado.', 'bien'],
      ['30/04/2026, 09:00: todavía no había carpeta.', ''],
      ['29/04/2026, 09:00: el permiso estaba denegado.', 'mal'],
    ],
  ]);
});

test('AI programs: state lines, buttons a problem turns off, the preview, two backups in one folder named once', async (t) => {
  let programas = PROGRAMAS;
  const p = await pestanaDe(t, {
    fondo: {
      estado: ESTADO,
      dispositivos: SINCRONIZA,
      programas: () => programas,
      vistaPrograma: { cambios: [{ archivo: '~/.codex/config.toml', que: 'Añade el servidor de Kobrel', donde: 'mcp_servers.kobrel', texto: '[mcp_servers.kobrel]\ncommand = "kobrel"' }, { archivo: '~/.codex/AGENTS.md', que: 'Pone las instrucciones' }] },
      conectarPrograma: { hecho: { reiniciar: 'Reinicia Codex para que lo vea.', copias: ['/h/copias/codex-2026-05-01/config.toml', '/h/copias/codex-2026-05-01/AGENTS.md'] } },
      desconectarPrograma: { hecho: { reiniciar: '', copias: [] } },
    },
  });
  await p.pagina.locator('#listaProgramas > li').first().waitFor({ timeout: 0 });
  assert.deepEqual(await filas(p.pagina, 'listaProgramas'), [
    { clave: 'claude-code', estado: 'Conectado', clase: 'estado bien', botones: ['Desconectar'] },
    { clave: 'codex', estado: 'Conectado, con las instrucciones de una versión anterior de Kobrel. «Poner al día» te enseña lo que cambia.', clase: 'estado', botones: ['Poner al día', 'Desconectar'] },
    { clave: 'cursor', estado: 'su configuración no se puede leer', clase: 'estado mal', botones: ['Conectar (apagado)'] },
    { clave: 'claude-desktop', estado: 'No lo veo en este ordenador. Si lo conectas, quedará listo para cuando lo instales.', clase: 'estado', botones: ['Conectar'] },
    { clave: 'cowork', estado: 'Sin conectar. Es de los planes de pago de Claude, Pro o Max: si lo usas, «Conectar», y Kobrel lo conecta en cuanto Claude Desktop pueda.', clase: 'estado', botones: ['Conectar'] },
  ]);
  assert.equal(await p.pagina.getAttribute('#listaProgramas [data-programa="codex"] button', 'aria-label'), 'Poner al día Codex');
  assert.equal(await p.pagina.textContent('#textoPreferencias'), 'Empieza siempre por Kobrel.');
  assert.equal(await p.pagina.isVisible('#preferencias'), true);
  assert.equal(await p.pagina.isVisible('#coworkConOrden'), true, 'the reply knows "coworkPendiente": Cowork goes with the order');
  assert.equal(await p.pagina.isHidden('#botonPluginCowork'), true);

  // "Poner al día": the preview, then the connection; the folder of both backups named once.
  await p.pagina.click('#listaProgramas [data-programa="codex"] button:text-is("Poner al día")');
  await p.pagina.locator('#vistaPrograma').waitFor({ state: 'visible', timeout: 0 });
  assert.equal(await p.pagina.textContent('#vistaTitulo'), 'Poner al día Codex');
  assert.equal(await p.pagina.textContent('#botonConectar'), 'Poner al día');
  assert.deepEqual(await p.pagina.$$eval('#cambiosPrograma > .cambio', (cs) => cs.map((c) => [c.querySelector('p').textContent, c.querySelector('code').textContent, c.querySelector('pre')?.textContent ?? null])), [
    ['~/.codex/config.toml: añade el servidor de Kobrel, en «mcp_servers.kobrel».', '~/.codex/config.toml', '[mcp_servers.kobrel]\ncommand = "kobrel"'],
    ['~/.codex/AGENTS.md: pone las instrucciones.', '~/.codex/AGENTS.md', null],
  ]);
  await p.pagina.click('#botonConectar');
  await p.pagina.locator('#programaHecho').waitFor({ state: 'visible', timeout: 0 });
  assert.equal(await p.pagina.textContent('#programaHecho'), 'Codex ya tiene lo de esta versión de Kobrel. Reinicia Codex para que lo vea. Las copias de cómo estaban sus archivos están en /h/copias/codex-2026-05-01.');
  assert.equal(await p.pagina.isHidden('#vistaPrograma'), true);
  assert.deepEqual(p.pedidos.filter((m) => m.tipo === 'conectarPrograma' || m.tipo === 'vistaPrograma'), [{ tipo: 'vistaPrograma', programa: 'codex' }, { tipo: 'conectarPrograma', programa: 'codex' }]);

  // "Desconectar" goes at once; Cowork waiting connects at once too.
  await p.pagina.click('#listaProgramas [data-programa="claude-code"] button');
  await p.pagina.waitForFunction(() => document.querySelector('#programaHecho').textContent === 'Claude Code ya no tiene Kobrel.', null, { timeout: 0 });
  await p.pagina.click('#listaProgramas [data-programa="cowork"] button');
  await p.pagina.waitForFunction(() => document.querySelector('#programaHecho').textContent.startsWith('Reinicia Codex'), null, { timeout: 0 });
  assert.deepEqual(p.pedidos.filter((m) => m.tipo === 'vistaPrograma').length, 1, 'neither asked for a preview');
  await captura(p.pagina, 'panel-pestana-ias.png', 'ias');

  // Pending Cowork: no button; without "coworkPendiente", Cowork by hand.
  programas = { ...PROGRAMAS, coworkPendiente: true };
  await panel(p.pagina, (m) => m.pintarProgramas());
  assert.deepEqual((await filas(p.pagina, 'listaProgramas')).at(-1), { clave: 'cowork', estado: 'Pendiente: Kobrel lo conecta solo en cuanto Claude Desktop pueda instalar plugins.', clase: 'estado', botones: [] });
  const { coworkPendiente: _, ...sinClave } = PROGRAMAS;
  programas = { ...sinClave, preferencias: '' };
  await panel(p.pagina, (m) => m.pintarProgramas());
  assert.equal(await p.pagina.isVisible('#coworkAMano'), true);
  assert.equal(await p.pagina.isVisible('#botonPluginCowork'), true);
  assert.equal(await p.pagina.isHidden('#coworkConOrden'), true);
  assert.equal(await p.pagina.isHidden('#preferencias'), true, 'no paragraph to paste: no Claude Desktop block');

  // An app that does not know the operation: the note, no rows, no sub-blocks.
  programas = { error: 'el puente no sabe hacer «programas»' };
  await panel(p.pagina, (m) => m.pintarProgramas());
  assert.equal(await p.pagina.isVisible('#sinProgramas'), true);
  assert.equal(await p.pagina.locator('#listaProgramas > li').count(), 0);
  assert.equal(await p.pagina.isHidden('#cowork'), true);
  assert.equal(await p.pagina.isHidden('#error'), true);
});

test('"Copiado" for 2 s; a site\'s page shape copied; the Cowork plugin\'s lines', async (t) => {
  let plugin = { ruta: '/h/Descargas/kobrel-cowork.zip' };
  const p = await pestanaDe(t, {
    antes: (pagina) => pagina.clock.install({ time: new Date('2026-05-01T10:00:00') }),
    fondo: {
      estado: ESTADO,
      dispositivos: SINCRONIZA,
      programas: PROGRAMAS,
      pluginCowork: () => plugin,
      lasWebs: {
        webs: { chatgpt: { nombre: 'ChatGPT', configuracion: { origen: 'extension' } }, claude: { nombre: 'Claude', configuracion: { origen: 'extension' } } },
        salud: { claude: { estado: 'apagada', desde: '2026-04-30T10:00:00Z', que: 'caja', huella: 'main>div.caja' } },
        app: null,
        malas: {},
        propia: { version: 0, fecha: null },
      },
    },
  });
  await p.pagina.locator('#listaWebs > li').first().waitFor({ timeout: 0 });
  await p.pagina.clock.pauseAt(new Date('2026-05-01T10:01:00'));
  assert.deepEqual((await filas(p.pagina, 'listaWebs')).map((f) => f.botones), [[], ['Copiar la forma de la página']]);
  assert.equal(await p.pagina.getAttribute('#listaWebs [data-web="claude"] button', 'aria-label'), 'Copiar la forma de la página de Claude');
  await p.pagina.click('#listaWebs [data-web="claude"] button');
  await p.pagina.waitForFunction(() => document.querySelector('#listaWebs [data-web="claude"] button').textContent === 'Copiada', null, { timeout: 0 });
  assert.equal(await p.pagina.evaluate(() => navigator.clipboard.readText()), 'main>div.caja');

  await p.pagina.click('#botonCopiarCowork');
  await p.pagina.waitForFunction(() => document.querySelector('#botonCopiarCowork').textContent === 'Copiado', null, { timeout: 0 });
  assert.equal(await p.pagina.evaluate(() => navigator.clipboard.readText()), 'Usa la carpeta de Kobrel.');
  await p.pagina.clock.runFor(1900);
  assert.equal(await p.pagina.textContent('#botonCopiarCowork'), 'Copiado', 'at 1.9 s');
  await p.pagina.click('#botonCopiarPreferencias');
  await p.pagina.waitForFunction(() => document.querySelector('#botonCopiarPreferencias').textContent === 'Copiado', null, { timeout: 0 });
  await p.pagina.clock.runFor(200);
  assert.equal(await p.pagina.textContent('#botonCopiarCowork'), 'Copiar', 'at 2.1 s');
  assert.equal(await p.pagina.textContent('#botonCopiarPreferencias'), 'Copiado', 'the other one counts its own 2 s');
  assert.equal(await p.pagina.textContent('#listaWebs [data-web="claude"] button'), 'Copiar la forma de la página');
  await p.pagina.clock.runFor(2000);
  assert.equal(await p.pagina.textContent('#botonCopiarPreferencias'), 'Copiar');

  const lineaDelPlugin = async () => {
    await p.pagina.click('#botonPluginCowork', { force: true });
    await p.pagina.locator('#pluginCoworkHecho').waitFor({ state: 'visible', timeout: 0 });
    const l = await p.pagina.$eval('#pluginCoworkHecho', (e) => [e.textContent, e.className]);
    await p.pagina.evaluate(() => {
      document.querySelector('#pluginCoworkHecho').hidden = true;
    });
    return l;
  };
  await p.pagina.evaluate(() => {
    document.querySelector('#botonPluginCowork').hidden = false;
  });
  assert.deepEqual(await lineaDelPlugin(), ['Está en /h/Descargas/kobrel-cowork.zip. Súbelo en Claude Desktop, en Personalización › Plugins › Agregar › Subir plugin.', 'bien']);
  plugin = { error: 'el puente no sabe hacer «cowork»' };
  assert.deepEqual(await lineaDelPlugin(), ['Esta versión de la app todavía no hace el plugin: pulsa «Buscar una versión nueva», en «Ajustes».', 'mal']);
  plugin = { error: 'no queda sitio en el disco' };
  assert.deepEqual(await lineaDelPlugin(), ['No queda sitio en el disco.', 'mal']);
});

test('devices in a tab: the text is asked again every 5 s while the device syncs, and no more once it does not', async (t) => {
  let n = 0;
  let activa = true;
  const p = await pestanaDe(t, {
    antes: (pagina) => pagina.clock.install({ time: new Date('2026-05-01T10:00:00') }),
    fondo: {
      estado: ESTADO,
      programas: PROGRAMAS,
      dispositivos: () => {
        n += 1;
        return { sincronizacion: { activa }, resumen: `Pasada número ${n}.\nTodo en orden.` };
      },
    },
  });
  await p.pagina.waitForFunction(() => document.querySelector('#dispositivosTexto').textContent.startsWith('Pasada'), null, { timeout: 0 });
  await p.pagina.clock.pauseAt(new Date('2026-05-01T10:01:00'));
  const antes = n;
  const texto = () => p.pagina.textContent('#dispositivosTexto');
  assert.equal(await texto(), `Pasada número ${antes}.\nTodo en orden.`);
  assert.equal(await p.pagina.isHidden('#lienzoDispositivos'), true, 'the canvas is the window\'s');
  assert.equal(await p.pagina.isVisible('#botonDispositivos'), true);

  await p.pagina.clock.runFor(5000);
  await p.pagina.waitForFunction((x) => document.querySelector('#dispositivosTexto').textContent === `Pasada número ${x}.\nTodo en orden.`, antes + 1, { timeout: 0 });
  activa = false;
  await p.pagina.clock.runFor(5000);
  await p.pagina.waitForFunction(() => document.querySelector('#dispositivosTexto').textContent.startsWith('Este dispositivo no sincroniza.'), null, { timeout: 0 });
  const parado = n;
  await p.pagina.clock.runFor(20000);
  assert.equal(n, parado, 'not syncing: no more asks');
  assert.equal(parado, antes + 2);
  await p.pagina.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await hasta(() => n === parado + 1);

  // "Abrir «Tus dispositivos»" asks the background, without a page.
  await p.pagina.click('#botonDispositivos');
  await hasta(() => p.pedidos.some((m) => m.tipo === 'abrirDispositivos'));
  assert.deepEqual(p.pedidos.filter((m) => m.tipo === 'abrirDispositivos'), [{ tipo: 'abrirDispositivos' }]);
  await captura(p.pagina, 'panel-pestana-dispositivos.png', 'dispositivos');
});

test('settings: palette cards set data-aspecto and the page\'s storage, which the next load finds first; a new version and a site fix asked for', async (t) => {
  let aspecto = 'pizarra';
  let rechazar = false;
  let buscar = true;
  const p = await pestanaDe(t, {
    fondo: {
      estado: { ...ESTADO, app: { ...ESTADO.app, actualizacion: { buscada: '2026-05-01T08:00:00Z' }, bajaWebs: true } },
      actualizarApp: { actualizacion: { lista: '0.21.0' } },
      buscarWebs: () => (buscar ? { webs: { chatgpt: { nombre: 'ChatGPT', configuracion: { origen: 'extension' } } }, app: { buscada: '2026-05-02T09:05:00Z', error: 'no hay red' }, malas: {}, propia: { version: 0 } } : { error: 'esta app no baja la configuración de las webs' }),
      dispositivos: SINCRONIZA,
      programas: PROGRAMAS,
      elegirAspecto: (m) => {
        if (m.aspecto && rechazar) return { error: 'Esa paleta no es de Kobrel.' };
        if (m.aspecto) aspecto = m.aspecto;
        return { aspecto };
      },
    },
  });
  await p.pagina.locator('#paletas label.paleta').first().waitFor({ timeout: 0 });
  const tarjetas = await p.pagina.$$eval('#paletas label.paleta', (ls) => ls.map((l) => [l.querySelector('input').value, l.querySelector('input').checked, l.querySelector('.nota')?.textContent ?? '', l.querySelectorAll('.punto').length]));
  assert.ok(tarjetas.length >= 2);
  assert.deepEqual(tarjetas[0], ['pizarra', true, 'De serie', 5]);
  assert.equal(tarjetas.filter((c) => c[2] === 'De serie').length, 1);
  assert.equal(await p.pagina.evaluate(() => document.documentElement.dataset.aspecto), 'pizarra');

  const otra = tarjetas[1][0];
  await p.pagina.click(`#paletas label.paleta:has(input[value="${otra}"])`);
  await p.pagina.waitForFunction((x) => document.documentElement.dataset.aspecto === x, otra, { timeout: 0 });
  assert.equal(await p.pagina.evaluate(() => localStorage.getItem('aspecto')), otra);
  assert.deepEqual(p.pedidos.filter((m) => m.tipo === 'elegirAspecto'), [{ tipo: 'elegirAspecto' }, { tipo: 'elegirAspecto', aspecto: otra }]);
  await captura(p.pagina, 'panel-pestana-ajustes.png', 'ajustes');

  // A palette the host refuses: the error line, the card in use checked again.
  rechazar = true;
  await p.pagina.click('#paletas label.paleta:has(input[value="pizarra"])');
  await p.pagina.locator('#error').waitFor({ state: 'visible', timeout: 0 });
  assert.equal(await p.pagina.textContent('#error'), 'Esa paleta no es de Kobrel.');
  assert.equal(await p.pagina.isChecked(`#paletas input[value="${otra}"]`), true);
  assert.equal(await p.pagina.evaluate(() => document.documentElement.dataset.aspecto), otra);
  rechazar = false;

  // "Buscar una versión nueva" paints what the app answers.
  assert.match(await p.pagina.textContent('#appEstado'), /^Kobrel 0\.20\.0, al día\. Lo miró el /);
  await p.pagina.click('#botonActualizar');
  await p.pagina.waitForFunction(() => document.querySelector('#appEstado').textContent.includes('0.21.0'), null, { timeout: 0 });
  assert.deepEqual(await p.pagina.$eval('#appEstado', (e) => [e.textContent, e.className]), ['Kobrel 0.20.0. La 0.21.0 ya está bajada: entra la próxima vez que se abra Kobrel.', 'bien']);
  assert.equal(await p.pagina.isEnabled('#botonActualizar'), true);
  // "Buscar un arreglo ahora" paints what the search answered: when the
  // app asked and why it could not; a refusal puts the line back.
  await p.pagina.click('#botonBuscarWebs');
  await p.pagina.waitForFunction(() => document.querySelector('#websConfiguracion').textContent.includes('no hay red'), null, { timeout: 0 });
  const linea = await p.pagina.textContent('#websConfiguracion');
  assert.match(linea, /^Usa la configuración que trae la extensión\. La app preguntó por una nueva el \d\d\/05\/2026, \d\d:05, y no pudo: no hay red$/);
  assert.deepEqual(await p.pagina.$$eval('#listaWebs > li', (ls) => ls.map((l) => l.dataset.web)), ['chatgpt']);
  buscar = false;
  await p.pagina.click('#botonBuscarWebs');
  await p.pagina.locator('#error').waitFor({ state: 'visible', timeout: 0 });
  assert.equal(await p.pagina.textContent('#error'), 'Esta app no baja la configuración de las webs.', 'one sentence: a capital letter and a period');
  assert.equal(await p.pagina.textContent('#websConfiguracion'), linea);
  assert.equal(await p.pagina.isEnabled('#botonBuscarWebs'), true);
  assert.deepEqual(p.pedidos.filter((m) => m.tipo === 'buscarWebs'), [{ tipo: 'buscarWebs' }, { tipo: 'buscarWebs' }]);

  // The next load: the early script sets the remembered palette before the
  // background is asked (its answer held back here).
  let soltar;
  const retenida = new Promise((s) => {
    soltar = s;
  });
  await p.pagina.route('**/aspecto.json', async (ruta) => {
    await retenida;
    await ruta.continue();
  });
  await p.pagina.reload();
  assert.equal(await p.pagina.evaluate(() => document.documentElement.dataset.aspecto), otra);
  soltar();
  await p.pagina.locator(`#paletas input[value="${otra}"]:checked`).waitFor({ state: 'attached', timeout: 0 });
});

// The browser's own words for a failure never reach the error line.
test('a page file the browser cannot fetch, a background that does not answer: the error line says what failed, in Spanish', async (t) => {
  const sinAspecto = await pestanaDe(t, { fondo: { estado: ESTADO }, antes: (pagina) => pagina.route('**/aspecto.json', (r) => r.abort()) });
  await sinAspecto.pagina.locator('#error').waitFor({ state: 'visible', timeout: 0 });
  assert.equal(await sinAspecto.pagina.textContent('#error'),
    'Kobrel no ha podido leer aspecto.json, uno de sus propios archivos: vuelve a abrir el panel y, si sigue igual, vuelve a instalar Kobrel.');

  const sinFondo = await pestanaDe(t, { fondo: { estado: () => { throw new TypeError('Failed to fetch'); } } });
  await sinFondo.pagina.locator('#error').waitFor({ state: 'visible', timeout: 0 });
  assert.match(await sinFondo.pagina.textContent('#error'), /^Kobrel no ha podido mirar cómo está todo: La extensión de Kobrel no contesta: [^]*\.$/);
  assert.equal(await sinFondo.pagina.isVisible('#reintentar'), true);
});

test('a tab without the app: browser starts newest first, the download line, no programs, notices or devices', async (t) => {
  const { app: _, ...sinApp } = ESTADO;
  const p = await pestanaDe(t, {
    fondo: {
      estado: { ...sinApp, arranques: [{ cuando: '2026-05-01T07:00:00Z', permiso: 'granted' }, { cuando: '2026-05-02T07:00:00Z', permiso: 'raro' }] },
      ajustes: { perfilSolo: false, conBuzon: true, avisarSalud: true, modos: { chatgpt: 'caja', claude: 'adjunto' } },
    },
  });
  await p.pagina.locator('#listaArranques li').first().waitFor({ timeout: 0 });
  assert.deepEqual(await p.pagina.$$eval('#listaArranques li', (ls) => ls.map((l) => [l.textContent.replace(/^.*: /, ''), l.className])), [['raro.', ''], ['el permiso seguía dado.', 'bien']]);
  assert.equal(await p.pagina.textContent('#appEstado'), 'La app de Kobrel no está instalada. Con ella, el navegador no tiene que darle permiso a Kobrel: descárgala aquí.');
  assert.equal(await p.pagina.getAttribute('#appEstado a', 'target'), '_blank');
  for (const id of ['#programas', '#dispositivos', '#avisos', '#botonBuscarWebs', '#botonActualizar']) assert.equal(await p.pagina.isHidden(id), true, id);
  assert.equal(await p.pagina.isVisible('#arranques'), true);
  assert.deepEqual(await p.pagina.$$eval('#perfilSolo, #conBuzon, #avisarSalud', (es) => es.map((e) => e.checked)), [false, true, true]);
  assert.deepEqual(await p.pagina.$$eval('#modos input:checked', (es) => es.map((e) => `${e.name}=${e.value}`)), ['modo-chatgpt=caja', 'modo-claude=adjunto', 'modo-gemini=caja', 'modo-grok=caja', 'modo-deepseek=caja']);
  assert.equal(await p.pagina.isChecked('#idioma input[value="en"]'), true);
  assert.deepEqual(p.pedidos.filter((m) => ['programas', 'dispositivos'].includes(m.tipo)), []);

  // Each change sends its one key.
  await p.pagina.check('#perfilSolo');
  await p.pagina.check('#modos input[name="modo-gemini"][value="adjunto"]');
  await p.pagina.check('#idioma input[value="es"]');
  await hasta(() => p.pedidos.some((m) => m.tipo === 'idioma'));
  assert.deepEqual(p.pedidos.filter((m) => m.tipo === 'guardarAjustes' || m.tipo === 'idioma'), [
    { tipo: 'guardarAjustes', perfilSolo: true },
    { tipo: 'guardarAjustes', modos: { gemini: 'adjunto' } },
    { tipo: 'idioma', idioma: 'es' },
  ]);
  await captura(p.pagina, 'panel-pestana-sin-app.png', 'ajustes');
});

test('in the window: "extensionVieja" by the extension\'s version, a change sends its one key, the devices canvas in its part', async (t) => {
  let contacto = { version: '0.18.9' };
  const v = await ventanaDe(t, {
    ventana: { ventana: { parte: 'ias' }, extension: () => ({ contacto }) },
    preferencias: { guardadas: true, perfilSolo: true, conBuzon: true, avisarSalud: false, modos: {} },
  });
  await v.pagina.waitForFunction(() => document.querySelector('#cargando').hidden, null, { timeout: 0 });
  // The onboarding (this folder is new and does not sync) is over from here.
  await v.pagina.evaluate(async () => (await import('./almacen.js')).guardar('altaHecha', true));
  const vieja = async (c) => {
    contacto = c;
    await v.pagina.evaluate(async () => (await import('./panel.js')).pintarAjustes());
    return v.pagina.$eval('#extensionVieja', (e) => (e.hidden ? null : e.textContent));
  };
  assert.match(await vieja({ version: '0.18.9' }), /^La extensión de tu navegador es la 0\.18\.9, de antes de esta ventana:/);
  assert.match(await vieja({ cuando: '2026-05-01T10:00:00Z' }), /^La extensión de tu navegador es de antes de esta ventana:/);
  assert.equal(await vieja({ version: '0.19.0-beta' }), null);
  assert.equal(await vieja({ version: '0.19.0' }), null);
  assert.equal(await vieja(null), null, 'an extension that never talked to the app');

  // Whatever the start page shows, the parts painted and put in view.
  await v.pagina.evaluate(async () => {
    const p = await import('./panel.js');
    await p.pintarWebs();
    p.enseñar('ajustes', 'webs', 'programas', 'dispositivos', 'aspecto', 'idiomaBloque', 'avisos', 'laApp');
    p.ir('ias');
  });
  await v.pagina.check('#modos input[name="modo-chatgpt"][value="adjunto"]');
  await v.pagina.uncheck('#perfilSolo');
  const preferencias = () => v.enviados.map((e) => JSON.parse(e)).filter((m) => m.op === 'preferencias').map((m) => m.preferencias);
  await hasta(() => preferencias().length >= 2);
  assert.deepEqual(preferencias(), [{ modos: { chatgpt: 'adjunto' } }, { perfilSolo: false }]);
  assert.equal(await v.pagina.isVisible('#extensionVieja'), false);
  await captura(v.pagina, 'panel-ventana-ias.png', 'ias');

  // The devices part opens the program's canvas in its container, once.
  const antesDeIr = v.operaciones.length;
  await v.pagina.evaluate(async () => (await import('./panel.js')).ir('dispositivos', 'codigo'));
  await v.pagina.evaluate(async () => (await import('./panel.js')).ir('dispositivos', 'codigo'));
  const lienzos = v.operaciones.slice(antesDeIr).filter((o) => o.op === 'lienzo' && o.suceso?.tipo === 'lista');
  assert.deepEqual(lienzos.map((o) => [o.lienzo, o.pagina]), [['dispositivos', 'codigo']]);
  await v.empujar({ empuje: 'lienzo', lienzo: 'dispositivos', mensaje: { tipo: 'pagina', elementos: [{ tipo: 'titulo', texto: 'Tus dispositivos' }, { tipo: 'texto', texto: 'Este dispositivo no sincroniza.' }, { tipo: 'botones', botones: [{ id: 'activar', texto: 'Empezar a sincronizar' }] }] } });
  await v.pagina.locator('#lienzoDispositivos h3').waitFor({ state: 'attached', timeout: 0 });
  assert.equal(await v.pagina.isHidden('#lienzoDispositivos h3'), true, 'the part\'s own heading says it once');
  assert.equal(await v.pagina.isHidden('#dispositivosTexto'), true, 'the text is the tab\'s');
  await captura(v.pagina, 'panel-ventana-dispositivos.png', 'dispositivos');
  await v.pagina.evaluate(async () => (await import('./panel.js')).ir('ajustes'));
  await captura(v.pagina, 'panel-ventana-ajustes.png', 'ajustes');
});
