// The memory folder's rules, applied by the extension itself over any
// directory handle of the File System Access shape: the bridge's (the app
// reads and writes) or the browser picker's (development copy). Which file is
// the profile, the self-description and the inbox; which files are clients;
// what an inbox entry is; what may be written back; search; the panel's
// summary. They are the program's own rules (its folder check), written with
// its meaning of white space, "." and lower case so both give the same
// answers; the shared case tables under pruebas/casos prove it.
//
// No state between calls: every operation takes a fresh inventory. Writes
// are serialised by the caller's write queue.

import { BLANCO, quitarComentarios, recortar } from './protocolo/marcas.js';

export const PERFIL = 'perfil.md';
export const QUIEN_SOY = 'quien-soy.md';
export const APRENDIZAJES = 'aprendizajes.md';
export const BOM = '\uFEFF';
export const MAX_APUNTADO = 30;
export const MAX_LINEAS = 20;
export const MAX_QUIEN_SOY = 6000;

// The program's patterns know only ASCII white space (\s is [\t\n\f\r ]) and
// "." stops only at "\n"; JavaScript's differ, so the classes are explicit.
const S = '[\\t\\n\\f\\r ]';
const PERFIL_DE_CLIENTE = /^perfil-([a-z0-9][a-z0-9-]*)\.md$/;
const BUZON_DE_CLIENTE = /^aprendizajes-([a-z0-9][a-z0-9-]*)\.md$/;
const ALGO_DE_CLIENTE = /^perfil-[^\n]+\.md$/;
const BUZON_CUALQUIERA = /^aprendizajes-[^\n]+\.md$/;
const ITEM = new RegExp(`^${S}*[-*+]${S}+([^\\n]*)$`);
const AVISO = new RegExp(`^\\u26A0\\uFE0F?${S}*`);
const ENTRADA = new RegExp(`^\\*\\*(\\d{4}-\\d{2}-\\d{2})\\*\\*${S}+·${S}+[^\\t\\n\\f\\r ][^\\n]*$`);
const FECHA_EN_NEGRITA = /^\*\*(\d{4}-\d{2}-\d{2})\*\*([^\n]*)$/;
const SOLO_PUNTO = new RegExp(`^${S}*·?${S}*$`);
const CASI_FECHA = new RegExp(`^(\\*\\*${S}*\\d|\\d{1,4}[-/.]\\d{1,2}([-/.]\\d{1,4})?${S}*·)`);
const ETIQUETA_VACIA = new RegExp(`^[-*+]${S}+\\*\\*[^*]+:\\*\\*${S}*$`);
const VINETA = new RegExp(`^[-*+]${S}+`);
const FECHA_Y_PUNTO = new RegExp(`^\\*\\*\\d{4}-\\d{2}-\\d{2}\\*\\*${S}+·${S}+`);
const UNA_FECHA = /\d{4}-\d{2}-\d{2}/;
const BLANCOS = new RegExp(`${BLANCO}+`);
const BLANCOS_Y_COMAS = new RegExp(`(?:${BLANCO}|,)+`);
const BLANCO_AL_FINAL = new RegExp(`${BLANCO}+$`);
const NO_SABE = (op) => `el puente no sabe hacer «${op}»`;

// Failures of the channel that the background tells apart from failures of
// the request: they always reach the caller.
const DE_PASO = new Set(['SinApp', 'AppCerrada', 'SinCarpeta']);

function falla(texto) {
  return new Error(texto);
}

// Lower case with the simple mapping, one code point at a time, as the
// program lowers: "İ" is "i" and "Σ" is "σ" wherever they stand.
export function minusculas(texto) {
  if (/^[\x00-\x7f]*$/.test(texto)) return texto.toLowerCase();
  let salida = '';
  for (const c of texto) salida += c === '\u0130' ? 'i' : c.toLowerCase();
  return salida;
}

const sinBOM = (t) => (t.startsWith(BOM) ? t.slice(1) : t);
const conLF = (t) => t.replace(/\r\n/g, '\n');
const recortarFinal = (t) => t.replace(BLANCO_AL_FINAL, '');

// Whether "YYYY-MM-DD" is a day of the proleptic Gregorian calendar (year
// 0000 included, as the program counts; Date.UTC would take 0000 for 1900).
export function fechaQueExiste(dia) {
  const anio = Number(dia.slice(0, 4));
  const mes = Number(dia.slice(5, 7));
  const d = Number(dia.slice(8, 10));
  if (mes < 1 || mes > 12 || d < 1) return false;
  const bisiesto = (anio % 4 === 0 && anio % 100 !== 0) || anio % 400 === 0;
  const dias = [31, bisiesto ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  return d <= dias[mes - 1];
}

// ---- Inventory and lookup ----

// Every file of the folder, dot-entries skipped, sorted by path code unit
// by code unit. Sibling folders are listed at once.
export async function inventariar(raiz) {
  const lista = [];
  const recorrer = async (dir, prefijo) => {
    const dentro = [];
    for await (const h of dir.values()) {
      if (h.name.startsWith('.')) continue;
      if (h.kind === 'directory') dentro.push(recorrer(h, `${prefijo}${h.name}/`));
      else lista.push({ ruta: prefijo + h.name, nombre: h.name, handle: h, padre: dir });
    }
    await Promise.all(dentro);
  };
  await recorrer(raiz, '');
  return lista.sort((a, b) => (a.ruta < b.ruta ? -1 : a.ruta > b.ruta ? 1 : 0));
}

// The file called `nombre` (lower case): {archivo}, {ambiguo: paths} or
// null. A copy at the root wins (the last one in path order).
// Each inventory's files by lower-case name, made once per inventory.
const porNombre = new WeakMap();

function candidatosDe(inventario, nombre) {
  let indice = porNombre.get(inventario);
  if (!indice) {
    indice = new Map();
    for (const e of inventario) {
      const clave = minusculas(e.nombre);
      if (!indice.has(clave)) indice.set(clave, []);
      indice.get(clave).push(e);
    }
    porNombre.set(inventario, indice);
  }
  return indice.get(nombre) ?? [];
}

export function pieza(inventario, nombre) {
  const candidatos = candidatosDe(inventario, nombre);
  const enLaRaiz = candidatos.filter((e) => !e.ruta.includes('/'));
  if (enLaRaiz.length > 0) return { archivo: enLaRaiz.at(-1) };
  if (candidatos.length === 1) return { archivo: candidatos[0] };
  if (candidatos.length > 1) return { ambiguo: candidatos.map((e) => e.ruta) };
  return null;
}

// The inventory entry of `nombre`, or null; an ambiguity fails.
function encontrar(inventario, nombre) {
  const p = pieza(inventario, nombre);
  if (p?.ambiguo) {
    throw falla(`Hay ${p.ambiguo.length} ${nombre} (${p.ambiguo.join(', ')}) y ninguno en la raíz: no sé cuál es el bueno. Deja uno solo, o pon el bueno en la raíz de tu carpeta.`);
  }
  return p?.archivo ?? null;
}

function porRuta(inventario, ruta) {
  return inventario.find((e) => e.ruta === ruta) ?? null;
}

// ---- Reading ----

// The whole file as text, byte-order mark kept; not UTF-8 fails.
async function leerConTamano(entrada) {
  const bytes = await (await entrada.handle.getFile()).arrayBuffer();
  try {
    return { texto: new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes), tamano: bytes.byteLength };
  } catch {
    throw falla(`${entrada.ruta} no está en UTF-8: ábrelo y guárdalo como UTF-8.`);
  }
}

async function leer(entrada) {
  return (await leerConTamano(entrada)).texto;
}

// The text as it goes to a chat.
function sinComentarios(texto, ruta) {
  try {
    return quitarComentarios(sinBOM(texto));
  } catch {
    throw falla(`${ruta} tiene un comentario <!-- que no se cierra con -->, y todo lo que va detrás se perdería. Ciérralo con --> o bórralo.`);
  }
}

// Whether only headings and the template's gaps are left.
export function sinRellenar(texto) {
  return texto.split('\n').every((l) => {
    const t = recortar(l);
    return t === '' || t.startsWith('#') || t === '-' || t === '*' || t === '- [ ]' || ETIQUETA_VACIA.test(t);
  });
}

// Runs of characters between white space.
export function contarPalabras(texto) {
  return texto.split(BLANCOS).filter((p) => p !== '').length;
}

async function escribir(handle, texto, opciones = {}) {
  const w = await handle.createWritable(opciones);
  await w.write(texto);
  await w.close();
}

// ---- Profile and clients ----

export async function perfil(raiz) {
  const e = encontrar(await inventariar(raiz), PERFIL);
  if (!e) return { falta: true };
  const texto = sinComentarios(await leer(e), e.ruta);
  return { ruta: e.ruta, texto, palabras: contarPalabras(texto), sinRellenar: sinRellenar(texto) };
}

// The client slug: lower case, accents dropped, runs of anything but a-z
// and 0-9 one "-", none at the ends.
export function nombreDeCliente(texto) {
  const descompuesto = minusculas(String(texto)).normalize('NFD');
  let slug = '';
  let separador = false;
  for (const c of descompuesto) {
    const n = c.codePointAt(0);
    if (n >= 0x300 && n <= 0x36f) continue;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (separador && slug !== '') slug += '-';
      slug += c;
      separador = false;
    } else {
      separador = true;
    }
  }
  return slug;
}

function clientesEntre(inventario) {
  const slugs = new Set();
  candidatosDe(inventario, '');
  for (const clave of porNombre.get(inventario).keys()) {
    const m = PERFIL_DE_CLIENTE.exec(clave);
    if (m) slugs.add(m[1]);
  }
  const clientes = [];
  for (const slug of [...slugs].sort()) {
    const p = pieza(inventario, `perfil-${slug}.md`);
    if (p?.archivo) clientes.push({ nombre: slug, ruta: p.archivo.ruta, archivo: p.archivo });
  }
  return clientes;
}

export async function clientes(raiz) {
  return clientesEntre(await inventariar(raiz)).map(({ nombre, ruta }) => ({ nombre, ruta }));
}

export async function clientesListos(raiz) {
  return Promise.all(clientesEntre(await inventariar(raiz)).map(async (c) => {
    try {
      return { nombre: c.nombre, listo: !sinRellenar(sinComentarios(await leer(c.archivo), c.ruta)) };
    } catch (e) {
      return { nombre: c.nombre, listo: false, error: e.message };
    }
  }));
}

// The client named `nombre` as typed; never the general files instead.
function elClienteEntre(inventario, nombre) {
  const slug = nombreDeCliente(nombre ?? '');
  const c = slug === '' ? null : clientesEntre(inventario).find((x) => x.nombre === slug);
  if (!c) throw falla(`No hay ningún cliente «${nombre ?? ''}» en tu carpeta: un cliente es un archivo perfil-<nombre>.md.`);
  return c;
}

export async function perfilDe(raiz, nombre) {
  const c = elClienteEntre(await inventariar(raiz), nombre);
  const texto = sinComentarios(await leer(c.archivo), c.ruta);
  return { cliente: c.nombre, ruta: c.ruta, texto, palabras: contarPalabras(texto), sinRellenar: sinRellenar(texto) };
}

// ---- Inbox ----

// The inbox of `cliente` (none: the general one): {archivo} when it exists,
// else where to create it {nuevo, ruta, nombre, padre, cliente}.
function elBuzon(inventario, cliente, raiz) {
  if (!cliente) {
    const e = encontrar(inventario, APRENDIZAJES);
    return e ? { archivo: e } : { nuevo: true, ruta: APRENDIZAJES, nombre: APRENDIZAJES, padre: raiz, cliente: '' };
  }
  return elBuzonDe(inventario, elClienteEntre(inventario, cliente));
}

// The inbox of the client `c` (from clientesEntre).
function elBuzonDe(inventario, c) {
  const nombre = `aprendizajes-${c.nombre}.md`;
  const e = encontrar(inventario, nombre);
  if (e) return { archivo: e, cliente: c.nombre };
  const barra = c.ruta.lastIndexOf('/');
  return { nuevo: true, ruta: c.ruta.slice(0, barra + 1) + nombre, nombre, padre: c.archivo.padre, cliente: c.nombre };
}

export function cabeceraDelBuzon(slug) {
  return `# Aprendizajes · ${slug}\n\n<!--\nEl buzón de lo que se aprende en los chats de este cliente. Va solo a esos chats, detrás de su perfil, perfil-${slug}.md. Kobrel añade cada entrada al final, con su fecha y tu frase, como en aprendizajes.md.\n-->\n\n`;
}

// The item text of a list line, trimmed and without its warning sign; null
// when the line is no list item.
function textoDeItem(linea) {
  const m = ITEM.exec(linea);
  return m ? recortar(m[1]).replace(AVISO, '') : null;
}

// Whether a line is an inbox entry: a list item holding a bold date, " · "
// and some text.
export function esEntrada(linea) {
  const t = textoDeItem(linea);
  return t !== null && ENTRADA.test(t);
}

// What two notes are compared by: the line less its bullet, warning sign and
// bold date; the person's words and a deduction's sign (after the date) stay.
export function cuerpo(linea) {
  return recortar(linea).replace(VINETA, '').replace(AVISO, '').replace(FECHA_Y_PUNTO, '');
}

// The bytes an append adds to an inbox whose text is `texto`.
export function añadido(texto, linea) {
  const fin = texto.includes('\r\n') ? '\r\n' : '\n';
  const sinMarca = sinBOM(texto);
  return (sinMarca !== '' && !texto.endsWith('\n') ? fin : '') + linea + fin;
}

function esBuzon(nombre) {
  return nombre === APRENDIZAJES || BUZON_DE_CLIENTE.test(nombre);
}

// The initial text of a new inbox.
function textoNuevo(cliente, plantilla) {
  if (cliente) return cabeceraDelBuzon(cliente);
  if (plantilla == null) throw falla('No encuentro aprendizajes.md en tu carpeta.');
  const t = conLF(plantilla);
  return t.endsWith('\n') ? t : `${t}\n`;
}

// The longest inbox line a note may make, in UTF-8 bytes, as in the app: a
// longer one is refused, never cut.
export const LINEA_DEL_BUZON_MAXIMA = 16384;

// The refusal of a line the inbox does not take, as the app words it; null
// when it may go.
function noCabe(linea) {
  const bytes = new TextEncoder().encode(linea).length;
  if (bytes > LINEA_DEL_BUZON_MAXIMA) {
    return `la nota ocupa ${bytes} bytes, y en el buzón una nota cabe en ${LINEA_DEL_BUZON_MAXIMA}: resúmela en una frase`;
  }
  if (/[\r\n]/.test(linea)) return 'una nota va en una sola línea, y esta trae saltos de línea';
  return null;
}

// Appends an inbox line (built by lineaDelBuzon) to the general or the
// client's inbox: {ruta, linea} or {ruta, repetida: true}. The app does it
// under its folder lock when it can; an older app, or the picker's folder,
// gets the same rule here: one line of at most LINEA_DEL_BUZON_MAXIMA bytes.
export async function apuntar(raiz, linea, cliente, plantilla) {
  const no = noCabe(linea);
  if (no) throw falla(no);
  if (typeof raiz.apuntar === 'function') {
    try {
      const r = await raiz.apuntar(linea, cliente ?? '');
      return r.repetida ? { ruta: r.ruta, repetida: true } : { ruta: r.ruta, linea: r.linea };
    } catch (e) {
      if (e.message !== NO_SABE('apuntar')) throw e;
    }
  }
  const b = elBuzon(await inventariar(raiz), cliente, raiz);
  let archivo = b.archivo;
  if (b.nuevo) {
    const inicial = textoNuevo(b.cliente, plantilla);
    try {
      // Somebody may have made it meanwhile: then it is appended to.
      archivo = { ruta: b.ruta, handle: await b.padre.getFileHandle(b.nombre) };
    } catch (e) {
      if (e.name !== 'NotFoundError') throw e;
      const h = await b.padre.getFileHandle(b.nombre, { create: true });
      await escribir(h, `${inicial}${linea}\n`, { base: '' });
      return { ruta: b.ruta, linea };
    }
  }
  const { texto, tamano } = await leerConTamano(archivo);
  const nuevo = cuerpo(linea);
  if (texto.split(/\r?\n/).some((l) => cuerpo(l) === nuevo)) return { ruta: archivo.ruta, repetida: true };
  const w = await archivo.handle.createWritable({ keepExistingData: true });
  await w.seek(tamano);
  await w.write(añadido(texto, linea));
  await w.close();
  return { ruta: archivo.ruta, linea };
}

// The text without the last line equal to `linea`; null when none is.
export function sinLaLinea(texto, linea) {
  const piezas = texto.split(/(?<=\n)/);
  for (let k = piezas.length - 1; k >= 0; k--) {
    if (piezas[k].replace(/\r?\n$/, '') === linea) {
      piezas.splice(k, 1);
      return piezas.join('');
    }
  }
  return null;
}

export async function deshacerApunte(raiz, { ruta, linea }) {
  if (typeof raiz.deshacerApunte === 'function') {
    try {
      await raiz.deshacerApunte(ruta, linea);
      return { ruta };
    } catch (e) {
      if (e.message !== NO_SABE('deshacerApunte')) throw e;
    }
  }
  const e = porRuta(await inventariar(raiz), ruta);
  if (!e) throw falla(`${ruta} ya no está en tu carpeta.`);
  const resto = sinLaLinea(await leer(e), linea);
  if (resto === null) throw falla(`La entrada ya no está en ${ruta}.`);
  await escribir(e.handle, resto);
  return { ruta };
}

// ---- Checks of whole files ----

// The errors that would make the folder unusable if `texto` were the file
// `nombre` (lower case).
export function erroresDe(nombre, texto) {
  if (nombre === PERFIL || ALGO_DE_CLIENTE.test(nombre)) {
    try {
      quitarComentarios(sinBOM(texto));
      return [];
    } catch {
      return ['Un comentario <!-- que no se cierra con -->: todo lo que va detrás no se enviaría.'];
    }
  }
  if (!esBuzon(nombre)) return [];
  const errores = [];
  let enValla = false;
  sinBOM(texto).split('\n').forEach((linea, i) => {
    const n = i + 1;
    const recortada = recortar(linea);
    if (recortada.startsWith('```') || recortada.startsWith('~~~')) {
      enValla = !enValla;
      return;
    }
    if (enValla) return;
    const t = textoDeItem(linea.replace(/\r+$/, ''));
    if (t === null) return;
    const entrada = ENTRADA.exec(t);
    const fecha = entrada ? null : FECHA_EN_NEGRITA.exec(t);
    if (entrada) {
      if (!fechaQueExiste(entrada[1])) errores.push(`Línea ${n}: ${entrada[1]} no es una fecha que exista.`);
    } else if (fecha) {
      errores.push(SOLO_PUNTO.test(fecha[2])
        ? `Línea ${n}: la entrada no dice qué se aprendió.`
        : `Línea ${n}: entre la fecha y el texto va « · ».`);
    } else if (CASI_FECHA.test(t)) {
      errores.push(`Línea ${n}: la fecha va en negrita y como AAAA-MM-DD: - **2026-10-05** · …`);
    }
  });
  return errores;
}

// ---- Whole files: written by the AI, edited in the panel ----

// Writes a file returned by the AI: {ruta, igual: true} or {ruta, antes,
// despues}. `base` (text) is the inbox as it was handed over, for the app to
// merge notes added meanwhile.
export async function escribirArchivo(raiz, nombre, contenido, base) {
  const [error] = erroresDe(nombre, contenido);
  if (error) throw falla(`${nombre} dejaría la carpeta sin valer: ${error}`);
  const e = encontrar(await inventariar(raiz), nombre);
  const nuevo = contenido.replace(/\r\n?/g, '\n').replace(/\n*$/, '\n');
  const antes = e ? await leer(e) : null;
  if (e && conLF(sinBOM(antes)) === nuevo) return { ruta: e.ruta, igual: true };
  const handle = e ? e.handle : await raiz.getFileHandle(nombre, { create: true });
  const opciones = base !== undefined && base !== null ? { base } : e ? {} : { base: '' };
  await escribir(handle, nuevo, opciones);
  const ruta = e ? e.ruta : nombre;
  // With a base the app may have merged lines noted meanwhile.
  const despues = 'base' in opciones ? await leer({ ruta, handle }) : nuevo;
  return { ruta, antes, despues };
}

export async function deshacerArchivo(raiz, { ruta, antes, despues }) {
  const e = porRuta(await inventariar(raiz), ruta);
  if (!e) throw falla(`${ruta} ya no está en tu carpeta.`);
  if ((await leer(e)) !== despues) throw falla(`${ruta} ha cambiado desde que Kobrel lo guardó, y no lo toco.`);
  if (antes === null) await e.padre.removeEntry(e.nombre);
  else await escribir(e.handle, antes);
  return { ruta };
}

// The last `max` entries of the inbox, oldest first; entries inside fenced
// blocks do not count. No inbox yet: none.
export async function apuntado(raiz, max = MAX_APUNTADO, cliente) {
  const b = elBuzon(await inventariar(raiz), cliente, raiz);
  if (b.nuevo) return [];
  const entradas = [];
  let enValla = false;
  for (const l of sinBOM(await leer(b.archivo)).split(/\r?\n/)) {
    const t = l.replace(/^[\t\n\f\r ]+/, '');
    if (t.startsWith('```') || t.startsWith('~~~')) enValla = !enValla;
    else if (!enValla && esEntrada(l)) entradas.push(recortar(l));
  }
  return max === undefined || max === null ? entradas : entradas.slice(Math.max(0, entradas.length - max));
}

export async function legibles(raiz) {
  return (await inventariar(raiz)).filter((e) => minusculas(e.nombre).endsWith('.md')).map((e) => e.ruta);
}

export async function leerRuta(raiz, ruta) {
  const e = porRuta(await inventariar(raiz), ruta);
  if (!e) throw falla(`${ruta} no está en tu carpeta.`);
  return { ruta, texto: await leer(e) };
}

// Saves a panel edit only over the file exactly as it was opened, keeping
// the file's byte-order mark and line ending.
export async function escribirRuta(raiz, ruta, contenido, abierto) {
  const e = porRuta(await inventariar(raiz), ruta);
  if (!e) throw falla(`${ruta} ya no está en tu carpeta.`);
  const actual = await leer(e);
  if (actual !== abierto) throw falla(`${ruta} ha cambiado desde que lo abriste. Ciérralo y ábrelo otra vez.`);
  const [error] = erroresDe(minusculas(e.nombre), contenido);
  if (error) throw falla(`No lo guardo: la carpeta dejaría de valer. ${error}`);
  const edicion = sinBOM(contenido).replace(/\r\n?/g, '\n');
  const texto = (actual.startsWith(BOM) ? BOM : '') + (actual.includes('\r\n') ? edicion.replace(/\n/g, '\r\n') : edicion);
  if (texto === actual) return { ruta, igual: true };
  await escribir(e.handle, texto);
  return { ruta, antes: actual, despues: texto };
}

// ---- Search ----

// The search form: accents dropped (the tilde of "ñ" kept), lower case.
export function normalizar(texto) {
  return minusculas(texto.normalize('NFD').replace(/[\u0300-\u0302\u0304-\u036f]/g, '').normalize('NFC'));
}

export function palabrasDe(texto) {
  const palabras = [];
  for (const trozo of String(texto).split(BLANCOS_Y_COMAS)) {
    const p = normalizar(trozo);
    if (p !== '' && !palabras.includes(p)) palabras.push(p);
  }
  return palabras;
}

// Whether the file at `ruta` is searched for a chat of client `slug` (''
// for a general chat).
export function seBusca(ruta, slug) {
  const partes = minusculas(ruta).split('/');
  const nombre = partes.pop();
  if (partes.includes('rutinas')) return false;
  if (BUZON_CUALQUIERA.test(nombre) && (slug === '' || nombre !== `aprendizajes-${slug}.md`)) return false;
  return nombre.endsWith('.md') && nombre !== PERFIL && !ALGO_DE_CLIENTE.test(nombre) && nombre !== 'instrucciones.md';
}

// The hits of one file's text, appended to `hallazgos`.
function buscarEnTexto(ruta, texto, palabras, hallazgos) {
  let fechaDeTitulo = '';
  for (const l of sinBOM(texto).replace(/<!--[\s\S]*?(-->|$)/g, '').split('\n')) {
    const linea = recortar(l);
    if (linea === '' || linea.startsWith('```') || linea.startsWith('~~~')) continue;
    if (linea.startsWith('#')) {
      const f = UNA_FECHA.exec(linea);
      if (f) fechaDeTitulo = f[0];
      continue;
    }
    const normal = normalizar(linea);
    const cuantas = palabras.filter((p) => normal.includes(p)).length;
    if (cuantas === 0) continue;
    const f = UNA_FECHA.exec(linea);
    hallazgos.push({ archivo: ruta, linea, cuantas, fecha: f ? f[0] : fechaDeTitulo, orden: hallazgos.length });
  }
}

// The best lines for `texto` (words apart by spaces or commas), grouped by
// file: [{archivo, lineas}].
export async function buscar(raiz, texto, cliente) {
  const palabras = palabrasDe(texto);
  const inventario = await inventariar(raiz);
  const slug = cliente ? elClienteEntre(inventario, cliente).nombre : '';
  const hallazgos = [];
  if (palabras.length > 0) {
    const textos = await Promise.all(inventario.filter((e) => seBusca(e.ruta, slug)).map(async (e) => {
      try {
        return [e.ruta, await leer(e)];
      } catch (error) {
        if (DE_PASO.has(error.name)) throw error;
        return null;  // unreadable or not UTF-8: left out
      }
    }));
    for (const t of textos) if (t) buscarEnTexto(t[0], t[1], palabras, hallazgos);
  }
  hallazgos.sort((a, b) => b.cuantas - a.cuantas || (a.fecha < b.fecha ? 1 : a.fecha > b.fecha ? -1 : 0) || a.orden - b.orden);
  const grupos = [];
  for (const h of hallazgos.slice(0, MAX_LINEAS)) {
    let g = grupos.find((x) => x.archivo === h.archivo);
    if (!g) grupos.push((g = { archivo: h.archivo, lineas: [] }));
    g.lineas.push(h.linea);
  }
  return grupos;
}

// ---- New files ----

// Creates `nombre` at the root with `texto` unless it exists by now.
async function crearEnLaRaiz(raiz, nombre, texto) {
  try {
    await raiz.getFileHandle(nombre);
    return false;
  } catch (e) {
    if (e.name !== 'NotFoundError') throw e;
  }
  await escribir(await raiz.getFileHandle(nombre, { create: true }), texto, { base: '' });
  return true;
}

// Creates, at the root, each file of `plantillas` ({name: template}) that
// the folder lacks anywhere. Nothing existing is touched. The names made.
export async function preparar(raiz, plantillas) {
  const inventario = await inventariar(raiz);
  const creados = [];
  for (const [nombre, texto] of Object.entries(plantillas)) {
    if (pieza(inventario, nombre)) continue;
    if (await crearEnLaRaiz(raiz, nombre, conLF(texto))) creados.push(nombre);
  }
  return creados;
}

export async function crearCliente(raiz, nombre, plantilla) {
  const slug = nombreDeCliente(nombre ?? '');
  if (slug === '') throw falla('El nombre de un cliente lleva alguna letra o algún número.');
  const archivo = `perfil-${slug}.md`;
  const p = pieza(await inventariar(raiz), archivo);
  if (p) throw falla(`Ya tienes un cliente «${slug}»: ${p.archivo ? p.archivo.ruta : archivo}.`);
  if (!(await crearEnLaRaiz(raiz, archivo, conLF(plantilla).replaceAll('{{cliente}}', slug)))) {
    throw falla(`Ya tienes un cliente «${slug}»: ${archivo}.`);
  }
  return { nombre: slug, ruta: archivo };
}

// ---- Interview and weekly review ----

// The self-description for the interview, cut for a chat box.
export async function quienSoy(raiz) {
  const p = pieza(await inventariar(raiz), QUIEN_SOY);
  if (!p?.archivo) throw falla('Tu carpeta no tiene quien-soy.md.');
  const e = p.archivo;
  const texto = recortar(conLF(sinComentarios(await leer(e), e.ruta)));
  if (sinRellenar(texto)) throw falla(`${e.ruta} está sin rellenar.`);
  if (texto.length <= MAX_QUIEN_SOY) return texto;
  const blanca = texto.lastIndexOf('\n\n', MAX_QUIEN_SOY);
  let corte = blanca > 0 ? blanca : MAX_QUIEN_SOY;
  // Never half a surrogate pair.
  const c = texto.charCodeAt(corte - 1);
  if (c >= 0xd800 && c <= 0xdbff) corte--;
  return `${recortarFinal(texto.slice(0, corte))}\n\n(Sigue, pero aquí lo corto: es muy largo para un chat.)`;
}

// A whole file for the review: comments kept, mark dropped, "\n", end trimmed.
const entero = (texto) => recortarFinal(conLF(sinBOM(texto)));

// The texts of the weekly review and the inbox as it was handed over.
export async function revision(raiz, cliente) {
  const inventario = await inventariar(raiz);
  const hace = (nombre) => {
    const e = encontrar(inventario, nombre);
    if (!e) throw falla(`Falta ${nombre} en tu carpeta.`);
    return e;
  };
  if (!cliente) {
    const [p, q, a] = [hace(PERFIL), hace(QUIEN_SOY), hace(APRENDIZAJES)];
    const [tp, tq, ta] = await Promise.all([leer(p), leer(q), leer(a)]);
    return {
      textos: { perfil: entero(tp), 'quien-soy': entero(tq), aprendizajes: entero(ta) },
      buzon: { nombre: APRENDIZAJES, ruta: a.ruta, crudo: ta },
    };
  }
  const p = hace(PERFIL);
  const b = elBuzon(inventario, cliente, raiz);
  const c = elClienteEntre(inventario, cliente);
  const [tp, tc, tb] = await Promise.all([leer(p), leer(c.archivo), b.nuevo ? null : leer(b.archivo)]);
  return {
    textos: {
      cliente: c.nombre,
      perfil: entero(tp),
      'perfil-cliente': entero(tc),
      'aprendizajes-cliente': entero(tb ?? cabeceraDelBuzon(c.nombre)),
    },
    buzon: { nombre: `aprendizajes-${c.nombre}.md`, ruta: b.nuevo ? null : b.archivo.ruta, crudo: tb ?? '' },
  };
}

export async function tres(raiz) {
  return (await revision(raiz)).textos;
}

export async function tresDelCliente(raiz, cliente) {
  return (await revision(raiz, cliente)).textos;
}

// ---- The panel's summary ----

// Lines of entry form over the whole text, fenced blocks included.
function contarEntradas(texto) {
  return sinBOM(texto).split(/\r?\n/).filter(esEntrada).length;
}

async function resumenDe(inventario, nombre, hacer) {
  const p = pieza(inventario, nombre);
  if (!p) return null;
  if (p.ambiguo) return { ambiguo: p.ambiguo };
  const e = p.archivo;
  try {
    return { ruta: e.ruta, ...hacer(await leer(e), e.ruta) };
  } catch (error) {
    return { ruta: e.ruta, error: error.message };
  }
}

const delPerfil = (texto, ruta) => {
  const t = sinComentarios(texto, ruta);
  return { palabras: contarPalabras(t), sinRellenar: sinRellenar(t) };
};

export async function estado(raiz) {
  const inventario = await inventariar(raiz);
  const [perfilR, quienSoyR, aprendizajes, clientesR] = await Promise.all([
    resumenDe(inventario, PERFIL, delPerfil),
    resumenDe(inventario, QUIEN_SOY, (t, r) => ({ sinRellenar: sinRellenar(sinComentarios(t, r)) })),
    resumenDe(inventario, APRENDIZAJES, (t) => ({ entradas: contarEntradas(t) })),
    Promise.all(clientesEntre(inventario).map(async (c) => {
      try {
        const b = elBuzonDe(inventario, c);
        const [tp, tb] = await Promise.all([leer(c.archivo), b.nuevo ? null : leer(b.archivo)]);
        return {
          nombre: c.nombre,
          ruta: c.ruta,
          buzon: b.nuevo ? null : { ruta: b.archivo.ruta, entradas: contarEntradas(tb) },
          ...delPerfil(tp, c.ruta),
        };
      } catch (error) {
        return { nombre: c.nombre, ruta: c.ruta, error: error.message };
      }
    })),
  ]);
  return { archivos: inventario.length, perfil: perfilR, quienSoy: quienSoyR, aprendizajes, clientes: clientesR };
}
