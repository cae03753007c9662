// The chat sites and their configuration: where the box, the answers, the
// stop button and the attachment chip are on each site's page. The anchors
// are data: the extension has a built-in configuration (webs/webs.json,
// assembled from webs/<site>.json) and the app hands over a newer signed one
// it downloaded. This module validates a configuration and chooses, site by
// site, between the two. Pure functions.

export const TIPO = 'kobrel-webs';
export const FORMATO = 1;

// The five sites, in their fixed order: the origin of each site's chat web
// app, its display name and its new-chat address.
export const WEBS = {
  chatgpt: 'https://chatgpt.com',
  claude: 'https://claude.ai',
  gemini: 'https://gemini.google.com',
  grok: 'https://grok.com',
  deepseek: 'https://chat.deepseek.com',
};
export const NOMBRES = { chatgpt: 'ChatGPT', claude: 'Claude', gemini: 'Gemini', grok: 'Grok', deepseek: 'DeepSeek' };
export const CHAT_NUEVO = { chatgpt: '/', claude: '/new', gemini: '/app', grok: '/', deepseek: '/' };

const CADENAS = ['caja', 'marco', 'respuesta', 'pregunta', 'contenidoDeRespuesta', 'contenidoDePregunta', 'codigo', 'parar'];
const LISTAS_DEL_ADJUNTO = ['campo', 'ficha', 'quitar'];

// The site key of an origin, or null.
export function webDeOrigen(origen) {
  return Object.keys(WEBS).find((k) => WEBS[k] === origen) ?? null;
}

const esObjeto = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const esTexto = (v) => typeof v === 'string' && v !== '';
const esListaDeTextos = (v) => Array.isArray(v) && v.every(esTexto);

function esExpresion(v) {
  if (!esTexto(v)) return false;
  try {
    new RegExp(v);
    return true;
  } catch {
    return false;
  }
}

// Whether brackets, parentheses and quotes of a selector are balanced.
function cerrado(selector) {
  const cuantos = (c) => selector.split(c).length - 1;
  return cuantos('[') === cuantos(']') && cuantos('(') === cuantos(')') &&
    cuantos("'") % 2 === 0 && cuantos('"') % 2 === 0;
}

// The reasons why a site entry is not valid, in a fixed order; none when valid.
export function motivos(e) {
  if (!esObjeto(e)) return ['no es un objeto'];
  const m = [];
  if (!esTexto(e.web)) m.push('no dice qué web es');
  if (!esExpresion(e.chatNuevo)) m.push('chatNuevo no es una expresión');
  for (const k of ['sinChat', 'conversacion']) {
    if (k in e && !esExpresion(e[k])) m.push(`${k} no es una expresión`);
  }
  const selectores = [];
  for (const k of CADENAS) {
    if (esListaDeTextos(e[k]) && e[k].length > 0) selectores.push(...e[k]);
    else m.push(`${k} no es una cadena de selectores`);
  }
  for (const k of ['fuera', 'identificador']) {
    if (!esListaDeTextos(e[k])) m.push(`${k} no es una lista`);
    else if (k === 'fuera') selectores.push(...e[k]);
  }
  if (!Array.isArray(e.escribiendo) || !e.escribiendo.every((x) => esObjeto(x) && esTexto(x.atributo) && typeof x.valor === 'string')) {
    m.push('escribiendo no es una lista de atributos');
  }
  const a = e.adjunto;
  if (!esObjeto(a) || typeof a.porDefecto !== 'boolean' || (a.via !== 'pegar' && a.via !== 'campo')) {
    m.push('adjunto no dice cómo se adjunta');
  } else {
    for (const k of LISTAS_DEL_ADJUNTO) {
      if (!esListaDeTextos(a[k])) m.push(`adjunto.${k} no es una lista`);
      else selectores.push(...a[k]);
    }
    if (a.via === 'campo' && Array.isArray(a.campo) && a.campo.length === 0) m.push('adjunto.campo está vacío');
  }
  for (const s of selectores) if (!cerrado(s)) m.push(`el selector ${s} no está cerrado`);
  return m;
}

// A configuration document (text or object) as read: {version, fecha,
// webs: {site: valid entry}, malas: {site: reasons}}, or null when it is not
// one this extension understands.
export function leerConfiguracion(documento) {
  let d = documento;
  if (typeof d === 'string') {
    try {
      d = JSON.parse(d);
    } catch {
      return null;
    }
  }
  if (!esObjeto(d) || d.tipo !== TIPO || d.formato !== FORMATO) return null;
  if (!Number.isSafeInteger(d.version) || d.version < 0 || !esObjeto(d.webs)) return null;
  const webs = {};
  const malas = {};
  for (const k of Object.keys(WEBS)) {
    const e = Object.hasOwn(d.webs, k) ? d.webs[k] : undefined;
    const m = motivos(e);
    if (m.length) malas[k] = m;
    else webs[k] = e;
  }
  return { version: d.version, fecha: typeof d.fecha === 'string' ? d.fecha : null, webs, malas };
}

// For each site, the downloaded entry when the download is newer than the
// built-in configuration and its entry for that site is valid, else the
// built-in one; each with where it came from.
export function elegir(propia, bajada) {
  const nueva = bajada && propia && bajada.version > propia.version ? bajada : null;
  const elegidas = {};
  for (const k of Object.keys(WEBS)) {
    const [c, origen] = nueva?.webs[k] ? [nueva, 'torvanek'] : [propia, 'extension'];
    const e = c?.webs[k];
    if (e) elegidas[k] = { ...e, configuracion: { version: c.version, fecha: c.fecha, origen } };
  }
  return elegidas;
}
