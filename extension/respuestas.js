// One AI answer after the chat page took it out of the page: its blocks
// joined back into the text the AI wrote, its marks read, which blocks are
// only marks (hidden) and the short notes shown in their place when the
// answer holds nothing else; which files a chat may return; today's date;
// when the weekly review is due. Pure functions; nothing of the browser.

import { fechaQueExiste } from './carpeta.js';
import { leerMarcas, quitarComentarios } from './protocolo/marcas.js';

export const DIAS_REVISION = 7;

// The files each prompt text lets the AI return.
export const PERMITIDOS = {
  entrevista: ['perfil.md'],
  entrevistaConMemoria: ['perfil.md'],
  consolidacion: ['perfil.md', 'quien-soy.md', 'aprendizajes.md'],
  consolidacionCliente: ['perfil-{{cliente}}.md', 'aprendizajes-{{cliente}}.md'],
};

const DIA = 86400000;
const colapsar = (t) => t.replace(/\s+/g, ' ').trim();

// The fence that wraps `lineas` as a code block: 3 backticks, or one more
// than the longest run of three or more that begins one of its lines.
export function valla(lineas) {
  let largo = 3;
  for (const l of lineas) {
    const m = /^ {0,3}(`{3,})/.exec(l);
    if (m) largo = Math.max(largo, m[1].length + 1);
  }
  return '`'.repeat(largo);
}

// The note that stands for a mark, given what happened to it (none while
// that is still open).
export function nota(marca, hecho) {
  if (marca.tipo === 'recordar') {
    const texto = `${marca.texto.replace(/[.\s]+$/, '')}.`;
    const como = marca.deduccion ? ', como deducción' : '';
    if (!hecho) return `La IA ha pedido apuntar${como}: ${texto}`;
    if (hecho.espera) return `Kobrel lo apuntará en cuanto pueda: ${texto}`;
    if (hecho.error) return `Kobrel no ha podido apuntar: ${texto}`;
    if (hecho.repetida) return `Ya estaba apuntado: ${texto}`;
    return `Kobrel ha apuntado${como}: ${texto}`;
  }
  if (marca.tipo === 'buscar') {
    if (!hecho) return `La IA ha pedido buscar «${marca.palabras}» en tu carpeta.`;
    if (hecho.espera || hecho.error) return `Kobrel no ha podido buscar «${marca.palabras}» en tu carpeta.`;
    return `Kobrel ha buscado «${marca.palabras}» en tu carpeta.`;
  }
  const n = marca.nombre;
  if (!hecho) return `La IA ha devuelto ${n}.`;
  if (hecho.espera) return `Kobrel guardará ${n} en cuanto pueda.`;
  if (hecho.error) return `Kobrel no ha podido guardar ${n}.`;
  if (hecho.ignorado) return `Kobrel no guarda ${n}: este chat no lo ha pedido.`;
  if (hecho.igual) return `${n} ya estaba así.`;
  return `Kobrel ha guardado ${n}.`;
}

// Reads an answer given as blocks ({texto} or {texto, codigo: true}) with
// what happened to each stored mark, when known: the marks plus "ocultar"
// (blocks to hide) and "notas" ({block: note} to show in place of blocks).
export function leerRespuesta(bloques, hechos) {
  const lineas = [];
  const rangos = bloques.map((b) => {
    const texto = String(b.texto ?? '').replace(/\r\n?/g, '\n');
    if (!b.codigo) {
      const desde = lineas.length + 1;
      lineas.push(...texto.split('\n'));
      return { desde, hasta: lineas.length, codigo: false };
    }
    const dentro = texto.replace(/\n$/, '').split('\n');
    const v = valla(dentro);
    lineas.push(v);
    const desde = lineas.length + 1;
    lineas.push(...dentro);
    const hasta = lineas.length;
    lineas.push(v);
    return { desde, hasta, codigo: true };
  });
  const lectura = leerMarcas(lineas.join('\n'));

  // The file that follows a file mark is never hidden.
  const deArchivo = new Set();
  for (const m of lectura.marcas) {
    if (m.tipo !== 'archivo') continue;
    const i = rangos.findIndex((r) => r.codigo && r.desde > m.linea);
    if (i >= 0) deArchivo.add(i);
  }

  // Lines that belong to the program, with their notes.
  const delPrograma = new Map();
  lectura.marcas.forEach((m, i) => delPrograma.set(m.linea, nota(m, hechos?.[i])));
  rangos.forEach((r, i) => {
    if (deArchivo.has(i)) return;
    for (let n = r.desde; n <= r.hasta; n++) {
      if (delPrograma.has(n)) continue;
      const sola = leerMarcas(lineas[n - 1]);
      if (sola.errores.length || sola.marcas.length) continue;
      if (sola.nadas) delPrograma.set(n, 'Kobrel: nada que apuntar.');
      else if (sola.ejemplos) delPrograma.set(n, '');
    }
  });

  const conTexto = [];
  const ocultar = [];
  rangos.forEach((r, i) => {
    const llenas = [];
    for (let n = r.desde; n <= r.hasta; n++) if (lineas[n - 1].trim() !== '') llenas.push(n);
    if (llenas.length === 0) return;
    conTexto.push(i);
    if (!deArchivo.has(i) && llenas.every((n) => delPrograma.has(n))) ocultar.push(i);
  });

  const notas = {};
  if (ocultar.length > 0 && ocultar.length === conTexto.length) {
    // Nothing but marks: show notes in their place rather than nothing.
    for (const i of ocultar) {
      const r = rangos[i];
      const dichas = [];
      for (let n = r.desde; n <= r.hasta; n++) if (delPrograma.get(n)) dichas.push(delPrograma.get(n));
      if (dichas.length) notas[i] = dichas.join(' · ');
    }
    return { ...lectura, ocultar: [], notas };
  }
  return { ...lectura, ocultar, notas };
}

// The signature of a prompt text: its first non-blank line (comments
// removed) up to its first placeholder, white space collapsed.
export function firma(texto) {
  const linea = quitarComentarios(texto).split('\n').find((l) => l.trim() !== '') ?? '';
  const i = linea.indexOf('{{');
  return colapsar(i >= 0 ? linea.slice(0, i) : linea);
}

// The closing line of a prompt text: the last non-empty line before its
// last "---" line.
export function cierre(texto) {
  const lineas = quitarComentarios(texto).split('\n').map((l) => l.trim());
  const raya = lineas.lastIndexOf('---');
  const antes = raya >= 0 ? lineas.slice(0, raya) : lineas;
  const ultima = antes.filter((l) => l !== '').at(-1);
  return ultima ? colapsar(ultima) : '';
}

// The files the prompt text `clave` allows in a chat of client `cliente`
// (none: a general chat, where a client's files are never allowed).
export function archivosDe(clave, cliente) {
  return (PERMITIDOS[clave] ?? [])
    .filter((n) => cliente || !n.includes('{{cliente}}'))
    .map((n) => n.replaceAll('{{cliente}}', cliente ?? ''));
}

// The files a chat may return: those of every prompt text that one of the
// person's messages begins with, told by their signatures {clave: firma}.
export function permitidos(inicios, firmas, cliente) {
  const dados = (inicios ?? []).map((i) => colapsar(String(i)));
  const todos = new Set();
  for (const [clave, f] of Object.entries(firmas ?? {})) {
    if (f && dados.some((i) => i.startsWith(f))) for (const n of archivosDe(clave, cliente)) todos.add(n);
  }
  return todos;
}

// The device's local calendar date, "YYYY-MM-DD".
export function hoy(ahora = new Date()) {
  const dos = (n) => String(n).padStart(2, '0');
  return `${String(ahora.getFullYear()).padStart(4, '0')}-${dos(ahora.getMonth() + 1)}-${dos(ahora.getDate())}`;
}

// The oldest first bold date among inbox lines, or null.
export function laMasVieja(lineas) {
  let vieja = null;
  for (const l of lineas) {
    const m = /\*\*(\d{4}-\d{2}-\d{2})\*\*/.exec(l);
    if (m && fechaQueExiste(m[1]) && (vieja === null || m[1] < vieja)) vieja = m[1];
  }
  return vieja;
}

// Whole days from `a` to `b`, from their UTC midnights.
function dias(a, b) {
  return Math.round((Date.parse(`${b}T00:00:00Z`) - Date.parse(`${a}T00:00:00Z`)) / DIA);
}

// Whether the weekly review is due.
export function tocaRevision(vieja, { hoy: dia, hecha, aplazada, avisada }) {
  if (!vieja || dias(vieja, dia) < DIAS_REVISION) return false;
  if (hecha && dias(hecha, dia) < DIAS_REVISION) return false;
  return aplazada !== dia && avisada !== dia;
}
