// The canvas drawer of the app window: pages the program decides ("Tus
// dispositivos", the set-up assistant) drawn into a container of the panel.
// The program pushes each page record; the drawer turns its elements into
// page elements, top to bottom, and tells the program each button pressed
// with what the boxes hold and how the check boxes stand. It decides nothing
// about what a page says. Texts enter the page only as text, never as
// markup. The 12 code words pass through and are kept nowhere.
//
// Runs on the page's single event loop; only in the window. Every request
// it sends ignores its failure. A canvas counts as work in flight of the
// page (`contar`) from its start until it shows its first page or ends.

import { alEmpuje, contar, llamar } from './anfitrion.js';

const abiertos = new Map();

const FILAS_POR_DEFECTO = 4;
const FILAS_MAX = 16;
const MARCAS = { hecho: '✓', mal: '✗', haciendo: '…' };
const ETIQUETAS = { palabras: 'Las 12 palabras', almacen: 'Dirección del almacén' };

const suceso = (nombre, datos) => llamar('lienzo', { lienzo: nombre, ...datos }).catch(() => {});

function nuevo(etiqueta, clase, texto) {
  const e = document.createElement(etiqueta);
  if (clase) e.className = clase;
  if (texto !== undefined) e.textContent = texto;
  return e;
}

// Starts (or keeps) canvas `nombre` in `caja`; the promise is fulfilled when
// the canvas ends.
// `movil`: whether this build has the phone app that reads a QR.
export function abrirLienzo(nombre, caja, { pagina = '', cerrar = false, movil = false } = {}) {
  const antes = abiertos.get(nombre);
  if (antes && antes.caja === caja && antes.pagina === pagina) return antes.acabada;
  if (antes) {
    abiertos.delete(nombre);
    antes.acabar();
  }
  let dibujada;
  contar(new Promise((s) => {
    dibujada = s;
  }));
  let acabar;
  const acabada = new Promise((s) => {
    acabar = () => {
      dibujada();
      s();
    };
  });
  abiertos.set(nombre, { nombre, caja, pagina, movil, ocupado: false, acabada, acabar, dibujada });
  caja.replaceChildren(nuevo('p', 'nota', 'Un momento…'));
  // The first page comes after the reply, as a push; after a failed
  // request none comes.
  llamar('lienzo', { lienzo: nombre, pagina, cerrar, suceso: { tipo: 'lista' } }).catch(dibujada);
  return acabada;
}

// Stops showing canvas `nombre`; the program forgets it unless it is busy.
export function cerrarLienzo(nombre) {
  if (!abiertos.has(nombre)) return;
  abiertos.get(nombre).dibujada();
  abiertos.delete(nombre);
  suceso(nombre, { suceso: { tipo: 'cerrada' } });
}

export function lienzoOcupado(nombre) {
  return abiertos.get(nombre)?.ocupado === true;
}

const controles = (caja) => caja.querySelectorAll('button, input, textarea');

function pulsar(lienzo, id) {
  const cajas = {};
  const casillas = {};
  for (const e of lienzo.caja.querySelectorAll('[data-caja]')) cajas[e.dataset.caja] = e.value;
  for (const e of lienzo.caja.querySelectorAll('input[type=checkbox][data-casilla]')) casillas[e.dataset.casilla] = e.checked;
  suceso(lienzo.nombre, { suceso: { tipo: 'boton', id, cajas, casillas } });
}

function caja(lienzo, el, foco) {
  const id = String(el.id ?? '');
  const multilinea = (el.lineas ?? 0) > 1 || el.soloLeer === true;
  const e = document.createElement(multilinea ? 'textarea' : 'input');
  if (multilinea) e.rows = Math.min(el.lineas > 0 ? el.lineas : FILAS_POR_DEFECTO, FILAS_MAX);
  else e.type = 'text';
  if (el.grande) e.className = 'grande';
  e.value = el.texto ?? '';
  e.readOnly = el.soloLeer === true;
  e.spellcheck = false;
  e.setAttribute('autocomplete', 'off');
  e.setAttribute('autocapitalize', 'off');
  e.setAttribute('autocorrect', 'off');
  e.dataset.caja = id;
  e.id = `lienzo-${lienzo.nombre}-${id}`;
  e.setAttribute('aria-label', ETIQUETAS[id] ?? id);
  if (!multilinea) {
    e.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter') return;
      ev.preventDefault();
      const principal = lienzo.caja.querySelector('button.principal');
      if (principal && !principal.disabled) principal.click();
    });
  }
  if (foco !== undefined && id === foco) lienzo.enfocar = e;
  return e;
}

function elemento(lienzo, el, foco) {
  switch (el?.tipo) {
    case 'titulo':
      return nuevo('h3', 'titulo-lienzo', el.texto ?? '');
    case 'texto': {
      if (!el.resumen) return nuevo('p', '', el.texto ?? '');
      const p = nuevo('p', 'resumen', (el.texto ?? '').trim());
      p.dataset.resumen = '';
      return p;
    }
    case 'palabras': {
      const ol = nuevo('ol', 'palabras');
      ol.setAttribute('aria-label', 'Las 12 palabras de tu código');
      (el.palabras ?? []).forEach((palabra, i) => {
        const li = nuevo('li');
        li.append(nuevo('span', 'numero', String(i + 1)), nuevo('span', 'palabra', palabra));
        ol.append(li);
      });
      return ol;
    }
    case 'qr': {
      const img = nuevo('img', 'qr');
      img.src = `data:image/png;base64,${el.png ?? ''}`;
      img.alt = lienzo.movil ? 'El QR de tu memoria, para el móvil' : 'El QR de tu memoria';
      return img;
    }
    case 'caja':
      return caja(lienzo, el, foco);
    case 'casilla': {
      const label = nuevo('label', 'casilla');
      const c = document.createElement('input');
      c.type = 'checkbox';
      c.checked = el.marcado === true;
      c.dataset.casilla = String(el.id ?? '');
      label.append(c, document.createTextNode(el.texto ?? ''));
      return label;
    }
    case 'paso': {
      const estado = el.estado || 'pendiente';
      const p = nuevo('p', `paso ${estado}`);
      p.append(nuevo('span', 'marca-paso', MARCAS[estado] ?? '·'), document.createTextNode(el.texto ?? ''));
      return p;
    }
    case 'botones': {
      const p = nuevo('p', 'botones');
      (el.botones ?? []).forEach((b, i) => {
        const boton = nuevo('button', i === 0 ? 'principal' : '', b?.texto ?? '');
        boton.type = 'button';
        boton.disabled = lienzo.ocupado;
        boton.addEventListener('click', () => pulsar(lienzo, b?.id ?? ''));
        p.append(boton);
      });
      return p;
    }
    default:
      return null;
  }
}

function dibujar(lienzo, m) {
  lienzo.dibujada();
  lienzo.ocupado = m.ocupado === true;
  lienzo.enfocar = null;
  lienzo.caja.replaceChildren();
  for (const el of Array.isArray(m.elementos) ? m.elementos : []) {
    const e = elemento(lienzo, el, m.foco);
    if (e) lienzo.caja.append(e);
  }
  if (lienzo.ocupado) for (const c of controles(lienzo.caja)) c.disabled = true;
  lienzo.enfocar?.focus();
  lienzo.enfocar = null;
}

function ocupar(lienzo, texto) {
  lienzo.ocupado = true;
  for (const c of controles(lienzo.caja)) c.disabled = true;
  let aviso = [...lienzo.caja.children].find((e) => e.tagName === 'P' && e.classList.contains('ocupado'));
  if (!aviso) {
    aviso = nuevo('p');
    aviso.setAttribute('role', 'status');
    lienzo.caja.append(aviso);
  }
  aviso.className = 'ocupado maquina';
  aviso.textContent = texto ?? '';
}

function recibir(nombre, m) {
  const lienzo = abiertos.get(nombre);
  if (!lienzo || !m || typeof m !== 'object') return;
  if (m.tipo === 'pagina') dibujar(lienzo, m);
  else if (m.tipo === 'resumen') {
    const p = lienzo.caja.querySelector('[data-resumen]');
    if (p) p.textContent = String(m.texto ?? '').trim();
  } else if (m.tipo === 'ocupado') ocupar(lienzo, m.texto);
  else if (m.tipo === 'cerrar') {
    abiertos.delete(nombre);
    lienzo.acabar();
  }
}

alEmpuje((e) => {
  if (e.empuje === 'lienzo') recibir(e.lienzo, e.mensaje);
});
