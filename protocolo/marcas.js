// Marks in AI answers: the one reader of the lines that web chats' AIs end
// their answers with ("kobrel: recordar | …", "kobrel: buscar | …",
// "kobrel: nada", "kobrel: archivo | x.md" followed by a code block), and the
// small text helpers that go with them: the inbox line, comment removal,
// filling a prompt text and joining search results.
//
// Pure functions over text; nothing here touches the browser or the folder.
// Where a rule is shared with the program (the inbox line, comments,
// placeholders) it keeps the program's meaning of white space, not
// JavaScript's, so both give the same bytes.

// Written verbs, in either language, and the verb each one means.
const VERBOS = new Map([
  ['recordar', 'recordar'], ['remember', 'recordar'],
  ['buscar', 'buscar'], ['search', 'buscar'],
  ['nada', 'nada'], ['nothing', 'nada'],
  ['archivo', 'archivo'], ['file', 'archivo'],
]);

// Texts of the prompts' own examples: an AI that repeats one wrote no mark.
const EJEMPLOS = new Set([
  'lo aprendido, en una frase', 'what you learned, in one sentence',
  'quiere las fechas con día y mes', 'wants dates as day and month',
  'dos o tres palabras', 'two or three words',
]);

// Quotes of the prompts' own examples: the person's words were not copied.
const CITAS_DE_EJEMPLO = new Set(['mi frase literal', 'my exact words']);

export const DEDUCCION = '\u26A0\uFE0F';

const MARCA = /^kobrel\s*:\s*(.*)$/i;
const SIN_DOS_PUNTOS = /^kobrel\s+(\S+)/i;
const CITA = /^["\u201C\u201E\u00AB]([\s\S]*)["\u201D\u201C\u00BB]$/;
const NOMBRE_DE_ARCHIVO = /^[a-z0-9][a-z0-9-]*\.md$/;
const ABRE_BLOQUE = /^ {0,3}(`{3,}|~{3,})/;
const FECHA = /^\d{4}-\d{2}-\d{2}$/;
const ENVOLTORIOS = ['**', '__', '`', '*', '_'];

const SU_FRASE = '"su frase"';
const ERRORES = {
  sinDosPuntos: (verbo) => `Detrás de «kobrel» van dos puntos: kobrel: ${verbo} | …`,
  sinBarra: (verbo) => `Detrás de «${verbo}» va una barra: kobrel: ${verbo} | …`,
  noEsMarca: (trozo) => `«${trozo}» no es una marca de Kobrel: son recordar, buscar, nada y archivo.`,
  sinTexto: `No dice qué hay que recordar: kobrel: recordar | lo aprendido | ${SU_FRASE}`,
  demasiados: 'Lleva más trozos de los que toca: lo aprendido y, si la hay, la frase entre comillas. Una barra dentro del texto lo parte.',
  sinComillas: `La frase de la persona va entre comillas: | ${SU_FRASE}`,
  citaDeEjemplo: 'La frase es la del ejemplo, no la de la persona.',
  palabras: 'Detrás de la barra van solo las palabras que buscar: kobrel: buscar | palabras',
  nombre: 'Detrás de la barra va solo el nombre del archivo, en minúsculas y acabado en .md: kobrel: archivo | perfil.md',
  sinBloque: 'Debajo de la marca va el archivo entero en un bloque de código, entre ``` y ```.',
  sinCierre: 'El bloque de código no se cierra: puede que la respuesta se cortara.',
};

// The program's white space (Unicode White_Space): JavaScript's trim() also
// removes U+FEFF and keeps U+0085, the program does the opposite.
export const BLANCO = '[\\t\\n\\v\\f\\r \\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000]';
const BLANCO_AL_PRINCIPIO = new RegExp(`^${BLANCO}+`);
const BLANCO_AL_FINAL = new RegExp(`${BLANCO}+$`);

// `texto` without leading and trailing white space, as the program trims.
export function recortar(texto) {
  return texto.replace(BLANCO_AL_PRINCIPIO, '').replace(BLANCO_AL_FINAL, '');
}

// One line less what the AI or the site puts around it: quote markers, one
// bullet, bold, italics and backticks; at most four passes.
function limpiar(linea) {
  let s = linea.trim();
  for (let pasada = 0; pasada < 4; pasada++) {
    const antes = s;
    s = s.replace(/^(?:>[ \t]*)+/, '');
    s = s.replace(/^(?:[-*+]|\d+[.)])\s+/, '');
    s = s.trim();
    for (const e of ENVOLTORIOS) {
      if (s.length > 2 * e.length && s.startsWith(e) && s.endsWith(e)) {
        s = s.slice(e.length, s.length - e.length).trim();
      }
    }
    if (s === antes) break;
  }
  return s;
}

function esEjemploDeArchivo(lineas) {
  const texto = lineas.join('\n').trim();
  if (texto === '(el archivo entero)' || texto === '(the whole file)') return true;
  return lineas.every((l) => {
    const t = l.trim();
    return t === '' || t.startsWith('#') || t === '…' || t === '...';
  });
}

// Reads every mark of an answer. Never fails: a badly written mark becomes an
// error record with the sentence to show.
export function leerMarcas(respuesta) {
  const lineas = String(respuesta).replace(/\r\n?/g, '\n').split('\n');
  const marcas = [];
  const vistas = new Set();
  const errores = [];
  let ejemplos = 0;
  let nadas = 0;

  const marca = (m) => {
    const { linea, ...campos } = m;
    const clave = JSON.stringify(campos);
    if (vistas.has(clave)) return;
    vistas.add(clave);
    marcas.push(m);
  };

  for (let i = 0; i < lineas.length; i++) {
    const linea = i + 1;
    const error = (motivo) => errores.push({ linea, texto: lineas[i].trim(), motivo });
    const limpia = limpiar(lineas[i]);
    const m = MARCA.exec(limpia);
    if (!m) {
      const s = SIN_DOS_PUNTOS.exec(limpia);
      if (s && VERBOS.has(s[1].toLowerCase())) error(ERRORES.sinDosPuntos(s[1].toLowerCase()));
      continue;
    }
    const trozos = m[1].split('|').map((t) => t.trim());
    const cabeza = trozos[0].toLowerCase().replace(/[.,;:!]+$/, '');
    const verbo = VERBOS.get(cabeza);
    if (!verbo) {
      const palabra = (cabeza.split(/\s+/)[0] ?? '').replace(/[:.,;]+$/, '');
      // "kobrel: nada. Hoy no hay nada nuevo": nada needs no bar, and
      // whatever follows it is ignored.
      if (VERBOS.get(palabra) === 'nada') nadas++;
      else if (VERBOS.has(palabra)) error(ERRORES.sinBarra(palabra));
      else if (trozos.length > 1) error(ERRORES.noEsMarca(trozos[0]));
      continue;
    }
    if (verbo === 'nada') {
      nadas++;
      continue;
    }
    let campos = trozos.slice(1);

    if (verbo === 'recordar') {
      if (campos.length === 2 && campos[1] === '') campos = campos.slice(0, 1);
      if (campos.length === 0 || campos[0] === '') { error(ERRORES.sinTexto); continue; }
      if (campos.length > 2) { error(ERRORES.demasiados); continue; }
      let texto = campos[0];
      let deduccion = false;
      const signo = /^\u26A0\uFE0F?\s*/.exec(texto);
      if (signo) {
        deduccion = true;
        texto = texto.slice(signo[0].length);
      }
      texto = texto.trim();
      if (texto === '') { error(ERRORES.sinTexto); continue; }
      if (EJEMPLOS.has(texto.toLowerCase())) { ejemplos++; continue; }
      let cita = null;
      if (campos.length === 2) {
        const campo = campos[1].replace(/^[*_]+/, '').replace(/[*_]+$/, '').trim();
        const c = CITA.exec(campo);
        if (!c || c[1].trim() === '') { error(ERRORES.sinComillas); continue; }
        cita = c[1].trim();
        if (CITAS_DE_EJEMPLO.has(cita.toLowerCase())) { error(ERRORES.citaDeEjemplo); continue; }
      } else {
        deduccion = true;
      }
      marca({ tipo: 'recordar', texto, cita, deduccion, linea });
      continue;
    }

    if (verbo === 'buscar') {
      if (campos.length !== 1 || campos[0] === '') { error(ERRORES.palabras); continue; }
      if (EJEMPLOS.has(campos[0].toLowerCase())) { ejemplos++; continue; }
      marca({ tipo: 'buscar', palabras: campos[0], linea });
      continue;
    }

    // archivo: the name, then a fenced block holding the whole file.
    const nombre = campos.length === 1 ? campos[0].replace(/^`+/, '').replace(/`+$/, '') : '';
    const nombreBueno = NOMBRE_DE_ARCHIVO.test(nombre);
    if (!nombreBueno) error(ERRORES.nombre);
    let j = i + 1;
    while (j < lineas.length && lineas[j].trim() === '') j++;
    const abre = j < lineas.length ? ABRE_BLOQUE.exec(lineas[j]) : null;
    if (!abre) {
      if (nombreBueno) error(ERRORES.sinBloque);
      continue;
    }
    const valla = abre[1];
    const cierra = new RegExp(`^ {0,3}${valla[0] === '`' ? '`' : '~'}{${valla.length},}[ \\t]*$`);
    let k = j + 1;
    while (k < lineas.length && !cierra.test(lineas[k])) k++;
    if (k === lineas.length) {
      // Everything after an unclosed block would be its content: stop here.
      if (nombreBueno) error(ERRORES.sinCierre);
      break;
    }
    const dentro = lineas.slice(j + 1, k);
    i = k;
    if (!nombreBueno) continue;
    if (esEjemploDeArchivo(dentro)) { ejemplos++; continue; }
    marca({ tipo: 'archivo', nombre, contenido: dentro.join('\n') + '\n', linea });
  }
  return { marcas, errores, ejemplos, nadas };
}

// The inbox line of a recordar mark dated `fecha` ("YYYY-MM-DD", the
// device's today). Throws "la fecha va como AAAA-MM-DD, no «…»".
export function lineaDelBuzon(marca, fecha) {
  if (!FECHA.test(fecha)) throw new Error(`la fecha va como AAAA-MM-DD, no «${fecha}»`);
  let linea = `- **${fecha}** · ${marca.deduccion ? DEDUCCION + ' ' : ''}${marca.texto}`;
  if (marca.cita) {
    linea += marca.cita.includes('"') ? ` — *«${marca.cita}»*` : ` — *"${marca.cita}"*`;
  }
  return linea;
}

// The text as it goes to a chat: HTML comments removed, runs of blank lines
// made one, ends trimmed, line breaks as "\n". An unclosed comment throws.
export function quitarComentarios(texto) {
  const t = String(texto).replace(/\r\n?/g, '\n');
  let limpio = '';
  let desde = 0;
  for (;;) {
    const abre = t.indexOf('<!--', desde);
    if (abre < 0) {
      limpio += t.slice(desde);
      break;
    }
    limpio += t.slice(desde, abre);
    const cierra = t.indexOf('-->', abre + 4);
    if (cierra < 0) throw new Error('un comentario <!-- que no se cierra con -->');
    desde = cierra + 3;
  }
  return recortar(limpio.replace(/\n[ \t]*\n(?:[ \t]*\n)+/g, '\n\n'));
}

// A prompt text with its comments removed and every "{{nombre}}" filled from
// `valores`. Values go in as they are and are not read again. A placeholder
// without a value throws "falta el valor de {{nombre}}".
export function componer(texto, valores = {}) {
  return quitarComentarios(texto).replace(/\{\{([a-z-]+)\}\}/g, (_, nombre) => {
    if (!Object.hasOwn(valores, nombre)) throw new Error(`falta el valor de {{${nombre}}}`);
    return String(valores[nombre]);
  });
}

// The text of search results: each group with lines as its path, ":" and its
// lines, groups apart by a blank line.
export function juntarResultados(grupos) {
  return grupos
    .filter((g) => g.lineas.length > 0)
    .map((g) => `${g.archivo}:\n${g.lineas.join('\n')}`)
    .join('\n\n');
}
