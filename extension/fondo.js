// The extension's background (Manifest V3 service worker): the only part of
// the extension that opens the memory folder. The chat pages tell it what
// they see and it reads and writes the folder, composes the prompt texts and
// says what to hide; the panel asks it for the folder and the app's
// features. It talks to nothing but itself and the app on this computer.
//
// Everything runs on the worker's single event loop; the worker may be
// stopped when idle, so what must last is in the local store. Folder writes
// go through one write queue. Importing this module has no side effect but
// registering the listener, and only when the browser's runtime is there.

import { crearChats } from './fondo-chats.js';
import { crearConversaciones } from './fondo-conversaciones.js';
import { crearMarcas } from './fondo-marcas.js';
import { crearNucleo } from './fondo-nucleo.js';
import { crearPanel } from './fondo-panel.js';
import { crearPreferencias } from './fondo-preferencias.js';
import { crearRevision } from './fondo-revision.js';
import { crearWebs } from './fondo-webs.js';
import { NOMBRE } from './puente.js';
import * as servicio from './servicio.js';
import { textoDelFallo } from './textos.js';

export {
  ADJUNTO, ID_DESARROLLO, PASAJEROS, SIN_APP, ENTREVISTA_PEDIDA, MAX_REVISIONES, VIDA_REVISION, MAX_LEIDAS,
  MAX_PENDIENTES, MAX_PESTAÑAS, MAX_ATADAS, MAX_CHATS, ENVIO_VALE, SIN_PRISA, CON_PRISA, INFORME,
  PREFERENCIAS_VALEN, AJUSTES_DE_CLAUDE, esBuzon,
} from './fondo-constantes.js';

// One background. `chrome` is the browser's extension API (or a fake);
// `conectar` opens the native-messaging port; `ahora` gives the time in ms
// and `programar` runs a function after some ms; `leerRecurso` and
// `leerBytes` read a packaged file as text and as bytes.
//
// The background is one object `f` that its parts fill: the core first (the
// app, the folder and the write queue), then the parts by concern, each of
// which reads the others' functions from `f` when it calls them.
export function crearFondo({
  chrome,
  conectar = () => chrome.runtime.connectNative(NOMBRE),
  ahora = () => Date.now(),
  leerRecurso,
  leerBytes,
  programar = (hacer, ms) => setTimeout(hacer, ms),
} = {}) {
  const f = { chrome, conectar, ahora, leerRecurso, leerBytes, programar };
  Object.assign(f, crearNucleo(f));
  for (const crear of [crearWebs, crearPreferencias, crearChats, crearRevision, crearMarcas, crearConversaciones, crearPanel]) {
    Object.assign(f, crear(f));
  }
  const {
    inicio, instrucciones, situacion, entrevista, entrevistaConMemoria, consolidacion, aplazarRevision, firmas,
    respuesta, clienteDe, elegirCliente, textosDelChat, guardarTextosDelChat, apuntarEnvio, envioPendiente,
    estrategias, salud, letra, preferencias, abrirPanel, ajustes, guardarAjustes, idioma, ponerIdioma,
    empezarEntrevista, conCarpeta, guardarYTomar, estado, carpetaElegida, lasWebs, refrescarWebs, alApp, listo,
    ponerPreferencias, preferenciasVistas, abrirChat, salirYVolver, volver, aspecto, elegirAspecto, esPropia,
    hacer, app, carpetaAbierta, carpetaDelChat, enOrden, recurso, webDe, componerInstrucciones, abrirRevision,
    atarRevision, laRevision, rebasarRevision, tocaLaRevision, conRevision, encargoDeLaApp, entrevistaPedida,
    conMemoriaPedida, pasarPreferencias, puente, guardarPendientes, loGuardado, informar, webs, alArrancar,
  } = f;

  // ---- The message table ----

  // Chat pages' messages: from any of this extension's scripts.
  const DEL_CHAT = {
    inicio,
    instrucciones,
    situacion,
    entrevista,
    entrevistaConMemoria,
    consolidacion,
    aplazarRevision,
    firmas,
    respuesta,
    clienteDe,
    elegirCliente,
    textosDelChat,
    guardarTextosDelChat,
    apuntarEnvio,
    envioPendiente,
    estrategias,
    salud,
    letra,
    preferencias,
    abrirPanel,
  };
  // The panel's: only from this extension's own pages.
  const DEL_PANEL = {
    ajustes: () => ajustes(),
    guardarAjustes,
    idioma: ponerIdioma,
    empezarEntrevista,
    archivos: conCarpeta(servicio.archivos),
    leerArchivo: conCarpeta(servicio.leerArchivo),
    guardarArchivo: conCarpeta(servicio.guardarArchivo),
    deshacer: conCarpeta(servicio.deshacer),
    añadirCliente: conCarpeta(servicio.añadirCliente),
    preparar: conCarpeta(servicio.preparar),
    pendientes: guardarYTomar,
    estado,
    carpetaElegida,
    lasWebs,
    buscarWebs: async () => {
      const fallo = await refrescarWebs({ siempre: true });
      if (fallo) throw fallo;
      return lasWebs();
    },
    actualizarApp: alApp('actualizar'),
    programas: alApp('programas', async () => ({ idioma: await idioma() })),
    vistaPrograma: alApp('vista', async (m) => ({ programa: m.programa, idioma: await idioma() })),
    conectarPrograma: alApp('conectar', async (m) => ({ programa: m.programa, idioma: await idioma() })),
    desconectarPrograma: alApp('desconectar', (m) => ({ programa: m.programa })),
    dispositivos: alApp('dispositivos'),
    abrirDispositivos: alApp('abrirDispositivos', (m) => (m.pagina ? { pagina: m.pagina } : {})),
    listo,
    papelera: alApp('papelera'),
    pluginCowork: alApp('cowork'),
    ponerPreferencias,
    preferenciasVistas,
    abrirChat,
    salirYVolver,
    volver,
    aspecto,
    elegirAspecto,
  };
  const ATENDER = { ...DEL_CHAT, ...DEL_PANEL };

  // The operation for a message from `sender`, or null to decline it.
  function operacion(mensaje, sender) {
    const tipo = mensaje?.tipo;
    if (typeof tipo !== 'string' || sender?.id !== chrome.runtime.id) return null;
    if (Object.hasOwn(DEL_CHAT, tipo)) return DEL_CHAT[tipo];
    if (Object.hasOwn(DEL_PANEL, tipo) && esPropia(sender)) return DEL_PANEL[tipo];
    return null;
  }

  // The runtime's message listener: true when it will answer.
  function escuchar(mensaje, sender, responder) {
    const hacer = operacion(mensaje, sender);
    if (!hacer) return false;
    Promise.resolve()
      .then(() => hacer(mensaje, sender))
      .then(responder, (e) => responder({ error: textoDelFallo(e) }));
    return true;
  }

  return {
    ATENDER, escuchar, app, carpetaAbierta, carpetaDelChat, enOrden, ajustes, idioma, recurso, webDe,
    componerInstrucciones, abrirRevision, atarRevision, laRevision, rebasarRevision, tocaLaRevision, conRevision,
    encargoDeLaApp, entrevistaPedida, conMemoriaPedida, pasarPreferencias, puente,
    hacer, guardarPendientes, loGuardado, refrescarWebs, informar, webs, alArrancar,
  };
}

if (globalThis.chrome?.runtime?.onMessage) {
  const chrome = globalThis.chrome;
  const fondo = crearFondo({ chrome });
  chrome.runtime.onMessage.addListener(fondo.escuchar);
  const abrir = (motivo) => fondo.escuchar({ tipo: 'abrirPanel', motivo }, { id: chrome.runtime.id, url: chrome.runtime.getURL('') }, () => {});
  chrome.action?.onClicked?.addListener(() => abrir(''));
  chrome.runtime.onInstalled?.addListener((d) => {
    if (d?.reason === 'install') abrir('bienvenida');
  });
  chrome.runtime.onStartup?.addListener(() => {
    fondo.alArrancar().catch(() => {});
  });
}
