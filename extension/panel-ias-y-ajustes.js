//
// The parts "Tus IAs" (chat settings, the chat sites' health, the AI
// programs of this computer), "Tus dispositivos" (the sync) and "Ajustes"
// (palette, language, health notices, the app's version, browser starts).
// Every change goes to the host as a panel request; what the host answers
// is painted as it is, outside text only through textContent.
//
// Runs on the page's single event loop, like the shell (panel-marco.js).

import { esVentana, llamar, pedir } from './anfitrion.js';
import { abrirLienzo } from './lienzo.js';
import {
  $, actual, alPulsar, boton, DESCARGAS, enumerar, error, fecha, ir, linea, nuevo, partes,
  repintar, visible, visto,
} from './panel-marco.js';
import { loQueNoEncuentra, textoDeLosDispositivos } from './textos.js';
import { NOMBRES } from './webs.js';

// The first extension version that reads the chat settings from the app.
export const EXTENSION_AL_DIA = '0.19.0';
const COPIADO_MS = 2000;
const REFRESCO_DISPOSITIVOS_MS = 5000;

// How the folder's permission stood at each browser start: words and class.
export const ARRANQUE = {
  granted: ['el permiso seguía dado', 'bien'],
  prompt: ['había que darlo otra vez', 'mal'],
  denied: ['el permiso estaba denegado', 'mal'],
  'sin carpeta': ['todavía no había carpeta', ''],
};

const MODOS = { adjunto: 'Como archivo adjunto', caja: 'En la caja de texto' };

// Kept for the other parts: the last program list, whether this device
// syncs (the last devices reply is `visto.dispositivos`), the program of
// the preview.
export let ultimosProgramas = null;
let sincroniza = false;
let elegido = null;
let pintandoDispositivos = false;
const finalesDeLienzo = new WeakSet();

function ponerLinea(e, texto, clase = '') {
  e.textContent = texto;
  e.className = clase;
}

// The first three pieces of a version split at "." or "-", each a decimal
// whole number or 0.
export function piezas(version) {
  const p = String(version).split(/[.-]/);
  return [0, 1, 2].map((i) => (/^[0-9]+$/.test(p[i] ?? '') ? Number(p[i]) : 0));
}

// Whether version `a` is older than `b`.
export function anterior(a, b) {
  const x = piezas(a);
  const y = piezas(b);
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] < y[i];
  return false;
}

// Copies `texto` and has the button say `hecho` for 2 s.
const copiando = new WeakMap();
async function copiar(b, texto, hecho) {
  await navigator.clipboard.writeText(texto);
  const antes = copiando.get(b)?.antes ?? b.textContent;
  clearTimeout(copiando.get(b)?.reloj);
  b.textContent = hecho;
  copiando.set(b, {
    antes,
    reloj: setTimeout(() => {
      b.textContent = antes;
      copiando.delete(b);
    }, COPIADO_MS),
  });
}

// ---- Chat settings ----

export function textoDeLaExtensionVieja(contacto) {
  if (!contacto || (contacto.version && !anterior(contacto.version, EXTENSION_AL_DIA))) return '';
  const cual = contacto.version ? `la ${contacto.version}, ` : '';
  return 'La extensión de tu navegador es ' + cual + 'de antes de esta ventana: hasta que se ponga al día sola desde la tienda, lo que cambies aquí de los chats no le llega, y sigue con lo que tenía.';
}

export async function pintarAjustes() {
  const r = await pedir({ tipo: 'ajustes' });
  for (const k of ['perfilSolo', 'conBuzon', 'avisarSalud']) $(k).checked = r[k] === true;
  for (const web of Object.keys(NOMBRES)) {
    const modo = r.modos?.[web] ?? 'caja';
    for (const e of document.querySelectorAll(`#modos input[name="modo-${web}"]`)) e.checked = e.value === modo;
  }
  if (!esVentana) return;
  const v = await llamar('extension').catch(() => ({}));
  const texto = textoDeLaExtensionVieja(v?.contacto);
  $('extensionVieja').textContent = texto;
  $('extensionVieja').hidden = !texto;
}

function prepararAjustes() {
  const modos = $('modos');
  for (const [web, nombre] of Object.entries(NOMBRES)) {
    // The legend names the group for screen readers; the name shown stands
    // in a column of its own, so the options wrap beside it, never under it.
    const grupo = nuevo('fieldset', 'eleccion');
    const opciones = nuevo('div', 'opciones');
    const visible = nuevo('span', 'web', nombre);
    visible.setAttribute('aria-hidden', 'true');
    const fila = nuevo('div', 'fila');
    fila.append(visible, opciones);
    grupo.append(nuevo('legend', 'para-lectores', nombre), fila);
    for (const [valor, texto] of Object.entries(MODOS)) {
      const etiqueta = nuevo('label');
      const e = document.createElement('input');
      e.type = 'radio';
      e.name = `modo-${web}`;
      e.value = valor;
      e.addEventListener('change', () => {
        if (e.checked) pedir({ tipo: 'guardarAjustes', modos: { [web]: valor } }).catch(error);
      });
      etiqueta.append(e, ` ${texto}`);
      opciones.append(etiqueta);
    }
    modos.append(grupo);
  }
  for (const k of ['perfilSolo', 'conBuzon', 'avisarSalud']) {
    $(k).addEventListener('change', () => {
      pedir({ tipo: 'guardarAjustes', [k]: $(k).checked }).catch(error);
    });
  }
}

// ---- Chat sites ----

export function textoDeLaConfiguracion(r) {
  const bajada = Object.values(r.webs ?? {}).find((w) => w.configuracion?.origen === 'torvanek');
  let t;
  if (bajada) {
    const c = bajada.configuracion;
    t = 'Usa la configuración nº ' + c.version + ', del ' + fecha(c.fecha) + ', firmada por Torvanek y bajada por la app.';
  } else {
    const n = r.propia?.version ?? 0;
    t = 'Usa la configuración que trae la extensión' + (n !== 0 ? ', la nº ' + n : '') + '.';
  }
  if (r.app?.buscada) t += ' La app preguntó por una nueva el ' + fecha(r.app.buscada) + (r.app.error ? ', y no pudo: ' + r.app.error : '.');
  return t;
}

// A site's state line: text and class.
export function lineaDeLaWeb(clave, r) {
  const w = r.webs[clave];
  const salud = r.salud?.[clave];
  let texto;
  let clase = '';
  if (salud?.estado === 'apagada') {
    texto = 'Memoria apagada desde el ' + fecha(salud.desde) + ': ' + loQueNoEncuentra(salud.que ?? '') + '.';
    clase = 'mal';
  } else if (salud?.estado === 'bien') {
    texto = 'Funciona.';
    clase = 'bien';
  } else {
    texto = 'Todavía no la has abierto con esta versión de Kobrel.';
  }
  const otraBajada = Object.entries(r.webs).some(([k, o]) => k !== clave && o.configuracion?.origen === 'torvanek');
  if (w.configuracion?.origen === 'extension' && otraBajada) {
    texto += Object.hasOwn(r.malas ?? {}, clave) ? ' La configuración bajada no vale para esta web: usa la de la extensión.' : ' Usa la configuración de la extensión.';
  }
  return [texto, clase];
}

// Paints the sites from `dada` (the reply of a search just made), else asks.
export async function pintarWebs(dada) {
  const r = dada ?? (await pedir({ tipo: 'lasWebs' }));
  $('websConfiguracion').textContent = textoDeLaConfiguracion(r);
  $('botonBuscarWebs').hidden = !actual?.app;
  const filas = Object.entries(r.webs ?? {}).map(([clave, w]) => {
    const li = nuevo('li', 'programa');
    li.dataset.web = clave;
    const [texto, clase] = lineaDeLaWeb(clave, r);
    li.append(nuevo('span', 'nombre', w.nombre ?? clave), nuevo('span', `estado ${clase}`.trim(), texto));
    const salud = r.salud?.[clave];
    if (salud?.estado === 'apagada' && salud.huella) {
      const huella = typeof salud.huella === 'string' ? salud.huella : JSON.stringify(salud.huella, null, 2);
      const botones = nuevo('span', 'botones');
      botones.append(boton('Copiar la forma de la página', (b) => copiar(b, huella, 'Copiada'), { etiqueta: 'Copiar la forma de la página de ' + (w.nombre ?? clave) }));
      li.append(botones);
    }
    return li;
  });
  $('listaWebs').replaceChildren(...filas);
}

// The search's own reply is painted: it carries when the app asked and
// what went wrong. A failure puts the line back as it was.
async function buscarWebs() {
  const b = $('botonBuscarWebs');
  const linea = $('websConfiguracion');
  const antes = linea.textContent;
  b.disabled = true;
  try {
    linea.textContent = 'Preguntando si hay un arreglo…';
    await pintarWebs(await pedir({ tipo: 'buscarWebs' }));
  } catch (e) {
    linea.textContent = antes;
    throw e;
  } finally {
    b.disabled = false;
  }
}

// ---- AI programs ----

const esperaAClaude = (p) => p.clave === 'cowork' && Boolean(p.problema) && !p.conectado;
const desfasado = (p) => p.conectado === true && p.alDia === false;

// A program's state line: text and class.
export function lineaDelPrograma(p, pendiente) {
  if (esperaAClaude(p)) return [pendiente ? 'Pendiente: Kobrel lo conecta solo en cuanto Claude Desktop pueda instalar plugins.' : 'Sin conectar. Es de los planes de pago de Claude, Pro o Max: si lo usas, «Conectar», y Kobrel lo conecta en cuanto Claude Desktop pueda.', ''];
  if (p.problema) return [p.problema, 'mal'];
  if (desfasado(p)) return ['Conectado, con las instrucciones de una versión anterior de Kobrel. «Poner al día» te enseña lo que cambia.', ''];
  if (p.conectado) return ['Conectado', 'bien'];
  return p.instalado ? ['Sin conectar', ''] : ['No lo veo en este ordenador. Si lo conectas, quedará listo para cuando lo instales.', ''];
}

// The result line: the text and the distinct folders of the backups.
export function textoHecho(texto, hecho) {
  const carpetas = [...new Set((hecho?.copias ?? []).map((c) => String(c).replace(/[/\\][^/\\]*$/, '')))];
  if (!carpetas.length) return texto;
  return `${texto}` + ' Las copias de cómo estaban sus archivos están en ' + enumerar(carpetas) + '.';
}

function hechoPrograma(texto, hecho) {
  const l = $('programaHecho');
  l.textContent = textoHecho(texto.trimEnd(), hecho).trim();
  l.hidden = false;
}

function botonesDelPrograma(p, pendiente) {
  const cual = (texto) => ({ etiqueta: `${texto} ${p.nombre}` });
  const lista = [];
  if (esperaAClaude(p)) {
    if (!pendiente) lista.push(boton('Conectar', () => conectarCoworkYa(p), cual('Conectar')));
    return lista;
  }
  if (desfasado(p)) lista.push(boton('Poner al día', () => verCambios(p), cual('Poner al día')));
  if (p.conectado) lista.push(boton('Desconectar', () => desconectar(p), cual('Desconectar')));
  else lista.push(boton('Conectar', () => verCambios(p), cual('Conectar')));
  if (p.problema) for (const b of lista) b.disabled = true;
  return lista;
}

export async function pintarProgramas() {
  let r;
  try {
    r = await pedir({ tipo: 'programas' });
  } catch (e) {
    $('listaProgramas').replaceChildren();
    $('cowork').hidden = true;
    $('preferencias').hidden = true;
    if (String(e?.message ?? e).includes('no sabe hacer')) $('sinProgramas').hidden = false;
    else error(e);
    return;
  }
  $('sinProgramas').hidden = true;
  const programas = Array.isArray(r.programas) ? r.programas : [];
  ultimosProgramas = programas;
  const pendiente = r.coworkPendiente === true;
  $('listaProgramas').replaceChildren(...programas.map((p) => {
    const li = nuevo('li', 'programa');
    li.dataset.programa = p.clave;
    const [texto, clase] = lineaDelPrograma(p, pendiente);
    const botones = nuevo('span', 'botones');
    botones.append(...botonesDelPrograma(p, pendiente));
    li.append(nuevo('span', 'nombre', p.nombre ?? p.clave), nuevo('span', `estado ${clase}`.trim(), texto), botones);
    return li;
  }));
  $('textoPreferencias').textContent = r.preferencias ?? '';
  $('preferencias').hidden = !r.preferencias;
  $('textoCowork').textContent = r.cowork ?? '';
  const cowork = programas.find((p) => p.clave === 'cowork');
  const aMano = !cowork || (Boolean(cowork.problema) && !cowork.conectado && !Object.hasOwn(r, 'coworkPendiente'));
  $('coworkAMano').hidden = !aMano;
  $('botonPluginCowork').hidden = !aMano;
  $('coworkConOrden').hidden = aMano;
  $('cowork').hidden = false;
  if (visible('todoListo') && visto.dispositivos) await partes.todoListo?.(actual);
}

const minuscula = (t) => String(t ?? '').charAt(0).toLowerCase() + String(t ?? '').slice(1);

export async function verCambios(p) {
  const r = await pedir({ tipo: 'vistaPrograma', programa: p.clave });
  elegido = p;
  const verbo = p.conectado ? 'Poner al día' : 'Conectar';
  $('vistaTitulo').textContent = `${verbo} ${p.nombre}`;
  $('botonConectar').textContent = verbo;
  $('cambiosPrograma').replaceChildren(...(r.cambios ?? []).map((c) => {
    const d = nuevo('div', 'cambio');
    const l = nuevo('p');
    l.append(nuevo('code', '', c.archivo ?? ''), `: ${minuscula(c.que)}${c.donde ? `, en «${c.donde}»` : ''}.`);
    d.append(l);
    if (c.texto) d.append(nuevo('pre', 'copiable', c.texto));
    return d;
  }));
  $('programaHecho').hidden = true;
  $('vistaPrograma').hidden = false;
  $('vistaPrograma').scrollIntoView?.({ block: 'nearest' });
}

async function conectarElegido() {
  if (!elegido) return;
  const p = elegido;
  const b = $('botonConectar');
  b.disabled = true;
  try {
    const r = await pedir({ tipo: 'conectarPrograma', programa: p.clave });
    elegido = null;
    $('vistaPrograma').hidden = true;
    hechoPrograma(`${p.nombre}` + ' ya tiene ' + (p.conectado ? 'lo de esta versión de Kobrel' : 'Kobrel') + '. ' + (r?.hecho?.reiniciar ?? ''), r?.hecho);
    await pintarProgramas();
  } finally {
    b.disabled = false;
  }
}

async function desconectar(p) {
  const r = await pedir({ tipo: 'desconectarPrograma', programa: p.clave });
  $('vistaPrograma').hidden = true;
  hechoPrograma(`${p.nombre}` + ' ya no tiene Kobrel. ' + (r?.hecho?.reiniciar ?? ''), r?.hecho);
  await pintarProgramas();
}

async function conectarCoworkYa(p) {
  const r = await pedir({ tipo: 'conectarPrograma', programa: p.clave });
  $('vistaPrograma').hidden = true;
  hechoPrograma(r?.hecho?.reiniciar ?? '', r?.hecho);
  await pintarProgramas();
}

async function pluginCowork() {
  const l = $('pluginCoworkHecho');
  try {
    const r = await pedir({ tipo: 'pluginCowork' });
    ponerLinea(l, 'Está en ' + r.ruta + '. Súbelo en Claude Desktop, en Personalización › Plugins › Agregar › Subir plugin.', 'bien');
  } catch (e) {
    const m = String(e?.message ?? e);
    ponerLinea(l, m.includes('no sabe hacer') ? 'Esta versión de la app todavía no hace el plugin: pulsa «Buscar una versión nueva», en «Ajustes».' : m, 'mal');
  }
  l.hidden = false;
}

// ---- Devices ----

export async function pintarDispositivos() {
  let r = null;
  let fallo = null;
  try {
    r = await pedir({ tipo: 'dispositivos' });
  } catch (e) {
    fallo = e;
  }
  const l = textoDeLosDispositivos(r, fallo);
  if (!l && !esVentana) $('dispositivos').hidden = true;
  if (r) {
    sincroniza = r.sincronizacion?.activa === true;
    visto.dispositivos = r;
  }
  if (l) ponerLinea($('dispositivosTexto'), l.texto, `resumen ${l.clase ?? ''}`.trim());
}

function refrescarDispositivos() {
  if (pintandoDispositivos || document.hidden || $('dispositivos').hidden || !actual?.app) return;
  pintandoDispositivos = true;
  pintarDispositivos().catch(error).finally(() => {
    pintandoDispositivos = false;
  });
}

// To "Tus dispositivos" at a first page ("codigo", "unirse" or empty).
export async function abrirDispositivos(pagina = '') {
  if (esVentana) return ir('dispositivos', pagina);
  await pedir({ tipo: 'abrirDispositivos', ...(pagina ? { pagina } : {}) });
  return undefined;
}

// In the window, the devices canvas of the program fills the block.
function lienzoDeDispositivos(_bloque, pagina) {
  if ($('dispositivos').hidden) return;
  const acabada = abrirLienzo('dispositivos', $('lienzoDispositivos'), { pagina });
  if (finalesDeLienzo.has(acabada)) return;
  finalesDeLienzo.add(acabada);
  acabada.then(() => repintar());
}

// The program's page often starts with the part's own heading ("Tus
// dispositivos"): that title is not drawn a second time.
function sinTituloRepetido(caja, titulo) {
  new MutationObserver(() => {
    for (const t of caja.querySelectorAll(':scope > .titulo-lienzo')) t.hidden = t.textContent.trim() === titulo.textContent.trim();
  }).observe(caja, { childList: true });
}

// ---- Palettes ----

function aplicarAspecto(id) {
  document.documentElement.dataset.aspecto = id;
  try {
    localStorage.setItem('aspecto', id);
  } catch {
    // without storage the next load starts in the default palette
  }
}

const marcarPaleta = (id) => {
  for (const e of document.querySelectorAll('#paletas input')) e.checked = e.value === id;
};

// A card chosen; when the host refuses, the card of the palette in use is
// checked again.
async function elegirPaleta(id) {
  let r;
  try {
    r = await pedir({ tipo: 'elegirAspecto', aspecto: id });
  } catch (e) {
    marcarPaleta(document.documentElement.dataset.aspecto);
    throw e;
  }
  aplicarAspecto(r.aspecto);
  marcarPaleta(r.aspecto);
}

export async function pintarAspecto() {
  const [lista, r] = await Promise.all([
    fetch('aspecto.json').then((x) => {
      if (!x.ok) throw new Error('falta aspecto.json');
      return x.json();
    }),
    pedir({ tipo: 'elegirAspecto' }),
  ]);
  aplicarAspecto(r.aspecto);
  $('paletas').replaceChildren(...(lista.paletas ?? []).map((p) => {
    const tarjeta = nuevo('label', 'paleta');
    const e = document.createElement('input');
    e.type = 'radio';
    e.name = 'aspecto';
    e.value = p.id;
    e.checked = p.id === r.aspecto;
    e.addEventListener('change', () => {
      if (e.checked) elegirPaleta(p.id).catch(error);
    });
    const muestra = nuevo('span', 'muestra');
    muestra.style.backgroundColor = p.colores?.papel ?? '';
    for (const c of ['superficie', 'tinta', 'acento', 'boton', 'maquina']) {
      const punto = nuevo('span', 'punto');
      punto.style.backgroundColor = p.colores?.[c] ?? '';
      muestra.append(punto);
    }
    tarjeta.append(e, muestra, nuevo('span', 'nombre', p.nombre ?? p.id));
    if (p.id === lista.deSerie) tarjeta.append(nuevo('span', 'nota', 'De serie'));
    return tarjeta;
  }));
}

// ---- Language, the app, browser starts ----

function pintarIdioma(r) {
  for (const e of document.querySelectorAll('#idioma input')) e.checked = e.value === (r?.idioma === 'en' ? 'en' : 'es');
}

// The app status line and its class.
export function lineaDeLaApp(app) {
  const v = 'Kobrel ' + app.version;
  const a = app.actualizacion;
  if (!a) return [v + ', de desarrollo: no se actualiza sola.', ''];
  if (a.lista) return [v + '. La ' + a.lista + ' ya está bajada: entra la próxima vez que se abra Kobrel.', 'bien'];
  if (a.error) return [v + '. La última vez no pudo mirar si hay una versión nueva: ' + a.error, 'mal'];
  if (a.buscada) return [v + ', al día. Lo miró el ' + fecha(a.buscada) + '.', 'bien'];
  return [v + '.', ''];
}

export function pintarApp(app = actual?.app) {
  const l = $('appEstado');
  $('botonActualizar').hidden = !app?.actualizacion;
  if (!app) {
    const a = nuevo('a', 'descargas', 'descárgala aquí');
    a.href = DESCARGAS;
    a.target = '_blank';
    a.rel = 'noopener';
    l.className = '';
    l.replaceChildren('La app de Kobrel no está instalada. Con ella, el navegador no tiene que darle permiso a Kobrel: ', a, '.');
    return;
  }
  const [texto, clase] = lineaDeLaApp(app);
  ponerLinea(l, texto, clase);
}

async function actualizarApp() {
  const b = $('botonActualizar');
  b.disabled = true;
  try {
    ponerLinea($('appEstado'), 'Mirando si hay una versión nueva…');
    const r = await pedir({ tipo: 'actualizarApp' });
    pintarApp({ ...actual?.app, actualizacion: r.actualizacion ?? null });
  } finally {
    b.disabled = false;
  }
}

export function lineasDeArranques(arranques) {
  if (!arranques?.length) return [['Todavía no ha arrancado con Kobrel instalado. Cierra el navegador del todo y vuelve a abrirlo.', '']];
  const cuando = (a) => Date.parse(a.cuando) || 0;
  return [...arranques].sort((a, b) => cuando(b) - cuando(a)).map((a) => {
    const [palabras, clase] = Object.hasOwn(ARRANQUE, a.permiso) ? ARRANQUE[a.permiso] : [String(a.permiso), ''];
    return [`${fecha(a.cuando)}: ${palabras}.`, clase];
  });
}

function pintarArranques(r) {
  $('listaArranques').replaceChildren(...lineasDeArranques(r?.arranques).map(([t, c]) => linea(t, c)));
}

// ---- Wiring ----

partes.ajustesDeChats = pintarAjustes;
partes.webs = () => pintarWebs();
partes.programas = pintarProgramas;
partes.dispositivos = pintarDispositivos;
partes.paletas = pintarAspecto;
partes.lienzoDeDispositivos = lienzoDeDispositivos;
partes.ajustesDeLaCarpeta = (r) => {
  pintarApp(r.app);
  pintarIdioma(r);
  pintarArranques(r);
};

function prepararPartesDeAjustes() {
  prepararAjustes();
  alPulsar('botonBuscarWebs', buscarWebs);
  alPulsar('botonConectar', conectarElegido);
  alPulsar('botonCancelar', () => {
    elegido = null;
    $('vistaPrograma').hidden = true;
  });
  alPulsar('botonPluginCowork', pluginCowork);
  for (const b of document.querySelectorAll('button[data-copia]')) {
    b.addEventListener('click', () => {
      copiar(b, $(b.dataset.copia).textContent, 'Copiado').catch(error);
    });
  }
  alPulsar('botonDispositivos', () => abrirDispositivos(''));
  alPulsar('botonActualizar', actualizarApp);
  for (const e of document.querySelectorAll('#idioma input')) {
    e.addEventListener('change', () => {
      if (e.checked) pedir({ tipo: 'idioma', idioma: e.value }).catch(error);
    });
  }
  if (esVentana) {
    sinTituloRepetido($('lienzoDispositivos'), document.querySelector('#parte-dispositivos > h1'));
    globalThis.addEventListener('focus', () => {
      if (visible('webs')) pintarWebs().catch(error);
    });
  } else {
    setInterval(() => {
      if (sincroniza) refrescarDispositivos();
    }, REFRESCO_DISPOSITIVOS_MS);
    document.addEventListener('visibilitychange', refrescarDispositivos);
  }
}

if (globalThis.document?.getElementById('principal')) prepararPartesDeAjustes();
