// The part "Tu memoria", the page side of the folder's work: what the folder
// holds and what can be created, a small editor of its text files (saved by
// the host through the folder's own checks, with an undo of the last save)
// and the clients. The host does the folder work; this module only asks and
// paints.
//
// Runs on the page's single event loop, like the shell (panel-marco.js).

import { pedir } from './anfitrion.js';
import { $, alPulsar, conExtension, elegir, enumerar, errorJunto, ir, linea, partes, pintar, quitarError, recordarEstado } from './panel-marco.js';
import { errorDe, faltaDeLaCarpeta, frase, lineasDeLaCarpeta, textoDelFallo } from './textos.js';

// A second click within this time opens another file without the changes.
const DESCARTAR_MS = 8000;

// The editor: the open file's path, its text exactly as read, the undo id
// of its last save, and until when a second click drops the changes.
let rutaAbierta = null;
let abierto = null;
let deshacerGuardado = null;
let descartarHasta = 0;

// The text as the editor shows it: no byte-order mark, LF line ends.
export const legible = (texto) => String(texto ?? '').replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n');
const sinGuardar = () => rutaAbierta !== null && $('texto').value !== legible(abierto);

function elemento(etiqueta, texto, clase = '') {
  const e = document.createElement(etiqueta);
  if (clase) e.className = clase;
  if (texto !== undefined) e.textContent = texto;
  return e;
}

function botonDe(texto, etiqueta, accion) {
  const b = elemento('button', texto);
  b.type = 'button';
  if (etiqueta) b.setAttribute('aria-label', etiqueta);
  b.addEventListener('click', () => {
    Promise.resolve().then(accion).catch(errorJunto(b));
  });
  return b;
}

function estadoDelArchivo(texto, clase = '') {
  const e = $('estadoArchivo');
  e.textContent = texto;
  e.className = clase;
}

// A host reply that says what is missing becomes the sentence for it.
function conCarpeta(r) {
  if (r?.falta !== undefined) throw new Error(faltaDeLaCarpeta(r.falta));
  return r;
}

export function pintarCarpeta(r) {
  const preparada = $('preparada');
  preparada.hidden = !r.creados?.length;
  preparada.textContent = r.creados?.length ? 'Tu carpeta estaba vacía, y Kobrel la ha preparado: ' + enumerar(r.creados) + '.' : '';
  const c = r.contenido;
  const piezas = c ? [c.perfil, c.quienSoy, c.aprendizajes] : [];
  $('faltan').hidden = !(c && piezas.some((p) => !p) && !piezas.some((p) => p?.ambiguo));
  const permiso = $('permisoCarpeta');
  permiso.textContent = r.app ? 'no hace falta: va por la app de Kobrel' : r.permiso === 'granted' ? 'dado' : 'hay que darlo otra vez';
  permiso.className = r.app || r.permiso === 'granted' ? 'bien' : 'mal';
  $('contenido').replaceChildren(...(c ? lineasDeLaCarpeta(c, { conExtension }) : []).map((l) => linea(l.texto, l.clase)));
}

async function prepararCarpeta() {
  const { creados } = conCarpeta(await pedir({ tipo: 'preparar' }));
  const r = await pintar();
  if (r && creados?.length) {
    $('preparada').textContent = 'Kobrel ha creado ' + enumerar(creados) + '.';
    $('preparada').hidden = false;
  }
}

export async function pintarArchivos() {
  const r = await pedir({ tipo: 'archivos' });
  const rutas = Array.isArray(r?.rutas) ? r.rutas : [];
  const lista = $('listaArchivos');
  if (rutas.length === 0) {
    lista.replaceChildren(linea('No hay archivos de texto en tu carpeta.', 'vacio'));
    return;
  }
  lista.replaceChildren(...rutas.map((ruta) => {
    const li = document.createElement('li');
    const b = botonDe(ruta, 'Abrir ' + ruta, () => abrirArchivo(ruta));
    b.dataset.ruta = ruta;
    if (ruta === rutaAbierta) b.setAttribute('aria-current', 'true');
    li.append(b);
    return li;
  }));
}

function marcarAbierto() {
  for (const b of $('listaArchivos').querySelectorAll('button')) {
    if (b.dataset.ruta === rutaAbierta) b.setAttribute('aria-current', 'true');
    else b.removeAttribute('aria-current');
  }
}

export async function abrirArchivo(ruta) {
  ir('memoria');
  if (sinGuardar() && ruta !== rutaAbierta && Date.now() > descartarHasta) {
    descartarHasta = Date.now() + DESCARTAR_MS;
    estadoDelArchivo(rutaAbierta + ' tiene cambios sin guardar: guárdalos, o pulsa otra vez para abrir ' + ruta + ' sin ellos.', 'mal');
    return;
  }
  descartarHasta = 0;
  quitarError();
  const r = conCarpeta(await pedir({ tipo: 'leerArchivo', ruta }));
  rutaAbierta = ruta;
  abierto = r.texto ?? '';
  deshacerGuardado = null;
  const texto = $('texto');
  texto.value = legible(abierto);
  texto.disabled = false;
  $('guardarArchivo').disabled = false;
  $('deshacerArchivo').hidden = true;
  const corte = ruta.lastIndexOf('/');
  $('nombreArchivo').textContent = ruta.slice(corte + 1);
  $('dondeArchivo').textContent = corte < 0 ? '' : 'en ' + ruta;
  estadoDelArchivo('');
  $('ayudaArchivo').textContent = 'Si otro programa lo cambia mientras lo tienes abierto, Kobrel no lo pisa: te pide que lo abras otra vez.';
  marcarAbierto();
  $('archivos').scrollIntoView?.({ block: 'nearest' });
  // A file opens at its top: the caret at the start, the area scrolled up.
  texto.setSelectionRange(0, 0);
  texto.scrollTop = 0;
  texto.focus({ preventScroll: true });
}

async function guardarArchivo() {
  quitarError();
  if (rutaAbierta === null) return;
  let r;
  try {
    r = conCarpeta(await pedir({ tipo: 'guardarArchivo', ruta: rutaAbierta, contenido: $('texto').value, abierto }));
  } catch (e) {
    // The editor says why beside its button; the error line says it too.
    estadoDelArchivo(`Sin guardar. ${frase(textoDelFallo(e))}`, 'mal');
    throw e;
  }
  if (r.igual) {
    estadoDelArchivo('No había nada que guardar.');
    return;
  }
  abierto = r.texto;
  deshacerGuardado = r.deshacer;
  $('deshacerArchivo').hidden = false;
  estadoDelArchivo('Guardado.', 'bien');
  await repintarLaCarpeta();
}

async function deshacerArchivo() {
  quitarError();
  await pedir({ tipo: 'deshacer', id: deshacerGuardado });
  deshacerGuardado = null;
  $('deshacerArchivo').hidden = true;
  const r = conCarpeta(await pedir({ tipo: 'leerArchivo', ruta: rutaAbierta }));
  abierto = r.texto ?? '';
  $('texto').value = legible(abierto);
  estadoDelArchivo('Deshecho: el archivo está como antes de guardar.', 'bien');
  await repintarLaCarpeta();
}

// After a save or an undo the folder's lines and the clients' rows count
// what is in the folder now. While an onboarding left for the usual panel is
// not over, the whole panel is painted again: the profile written here may be
// its last step.
async function repintarLaCarpeta() {
  if (partes.altaSinAcabar?.()) {
    await pintar();
    return;
  }
  const r = await pedir({ tipo: 'estado' });
  if (!r?.contenido) return;
  recordarEstado(r);
  pintarCarpeta(r);
  pintarClientes(r);
}

const entradasDe = (n) => `${n ?? 0}${n === 1 ? ' entrada' : ' entradas'}`;

function estadoDelCliente(c) {
  if (c.error !== undefined && c.error !== null) return [errorDe(c), 'mal'];
  if (c.sinRellenar) return [c.ruta + ' está sin rellenar: no sale en la «K» hasta que lo rellenes.', 'mal'];
  const buzon = c.buzon ? c.buzon.ruta + ': ' + entradasDe(c.buzon.entradas) + '.' : 'Todavía no hay nada apuntado en sus chats.';
  return [c.ruta + ': ' + (c.palabras ?? 0) + ' palabras. ' + buzon, ''];
}

export function pintarClientes(r) {
  const clientes = r?.contenido?.clientes ?? [];
  const lista = $('listaClientes');
  if (clientes.length === 0) {
    lista.replaceChildren(linea('Todavía no tienes clientes. Cada uno es un archivo perfil-<nombre>.md en tu carpeta: añádelo aquí abajo.'));
    return;
  }
  lista.replaceChildren(...clientes.map((c) => {
    const li = elemento('li', undefined, 'programa cliente');
    li.dataset.cliente = c.nombre;
    const [texto, clase] = estadoDelCliente(c);
    const botones = elemento('p', undefined, 'botones');
    // The name said to screen readers starts with the button's own words.
    botones.append(botonDe('Su perfil', 'Su perfil. Abrir el perfil de ' + c.nombre, () => abrirArchivo(c.ruta)));
    if (c.buzon) botones.append(botonDe('Lo apuntado', 'Lo apuntado. Abrir lo apuntado de ' + c.nombre, () => abrirArchivo(c.buzon.ruta)));
    li.append(elemento('strong', c.nombre, 'nombre'), elemento('span', texto, `estado ${clase}`.trim()), botones);
    return li;
  }));
}

async function añadirCliente() {
  const caja = $('nombreCliente');
  const r = conCarpeta(await pedir({ tipo: 'añadirCliente', nombre: caja.value }));
  caja.value = '';
  await pintar();
  await abrirArchivo(r.ruta);
}

partes.companeros = pintarCarpeta;
partes.clientes = pintarClientes;
partes.archivos = pintarArchivos;

function prepararLaMemoria() {
  alPulsar('botonPreparar', prepararCarpeta);
  alPulsar('botonCambiar', elegir);
  alPulsar('guardarArchivo', guardarArchivo);
  alPulsar('deshacerArchivo', deshacerArchivo);
  $('texto').addEventListener('input', () => estadoDelArchivo(sinGuardar() ? 'Sin guardar.' : ''));
  $('formCliente').addEventListener('submit', (e) => {
    e.preventDefault();
    añadirCliente().catch(errorJunto($('formCliente')));
  });
  globalThis.addEventListener('beforeunload', (e) => {
    if (!sinGuardar()) return;
    e.preventDefault();
    e.returnValue = '';
  });
}

if (globalThis.document?.getElementById('principal')) prepararLaMemoria();
