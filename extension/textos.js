// The sentences of the control panel that depend on state: pure functions
// from plain records (the folder's state, the AI programs' and the devices'
// status, the set-up assistant's findings) to Spanish text. A line the panel
// colours comes as {texto, clase}, the class being "bien", "mal" or empty.
//
// Nothing here touches the page, the hosts or the clock: the current time,
// where one is needed, is an argument (the clock's by default). Dates are
// local to the machine's time zone.

export const DIA = 86400000;

const MESES = ['enero', 'febrero', 'marzo', 'abril', 'mayo', 'junio', 'julio', 'agosto', 'septiembre', 'octubre', 'noviembre', 'diciembre'];

const linea = (texto, clase = '') => ({ texto, clase });

// The text without the white space and periods at its end.
export function sinPunto(texto) {
  return String(texto ?? '').replace(/[\s.]+$/u, '');
}

// A folder piece's error as one sentence: its path first, unless the error
// already names it.
export function errorDe(pieza) {
  const error = sinPunto(pieza?.error);
  const ruta = pieza?.ruta ?? '';
  return `${ruta && !String(pieza?.error ?? '').includes(ruta) ? `${ruta}: ` : ''}${error}.`;
}

const entradas = (n) => `${n ?? 0}${n === 1 ? ' entrada' : ' entradas'}`;
// A piece the folder lacks comes as null (or not at all).
const falta = (p) => p === null || p === undefined;
const hay = (x) => !falta(x);

// The folder's lines: ambiguities first, then the profile, the inbox and the
// self-description. Without an extension (`conExtension` false), an unfilled
// profile is written by hand, in the panel's own editor.
export function lineasDeLaCarpeta(contenido, { conExtension = true } = {}) {
  const c = contenido ?? {};
  const lineas = [];
  for (const [clave, nombre] of [['perfil', 'perfil.md'], ['quienSoy', 'quien-soy.md'], ['aprendizajes', 'aprendizajes.md']]) {
    const ambiguo = c[clave]?.ambiguo;
    if (ambiguo) lineas.push(linea('Hay varios ' + nombre + ' (' + ambiguo.join(', ') + ') y ninguno en la raíz: Kobrel no sabe cuál usar.', 'mal'));
  }
  const { perfil, aprendizajes, quienSoy } = c;
  const cada = [
    [perfil, 'No hay perfil.md, y sin él Kobrel no se pone en marcha.', (p) => errorDe(p), (p) => (p.sinRellenar
      ? linea(p.ruta + ' está sin rellenar, y sin perfil Kobrel no se pone en marcha. ' + (conExtension ? 'Rellénalo a mano, o con una entrevista: en ChatGPT, Claude, Gemini, Grok o DeepSeek, botón «K», «Escribir mi perfil».' : 'Rellénalo aquí, en «Tus archivos».'), 'mal')
      : linea(p.ruta + ': ' + (p.palabras ?? 0) + ' palabras. Es lo que va a cada chat nuevo.', 'bien'))],
    [aprendizajes, 'Falta aprendizajes.md: Kobrel no tiene dónde apuntar lo que aprenda.', (p) => errorDe(p) + ' Mientras no se pueda leer, Kobrel no puede apuntar en él.',
      (p) => linea(p.ruta + ': ' + entradas(p.entradas) + '. Ahí apunta Kobrel.', 'bien')],
    [quienSoy, 'Falta quien-soy.md.', (p) => errorDe(p), (p) => linea(p.ruta + ': no sale de tu carpeta, salvo en la revisión semanal.', 'bien')],
  ];
  for (const [p, sinEl, conError, bueno] of cada) {
    if (falta(p)) lineas.push(linea(sinEl, 'mal'));
    else if (p.ambiguo) continue;
    else if (hay(p.error)) lineas.push(linea(conError(p), 'mal'));
    else if (p.ruta) lineas.push(bueno(p));
  }
  return lineas;
}

const ENCUENTRA = { caja: 'la caja de texto', respuestas: 'las respuestas' };

// What a chat site does not find, from its list ("caja,respuestas", or the
// items themselves).
export function loQueNoEncuentra(lista) {
  const cosas = (Array.isArray(lista) ? lista : String(lista ?? '').split(','))
    .map((x) => String(x).trim())
    .filter((x) => x !== '');
  return 'no encuentra ' + cosas.map((x) => (Object.hasOwn(ENCUENTRA, x) ? ENCUENTRA[x] : x)).join(' ni ');
}

// The devices line, or null when the app does not know the operation.
export function textoDeLosDispositivos(respuesta, fallo) {
  if (fallo !== undefined && fallo !== null) {
    const mensaje = String(fallo?.message ?? fallo);
    if (mensaje.includes('no sabe hacer')) return null;
    return linea('Kobrel no ha podido preguntarle a la app cómo va la sincronización: ' + sinPunto(mensaje) + '. Lo puedes ver en la ventana de la app, con el botón de aquí abajo.', 'mal');
  }
  if (respuesta?.sincronizacion?.activa === true) return linea(String(respuesta.resumen ?? ''));
  if (respuesta?.almacenDeSiempre === true) return linea('Este dispositivo no sincroniza. Con «Tus dispositivos», tu carpeta puede estar igual en todos tus ordenadores, cifrada, en el almacén de Torvanek, en la Unión Europea, o en otro.');
  return linea('Este dispositivo no sincroniza. Con «Tus dispositivos», tu carpeta puede estar igual en todos tus ordenadores, cifrada, en el almacén que elijas: uno compatible con S3 o una carpeta compartida. ' + SIN_ALMACEN);
}

// What a build without the maker's services says in their place: no store of
// its own, no fixes of the sites' configuration, no health notices, no
// extension in the browsers' store.
export const SIN_ALMACEN = 'Esta compilación de Kobrel no tiene un almacén propio.';
export const SIN_ARREGLOS = 'Cómo encuentra Kobrel la caja de texto y las respuestas en cada web. Esta compilación de Kobrel no baja arreglos de esa configuración: usa siempre la que trae la extensión.';
export const SIN_AVISOS = 'Esta compilación de Kobrel no manda avisos a Torvanek: cuando una web deja de funcionar, no sale nada de este ordenador.';
export const SIN_TIENDA = 'No hay una extensión de Kobrel publicada que añadir a tu navegador: esta compilación no lleva su página en la tienda, así que Kobrel no se pone en tus chats de la web y el alta sigue sin este paso. Tu memoria sirve igual en los programas de IA de este ordenador: conéctalos en «Tus IAs», en «Ver todos los ajustes».';
export const SIN_CHATS = 'Se abre en tu navegador, pero sin tu perfil: no hay una extensión de Kobrel publicada que lo ponga en los chats de la web.';
export const SIN_EXTENSION = 'No hay una extensión de Kobrel publicada que la ponga en tus chats de la web: conéctala a los programas de IA de este ordenador en «Tus IAs».';
export const CODIGO_SIN_ALMACEN = 'Guárdalas en tu gestor de contraseñas o en papel, y pulsa «Ya las he guardado: activar». Desde entonces, tu memoria viaja cifrada al almacén que escribas en «Tus dispositivos», y solo tus dispositivos pueden leerla. ' + SIN_ALMACEN;

const FALTA = {
  app: 'Para abrir tu carpeta, Kobrel necesita su app, y no la encuentra en este ordenador: descárgala, ábrela y vuelve a abrir el archivo.',
  carpeta: 'Kobrel no encuentra tu carpeta: todavía no la has elegido, o ya no está donde estaba. Elígela en «Tu carpeta».',
  permiso: 'Kobrel necesita que le des permiso otra vez para tu carpeta: «Dar permiso», arriba.',
};

// What the panel says when the folder cannot be opened for `falta`.
export function faltaDeLaCarpeta(falta) {
  return Object.hasOwn(FALTA, falta) ? FALTA[falta] : 'Kobrel no puede abrir tu carpeta ahora: mira «Tu carpeta».';
}

// A sentence as the panel shows it: a capital letter when it starts with a
// plain lower-case word (never a file name or a path: "perfil.md: …" stays),
// and a final period unless it ends in one, or in "?", "!" or "…".
export function frase(texto) {
  const t = String(texto ?? '').trim();
  if (t === '') return t;
  const conMayuscula = /^\p{Ll}+(?=[\s,:;]|$)/u.test(t) ? t[0].toLocaleUpperCase('es') + t.slice(1) : t;
  return /[.?!…]$/u.test(conMayuscula) ? conMayuscula : `${conMayuscula}.`;
}

// What the panel says when one of the program's own files (the page's or the
// extension's) cannot be read.
const OTRA_VEZ = 'vuelve a abrir el panel y, si sigue igual, vuelve a instalar Kobrel.';
export function faltaUnArchivo(ruta) {
  return `Kobrel no ha podido leer ${ruta}, uno de sus propios archivos: ${OTRA_VEZ}`;
}

// Failures that the browser and the script engine raise themselves: their
// text is the browser's own, in English, never a sentence for the person.
// Kobrel's own failures are plain errors (or its named ones) with Spanish
// text, and pass as they are.
const DEL_NAVEGADOR = new Set(['TypeError', 'RangeError', 'ReferenceError', 'SyntaxError', 'EvalError', 'URIError', 'DOMException']);
const POR_NOMBRE = {
  NotFoundError: 'Kobrel no encuentra ese archivo o esa carpeta: puede que se haya movido o borrado.',
  NotAllowedError: 'El navegador no deja a Kobrel usar tu carpeta: dale permiso otra vez en «Tu carpeta».',
  SecurityError: 'El navegador no deja a Kobrel usar tu carpeta: dale permiso otra vez en «Tu carpeta».',
  NoModificationAllowedError: 'El navegador no deja a Kobrel escribir en tu carpeta: mira que no esté en solo lectura.',
  InvalidModificationError: 'El navegador no deja a Kobrel escribir en tu carpeta: mira que no esté en solo lectura.',
  QuotaExceededError: 'No queda sitio para guardar: haz sitio en el disco y vuelve a intentarlo.',
  AbortError: 'Se ha cortado antes de acabar: vuelve a intentarlo.',
};
const LEER_FALLA = `Kobrel no ha podido leer uno de sus propios archivos: ${OTRA_VEZ}`;
const ALGO_FALLA = `Algo ha fallado dentro de Kobrel: ${OTRA_VEZ}`;
// A fetch that reached nothing, as Chromium, Firefox and WebKit word it.
const LECTURA_FALLIDA = /^(Failed to fetch|NetworkError when attempting to fetch resource|Load failed)\b/;

// The text of a failure, for the person: Kobrel's own sentence as it is; in
// place of the browser's own message, what failed, in Spanish.
export function textoDelFallo(e) {
  if (e === null || e === undefined) return ALGO_FALLA;
  if (typeof e !== 'object') return String(e);
  if (!DEL_NAVEGADOR.has(e.constructor?.name)) return String(e.message ?? e);
  if (e.constructor.name === 'TypeError' && LECTURA_FALLIDA.test(String(e.message))) return LEER_FALLA;
  return Object.hasOwn(POR_NOMBRE, e.name) ? POR_NOMBRE[e.name] : ALGO_FALLA;
}

const dos = (n) => String(n).padStart(2, '0');
const medianoche = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

// "hoy a las 10:30", "ayer a las 23:59", "el 12 de octubre": whole local days
// between the two midnights, rounded, so a 23- or 25-hour day counts as one.
export function fechaCorta(instante, ahora = Date.now()) {
  const d = new Date(instante);
  const dias = Math.round((medianoche(new Date(ahora)) - medianoche(d)) / DIA);
  const hora = `${dos(d.getHours())}:${dos(d.getMinutes())}`;
  if (dias === 0) return 'hoy a las ' + hora;
  if (dias === 1) return 'ayer a las ' + hora;
  return `el ${d.getDate()} de ${MESES[d.getMonth()]}`;
}

const bien = (texto) => ({ bien: true, texto, clase: 'bien', accion: null });
const noBien = (texto, clase = '', accion = null) => ({ bien: false, texto, clase, accion });
const hacer = (etiqueta, que, programa) => (programa === undefined ? { etiqueta, que } : { etiqueta, que, programa });

function lineaDeLaCarpeta(c) {
  const sinError = (p) => hay(p) && !p.ambiguo && !hay(p.error) && Boolean(p.ruta);
  const esta = sinError(c.perfil) && !c.perfil.sinRellenar && sinError(c.aprendizajes) && sinError(c.quienSoy);
  if (esta) return bien('Tu carpeta tiene tu perfil, quién eres y lo apuntado: ' + entradas(c.aprendizajes.entradas) + '.');
  return noBien('A tu carpeta le falta algo: lo dice «Tu carpeta», en «Tu memoria».', 'mal');
}

function lineaDelPrograma(p) {
  if (p.clave === 'cowork' && p.problema && !p.conectado) return null;
  if (p.problema) return noBien(`${p.nombre}: ${sinPunto(p.problema)}.`, 'mal');
  if (p.conectado && p.alDia !== false) return bien(p.nombre + ', conectado.');
  if (p.conectado) return noBien(p.nombre + ', conectado con lo de una versión anterior de Kobrel.', '', hacer('Poner al día', 'programa', p.clave));
  return noBien(p.nombre + ', sin conectar.', '', hacer('Conectar', 'programa', p.clave));
}

function lineaDeLaSincronizacion(s) {
  const abrir = hacer('Abrir «Tus dispositivos»', 'dispositivos');
  if (s?.activa !== true) return noBien('Este ordenador no sincroniza tu memoria: si pierdes este ordenador, la pierdes.', '', abrir);
  if (s.otraCarpeta !== true && !hay(s.mudada) && (!hay(s.ultima) || s.ultima.bien === true)) return bien('Tu memoria se sincroniza, cifrada.');
  return noBien('La sincronización no va bien: lo dice «Tus dispositivos».', 'mal', abrir);
}

function lineaDelChat(listo, ahora) {
  // The extension records {web, cuando}; a bare time is taken as "cuando".
  const e = typeof listo.perfilEnUnChat === 'string' ? { cuando: listo.perfilEnUnChat } : listo.perfilEnUnChat;
  if (e?.cuando) return bien('Tu perfil entró en un chat' + (e.web ? ' de ' + e.web : '') + ' ' + fechaCorta(e.cuando, ahora) + '.');
  return noBien('Tu perfil todavía no ha entrado en ningún chat: abre uno nuevo en tu IA, y Kobrel lo pone solo.');
}

function lineaDeObsidian(o) {
  if (o.problema) return noBien('Obsidian: ' + sinPunto(o.problema) + '. Para abrir tu carpeta de Kobrel en Obsidian, elige «Abrir carpeta como bóveda» en Obsidian.', 'mal');
  if (o.apuntada) return bien('Obsidian abre tu carpeta de Kobrel.');
  return noBien('Obsidian no tiene tu carpeta de Kobrel: en Obsidian, «Abrir carpeta como bóveda».');
}

function papelera(memoria, todo) {
  if (!memoria?.existe || memoria.papelera) return null;
  const nombre = memoria.nombre ?? '';
  if (memoria.git) return { texto: 'Tu memoria anterior, ' + nombre + ', está copiada en tu carpeta de Kobrel. Es un repositorio de git, y su historial no se ha copiado: si ya no la quieres, bórrala tú.', boton: null };
  if (todo) return { texto: 'Tu memoria anterior, ' + nombre + ', está copiada en tu carpeta de Kobrel, y ya no hace falta.', boton: 'Mandar ' + nombre + ' a la papelera' };
  return { texto: 'Tu memoria anterior, ' + nombre + ', está copiada en tu carpeta de Kobrel. Cuando lo demás esté listo, podrás mandarla a la papelera desde aquí.', boton: null };
}

// The checklist of the start page from {contenido, programas, dispositivos,
// listo} (each may be missing: it then gives no line). `programas` is the
// programs' list, or the "programas" reply holding it. Without an extension
// (`conExtension` false) nothing reports the profile entering a chat or the
// Claude Desktop paragraph seen in the account: those lines are left out.
export function todoListo({ contenido, programas, dispositivos, listo, conExtension = true } = {}, ahora = Date.now()) {
  const lineas = [];
  if (hay(contenido)) lineas.push(lineaDeLaCarpeta(contenido));
  const lista = Array.isArray(programas) ? programas : programas?.programas;
  for (const p of Array.isArray(lista) ? lista : []) {
    if (p?.instalado !== true) continue;
    const l = lineaDelPrograma(p);
    if (l) lineas.push(l);
  }
  if (hay(dispositivos)) lineas.push(lineaDeLaSincronizacion(dispositivos.sincronizacion));
  if (hay(listo)) {
    if (conExtension) lineas.push(lineaDelChat(listo, ahora));
    if (conExtension && lista?.some?.((p) => p?.clave === 'claude-desktop' && p.conectado === true)) {
      lineas.push(listo.preferencias ? bien('El párrafo de Claude Desktop está en tu cuenta de Claude.')
        : noBien('Falta el párrafo de Claude Desktop en tu cuenta de Claude, para que empiece por Kobrel: Kobrel lo deja escrito y tú lo guardas.', '', hacer('Ponerlo', 'preferencias')));
    }
    if (listo.obsidian?.instalado) lineas.push(lineaDeObsidian(listo.obsidian));
  }
  const todo = lineas.every((l) => l.bien);
  return { todo, titulo: todo ? 'Todo listo' : 'Lo que falta', lineas, papelera: papelera(listo?.memoria, todo) };
}
