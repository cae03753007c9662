// The part "Tus IAs": the chat settings, the chat sites' health and their
// configuration, and the AI programs of this computer with their preview,
// connection and the Cowork plugin. Every change goes to the host as a panel
// request; what the host answers is painted as it is, outside text only
// through textContent.
//
// Runs on the page's single event loop, like the shell (panel-marco.js).

import { esVentana, llamar, pedir } from './anfitrion.js';
import { $, actual, alPulsar, boton, conTienda, enumerar, error, errorJunto, fecha, nuevo, partes, ponerLinea, visible, visto } from './panel-marco.js';
import { frase, loQueNoEncuentra, SIN_ARREGLOS, textoDelFallo } from './textos.js';
import { NOMBRES } from './webs.js';

// The first extension version that reads the chat settings from the app.
export const EXTENSION_AL_DIA = '0.19.0';
const COPIADO_MS = 2000;

// «Las webs» as the page has it: for an app that fetches fixes.
const WEBS_CON_ARREGLOS = globalThis.document?.getElementById('websTexto')?.textContent ?? '';
const MODOS = { adjunto: 'Como archivo adjunto', caja: 'En la caja de texto' };

// Kept for the other parts: the last program list; the program of the
// preview.
export let ultimosProgramas = null;
let elegido = null;

// The first three pieces of a version split at "." or "-", each a decimal
// whole number or 0.
function piezas(version) {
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

// Copies `texto` and has the button say `hecho` for 2 s. In the app window
// the program puts it on the clipboard: a web view may keep the page's own
// clipboard from a page of the window's scheme.
const copiando = new WeakMap();
async function copiar(b, texto, hecho) {
  if (esVentana) await llamar('copiar', { texto });
  else await navigator.clipboard.writeText(texto);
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

// What an old extension means, by whether this build has the extension's
// store page: without one, nothing brings it up to date by itself.
export function textoDeLaExtensionVieja(contacto, tienda) {
  if (!contacto || (contacto.version && !anterior(contacto.version, EXTENSION_AL_DIA))) return '';
  const cual = contacto.version ? `la ${contacto.version}, ` : '';
  if (!tienda) return 'La extensión de tu navegador es ' + cual + 'de antes de esta ventana: lo que cambies aquí de los chats no le llega, y sigue con lo que tenía, porque no hay una extensión de Kobrel publicada en la tienda que la ponga al día sola.';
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
  const texto = textoDeLaExtensionVieja(v?.contacto, conTienda);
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
        if (e.checked) pedir({ tipo: 'guardarAjustes', modos: { [web]: valor } }).catch(errorJunto(e));
      });
      etiqueta.append(e, ` ${texto}`);
      opciones.append(etiqueta);
    }
    modos.append(grupo);
  }
  for (const k of ['perfilSolo', 'conBuzon', 'avisarSalud']) {
    $(k).addEventListener('change', () => {
      pedir({ tipo: 'guardarAjustes', [k]: $(k).checked }).catch(errorJunto($(k)));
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
  // Only an app that fetches fixes is asked for one.
  const baja = actual?.app?.bajaWebs === true;
  $('websTexto').textContent = baja ? WEBS_CON_ARREGLOS : SIN_ARREGLOS;
  $('botonBuscarWebs').hidden = !baja;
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
    if (String(e?.message ?? e).includes('no sabe hacer')) {
      // The way to a newer app only where the app updates itself.
      $('sinProgramasBuscar').hidden = !actual?.app?.actualizacion;
      $('sinProgramas').hidden = false;
    } else error(e);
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
    const m = textoDelFallo(e);
    ponerLinea(l, m.includes('no sabe hacer') ? 'Esta versión de la app todavía no hace el plugin: pulsa «Buscar una versión nueva», en «Ajustes».' : frase(m), 'mal');
  }
  l.hidden = false;
}

// ---- Wiring ----

partes.ajustesDeChats = pintarAjustes;
partes.webs = () => pintarWebs();
partes.programas = pintarProgramas;

function prepararLasIAs() {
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
      copiar(b, $(b.dataset.copia).textContent, 'Copiado').catch(errorJunto(b));
    });
  }
  if (esVentana) {
    globalThis.addEventListener('focus', () => {
      if (visible('webs')) pintarWebs().catch(error);
    });
  }
}

if (globalThis.document?.getElementById('principal')) prepararLasIAs();
