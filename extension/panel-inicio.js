// The part "Inicio" and the onboarding. The start part: "Todo listo", the
// checklist of what stands and what is missing with a button for what the
// program can do, the old memory that can go to the Trash, and a button per
// chat site. Before it, while there is an app and some step is not done, the
// onboarding ("alta"): set up the computer and put the extension in the
// browser (window only), keep the code and start syncing, write the profile
// with a first conversation. The keys that make an action happen once are
// stored before the action starts, so overlapping repaints cannot do it
// twice.
//
// Runs on the page's single event loop, like the shell (panel-marco.js).

import * as almacen from './almacen.js';
import { esVentana, llamar, pedir } from './anfitrion.js';
import { abrirLienzo } from './lienzo.js';
import { abrirDispositivos } from './panel-dispositivos.js';
import { ultimosProgramas, verCambios } from './panel-ias.js';
import {
  $, actual, alPulsar, aviso, conExtension, conTienda, enseñar, error, errorJunto, ir, llegaALosChats, partes, pintar, primeraVez, repintar, sistema,
  visible, visto,
} from './panel-marco.js';
import { CODIGO_SIN_ALMACEN, SIN_CHATS, SIN_TIENDA, todoListo } from './textos.js';
import { NOMBRES } from './webs.js';

// The mark of a checklist line that does not stand yet: a dot would hardly
// be seen.
const PENDIENTE = '○';
// How many steps, in words.
export const NUMEROS = { 1: 'un', 2: 'dos', 3: 'tres', 4: 'cuatro', 5: 'cinco' };
const REPINTAR_ALTA_MS = 4000;
// The new-chat note as the page has it: for a browser with the extension.
const CHATS_CON_EXTENSION = globalThis.document?.getElementById('chatsTexto')?.textContent ?? '';
// The code step's text as the page has it: for a build with the maker's store.
const CODIGO_CON_ALMACEN = globalThis.document?.getElementById('altaCodigoAlmacen')?.textContent ?? '';
// The browser step's done text as the page has it: the extension is there.
const NAVEGADOR_HECHO = globalThis.document?.querySelector('#pasoNavegador .hecho-paso')?.textContent ?? '';
const PASOS = ['pasoListo', 'pasoNavegador', 'pasoCodigo', 'pasoChat'];
const HECHO_DEL_PASO = { pasoListo: 'listo', pasoNavegador: 'navegador', pasoCodigo: 'codigo', pasoChat: 'perfil' };
// Where the app stays, by the window's system.
const LUGAR = { darwin: 'en Aplicaciones' };

// Onboarding state for the page's life.
let verAjustes = false;
let altaRecienAcabada = false;
let antesDelAlta = null;
let listoHay = null;
const pasosVistos = new Set();
const finesDeLienzo = new Set();
// The checklist reads the AI part's last program list (`ultimosProgramas`)
// and the last devices reply (`visto.dispositivos`).

const lugar = () => LUGAR[sistema] ?? LUGAR.darwin;
const sinFallo = (p) => Boolean(p?.ruta) && (p.error === undefined || p.error === null);

// The four facts of the onboarding and the devices reply they came from.
async function pasosDelAlta(r) {
  const dispositivos = await pedir({ tipo: 'dispositivos' }).catch(() => null);
  if (dispositivos) visto.dispositivos = dispositivos;
  const perfil = r.contenido?.perfil;
  const hechos = {
    listo: true,
    navegador: true,
    codigo: dispositivos?.sincronizacion?.activa === true,
    perfil: sinFallo(perfil) && !perfil.sinRellenar,
    dispositivos,
  };
  if (esVentana) {
    if (primeraVez && !(await almacen.leer('altaListoPasado'))) {
      listoHay ??= llamar('listoHay').then((x) => x?.algo === true, () => false);
      if (await listoHay) hechos.listo = false;
      else await almacen.guardar('altaListoPasado', true);
    }
    const e = await llamar('extension').catch(() => ({}));
    // A build with no extension in the store has nothing to add there: the
    // step says so and holds nothing back.
    hechos.sinTienda = !conTienda && !e?.contacto;
    hechos.navegador = Boolean(e?.contacto) || hechos.sinTienda;
  }
  return hechos;
}

// Whether the onboarding applies; when it does, it is painted.
export async function enAlta(r) {
  if (!r.app || (await almacen.leer('altaHecha'))) return false;
  const hechos = await pasosDelAlta(r);
  if (hechos.listo && hechos.navegador && hechos.codigo && hechos.perfil) {
    await almacen.guardar('altaHecha', true);
    if (antesDelAlta) altaRecienAcabada = true;
    return false;
  }
  if (verAjustes) return false;
  pintarAlta(hechos, r);
  enseñar('alta');
  await alCambiarElAlta(hechos);
  return true;
}

// Runs `despues` once when the canvas ends, however often it is opened.
function alAcabarLienzo(nombre, caja, pagina, acabada, despues) {
  const clave = `${nombre}|${caja.id}|${pagina}`;
  if (finesDeLienzo.has(clave)) return;
  finesDeLienzo.add(clave);
  acabada.then(() => {
    finesDeLienzo.delete(clave);
    return despues();
  }).catch(error);
}

function pintarAlta(hechos, r) {
  const hecho = (id) => hechos[HECHO_DEL_PASO[id]];
  for (const id of ['pasoListo', 'pasoNavegador']) {
    const ver = esVentana && (!hecho(id) || pasosVistos.has(id) || (id === 'pasoNavegador' && hechos.sinTienda));
    $(id).hidden = !ver;
    if (ver && !hecho(id)) pasosVistos.add(id);
  }
  const visibles = PASOS.filter((id) => !$(id).hidden);
  $('altaTitulo').textContent = 'Tu alta, en ' + NUMEROS[visibles.length] + ' pasos';
  const ahora = visibles.find((id) => !hecho(id));
  for (const id of visibles) {
    const clase = hecho(id) ? 'hecho' : id === ahora ? 'ahora' : 'luego';
    const paso = $(id);
    paso.classList.remove('hecho', 'ahora', 'luego');
    paso.classList.add(clase);
    paso.querySelector('.ahora-paso').hidden = clase !== 'ahora';
    paso.querySelector('.hecho-paso').hidden = clase !== 'hecho';
  }
  const resumen = String(hechos.dispositivos?.resumen ?? '').split('\n')[0];
  $('pasoCodigo').querySelector('.hecho-paso').textContent = resumen || 'Tu memoria se sincroniza, cifrada.';
  const perfil = r.contenido?.perfil;
  $('pasoChat').querySelector('.hecho-paso').textContent = hechos.perfil
    ? 'Tu perfil está escrito: ' + perfil.ruta + ', ' + (perfil.palabras ?? 0) + ' palabras. ' + (conExtension ? 'En cada chat nuevo, Kobrel lo pone solo.' : 'Lo leen al empezar los programas de IA que conectes en «Tus IAs».')
    : '';
  pintarElNavegador(hechos.sinTienda);
  $('altaCodigoAlmacen').textContent = hechos.dispositivos?.almacenDeSiempre === true ? CODIGO_CON_ALMACEN : CODIGO_SIN_ALMACEN;
  $('altaVolver').textContent = 'Si cierras esta ventana, el alta sigue donde estaba: vuelve con «Kobrel», ' + lugar() + '.';
  const quienSoy = r.contenido?.quienSoy;
  const conMemoria = sinFallo(quienSoy) && !quienSoy.sinRellenar;
  $('altaConMemoria').hidden = !conMemoria;
  $('altaEntrevistaTexto').textContent = !conExtension ? textoDeLaEntrevistaAPegar(conMemoria, r) : conMemoria ? 'Kobrel escribe tu perfil, lo que va a cada chat, en la IA que uses. Tu carpeta ya tiene quién eres: elige cómo, y después la IA. Se abre un chat nuevo con todo en la caja, y solo tienes que enviarlo y contestar.' : 'Kobrel escribe tu perfil con una entrevista de siete preguntas, en la IA que uses. Elige cuál: se abre un chat nuevo con la entrevista en la caja, y solo tienes que enviarla y contestar.';
  if (!esVentana) return;
  if (ahora === 'pasoListo') {
    const caja = $('lienzoListo');
    alAcabarLienzo('listo', caja, '', abrirLienzo('listo', caja), async () => {
      await almacen.guardar('altaListoPasado', true);
      await repintar();
    });
  } else if (ahora === 'pasoCodigo') {
    // The devices pages start where this computer does: with no vault, at
    // the choice between joining the memory of another device and a new code.
    const caja = $('lienzoCodigo');
    alAcabarLienzo('dispositivos', caja, '', abrirLienzo('dispositivos', caja, { cerrar: true, movil: actual?.app?.almacenDeSiempre === true }), repintar);
  }
}

// The browser step of a build without the extension's store page: passed,
// saying what there is instead, with no store button, which could only fail.
function pintarElNavegador(sinTienda) {
  const hecho = $('pasoNavegador').querySelector('.hecho-paso');
  hecho.textContent = sinTienda ? SIN_TIENDA : NAVEGADOR_HECHO;
  hecho.classList.toggle('bien', !sinTienda);
  $('pasoNavegador').classList.toggle('sin-hacer', Boolean(sinTienda));
  if (conTienda) return;
  $('altaNavegadorTexto').textContent = SIN_TIENDA;
  for (const id of ['altaNavegadorEdge', 'altaNavegadorOtro', 'altaTiendas', 'altaNavegadorQuitar']) $(id).hidden = true;
}

// Whether the mark `clave` was not there yet; it is there now. Read and set
// in one transaction, so of two repaints running at once only one sees it
// missing.
const marcarPorPrimeraVez = async (clave) => !(await almacen.cambiar(clave, (ya) => (ya ? undefined : true))).antes;

async function alCambiarElAlta(hechos) {
  antesDelAlta = hechos;
  if (esVentana && conTienda && hechos.listo && !hechos.navegador && (await marcarPorPrimeraVez('altaTiendaAbierta'))) {
    await abrirLaTienda().catch(error);
  }
  if (!esVentana && !hechos.codigo && (await marcarPorPrimeraVez('altaCodigoAbierto'))) {
    await pedir({ tipo: 'abrirDispositivos', pagina: 'codigo' }).catch(error);
  }
}

function botonDeTexto(texto, accion, principal = false) {
  const b = document.createElement('button');
  b.type = 'button';
  if (principal) b.className = 'principal';
  b.textContent = texto;
  b.addEventListener('click', () => {
    Promise.resolve().then(() => accion(b)).catch(errorJunto(b));
  });
  return b;
}

// Opens the extension's store page, in `navegador` when given.
export async function abrirLaTienda(navegador) {
  const r = await llamar('tienda', navegador ? { navegador } : {});
  if (r.navegador) $('altaNavegadorTexto').textContent = 'Kobrel se pone en tus chats con su extensión, en el navegador donde usas ChatGPT o la IA que uses. Se ha abierto su página en la tienda, en ' + r.navegador + ': pulsa «Añadir a Chrome» y, en el aviso, «Añadir extensión». Esta ventana sigue sola en cuanto la extensión esté puesta.';
  $('altaNavegadorEdge').hidden = r.navegador !== 'Edge';
  const otro = $('altaNavegadorOtro');
  otro.hidden = !r.otro;
  otro.textContent = r.otro ? 'Kobrel no funciona en ' + r.otro + ': tus chats con la IA tienen que ser en Chrome o en Edge.' : '';
  if (Array.isArray(r.navegadores) && r.navegadores.length > 1) {
    const botones = r.navegadores.map((n) => botonDeTexto('Abrir la tienda en ' + n, () => abrirLaTienda(n)));
    $('altaTiendas').replaceChildren(...botones.flatMap((b, i) => (i ? [' ', b] : [b])));
  }
}

// The profile step where no extension puts the interview in the chat: the
// chat opens, the interview is given here to paste, and the person keeps
// what the AI writes in perfil.md.
function textoDeLaEntrevistaAPegar(conMemoria, r) {
  const como = conMemoria
    ? 'Tu perfil es lo que Kobrel da a tus programas de IA al empezar, y tu carpeta ya tiene quién eres: elige cómo escribirlo, y después la IA. Se abre un chat nuevo en tu navegador, y lo que hay que pegar sale aquí debajo: cópialo con «Copiar», pégalo en la caja del chat y envíalo.'
    : 'Tu perfil es lo que Kobrel da a tus programas de IA al empezar. Escríbelo con una entrevista de siete preguntas, en la IA que uses: elige cuál, y se abre un chat nuevo en tu navegador. La entrevista sale aquí debajo: cópiala con «Copiar», pégala en la caja del chat y envíala.';
  const donde = (r?.ruta ? 'en tu carpeta, ' + r.ruta + ', o ' : '') + 'en «Tu memoria», «Tus archivos», con «Ver todos los ajustes»';
  return como + ' Al acabar, la IA escribe tu perfil en un bloque: cópialo en tu perfil.md, ' + donde + '. También puedes escribirlo allí a mano. Este paso acaba cuando tu perfil.md está relleno.';
}

async function empezarEntrevista(web) {
  const conMemoria = !$('altaConMemoria').hidden && document.querySelector('input[name="altaEntrevista"][value="memoria"]').checked;
  if (!conExtension) {
    await pedir({ tipo: 'abrirChat', web });
    const { texto } = await pedir({ tipo: 'entrevistaParaPegar', conMemoria });
    $('altaEntrevistaParaPegar').textContent = texto;
    $('altaEntrevistaCopia').hidden = false;
    aviso(NOMBRES[web] + ' se abre en tu navegador: copia la entrevista de aquí debajo con «Copiar» y pégala en la caja del chat.');
    return;
  }
  await pedir({ tipo: 'empezarEntrevista', web, conMemoria });
  if (esVentana) aviso(NOMBRES[web] + ' se abre en tu navegador, con la entrevista en la caja.');
}

// The stand-alone set-up canvas of a window opened only for it.
export async function enseñarListoSolo() {
  const caja = $('lienzoListoSolo');
  alAcabarLienzo('listo', caja, '', abrirLienzo('listo', caja), () => llamar('cerrar'));
}

// The "Ya está." text, right after the onboarding ended.
function pintarListoAcabado() {
  $('botonVolverAlChat').hidden = true;
  const ya = conExtension
    ? 'Ya está. Abre un chat nuevo en tu IA: Kobrel pone tu perfil solo, y apunta en tu carpeta lo que aprenda de ti.'
    : 'Ya está. Los programas de IA que conectes en «Tus IAs» leen tu perfil al empezar, y apuntan en tu carpeta lo que aprendan de ti.';
  $('textoListo').textContent = esVentana ? ya + ' Kobrel se queda ' + lugar() + ', para cuando quieras ver tu memoria o tus dispositivos.' : ya;
}

// The new-chat note: the profile goes with the chat only where an extension
// is there to put it.
async function pintarChats() {
  $('chatsTexto').textContent = (await llegaALosChats()) ? CHATS_CON_EXTENSION : SIN_CHATS;
}

// ---- Todo listo ----

export async function pintarTodoListo(r = actual) {
  if (!visible('todoListo')) return;
  const listo = await pedir({ tipo: 'listo' }).catch(() => null);
  const lista = todoListo({ contenido: r?.contenido, programas: ultimosProgramas, dispositivos: visto.dispositivos, listo, conExtension });
  $('todoListoTitulo').textContent = lista.titulo;
  $('inicioTitulo').textContent = lista.titulo;
  $('listaTodoListo').replaceChildren(...lista.lineas.map((l) => {
    const li = document.createElement('li');
    li.className = 'listo';
    const marca = document.createElement('span');
    marca.className = `marca-listo ${l.clase}`.trim();
    marca.textContent = l.bien ? '✓' : PENDIENTE;
    const texto = document.createElement('span');
    texto.className = `texto ${l.clase}`.trim();
    texto.textContent = l.texto;
    li.append(marca, texto);
    if (l.accion) li.append(botonDeTexto(l.accion.etiqueta, () => hacerDeTodoListo(l.accion)));
    return li;
  }));
  const caja = $('memoriaAnterior');
  caja.hidden = !lista.papelera;
  $('memoriaAnteriorTexto').textContent = lista.papelera?.texto ?? '';
  const b = $('botonPapelera');
  b.hidden = !lista.papelera?.boton;
  b.textContent = lista.papelera?.boton ?? '';
}

async function hacerDeTodoListo(accion) {
  if (accion.que === 'programa') {
    const p = (ultimosProgramas ?? []).find((x) => x.clave === accion.programa);
    if (!p) return;
    ir('ias');
    await verCambios(p);
  } else if (accion.que === 'dispositivos') {
    await abrirDispositivos('');
  } else if (accion.que === 'preferencias') {
    await pedir({ tipo: 'ponerPreferencias' });
    if (esVentana) aviso('Se han abierto los ajustes de tu cuenta de Claude en tu navegador, con el párrafo escrito: pulsa allí «Guardar».');
  }
}

async function mandarALaPapelera() {
  const b = $('botonPapelera');
  b.disabled = true;
  try {
    const r = await pedir({ tipo: 'papelera' });
    const hecho = $('papeleraHecho');
    hecho.textContent = r?.texto ?? '';
    hecho.hidden = false;
    await pintarTodoListo();
  } finally {
    b.disabled = false;
  }
}

partes.alta = enAlta;
partes.recienAcabada = () => altaRecienAcabada;
partes.altaSinAcabar = () => antesDelAlta !== null && !altaRecienAcabada;
partes.listoSolo = enseñarListoSolo;
partes.listo = pintarListoAcabado;
partes.todoListo = pintarTodoListo;
partes.chats = pintarChats;

function prepararElInicio() {
  const chats = Object.entries(NOMBRES).map(([web, nombre]) => botonDeTexto(nombre, () => pedir({ tipo: 'abrirChat', web })));
  $('botonesChats').replaceChildren(...chats);
  $('altaWebs').replaceChildren(...Object.entries(NOMBRES).map(([web, nombre]) => botonDeTexto(nombre, () => empezarEntrevista(web))));
  alPulsar('altaTienda', () => abrirLaTienda());
  alPulsar('altaCodigo', () => pedir({ tipo: 'abrirDispositivos', pagina: 'codigo' }));
  alPulsar('altaAjustes', () => {
    verAjustes = true;
    return repintar();
  });
  alPulsar('botonPapelera', mandarALaPapelera);
  const refrescar = () => {
    if (visible('todoListo')) pintarTodoListo().catch(() => {});
  };
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') refrescar();
  });
  if (esVentana) globalThis.addEventListener('focus', refrescar);
  setInterval(() => {
    if (!visible('alta') || (!esVentana && document.visibilityState !== 'visible')) return;
    pintar().catch(() => {});
  }, REPINTAR_ALTA_MS);
}

if (globalThis.document?.getElementById('principal')) prepararElInicio();
